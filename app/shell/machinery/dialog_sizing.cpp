/*
 * Turns the size of the window that holds a widget into dialog dimensions. Each responsiveDialog
 * function looks up that size through windowSize and passes it to the matching rule in
 * dialog_sizing, so the same rules also serve a known size. fullWidth and fieldWidth both start
 * from width.
 */
#include "app/shell/machinery/dialog_sizing.h"

#include "app/shell/road/velmora_app.h"

#include <QWidget>

#include <algorithm>

namespace velmora {

namespace dialog_sizing {

double width(QSizeF window, double maxWidth)
{
    // The 280 floor wins over the 32-pixel margin: a 300-wide window gives min(520, 268) = 268,
    // raised to 280. An empty size gives 280 as well.
    return std::max(280.0, std::min(maxWidth, window.width() - 32));
}

double maxHeight(QSizeF window)
{
    // A window 400 tall gives 0.76 × 400 = 304. An empty size gives 220.
    return std::max(220.0, std::min(440.0, 0.76 * window.height()));
}

double fullWidth(QSizeF window, double maxWidth, double inset)
{
    return width(window, maxWidth) - inset;
}

double fieldWidth(QSizeF window, double maxWidth, double maxFieldWidth, double minFieldWidth, int columns)
{
    // Keeps the division below from dividing by zero or by a negative count.
    columns = std::max(1, columns);
    const double w = width(window, maxWidth);
    // Subtracts the 12-pixel gaps between the fields and splits the rest: w = 520 with two columns
    // gives (520 − 12) / 2 = 254.
    const double share = (w - 12.0 * (columns - 1)) / columns;
    const double v = std::min(maxFieldWidth, std::max(minFieldWidth, share));
    // The lower bound is min(minFieldWidth, w) so that std::clamp always gets a lower bound no
    // greater than its upper bound, w. This holds even when the field minimum exceeds the dialog
    // width.
    return std::clamp(v, std::min(minFieldWidth, w), w);
}

QSizeF windowSize(const QWidget* context)
{
    // The frame fills the window's content area; outside a frame the top-level widget
    // stands for the window.
    if (const VelmoraApp* app = VelmoraApp::find(context))
        return app->size();
    // With no context this returns an empty size, which the rules turn into their floors.
    return context ? context->window()->size() : QSizeF();
}

} // namespace dialog_sizing

double responsiveDialogWidth(const QWidget* context, double maxWidth)
{
    return dialog_sizing::width(dialog_sizing::windowSize(context), maxWidth);
}

double responsiveDialogMaxHeight(const QWidget* context)
{
    return dialog_sizing::maxHeight(dialog_sizing::windowSize(context));
}

double responsiveDialogFullWidth(const QWidget* context, double maxWidth, double inset)
{
    return dialog_sizing::fullWidth(dialog_sizing::windowSize(context), maxWidth, inset);
}

double responsiveDialogFieldWidth(
    const QWidget* context, double maxWidth, double maxFieldWidth, double minFieldWidth, int columns)
{
    return dialog_sizing::fieldWidth(
        dialog_sizing::windowSize(context), maxWidth, maxFieldWidth, minFieldWidth, columns);
}

} // namespace velmora
