#include "app/shell/machinery/notices.h"

#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/road/velmora_app.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 20;
constexpr int kNoticeMaxWidth = 560;
constexpr int kClearGap = 8;
constexpr int kPlaceAgainMillis = 150;
constexpr int kPadding = 14;

QRect rectIn(const QWidget* window, const QWidget* w)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

bool insideDialog(const QWidget* w)
{
    for (const QWidget* up = w; up; up = up->parentWidget())
        if (qobject_cast<const DialogCard*>(up))
            return true;
    return false;
}

// The scroll area of the page that scrolls `w` up and down, if any.
QScrollArea* verticalScrollerOf(const QWidget* w)
{
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up))
            if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && area->widget()
                && area->widget()->isAncestorOf(w))
                return area;
    return nullptr;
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
    layout->setContentsMargins(18, kPadding, 18, kPadding);
    layout->addWidget(label_);
    timer_->setSingleShot(true);
    timer_->setInterval(theme::kNoticeMillis);
    connect(timer_, &QTimer::timeout, this, &NoticeHost::dismiss);
    placer_->setInterval(kPlaceAgainMillis);
    connect(placer_, &QTimer::timeout, this, &NoticeHost::place);
    window->installEventFilter(this);
    // Sees where the keyboard focus goes and whether a mouse button is held, anywhere.
    qApp->installEventFilter(this);
    hide();
}

void NoticeHost::show(const QString& text, const QWidget* keep)
{
    // A saved file's path holds runs longer than the notice is wide (a folder named by
    // a 64-letter hash): they wrap inside rather than running off its right edge. The
    // screen reader and the callers get the sentence as written.
    text_ = text;
    label_->setText(breakAnywhere(text));
    label_->setAccessibleName(text);
    place();
    QWidget::show();
    raise();
    timer_->start();
    placer_->start();
    QTimer::singleShot(0, this, [this, focus = QPointer<const QWidget>(keep)] { keepInSight(focus); });
    afterRelease([this] { placeDialogsAgain(); });
}

void NoticeHost::dismiss()
{
    timer_->stop();
    placer_->stop();
    hide();
    text_.clear();
    label_->clear();
    label_->setAccessibleName(QString());
    afterRelease([this] {
        if (isHidden()) {
            giveRoomBack();
            placeDialogsAgain();
        }
    });
}

int NoticeHost::dialogClearance() const
{
    const QWidget* window = parentWidget();
    label_->ensurePolished();
    // A pixel or two over the font's line: a line as laid out rounds up, and a card that
    // had to make room for the pixel would move when the first notice shows.
    const int oneLine = label_->fontMetrics().lineSpacing() + 2 * kPadding + 2;
    const int tall = std::max(oneLine, isHidden() ? 0 : height());
    return window->height() - bottomEdge() + kBottomMargin + tall + kClearGap;
}

QString NoticeHost::currentText() const
{
    return isVisibleTo(parentWidget()) ? text_ : QString();
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == parentWidget() && !isHidden())
            place();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        pointerHeld_ = true;
        break;
    case QEvent::MouseButtonRelease:
        pointerHeld_ = static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
        if (!pointerHeld_ && !released_.isEmpty())
            // After the release has reached its control: the click lands where it was pressed.
            QTimer::singleShot(0, this, [this] {
                if (pointerHeld_)
                    return;
                for (const auto& work : std::exchange(released_, {}))
                    work();
            });
        break;
    case QEvent::FocusIn: {
        // Only a control the keys reached is scrolled clear: one the mouse pressed stays
        // under the pointer, or the release would land beside it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        auto* now = qobject_cast<QWidget*>(watched);
        if (now && !isHidden() && parentWidget()->isAncestorOf(now)
            && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason))
            // Once its own scroll area has scrolled it into view.
            QTimer::singleShot(0, this, [this, focus = QPointer<QWidget>(now)] { keepInSight(focus); });
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void NoticeHost::afterRelease(std::function<void()> work)
{
    if (pointerHeld_)
        released_.append(std::move(work));
    else
        work();
}

