#pragma once

class QWidget;

namespace velmora {

// Both workspaces choose their layout from the width of the window: narrow below
// kWideWindowWidth logical pixels, wide from it. Screens ask on every refresh and on
// every resize, so a window that crosses the line switches layouts at once.
inline constexpr int kWideWindowWidth = 760;

bool isNarrowWidth(double windowWidth);
// Narrow when the window that holds `context` is narrower than kWideWindowWidth.
bool isNarrowWindow(const QWidget* context);

} // namespace velmora
