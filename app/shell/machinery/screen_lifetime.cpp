/*
 * Flags a closed screen with a dynamic property; a widget counts as gone when it is null or sits
 * under a flagged ancestor.
 */
#include "app/shell/machinery/screen_lifetime.h"

#include <QWidget>

namespace velmora {

static const char* const kClosedProperty = "velmoraClosed";

void markClosed(QWidget* screen)
{
    if (screen)
        screen->setProperty(kClosedProperty, true);
}

bool isScreenGone(const QWidget* widget)
{
    if (!widget)
        return true;
    // Checks the widget itself first, then each parent.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(kClosedProperty).toBool())
            return true;
    }
    return false;
}

} // namespace velmora
