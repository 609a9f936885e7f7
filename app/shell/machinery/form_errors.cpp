#include "app/shell/machinery/form_errors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>

namespace velmora {

void focusFirstError(QWidget* field, QWidget* shown)
{
    if (!field)
        return;
    if (!shown)
        shown = field;
    // The messages were just shown: lay them out before measuring where they are.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* w = shown->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(shown))
            area->ensureWidgetVisible(shown, 0, 24);
    field->setFocus(Qt::OtherFocusReason);
}

} // namespace velmora
