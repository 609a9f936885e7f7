#pragma once

class QWidget;

namespace velmora {

// A page taken off the navigation stack, or a dialog that has answered, is closed at
// once even though the widget itself is deleted later. Work that resumes after a wait
// asks isScreenGone() before it touches the screen again.
void markClosed(QWidget* screen);
// True when `widget` is deleted (null) or it or any widget above it is closed.
bool isScreenGone(const QWidget* widget);

} // namespace velmora
