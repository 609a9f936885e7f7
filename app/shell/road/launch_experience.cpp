#include "app/shell/road/launch_experience.h"

#include "app/shell/kit/theme.h"
#include "app/shell/road/launch_backdrop.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace velmora {

namespace {

const QString kProductName = QStringLiteral("Velmora");
const QString kTagline = QStringLiteral("Study. Move. Settle.");

} // namespace

LaunchExperience::LaunchExperience(QWidget* parent)
    : QWidget(parent)
    , cycle_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("launch-experience"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    cycle_->setStartValue(0.0);
    cycle_->setEndValue(1.0);
    cycle_->setDuration(kCycleMillis);
    cycle_->setLoopCount(-1);
    connect(cycle_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        phase_ = value.toDouble();
        update();
    });
    cycle_->start();
}

void LaunchExperience::paintEvent(QPaintEvent*)
{
    const double v = phase_;
    const double s = std::sin(2 * std::numbers::pi * v);

    const double tile = 96;
    const qreal ratio = devicePixelRatioF();
    if (still_.size() != size() * ratio) {
        still_ = QPixmap(size() * ratio);
        still_.setDevicePixelRatio(ratio);
        QPainter still(&still_);
        paintLaunchBackdropStill(still, rect());
    }
    // Room for the tile's shadow below it.
    const int tileSide = int(tile) + 16;
    if (tile_.isNull() || !qFuzzyCompare(tile_.devicePixelRatio(), ratio)) {
        tile_ = QPixmap(QSize(tileSide, tileSide) * ratio);
        tile_.setDevicePixelRatio(ratio);
        tile_.fill(Qt::transparent);
        QPainter tilePainter(&tile_);
        paintLogoTile(tilePainter, QPointF(tileSide / 2.0, tileSide / 2.0), tile);
    }

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawPixmap(0, 0, still_);
    paintLaunchBackdropDot(p, rect(), s);

    const double nameHeight = 44;
    const double pillHeight = 34;
    const double barsHeight = 6;
    const double blockHeight = tile + 28 + nameHeight + 14 + pillHeight + 26 + barsHeight;
    const double cx = width() / 2.0;
    double y = (height() - blockHeight) / 2.0;

    // The ring behind the logo widens and brightens over each cycle.
    const QPointF logoCentre(cx, y + tile / 2);
    p.save();
    const double ringScale = 0.92 + 0.28 * v;
    QColor ring = theme::color(theme::kSeed);
    ring.setAlphaF(0.1 + 0.1 * v);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    const double ringRadius = tile * 0.86 * ringScale;
    p.drawEllipse(logoCentre, ringRadius, ringRadius);
    p.restore();

    p.save();
    p.translate(logoCentre);
    const double logoScale = 1 + 0.035 * s;
    p.scale(logoScale, logoScale);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QPointF(-tileSide / 2.0, -tileSide / 2.0), tile_);
    p.restore();
    y += tile + 28;

    p.setPen(theme::color(theme::kInk));
    QFont nameFont = theme::font(theme::TextRole::HeadlineMedium, QFont::ExtraBold);
    nameFont.setPixelSize(38);
    p.setFont(nameFont);
    p.drawText(QRectF(0, y, width(), nameHeight), Qt::AlignCenter, kProductName);
    y += nameHeight + 14;

    QFont pillFont = theme::font(theme::TextRole::LabelLarge, QFont::DemiBold);
    const double pillWidth = QFontMetricsF(pillFont).horizontalAdvance(kTagline) + 36;
    const QRectF pill(cx - pillWidth / 2, y, pillWidth, pillHeight);
    p.setPen(QPen(theme::color(theme::kOutlineTeal), 1.0));
    QColor pillFill = Qt::white;
    pillFill.setAlphaF(0.82);
    p.setBrush(pillFill);
    p.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
    p.setFont(pillFont);
    p.setPen(theme::color(theme::kSeed));
    p.drawText(pill, Qt::AlignCenter, kTagline);
    y += pillHeight + 26;

    const double barWidth = 26;
    const double gap = 8;
    double x = cx - (3 * barWidth + 2 * gap) / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const double opacity
            = i == 1 ? 0.4 + 0.18 * s : 0.55 + 0.35 * std::sin(2 * std::numbers::pi * std::fmod(v + 0.16 * i, 1.0));
        QColor bar = theme::color(i == 1 ? theme::kGold : theme::kSeed);
        bar.setAlphaF(std::clamp(opacity, 0.0, 1.0));
        p.setBrush(bar);
        p.drawRoundedRect(QRectF(x, y, barWidth, barsHeight), barsHeight / 2, barsHeight / 2);
        x += barWidth + gap;
    }
}

} // namespace velmora
