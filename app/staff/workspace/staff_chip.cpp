/*
 * Draws a rounded, tinted pill that holds an optional line glyph and a one-line plain-text label.
 * The constructor builds a fixed row of an icon label and a text label, then calls setGlyph, so
 * the first glyph is rendered the same way as any later change. paintEvent draws only the pill
 * behind the two labels. Glyph markup and ink come from two local helpers keyed by ChipGlyph, and
 * setText and setGlyph update the existing labels in place.
 */
#include "app/staff/workspace/staff_chip.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace velmora {

namespace {

// Returns the inner SVG markup handed to renderLineIcon for each glyph. For none it returns an
// empty body, which setGlyph never renders because it hides the icon instead. The trailing return
// covers a value outside the listed cases.
const char* glyphBody(ChipGlyph glyph)
{
    switch (glyph) {
    case ChipGlyph::none:
        return "";
    case ChipGlyph::calendar:
        return R"(<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4"/>)";
    case ChipGlyph::check:
        return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case ChipGlyph::pause:
        return R"(<path d="M9 5.5v13M15 5.5v13"/>)";
    case ChipGlyph::clock:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.5 2"/>)";
    case ChipGlyph::warning:
        return R"(<path d="M12 3.5L21.5 20h-19L12 3.5z"/><path d="M12 10v4.5"/><circle cx="12" cy="17.2" r="0.6" fill="C"/>)";
    case ChipGlyph::update:
        return R"(<path d="M20 12a8 8 0 1 1-2.3-5.7M20 4v4.5h-4.5M12 8v4.5l3 1.8"/>)";
    }
    return "";
}

// Only warning gets its own fixed ink; every other glyph is drawn in the theme's seed colour.
QColor glyphInk(ChipGlyph glyph)
{
    return glyph == ChipGlyph::warning ? QColor(0xB3, 0x26, 0x1E) : theme::color(theme::kSeed);
}

} // namespace

StaffChip::StaffChip(ChipGlyph glyph, const QString& text, QColor tint, QWidget* parent)
    : QWidget(parent)
    , tint_(tint)
    , icon_(new QLabel)
    , text_(new QLabel(text))
    , glyph_(glyph)
{
    setObjectName(QStringLiteral("staffChip"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    icon_->setFixedSize(16, 16);
    // Plain text keeps a label that comes from record data from being read as rich-text markup.
    text_->setTextFormat(Qt::PlainText);
    theme::styleLabel(text_, theme::TextRole::LabelLarge, theme::color(theme::kInk), QFont::DemiBold);
    row->addWidget(icon_);
    row->addWidget(text_);
    setGlyph(glyph);
}

QString StaffChip::text() const
{
    return text_->text();
}

void StaffChip::setText(const QString& text)
{
    // Comparing first leaves the label untouched when a refresh brings the same text.
    if (text_->text() != text)
        text_->setText(text);
}

void StaffChip::setGlyph(ChipGlyph glyph)
{
    glyph_ = glyph;
    // For none the icon is hidden rather than cleared, so the row shrinks to the label alone.
    icon_->setVisible(glyph != ChipGlyph::none);
    // The icon is rendered at the widget's device pixel ratio at the time of the call, so the
    // 16-pixel glyph stays sharp on high-density screens.
    if (glyph != ChipGlyph::none)
        icon_->setPixmap(
            renderLineIcon(QString::fromLatin1(glyphBody(glyph)), 16, glyphInk(glyph), devicePixelRatioF()));
}

} // namespace velmora

namespace velmora {

void StaffChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1-pixel border on pixel centres, so it is not clipped at
    // the widget's edges.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height gives fully round ends, and the 12 cap stops a tall chip from turning into
    // an oval. For example, a 20-pixel chip has a 19-pixel pill and a radius of 9.5, while a
    // 30-pixel chip is capped at 12.
    const double radius = std::min(pill.height() / 2, 12.0);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(tint_);
    p.drawRoundedRect(pill, radius, radius);
}

} // namespace velmora
