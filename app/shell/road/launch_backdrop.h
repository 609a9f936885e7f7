#pragma once

#include <QRectF>

class QPainter;

namespace velmora {

// The warm backdrop of the launch animation and the start-up screen: a diagonal
// gradient with three decorative discs. `drift` (-1 to 1) moves the small gold dot near
// the top right down and up; the start-up screen keeps it at rest.
void paintLaunchBackdrop(QPainter& painter, const QRectF& area, double drift = 0.0);
// The same backdrop in two layers: everything that stays, and the small gold dot.
void paintLaunchBackdropStill(QPainter& painter, const QRectF& area);
void paintLaunchBackdropDot(QPainter& painter, const QRectF& area, double drift);

// The logo in its rounded white tile, `size` wide, centred on `centre`.
void paintLogoTile(QPainter& painter, QPointF centre, double size);

} // namespace velmora
