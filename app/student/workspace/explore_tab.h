#pragma once

#include <QString>

class QWidget;

namespace velmora {

// The "Explore" tab of the student shell (both layouts, index 1).
QWidget* buildExploreTab(const QString& email);

} // namespace velmora
