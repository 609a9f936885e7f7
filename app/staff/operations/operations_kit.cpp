/*
 * Draws what the operations segments share. opsIconPixmap renders an OpsIcon's SVG body and caches
 * it per icon, size, colour and ratio, and opsBadgePixmap puts such a glyph on a tinted circle in
 * a second cache. OpsCard paints its own rounded background and border around a column layout.
 * OpsRow builds on it, keeps an empty fixed gap at the start of its row and paints the cached
 * badge there after the card, so the badge is a pixmap, not a widget.
 */
#include "app/staff/operations/operations_kit.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <map>
#include <tuple>

namespace velmora {

namespace {

// 24-unit SVG bodies with round 2-unit strokes.
const char* opsIconBody(OpsIcon icon)
{
    // As in the other icon table, each enumerator has a case and there is no default; PrivacyTip
    // here has the same body as OperationsIcon::PrivacyTip.
    switch (icon) {
    case OpsIcon::Insights:
        return R"(<path d="M3.5 17.5l5-5 3.5 3.5 7-7.5"/><path d="M15 8.5h4v4"/><circle cx="5" cy="5.5" r="1.2"/>)";
    case OpsIcon::Visibility:
        return R"(<path d="M2.5 12s3.5-6.5 9.5-6.5S21.5 12 21.5 12s-3.5 6.5-9.5 6.5S2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>)";
    case OpsIcon::VisibilityOff:
        return R"(<path d="M2.5 12s3.5-6.5 9.5-6.5S21.5 12 21.5 12s-3.5 6.5-9.5 6.5S2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/><path d="M4 4l16 16"/>)";
    case OpsIcon::Tune:
        return R"(<path d="M4 6.5h9M17 6.5h3M4 12h3M11 12h9M4 17.5h11M19 17.5h1"/><circle cx="15" cy="6.5" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="17.5" r="2"/>)";
    case OpsIcon::Warning:
        return R"(<path d="M12 3.5l9.5 16.5h-19L12 3.5z"/><path d="M12 10v4.5M12 17.3v.2"/>)";
    case OpsIcon::ErrorReport:
        return R"(<path d="M8.3 3.5h7.4l5.3 5.3v7.4l-5.3 5.3H8.3L3 16.2V8.8l5.3-5.3z"/><path d="M12 8v5M12 16v.2"/>)";
    case OpsIcon::Alarm:
        return R"(<circle cx="12" cy="13" r="7.5"/><path d="M12 9v4.5l3 2M4 5l3-2.5M20 5l-3-2.5"/>)";
    case OpsIcon::NotificationImportant:
        return R"(<path d="M6 17V11a6 6 0 0 1 12 0v6l1.5 1.5h-15L6 17zM10 20.5a2 2 0 0 0 4 0M12 8.5v3.5M12 14.5v.2"/>)";
    case OpsIcon::Backup:
        return R"(<path d="M7 18.5h10.5a4 4 0 0 0 .5-8 6 6 0 0 0-11.5-1.5A4.5 4.5 0 0 0 7 18.5z"/><path d="M12 16v-5.5M9.5 13l2.5-2.5 2.5 2.5"/>)";
    case OpsIcon::Download:
        return R"(<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14"/>)";
    case OpsIcon::Copy:
        return R"(<rect x="8.5" y="8.5" width="11" height="12" rx="1.5"/><path d="M15.5 8.5V5A1.5 1.5 0 0 0 14 3.5H6A1.5 1.5 0 0 0 4.5 5v10A1.5 1.5 0 0 0 6 16.5h2.5"/>)";
    case OpsIcon::PrivacyTip:
        return R"(<path d="M12 3l7 3v5.5c0 4.3-3 7.9-7 9.5-4-1.6-7-5.2-7-9.5V6l7-3z"/><path d="M12 11v5M12 8v.2"/>)";
    case OpsIcon::Gavel:
        return R"(<path d="M13.5 4.5l6 6M10.5 7.5l6 6M12 6l-3.5 3.5 6 6L18 12M11.3 12.7L4.5 19.5"/><path d="M12.5 20.5h8"/>)";
    case OpsIcon::ReportProblem:
        return R"(<path d="M3.5 20.5V4.5h11l1 2h5v9h-7l-1-2h-9"/><path d="M10 8v3M10 13.5v.2"/>)";
    case OpsIcon::LockReset:
        return R"(<path d="M4 12a8 8 0 1 0 2.4-5.7M4 4v4h4"/><rect x="9" y="11" width="6" height="5" rx="1"/><path d="M10.3 11V9.8a1.7 1.7 0 0 1 3.4 0V11"/>)";
    case OpsIcon::FactCheck:
        return R"(<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><path d="M7 9h5M7 13h4M7 16.5h3M13.5 14l2 2 3.5-4"/>)";
    }
    return "";
}

} // namespace

