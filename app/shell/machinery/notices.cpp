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

namespace velmora {

namespace {
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 20;
constexpr int kNoticeMaxWidth = 560;
constexpr int kAvoidGap = 8;
} // namespace

NoticeHost::NoticeHost(QWidget* window)
    : QWidget(window)
    , label_(new QLabel(this))
    , timer_(new QTimer(this))
{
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
}

void NoticeHost::dismiss()
{
    timer_->stop();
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
