/*
 * Wraps plain text into lines for painted components and either measures or paints it using one
 * shared layout pass. layOut splits at newlines, wraps each paragraph to the width, spaces lines
 * by the style's step and stops at maxLines with an ellipsis. textHeight passes a no-op drawer;
 * drawTextBlock passes one that paints. textNaturalWidth measures unwrapped lines instead.
 */
#include "app/shell/text_block.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace velmora {

namespace {

// Lays `text` out line by line; `draw` receives each line's text and baseline-free top.
template <typename Draw>
double layOut(const QString& text, const TextStyle& style, double width, Draw draw)
{
    const QFontMetricsF metrics(style.font);
    const double natural = metrics.height();
    // A lineHeight of 1.5 on a font of 16 pixels gives 24 pixel steps; 0 or less uses the font's
    // own height.
    const double step = style.lineHeight > 0 ? style.lineHeight * QFontInfo(style.font).pixelSize() : natural;
    // A taller line keeps its glyphs centred in the extra space.
    const double lead = (step - natural) / 2;
    double top = 0;
    int lines = 0;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], style.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // Clamped to 1 so a zero or negative width still gives the layout a positive line
            // width.
            line.setLineWidth(std::max(1.0, width));
            ++lines;
            QString shown = paragraphs[p].mid(line.textStart(), line.textLength());
            const bool last = style.maxLines > 0 && lines == style.maxLines;
            const bool more = line.textStart() + line.textLength() < paragraphs[p].size() || p + 1 < paragraphs.size();
            if (last && more) {
                // Paragraph p starts the joined string, so this line's textStart still points into
                // it; later paragraphs follow after single spaces, and that whole remainder is
                // elided to the width.
                QString rest = paragraphs.mid(p).join(QLatin1Char(' ')).mid(line.textStart());
                shown = metrics.elidedText(rest, Qt::ElideRight, width);
            }
            draw(shown.trimmed(), top + lead);
            top += step;
            if (last) {
                layout.endLayout();
                return top;
            }
        }
        layout.endLayout();
        // An empty paragraph adds one more step, so blank lines keep their height.
        if (paragraphs[p].isEmpty()) {
            ++lines;
            top += step;
        }
    }
    return top;
}

} // namespace

double textHeight(const QString& text, const TextStyle& style, double width)
{
    return layOut(text, style, width, [](const QString&, double) {});
}

double textNaturalWidth(const QString& text, const TextStyle& style)
{
    const QFontMetricsF metrics(style.font);
    double widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Rounded up, so 120.3 becomes 121 and a box of that width is not narrower than the text.
    return std::ceil(widest);
}

double drawTextBlock(QPainter& painter, QPointF origin, const QString& text, const TextStyle& style, double width)
{
    painter.save();
    painter.setFont(style.font);
    painter.setPen(style.color);
    const QFontMetricsF metrics(style.font);
    const double used = layOut(text, style, width, [&](const QString& line, double top) {
        // layOut hands over line tops; adding the ascent gives the baseline that drawText expects.
        painter.drawText(QPointF(origin.x(), origin.y() + top + metrics.ascent()), line);
    });
    painter.restore();
    return used;
}

} // namespace velmora