int NoticeHost::bottomEdge() const
{
    const QWidget* window = parentWidget();
    int bottom = window->height();
    for (const QWidget* bar : window->findChildren<QWidget*>())
        if (bar->property(kKeepsNoticesAbove).toBool() && bar->isVisible())
            bottom = std::min(bottom, bar->mapTo(window, QPoint(0, 0)).y());
    return bottom;
}

void NoticeHost::placeDialogsAgain()
{
    // A card leaves the notice's band free (dialogClearance); a notice of more lines
    // than the band was made for needs a shorter card.
    for (DialogCard* card : parentWidget()->findChildren<DialogCard*>())
        if (card->parentWidget() && card->isVisible())
            QCoreApplication::postEvent(card->parentWidget(), new QEvent(QEvent::LayoutRequest));
}

void NoticeHost::place()
{
    const QWidget* window = parentWidget();
    const int width = std::min(kNoticeMaxWidth, window->width() - 2 * kSideMargin);
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    const QRect placed((window->width() - width) / 2, bottomEdge() - kBottomMargin - height, width, height);
    if (geometry() != placed)
        setGeometry(placed);
    makeRoom(placed);
}

void NoticeHost::makeRoom(const QRect& placed)
{
    // Every page that scrolls up and down and reaches under the notice gets room below
    // its last control, so that whatever stands under the notice can be scrolled clear.
    const QWidget* window = parentWidget();
    room_.removeIf([](const Room& r) { return r.content.isNull(); });
    for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
        QWidget* content = area->widget();
        if (!content || !area->widgetResizable() || area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
            || !area->isVisible() || isAncestorOf(area))
            continue;
        // A dialog that shows its whole body would grow by the room; one that scrolls
        // already has its height.
        if (insideDialog(area) && area->verticalScrollBar()->maximum() == 0
            && std::none_of(room_.begin(), room_.end(), [content](const Room& r) { return r.content == content; }))
            continue;
        const QRect view = rectIn(window, area->viewport());
        const int under = view.bottom() - placed.top() + 1 + kClearGap;
        if (!view.intersects(placed) || under <= 0)
            continue;
        auto given = std::find_if(room_.begin(), room_.end(), [content](const Room& r) { return r.content == content; });
        if (given == room_.end())
            given = room_.insert(room_.end(), Room { content, content->contentsMargins(), 0 });
        // Less room would pull the page down under a pressed control; it waits.
        if (given->added == under || (under < given->added && pointerHeld_))
            continue;
        given->added = under;
        QMargins margins = given->own;
        margins.setBottom(margins.bottom() + under);
        content->setContentsMargins(margins);
    }
}

void NoticeHost::giveRoomBack()
{
    for (const Room& room : std::as_const(room_))
        if (room.content)
            room.content->setContentsMargins(room.own);
    room_.clear();
}

void NoticeHost::keepInSight(const QWidget* control)
{
    const QWidget* window = parentWidget();
    if (!control || isHidden() || !control->isVisible() || !window->isAncestorOf(control))
        return;
    QScrollArea* area = verticalScrollerOf(control);
    if (!area)
        return;
    if (pointerHeld_) {
        afterRelease([this, focus = QPointer<const QWidget>(control)] { keepInSight(focus); });
        return;
    }
    // The room below the page is laid out first, or there may be nothing to scroll to.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect shown = rectIn(window, control);
    const QRect notice = geometry().adjusted(0, -kClearGap, 0, 0);
    if (!shown.intersects(notice))
        return;
    // Never so far that the control's top leaves the page's view.
    const int viewTop = area->viewport()->mapTo(window, QPoint(0, 0)).y();
    const int by = std::min(shown.bottom() + 1 - notice.top(), shown.top() - viewTop);
    if (by > 0)
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + by);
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
    // The control the user just used holds the window's focus (a pressed button takes
    // it), also while another window is active: the file dialog of an import has just
    // closed and the window is not active again yet, or the person went to another
    // program while the work ran.
    const QWidget* focus = app->window()->focusWidget();
    app->notices().show(text, focus && app->isAncestorOf(focus) ? focus : nullptr);
}

} // namespace velmora
