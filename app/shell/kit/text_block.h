#pragma once

#include "app/shell/kit/height_cache.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace velmora {

// `text` with a break chance (a zero-width space) every few characters inside each run
// without spaces too long for any line, so that a label wrapping at words can wrap a
// stored name of one unbroken 300-character word too, instead of widening its screen
// past the window. Text without such runs comes back unchanged.
QString breakAnywhere(const QString& text);

// Wrapped text drawn by painted components: a font, an ink, a line height (a multiple
// of the font size; 0 keeps the font's own) and an optional line limit after which the
// text ends in an ellipsis.
struct TextStyle {
    QFont font;
    QColor color;
    double lineHeight = 0;
    int maxLines = 0;  // 0: as many as needed
    Qt::Alignment alignment = Qt::AlignLeft;  // of each line within the width
    // Whether a word too long for its line breaks inside; when not, it ends in an ellipsis.
    bool breakWords = true;
};

// The height of `text` wrapped at `width`.
double textHeight(const QString& text, const TextStyle& style, double width);
// The lines of `text` as drawn wrapped at `width`.
QStringList textLines(const QString& text, const TextStyle& style, double width);
// The width of the longest line when nothing wraps.
double textNaturalWidth(const QString& text, const TextStyle& style);
// Draws `text` wrapped at `width` with its top left at `origin`; returns the height used.
double drawTextBlock(QPainter& painter, QPointF origin, const QString& text, const TextStyle& style, double width);

// A paragraph of wrapped text with a line height, sized by height-for-width. Screens
// use it for long body text; QLabel underestimates rich-text line heights.
class Paragraph : public QWidget {
    Q_OBJECT

public:
    Paragraph(const QString& text, TextStyle style, QWidget* parent = nullptr);

    QString text() const { return text_; }
    const TextStyle& style() const { return style_; }
    void setText(const QString& text);
    void setAlignment(Qt::Alignment alignment);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    TextStyle style_;
    mutable HeightCache heights_;
};

} // namespace velmora
