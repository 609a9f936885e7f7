#include "app/staff/workspace/metric_card.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {
constexpr int kPadding = 18;
constexpr int kBadge = 44;
constexpr int kIcon = 24;
constexpr double kRadius = 22;
constexpr double kBadgeRadius = 14;
constexpr int kValueSize = 30;
} // namespace

MetricCard::MetricCard(StaffMetric metric, QWidget* parent)
    : QWidget(parent)
    , metric_(std::move(metric))
{
    setObjectName(QStringLiteral("metricCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(metric_.label);
}

void MetricCard::setMetric(const StaffMetric& metric)
{
    if (metric == metric_)
        return;
    metric_ = metric;
    setAccessibleName(metric_.label);
    update();
}

QSize MetricCard::sizeHint() const
{
    return { 230, 180 };
}

QSize MetricCard::minimumSizeHint() const
{
    return { 140, 150 };
}

void MetricCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(tile, kRadius, kRadius);

    const QRectF badge(kPadding, kPadding, kBadge, kBadge);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(metric_.tint));
    p.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
    const QPixmap glyph = iconPixmap(iconFor(metric_.icon), kIcon, theme::color(theme::kSeed), devicePixelRatioF());
    p.drawPixmap(QPointF(badge.center().x() - kIcon / 2.0, badge.center().y() - kIcon / 2.0), glyph);

    const double innerWidth = width() - 2.0 * kPadding;
    TextStyle labelStyle { theme::font(theme::TextRole::BodyMedium), theme::color(theme::kMutedInk), 1.25, 2 };
    QFont valueFont = theme::font(theme::TextRole::HeadlineMedium, QFont::Bold);
    valueFont.setPixelSize(kValueSize);
    TextStyle valueStyle { valueFont, theme::color(theme::kInk), 0, 1 };
    const double labelHeight = textHeight(metric_.label, labelStyle, innerWidth);
    const double valueHeight = textHeight(metric_.value, valueStyle, innerWidth);
    const double labelTop = height() - kPadding - labelHeight;
    const double valueTop = labelTop - 4 - valueHeight;
    drawTextBlock(p, QPointF(kPadding, valueTop), metric_.value, valueStyle, innerWidth);
    drawTextBlock(p, QPointF(kPadding, labelTop), metric_.label, labelStyle, innerWidth);
}

} // namespace velmora
