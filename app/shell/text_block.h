#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace velmora {

// Wrapped text drawn by painted components: a font, an ink, a line height (a multiple
// of the font size; 0 keeps the font's own) and an optional line limit after which the
// text ends in an ellipsis.
struct TextStyle {
    QFont font;
    QColor color;
    double lineHeight = 0;
    int maxLines = 0;  // 0: as many as needed
};

// The height of `text` wrapped at `width`.
double textHeight(const QString& text, const TextStyle& style, double width);
// The width of the longest line when nothing wraps.
double textNaturalWidth(const QString& text, const TextStyle& style);
// Draws `text` wrapped at `width` with its top left at `origin`; returns the height used.
double drawTextBlock(QPainter& painter, QPointF origin, const QString& text, const TextStyle& style, double width);

} // namespace velmora
