#include "app/shell/machinery/form_errors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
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

class ShownMessageWatch : public QObject {
public:
    explicit ShownMessageWatch(QWidget* message)
        : QObject(message)
    {
        message->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        QList<QPointer<QWidget>>& shown = shownMessages();
        if (shown.isEmpty())
            QMetaObject::invokeMethod(qApp, &bringFirstShownIntoView, Qt::QueuedConnection);
        shown.append(static_cast<QWidget*>(watched));
        return false;
    }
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
