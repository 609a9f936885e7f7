#pragma once

#include "app/student/workspace/workspace_icons.h"

#include <QColor>
#include <QLabel>

namespace velmora {

// A circular tile holding one icon: the leading mark of inbox, reminder and tracker rows.
QLabel* roundIcon(AnyIcon icon, QColor background, QColor ink, int diameter = 40, QWidget* parent = nullptr);
// Repaints a tile made by roundIcon with another icon or tint.
void setRoundIcon(QLabel* tile, AnyIcon icon, QColor background, QColor ink);

} // namespace velmora
