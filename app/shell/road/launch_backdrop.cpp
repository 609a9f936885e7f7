/*
 * Paints the launch backdrop onto the caller's painter. The work is split so an animated caller
 * can repaint the still layer and the moving gold dot separately. The still and dot functions each
 * save and restore the painter, so the caller's pen, brush and hints survive. Positions scale with
 * the area: fractions of width and height place the shapes, and the shorter side sets the disc
 * radii.
 */
#include "app/shell/road/launch_backdrop.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

void paintLaunchBackdrop(QPainter& painter, const QRectF& area, double drift)
{
    paintLaunchBackdropStill(painter, area);
    paintLaunchBackdropDot(painter, area, drift);
}

void paintLaunchBackdropStill(QPainter& painter, const QRectF& area)
{
    painter.save();
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, QColor(0xFF, 0xF8, 0xEC));
    gradient.setColorAt(0.55, theme::color(theme::kWindowBackground));
    gradient.setColorAt(1.0, QColor(0xE8, 0xF1, 0xEC));
    // A whole-pixel rectangle has no edge to smooth, and filled with antialiasing on it
    // goes through the coverage rasteriser: ten times slower over a full window.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The fill is diagonal from the top-left to the bottom-right corner, with the window
    // background colour at 55 percent of the way.
    painter.fillRect(area, gradient);
    painter.setRenderHint(QPainter::Antialiasing);

    const double w = area.width();
    const double h = area.height();
    // Tying radii to the shorter side keeps the discs in proportion in tall or wide areas. For
    // example, an 800x600 area gives unit 600 and a teal radius of 204.
    const double unit = std::min(w, h);
    painter.setPen(Qt::NoPen);
    QColor teal = theme::color(theme::kSeed);
    teal.setAlphaF(0.07);
    painter.setBrush(teal);
    // In the 800x600 example this disc is centred 64 pixels from the left edge, so with radius 204
    // it runs 140 pixels past that edge.
    painter.drawEllipse(QPointF(area.left() + 0.08 * w, area.top() + 0.86 * h), 0.34 * unit, 0.34 * unit);
    QColor warm = theme::color(theme::kGold);
    warm.setAlphaF(0.1);
    painter.setBrush(warm);
    painter.drawEllipse(QPointF(area.left() + 0.9 * w, area.top() + 0.12 * h), 0.24 * unit, 0.24 * unit);
    painter.restore();
}

void paintLaunchBackdropDot(QPainter& painter, const QRectF& area, double drift)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor gold = theme::color(theme::kGold);
    gold.setAlphaF(0.85);
    painter.setBrush(gold);
    painter.drawEllipse(
        QPointF(area.left() + 0.78 * area.width(), area.top() + 0.2 * area.height() + 14.0 * drift), 7.0, 7.0);
    painter.restore();
}

void paintLogoTile(QPainter& painter, QPointF centre, double size)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(centre.x() - size / 2, centre.y() - size / 2, size, size);
    QColor shadow = theme::color(theme::kSeed);
    shadow.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    // The shadow is the same rounded tile, tinted and dropped 6 pixels. It is drawn first, so the
    // white tile covers all of it except the lower edge.
    painter.drawRoundedRect(tile.translated(0, 6), size * 0.28, size * 0.28);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(theme::color(theme::kBorder), 1.0));
    painter.drawRoundedRect(tile, size * 0.28, size * 0.28);
    // The mark fills two thirds of the tile. It is requested at the device's pixel ratio so it
    // stays sharp on dense screens, with 1.0 used when the painter has no device.
    const int markSize = int(size * 0.66);
    const QPixmap mark = logoMark(markSize, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    painter.drawPixmap(QPointF(centre.x() - markSize / 2.0, centre.y() - markSize / 2.0), mark);
    painter.restore();
}

} // namespace velmora
