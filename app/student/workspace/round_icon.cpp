/*
 * Makes and repaints circular icon tiles: roundIcon fixes a square label's size and alignment,
 * then hands it to setRoundIcon to draw the icon and round the background.
 */
#include "app/student/workspace/round_icon.h"

#include <QGuiApplication>

namespace velmora {

QLabel* roundIcon(AnyIcon icon, QColor background, QColor ink, int diameter, QWidget* parent)
{
    auto* tile = new QLabel(parent);
    tile->setFixedSize(diameter, diameter);
    tile->setAlignment(Qt::AlignCenter);
    setRoundIcon(tile, icon, background, ink);
    return tile;
}

void setRoundIcon(QLabel* tile, AnyIcon icon, QColor background, QColor ink)
{
    // The diameter comes from the tile's current width, so the tile must be sized first, as
    // roundIcon does; the icon is drawn at half that width.
    const int diameter = tile->width();
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    tile->setPixmap(anyIconPixmap(icon, diameter / 2, ink, ratio));
    tile->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                            .arg(background.name(QColor::HexArgb))
                            .arg(diameter / 2));
}

} // namespace velmora
