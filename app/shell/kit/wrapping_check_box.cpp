/*
 * A check box whose label wraps at spaces. Its size policy asks for height-for-width, and it
 * paints the indicator and wrapped text itself, with the text placed textOffset() pixels right of
 * the indicator. heightForWidth() and paintEvent() use the same vertical offsets, so the measured
 * height and the drawn text agree. Clicking anywhere in the widget toggles it.
 */
#include "app/shell/kit/wrapping_check_box.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace velmora {

namespace {

// A height large enough that boundingRect never cuts off wrapped lines.
constexpr int kUnbounded = 1 << 20;

} // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingCheckBox::textOffset() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this)
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

QRect WrappingCheckBox::textRect(int width) const
{
    const int offset = textOffset();
    // The available width is kept at least 1, so a width narrower than the offset still gives a
    // valid rectangle.
    return fontMetrics().boundingRect(
        QRect(offset, 0, std::max(1, width - offset), kUnbounded), Qt::TextWordWrap, text());
}

int WrappingCheckBox::heightForWidth(int width) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int box = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
    // When the box is taller than a line, the text starts half the difference lower. With an 18 px
    // box and 16 px lines, that is 1 px, and two lines give a height of 33.
    const int textTop = std::max(0, (box - fontMetrics().height()) / 2);
    return std::max(box, textTop + textRect(width).height());
}

QSize WrappingCheckBox::sizeHint() const
{
    // The width of the whole text on one line.
    const int width = textOffset() + fontMetrics().horizontalAdvance(text());
    return { width, heightForWidth(width) };
}

QSize WrappingCheckBox::minimumSizeHint() const
{
    // The longest word sets the least width: words are never broken.
    int widest = 0;
    // Only spaces split words, so a long unbroken word sets the least width.
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, fontMetrics().horizontalAdvance(word));
    // The height for a width comes from heightForWidth; as a least height, one line.
    return { textOffset() + widest, heightForWidth(sizeHint().width()) };
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const
{
    // Any point in the widget counts as a hit, including the second and later lines of text.
    return rect().contains(pos);
}

void WrappingCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The box sits on the middle of the first line.
    QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const int firstLine = fontMetrics().height();
    // When the box is taller than a line, it stays at the top.
    box.moveTop(std::max(0, (firstLine - box.height()) / 2));
    QStyleOptionButton boxOption = option;
    boxOption.rect = box;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &boxOption, &painter, this);
    const int offset = textOffset();
    // The same top offset that heightForWidth adds, so the text fits the height that was measured.
    const QRect text(offset, std::max(0, (box.height() - firstLine) / 2), width() - offset, height());
    style()->drawItemText(&painter, text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, option.palette,
        isEnabled(), this->text(), QPalette::WindowText);
}

} // namespace velmora
