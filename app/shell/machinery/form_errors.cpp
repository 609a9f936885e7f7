#include "app/shell/machinery/form_errors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

// The room kept around a message brought into view.
constexpr int kMessageMargin = 12;
constexpr char kWatched[] = "bringsIntoViewWhenShown";

void scrollIntoView(QWidget* shown, int margin)
{
    for (QWidget* w = shown->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(shown))
            area->ensureWidgetVisible(shown, 0, margin);
}

// The messages shown on this turn. When a form shows several at once, the first of
// them is the one brought into view.
QList<QPointer<QWidget>>& shownMessages()
{
    static QList<QPointer<QWidget>> shown;
    return shown;
}

void bringFirstShownIntoView()
{
    QList<QPointer<QWidget>> shown = std::exchange(shownMessages(), {});
    shown.removeIf([](const QPointer<QWidget>& m) { return !m || !m->isVisible(); });
    if (shown.isEmpty())
        return;
    // The dialog or page that shows them is laid out first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* first = *std::min_element(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        const QPoint pa = a->mapToGlobal(QPoint(0, 0));
        const QPoint pb = b->mapToGlobal(QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    scrollIntoView(first, kMessageMargin);
}

// Whether `message` shows only in part in `area`: cut by an edge of its view.
bool cutBy(const QScrollArea* area, const QWidget* message)
{
    const QRect view = area->viewport()->rect();
    const QRect at(message->mapTo(area->viewport(), QPoint(0, 0)), message->size());
    return at.intersects(view) && !view.contains(at);
}

// Brings the message into view when it is shown, and again when a scroll area around it
// changes size (the window made smaller) while it shows: a message half in view reads
// as cut text, and one pushed out of view as none.
class ShownMessageWatch : public QObject {
public:
    explicit ShownMessageWatch(QWidget* message)
        : QObject(message)
        , message_(message)
    {
        message->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == message_ && event->type() == QEvent::Show) {
            watchViews();
            QList<QPointer<QWidget>>& shown = shownMessages();
            if (shown.isEmpty())
                QMetaObject::invokeMethod(qApp, &bringFirstShownIntoView, Qt::QueuedConnection);
            shown.append(message_);
        } else if (event->type() == QEvent::Resize && watched != message_ && message_ && message_->isVisible()) {
            // A message wholly in view before stays in view, also when the body's new
            // width wraps what stands above it and pushes it below.
            auto* view = static_cast<QWidget*>(watched);
            const QRect before(QPoint(0, 0), static_cast<QResizeEvent*>(event)->oldSize());
            const bool wasInView = before.contains(QRect(message_->mapTo(view, QPoint(0, 0)), message_->size()));
            // Once the view's content has its new layout.
            QMetaObject::invokeMethod(
                this,
                [this, wasInView] {
                    if (!message_ || !message_->isVisible())
                        return;
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    for (QWidget* w = message_->parentWidget(); w; w = w->parentWidget())
                        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()
                            && area->widget()->isAncestorOf(message_) && (wasInView || cutBy(area, message_)))
                            area->ensureWidgetVisible(message_, 0, kMessageMargin);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    void watchViews()
    {
        for (QWidget* w = message_->parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w); area && !views_.contains(area->viewport())) {
                views_.append(area->viewport());
                area->viewport()->installEventFilter(this);
            }
    }

    QPointer<QWidget> message_;
    QList<QPointer<QWidget>> views_;
};

} // namespace

void bringIntoViewWhenShown(QWidget* message)
{
    if (!message || message->property(kWatched).toBool())
        return;
    message->setProperty(kWatched, true);
    new ShownMessageWatch(message);
}

void focusFirstError(QWidget* field, QWidget* shown)
{
    if (!field)
        return;
    if (!shown)
        shown = field;
    // The messages were just shown: lay them out before measuring where they are.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    scrollIntoView(shown, 24);
    field->setFocus(Qt::OtherFocusReason);
}

} // namespace velmora
