/*
 * Measures, wraps and paints plain text in a TextStyle without a QLabel. Every measure and every
 * paint goes through layOut(), which splits the text at newlines, wraps each paragraph with
 * QTextLayout and caps it at maxLines with an ellipsis. It hands each line to a callback.
 * textHeight(), textLines() and drawTextBlock() differ only in that callback, so the measured
 * height always matches the painted text. Paragraph caches heightForWidth() per width, clears the
 * cache when its text changes and paints through drawTextBlock().
 */
#include "app/shell/kit/text_block.h"

#include "app/shell/kit/accessibility.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace velmora {

// Inserts a zero-width break every 8 characters inside runs of more than 24 non-space characters;
// shorter runs and all spacing are left alone. A 30-character run becomes pieces of 8, 8, 8 and 6.
QString breakAnywhere(const QString& text)
{
    // Longer than any word of a sentence, so that ordinary words still wrap whole.
    constexpr qsizetype kLongRun = 24;
    constexpr qsizetype kPiece = 8;
    const auto isGap = [](QChar c) { return c.isSpace(); };
    qsizetype run = 0;
    bool longRun = false;
    for (QChar c : text) {
        // This first pass only checks whether any run is longer than kLongRun, so ordinary text is
        // returned without being copied.
        run = isGap(c) ? 0 : run + 1;
        longRun = longRun || run > kLongRun;
    }
    if (!longRun)
        return text;
    QString out;
    // Reserves room for about one break per piece.
    out.reserve(text.size() + text.size() / kPiece);
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i;
        while (end < text.size() && !isGap(text[end]))
            ++end;
        const bool breakable = end - i > kLongRun;
        qsizetype piece = 0;
        for (; i < end; ++i, ++piece) {
            // Never between the halves of a surrogate pair.
            if (breakable && piece >= kPiece && !text[i].isLowSurrogate()) {
                out += QChar(0x200B);
                piece = 0;
            }
            out += text[i];
        }
        while (i < text.size() && isGap(text[i]))
            out += text[i++];
    }
    return out;
}

namespace {

// Lays `text` out line by line; `draw` receives each line's text and baseline-free top.
template <typename Draw> double layOut(const QString& text, const TextStyle& style, double width, Draw draw)
{
    const QFontMetricsF metrics(style.font);
    const double natural = metrics.height();
    // A lineHeight of 1.3 on a 15-pixel font gives steps of 19.5. A lineHeight of zero or less
    // uses the font's natural height.
    const double step = style.lineHeight > 0 ? style.lineHeight * QFontInfo(style.font).pixelSize() : natural;
    // A taller line keeps its glyphs centred in the extra space.
    const double lead = (step - natural) / 2;
    double top = 0;
    int lines = 0;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], style.font);
        QTextOption option;
        option.setWrapMode(style.breakWords ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width is kept at least 1, so a zero or negative width still produces lines.
            line.setLineWidth(std::max(1.0, width));
            ++lines;
            QString shown = paragraphs[p].mid(line.textStart(), line.textLength());
            // If text remains in this paragraph or a later one when the maxLines-th line is
            // reached, the rest is joined with spaces and elided into that line, and layout stops
            // there.
            const bool last = style.maxLines > 0 && lines == style.maxLines;
            const bool more = line.textStart() + line.textLength() < paragraphs[p].size() || p + 1 < paragraphs.size();
            if (last && more) {
                QString rest = paragraphs.mid(p).join(QLatin1Char(' ')).mid(line.textStart());
                shown = metrics.elidedText(rest, Qt::ElideRight, width);
            } else if (!style.breakWords && metrics.horizontalAdvance(shown.trimmed()) > width + 0.5) {
                shown = metrics.elidedText(shown.trimmed(), Qt::ElideRight, width);
            }
            // Lines are trimmed so that spaces left at a wrap do not shift the alignment. The top
            // passed on already includes the lead.
            draw(shown.trimmed(), top + lead);
            top += step;
            if (last) {
                layout.endLayout();
                return top;
            }
        }
        layout.endLayout();
        // An empty paragraph is counted here as a line and given one step of height.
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

QStringList textLines(const QString& text, const TextStyle& style, double width)
{
    QStringList lines;
    layOut(text, style, width, [&lines](const QString& line, double) { lines.append(line); });
    return lines;
}

double textNaturalWidth(const QString& text, const TextStyle& style)
{
    const QFontMetricsF metrics(style.font);
    double widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The widest newline-separated line with no wrapping, rounded up to whole pixels.
    return std::ceil(widest);
}

double drawTextBlock(QPainter& painter, QPointF origin, const QString& text, const TextStyle& style, double width)
{
    painter.save();
    painter.setFont(style.font);
    painter.setPen(style.color);
    const QFontMetricsF metrics(style.font);
    const double used = layOut(text, style, width, [&](const QString& line, double top) {
        double x = origin.x();
        if (style.alignment & (Qt::AlignHCenter | Qt::AlignRight)) {
            // The free space is measured on the trimmed line that is drawn, so centring and right
            // alignment ignore spaces at the ends.
            const double free = width - metrics.horizontalAdvance(line);
            x += style.alignment & Qt::AlignHCenter ? free / 2 : free;
        }
        // drawText places text by its baseline, so the font's ascent is added to the line top.
        painter.drawText(QPointF(x, origin.y() + top + metrics.ascent()), line);
    });
    painter.restore();
    return used;
}

Paragraph::Paragraph(const QString& text, TextStyle style, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , style_(std::move(style))
{
    installAccessibility();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void Paragraph::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    // Heights cached for the old text no longer apply, so they are dropped.
    heights_.clear();
    updateGeometry();
    update();
}

void Paragraph::setAlignment(Qt::Alignment alignment)
{
    // Alignment does not change line breaks, so the cached heights stay valid and only a repaint
    // is needed.
    style_.alignment = alignment;
    update();
}

int Paragraph::heightForWidth(int width) const
{
    if (const std::optional<int> known = heights_.find(width))
        return *known;
    // On a cache miss the height is laid out at this width, rounded up to whole pixels and stored.
    return heights_.store(width, int(std::ceil(textHeight(text_, style_, width))));
}

QSize Paragraph::sizeHint() const
{
    // The hint prefers the text's unwrapped width, capped at 560 pixels.
    const int width = int(std::min(560.0, textNaturalWidth(text_, style_)));
    return QSize(width, heightForWidth(width));
}

QSize Paragraph::minimumSizeHint() const
{
    // The minimum is 40 pixels wide, with whatever height the text needs at that width.
    return QSize(40, heightForWidth(40));
}

void Paragraph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawTextBlock(p, QPointF(0, 0), text_, style_, width());
}

} // namespace velmora