QPixmap opsIconPixmap(OpsIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    // Rows of the same kind repeat the same icon; drawing an SVG for each would be slow.
    static std::map<std::tuple<int, int, QRgb, qreal>, QPixmap> drawn;
    const auto key = std::make_tuple(int(icon), size, color.rgba(), devicePixelRatio);
    if (const auto found = drawn.find(key); found != drawn.end())
        return found->second;
    QPixmap pixmap = renderLineIcon(QString::fromLatin1(opsIconBody(icon)), size, color, devicePixelRatio);
    drawn.emplace(key, pixmap);
    return pixmap;
}

QIcon opsIcon(OpsIcon icon, const QColor& color)
{
    QIcon result;
    for (const qreal ratio : { 1.0, 2.0 })
        result.addPixmap(opsIconPixmap(icon, 24, color, ratio));
    return result;
}

// The layout is created with this card as parent, which installs it on the card; column_ is
// declared before background_, matching this initializer order.
OpsCard::OpsCard(QColor background, QWidget* parent)
    : QFrame(parent)
    , column_(new QVBoxLayout(this))
    , background_(std::move(background))
{
    column_->setContentsMargins(16, 14, 16, 14);
    column_->setSpacing(8);
}

// QFrame's own painting is not called, so a frame shape set on the card is not drawn. The
// half-pixel inset keeps the 0.8-wide pen, centred on the path, inside the widget's rect.
void OpsCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.fillPath(path, background_);
    painter.setPen(QPen(theme::color(theme::kBorder), 0.8));
    painter.drawPath(path);
}

QPixmap opsBadgePixmap(OpsIcon icon, const QColor& tint, int size)
{
    // Every row of a kind shows the same badge. Kept for the whole run: released at exit,
    // the pixmaps would outlive the application.
    static auto* drawn = new std::map<std::tuple<int, QRgb, int>, QPixmap>;
    // Unlike the icon cache, this key has no ratio: badges are always drawn at ratio 2, and
    // opsIconPixmap caches the glyph inside them separately.
    const auto key = std::make_tuple(int(icon), tint.rgba(), size);
    if (const auto found = drawn->find(key); found != drawn->end())
        return found->second;
    const int ratio = 2;
    // For size 40 the pixmap holds 80 by 80 pixels while its logical size stays 40, and the
    // transparent fill keeps the corners outside the circle clear.
    QPixmap badge(QSize(size, size) * ratio);
    badge.setDevicePixelRatio(ratio);
    badge.fill(Qt::transparent);
    {
        QPainter painter(&badge);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(QRectF(0, 0, size, size));
        // Integer arithmetic: size 40 gives a 22-unit glyph and an offset of (40 - 22) / 2 = 9,
        // centring it on the circle.
        const int glyph = size * 11 / 20;
        // The glyph is always in the theme's seed colour whatever the tint, and is rendered at
        // ratio 2 to match the badge.
        const QPixmap drawnGlyph = opsIconPixmap(icon, glyph, theme::color(theme::kSeed), ratio);
        const qreal offset = (size - glyph) / 2.0;
        painter.drawPixmap(QRectF(offset, offset, glyph, glyph), drawnGlyph, QRectF(drawnGlyph.rect()));
    }
    drawn->emplace(key, badge);
    return badge;
}

QLabel* opsIconBadge(OpsIcon icon, QColor tint, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(opsBadgePixmap(icon, tint, size));
    label->setFixedSize(size, size);
    return label;
}

namespace {
// kRowBadge sizes both the badge pixmap and the spacer that makes room for it, and kRowMargins
// sets both the layout margins and where paintEvent draws the badge; each must stay one value for
// its two uses.
constexpr int kRowBadge = 40;
constexpr QMargins kRowMargins { 14, 12, 14, 12 };
} // namespace

OpsRow::OpsRow(
    OpsIcon icon, QColor tint, const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
    : OpsCard(QColor::fromRgba(opsTint::kCard), parent)
    , badge_(opsBadgePixmap(icon, tint, kRowBadge))
    , title_(theme::paragraph(title, theme::TextRole::TitleSmall, 0, this))
    , subtitle_(theme::paragraph(subtitle, theme::TextRole::BodySmall, 0, this))
    , trailing_(trailing)
{
    column()->setContentsMargins(kRowMargins);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // The badge is drawn in this room at the row's top left.
    row->addSpacerItem(new QSpacerItem(kRowBadge, kRowBadge, QSizePolicy::Fixed, QSizePolicy::Fixed));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_->setObjectName(QStringLiteral("rowTitle"));
    subtitle_->setObjectName(QStringLiteral("rowSubtitle"));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    if (trailing_) {
        trailing_->setParent(this);
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    column()->addLayout(row);
}

void OpsRow::paintEvent(QPaintEvent* event)
{
    OpsCard::paintEvent(event);
    QPainter painter(this);
    // Painted after the card's background so it sits on top, offset by the same kRowMargins the
    // layout uses, so it lands in the room the spacer keeps.
    painter.drawPixmap(kRowMargins.left(), kRowMargins.top(), badge_);
}

QString OpsRow::title() const
{
    return title_->text();
}

QString OpsRow::subtitle() const
{
    return subtitle_->text();
}

} // namespace velmora
