#include "app/shell/machinery/focus_order.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QWidget>

namespace velmora {

namespace {

bool takesTab(const QWidget* widget, const QWidget* window)
{
    // A widget that hands its focus on is reached through the one it hands it to.
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->window() == window;
}

} // namespace

void followTilesInTabOrder(QWidget* container, const QList<QWidget*>& tiles)
{
    if (!container)
        return;
    QWidget* window = container->window();
    QList<QWidget*> controls;
    for (QWidget* tile : tiles) {
        if (!tile || !container->isAncestorOf(tile))
            continue;
        if (takesTab(tile, window))
            controls.append(tile);
        for (QWidget* child : tile->findChildren<QWidget*>())
            if (takesTab(child, window))
                controls.append(child);
    }
    if (controls.isEmpty())
        return;
    // Qt orders controls only: the container stands in for one while its controls are
    // placed right after it.
    const Qt::FocusPolicy policy = container->focusPolicy();
    container->setFocusPolicy(Qt::TabFocus);
    QWidget* previous = container;
    for (QWidget* control : controls) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    container->setFocusPolicy(policy);
}

void showFocusedControlLater(QWidget* page)
{
    QMetaObject::invokeMethod(
        page,
        [page] {
            QWidget* focus = page->window()->focusWidget();
            // A page that holds the focus itself while its controls are busy shows nothing.
            if (!focus || !(focus->focusPolicy() & Qt::TabFocus) || !page->isAncestorOf(focus) || !focus->isVisible())
                return;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (QWidget* w = focus->parentWidget(); w; w = w->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(focus))
                    area->ensureWidgetVisible(focus, 0, 24);
        },
        Qt::QueuedConnection);
}

} // namespace velmora
