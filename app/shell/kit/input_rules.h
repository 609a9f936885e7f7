#pragma once

#include <memory>

class QAbstractScrollArea;
class QObject;

namespace velmora {

// The keyboard and wheel habits every screen shares, kept in one place rather than on
// each control:
// - Return and Enter press a focused push or tool button, as Space does.
// - A multi-line field moves the focus on Tab and Shift+Tab instead of typing a tab.
// - A drop-down or number field changes on the wheel only while it has the focus; a
//   wheel over one without it scrolls the page under it and leaves its value alone.
// - A scroll area is a stop of Tab only while it has something to scroll to.
//
// The rules hold for the whole application while any holder lives; each frame holds
// them.
std::shared_ptr<QObject> holdInputRules();

// A strip that scrolls only sideways (a row of segments) leaves the wheel's turns up and
// down to the page around it; a sideways turn (a touchpad's) still scrolls the strip.
void passUpAndDownWheelToPage(QAbstractScrollArea* strip);

} // namespace velmora
