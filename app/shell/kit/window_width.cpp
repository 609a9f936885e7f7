/*
 * Sorts window widths into narrow and wide; a width of exactly 760 counts as wide.
 */
#include "app/shell/kit/window_width.h"

#include "app/shell/machinery/dialog_sizing.h"

namespace velmora {

bool isNarrowWidth(double windowWidth)
{
    return windowWidth < kWideWindowWidth;
}

bool isNarrowWindow(const QWidget* context)
{
    return isNarrowWidth(dialog_sizing::windowSize(context).width());
}

} // namespace velmora
