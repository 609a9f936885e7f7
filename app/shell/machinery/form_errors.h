#pragma once

class QWidget;

namespace velmora {

// A refused form shows where it went wrong: every scroll area around `field` scrolls
// so that `shown` (the field with its message; the field itself when null) is in view,
// and the field takes the focus. A message out of sight would leave the pressed button
// looking dead.
void focusFirstError(QWidget* field, QWidget* shown = nullptr);

// A message that reports a failure (a refused code under its field) is scrolled into
// view by every scroll area around it whenever it is shown, a dialog's body included,
// however little of the window the body has, and again while it shows when a smaller
// window would cut it at an edge of its view.
void bringIntoViewWhenShown(QWidget* message);

} // namespace velmora
