#pragma once

#include <QColor>
#include <QIcon>

namespace velmora {

// The line icons of the operations records and their editors that the shared kit does
// not draw.
enum class RecordEditorIcon { Report, Place, Route, Radar, Pause, PersonAdd, Edit };

QIcon recordEditorIcon(RecordEditorIcon icon, const QColor& color);

} // namespace velmora
