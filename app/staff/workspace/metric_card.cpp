/*
 * Paints one metric tile by hand, with no child widgets. setMetric stores a new metric and
 * repaints only when it differs, and keeps the accessible name on the metric's label. The badge is
 * placed from the top left, while the value and label are measured at the current width and
 * stacked upward from the bottom padding.
 */
#include "app/staff/workspace/metric_card.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {
constexpr int kMetricPadding = 18;
constexpr int kBadge = 44;
constexpr int kMetricIcon = 24;
constexpr double kMetricRadius = 22;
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
    // The half-pixel inset puts the 1 px border on pixel centres so it is not clipped at the
    // widget's edges.
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(tile, kMetricRadius, kMetricRadius);

    const QRectF badge(kMetricPadding, kMetricPadding, kBadge, kBadge);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(metric_.tint));
    p.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
    const QPixmap glyph = iconPixmap(iconFor(metric_.icon), kMetricIcon, theme::color(theme::kSeed), devicePixelRatioF());
    // With the badge at 18 and 44 wide, its centre is 40, so the 24 px icon is drawn at 28, 28.
    p.drawPixmap(QPointF(badge.center().x() - kMetricIcon / 2.0, badge.center().y() - kMetricIcon / 2.0), glyph);

    const double innerWidth = width() - 2.0 * kMetricPadding;
    TextStyle labelStyle { theme::font(theme::TextRole::BodyMedium), theme::color(theme::kMutedInk), 1.25, 2 };
    QFont valueFont = theme::font(theme::TextRole::HeadlineMedium, QFont::Bold);
    valueFont.setPixelSize(kValueSize);
    TextStyle valueStyle { valueFont, theme::color(theme::kInk), 0, 1 };
    const double labelHeight = textHeight(metric_.label, labelStyle, innerWidth);
    const double valueHeight = textHeight(metric_.value, valueStyle, innerWidth);
    // Built from the bottom: at height 180, a label measuring 40 gives labelTop 180 - 18 - 40 =
    // 122, and a value measuring 38 then gives valueTop 122 - 4 - 38 = 80.
    const double labelTop = height() - kMetricPadding - labelHeight;
    const double valueTop = labelTop - 4 - valueHeight;
    drawTextBlock(p, QPointF(kMetricPadding, valueTop), metric_.value, valueStyle, innerWidth);
    drawTextBlock(p, QPointF(kMetricPadding, labelTop), metric_.label, labelStyle, innerWidth);
}

} // namespace velmora
