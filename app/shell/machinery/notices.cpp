#include "app/shell/machinery/notices.h"

#include "app/shell/kit/theme.h"
#include "app/shell/road/velmora_app.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace velmora {

namespace {
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 20;
constexpr int kNoticeMaxWidth = 560;
constexpr int kAvoidGap = 8;
constexpr int kPlaceAgainMillis = 150;

// Where the window's controls are shown, in the window: every enabled control that
// takes the keyboard, as far as it is not scrolled out of sight. Lists and pages are
// no control to stand clear of.
QList<QRect> controlsOf(const QWidget* window, const QWidget* notice)
{
    QList<QRect> controls;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled() || w == notice
            || notice->isAncestorOf(w) || w->height() > window->height() / 3)
            continue;
        const QRect shown = w->visibleRegion().boundingRect();
        if (!shown.isEmpty())
            controls.append(shown.translated(w->mapTo(window, QPoint(0, 0))));
    }
    return controls;
}

// The lowest place at or above `placed` where the notice covers no control; none when
// every place up to the top of the window covers one.
std::optional<QRect> clearOf(const QList<QRect>& controls, QRect placed)
{
    while (placed.top() >= kAvoidGap) {
        int top = placed.bottom() + 1;
        for (const QRect& control : controls)
            if (placed.adjusted(0, -kAvoidGap, 0, kAvoidGap).intersects(control))
                top = std::min(top, control.top());
        if (top > placed.bottom())
            return placed;
        placed.moveBottom(top - kAvoidGap - 1);
    }
    return std::nullopt;
}
} // namespace

NoticeHost::NoticeHost(QWidget* window)
    : QWidget(window)
    , label_(new QLabel(this))
    , timer_(new QTimer(this))
    , placer_(new QTimer(this))
{
    // A notice is read, never pressed: a click on it reaches the control beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("noticeHost"));
    label_->setObjectName(QStringLiteral("notice"));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->addWidget(label_);
    timer_->setSingleShot(true);
    timer_->setInterval(theme::kNoticeMillis);
    connect(timer_, &QTimer::timeout, this, &NoticeHost::dismiss);
    placer_->setInterval(kPlaceAgainMillis);
    connect(placer_, &QTimer::timeout, this, &NoticeHost::place);
    window->installEventFilter(this);
    hide();
}

void NoticeHost::show(const QString& text, const QWidget* avoid)
{
    avoid_ = avoid;
    label_->setText(text);
    place();
    QWidget::show();
    raise();
    timer_->start();
    placer_->start();
}

void NoticeHost::dismiss()
{
    timer_->stop();
    placer_->stop();
    hide();
    label_->clear();
}

QString NoticeHost::currentText() const
{
    return isVisibleTo(parentWidget()) ? label_->text() : QString();
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden())
        place();
    return QWidget::eventFilter(watched, event);
}

void NoticeHost::place()
{
    const QWidget* window = parentWidget();
    const int width = std::min(kNoticeMaxWidth, window->width() - 2 * kSideMargin);
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    int bottom = window->height();
    for (const QWidget* bar : window->findChildren<QWidget*>())
        if (bar->property(kKeepsNoticesAbove).toBool() && bar->isVisible())
            bottom = std::min(bottom, bar->mapTo(window, QPoint(0, 0)).y());
    QRect placed((window->width() - width) / 2, bottom - kBottomMargin - height, width, height);
    if (const std::optional<QRect> clear = clearOf(controlsOf(window, this), placed)) {
        if (geometry() != *clear)
            setGeometry(*clear);
        return;
    }
    // The notice never hides the control that raised it: it moves above that control,
    // or below it when there is no room above.
    if (avoid_ && avoid_->isVisible() && window->isAncestorOf(avoid_)) {
        const QRect control(avoid_->mapTo(window, QPoint(0, 0)), avoid_->size());
        // A control as large as a list or a whole page is not moved around.
        if (control.height() <= window->height() / 3 && placed.adjusted(0, -kAvoidGap, 0, 0).intersects(control)) {
            if (control.top() - kAvoidGap - height >= kAvoidGap)
                placed.moveBottom(control.top() - kAvoidGap - 1);
            else if (control.bottom() + kAvoidGap + height < window->height())
                placed.moveTop(control.bottom() + kAvoidGap + 1);
        }
    }
    setGeometry(placed);
}

void NoticeHost::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::color(theme::kInk));
    p.drawRoundedRect(rect(), theme::kNoticeRadius, theme::kNoticeRadius);
}

void showNotice(const QWidget* from, const QString& text)
{
    VelmoraApp* app = VelmoraApp::find(from);
    if (!app)
        return;
    // The control the user just used holds the focus (a pressed button takes it).
    const QWidget* focus = QApplication::focusWidget();
    app->notices().show(text, focus && app->isAncestorOf(focus) ? focus : nullptr);
}

} // namespace velmora
