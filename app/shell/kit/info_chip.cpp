/*
 * Measures and paints an icon-and-label pill whose label wraps to whatever width it is given. The
 * height for a width is the wrapped text's height, never less than the 18 px icon, plus top and
 * bottom padding, and is kept in heights_ per width. Any change to the label, the plain flag or
 * the font clears that cache before the layout asks again. Measuring and painting both read their
 * padding from across() and down(), so a plain chip, with no side padding and 2 px above and
 * below, is sized exactly as it is drawn.
 */
#include "app/shell/kit/info_chip.h"

#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"

#include <QPainter>

#include <cmath>

namespace velmora {

namespace {

// Side padding of an outlined chip in pixels; kDown is its top and bottom padding.
constexpr int kAcross = 13;
constexpr int kDown = 9;
constexpr int kChipIcon = 18;
constexpr int kChipGap = 8;

TextStyle chipText()
{
    return { theme::font(theme::TextRole::LabelLarge, QFont::DemiBold), theme::color(theme::kInk), 1.3, 0 };
}

} // namespace

InfoChip::InfoChip(Icon icon, const QString& label, QWidget* parent)
    : QWidget(parent)
    , icon_(icon)
    , label_(label)
{
    setObjectName(QStringLiteral("infoChip"));
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void InfoChip::setLabel(const QString& label)
{
    if (label == label_)
        return;
    label_ = label;
    heights_.clear();
    updateGeometry();
    update();
}

void InfoChip::setPlain(bool plain)
{
    if (plain == plain_)
        return;
    plain_ = plain;
    heights_.clear();
    updateGeometry();
    update();
}

int InfoChip::across() const
{
    return plain_ ? 0 : kAcross;
}

int InfoChip::down() const
{
    return plain_ ? 2 : kDown;
}

double InfoChip::textWidthIn(int width) const
{
    // For example, an outlined chip 200 px wide leaves 200 - 26 - 18 - 8 = 148 px for the text;
    // the floor of 1 keeps a very narrow chip from wrapping at zero or a negative width.
    return std::max(1, width - 2 * across() - kChipIcon - kChipGap);
}

int InfoChip::heightForWidth(int width) const
{
    if (const std::optional<int> known = heights_.find(width))
        return *known;
    const double text = textHeight(label_, chipText(), textWidthIn(width));
    // An outlined chip whose text is 20 px high gets max(18, 20) + 2 * 9 = 38; a line shorter than
    // the icon still gets 18 + 18 = 36.
    return heights_.store(width, int(std::ceil(std::max<double>(kChipIcon, text))) + 2 * down());
}

QSize InfoChip::sizeHint() const
{
    // int() drops the fraction of the natural width; the extra pixel gives it back, so that at
    // this width the label does not wrap.
    const int width = int(textNaturalWidth(label_, chipText())) + 2 * across() + kChipIcon + kChipGap + 1;
    return QSize(width, heightForWidth(width));
}

QSize InfoChip::minimumSizeHint() const
{
    // Keeps 40 px for the text, but a label narrower than that keeps its natural width as the
    // minimum; the height is measured at the 40 px width, where the label wraps most.
    const int width = 2 * across() + kChipIcon + kChipGap + 40;
    return QSize(std::min(width, sizeHint().width()), heightForWidth(width));
}

void InfoChip::changeEvent(QEvent* event)
{
    // The text follows the application's font.
    if (event->type() == QEvent::FontChange) {
        // Every cached height was measured in the old font.
        heights_.clear();
    }
    QWidget::changeEvent(event);
}

void InfoChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!plain_) {
        // The half-pixel inset puts the 1 px outline on whole pixels inside the widget.
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height gives round ends up to 44 px high; a taller chip, with a wrapped label,
        // keeps 22 px corners.
        const double radius = std::min(pill.height() / 2, 22.0);
        QLinearGradient fill(pill.topLeft(), pill.bottomRight());
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(1, theme::color(theme::kChip));
        p.setPen(QPen(theme::color(theme::kBorder), 1));
        p.setBrush(fill);
        p.drawRoundedRect(pill, radius, radius);
    }
    const TextStyle style = chipText();
    const double textH = textHeight(label_, style, textWidthIn(width()));
    const double contentH = std::max<double>(kChipIcon, textH);
    const double top = (height() - contentH) / 2;
    // The icon is centred in the first 24 px of the content, not in all of it, so beside three
    // wrapped lines it stays level with the first: (24 - 18) / 2 = 3 px below the top.
    p.drawPixmap(QPointF(across(), top + (std::min(contentH, 24.0) - kChipIcon) / 2),
        iconPixmap(icon_, kChipIcon, theme::color(theme::kSeed), devicePixelRatioF()));
    // Text taller than the icon starts at the top of the content; a shorter line is centred
    // against the icon.
    drawTextBlock(
        p, QPointF(across() + kChipIcon + kChipGap, top + (contentH - textH) / 2), label_, style, textWidthIn(width()));
}

} // namespace velmora
