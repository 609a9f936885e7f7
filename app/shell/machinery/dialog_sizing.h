#pragma once

#include <QSizeF>

class QWidget;

namespace velmora {

// Dialog sizes follow the window that holds `context`: every dialog shrinks with a
// small window and never grows beyond what its screen asks for. Logical pixels.

// max(280, min(maxWidth, window width - 32))
double responsiveDialogWidth(const QWidget* context, double maxWidth);
// max(220, min(440, 0.76 x window height)): the height limit of a scrolling body.
double responsiveDialogMaxHeight(const QWidget* context);
// A block that spans the dialog: its width less `inset`.
double responsiveDialogFullWidth(const QWidget* context, double maxWidth, double inset);
// One field of a row of `columns` fields 12 apart: the share of the dialog width kept
// between the field limits, and never wider than the dialog.
double responsiveDialogFieldWidth(const QWidget* context, double maxWidth, double maxFieldWidth,
                                  double minFieldWidth, int columns = 2);

// The same rules for a known window size.
namespace dialog_sizing {
double width(QSizeF window, double maxWidth);
double maxHeight(QSizeF window);
double fullWidth(QSizeF window, double maxWidth, double inset);
double fieldWidth(QSizeF window, double maxWidth, double maxFieldWidth, double minFieldWidth, int columns = 2);
// The size of the window that holds `context`.
QSizeF windowSize(const QWidget* context);
} // namespace dialog_sizing

} // namespace velmora
