/*
 * Animates the launch screen with a looping 0-to-1 phase from a QVariantAnimation, repainting only
 * the moving region on each frame. paintEvent lays out a vertical block centred in the widget: the
 * logo tile with its ring, the product name, the tagline pill and three bars, each placed from a
 * running y. The size constants feed both paintEvent and movingArea, so changing one moves both
 * the drawing and the repaint region. The logo tile is drawn once into a pixmap and then redrawn
 * scaled on each frame.
 */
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

constexpr double kTile = 96;
// Room for the tile's shadow below it.
constexpr int kTileSide = int(kTile) + 16;
constexpr double kNameHeight = 44;
constexpr double kPillHeight = 34;
constexpr double kBarsHeight = 6;
// Adds each element's height and the gaps between them: 96+28+44+14+34+26+6 = 248. This total
// centres the block vertically.
constexpr double kBlockHeight = kTile + 28 + kNameHeight + 14 + kPillHeight + 26 + kBarsHeight;
constexpr double kBarWidth = 26;
constexpr double kBarGap = 8;
constexpr double kRingGrowth = 0.28;

} // namespace

LaunchExperience::LaunchExperience(QWidget* parent)
    : QWidget(parent)
    , cycle_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("launch-experience"));
    // Opaque paint events tell Qt that every pixel is drawn here, so it skips erasing before each
    // frame. paintEvent keeps that promise by filling the backdrop first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    cycle_->setStartValue(0.0);
    cycle_->setEndValue(1.0);
    cycle_->setDuration(kCycleMillis);
    // A loop count of -1 repeats the cycle until the animation is stopped or deleted with this
    // widget.
    cycle_->setLoopCount(-1);
    connect(cycle_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        phase_ = value.toDouble();
        // The backdrop and the texts stay; only the ring, the logo, the bars and the dot
        // are drawn again, over the backing store that keeps the rest.
        update(movingArea());
    });
    cycle_->start();
}

QRect LaunchExperience::movingArea() const
{
    const double cx = width() / 2.0;
    const double top = (height() - kBlockHeight) / 2.0;
    const QPointF logoCentre(cx, top + kTile / 2);
    // The ring's radius peaks at phase 1: 96 × 0.86 × 1.2 ≈ 99. This square therefore covers every
    // frame of the ring and of the logo, whose largest half-width is 56 × 1.035 ≈ 58.
    const double widestRing = kTile * 0.86 * (0.92 + kRingGrowth);
    QRectF area(logoCentre - QPointF(widestRing, widestRing), QSizeF(2 * widestRing, 2 * widestRing));
    const double barsWidth = 3 * kBarWidth + 2 * kBarGap;
    area |= QRectF(cx - barsWidth / 2, top + kBlockHeight - kBarsHeight, barsWidth, kBarsHeight);
    // The dot's whole way down and up.
    const QPointF dot(0.78 * width(), 0.2 * height());
    // This matches paintLaunchBackdropDot: centre at 0.78 of the width and 0.2 of the height,
    // moved up to 14 pixels either way, radius 7. That gives a strip 14 wide and 42 tall.
    area |= QRectF(dot.x() - 7, dot.y() - 14 - 7, 14, 28 + 14);
    // Antialiased edges reach into the next pixel.
    return area.toAlignedRect().adjusted(-2, -2, 2, 2);
}

void LaunchExperience::paintEvent(QPaintEvent*)
{
    const double v = phase_;
    // s is the sine of the cycle, from -1 to 1. The dot, the logo scale and the gold bar all
    // follow it, so they pulse in step.
    const double s = std::sin(2 * std::numbers::pi * v);

    const qreal ratio = devicePixelRatioF();
    // The tile is redrawn when the widget reaches a screen with another pixel ratio. A pixmap made
    // for the old ratio would draw at the wrong size or blurred.
    if (tile_.isNull() || !qFuzzyCompare(tile_.devicePixelRatio(), ratio)) {
        tile_ = QPixmap(QSize(kTileSide, kTileSide) * ratio);
        tile_.setDevicePixelRatio(ratio);
        tile_.fill(Qt::transparent);
        QPainter tilePainter(&tile_);
        paintLogoTile(tilePainter, QPointF(kTileSide / 2.0, kTileSide / 2.0), kTile);
    }

    // Painting is clipped to what changed, so the backdrop is drawn straight in: a copy
    // of the whole window kept for it would cost more to make than it saves.
    QPainter p(this);
    paintLaunchBackdropStill(p, rect());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintLaunchBackdropDot(p, rect(), s);

    const double cx = width() / 2.0;
    double y = (height() - kBlockHeight) / 2.0;

    // The ring behind the logo widens and brightens over each cycle.
    const QPointF logoCentre(cx, y + kTile / 2);
    p.save();
    // The ring grows from 0.92 to 1.2 of its base size, and its alpha rises from 0.1 to 0.2, then
    // both jump back when the phase wraps.
    const double ringScale = 0.92 + kRingGrowth * v;
    QColor ring = theme::color(theme::kSeed);
    ring.setAlphaF(0.1 + 0.1 * v);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    const double ringRadius = kTile * 0.86 * ringScale;
    p.drawEllipse(logoCentre, ringRadius, ringRadius);
    p.restore();

    p.save();
    p.translate(logoCentre);
    // The scale swings between 0.965 and 1.035 about the logo centre, which the translate above
    // made the origin.
    const double logoScale = 1 + 0.035 * s;
    p.scale(logoScale, logoScale);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QPointF(-kTileSide / 2.0, -kTileSide / 2.0), tile_);
    p.restore();
    y += kTile + 28;

    p.setPen(theme::color(theme::kInk));
    QFont nameFont = theme::font(theme::TextRole::HeadlineMedium, QFont::ExtraBold);
    nameFont.setPixelSize(38);
    p.setFont(nameFont);
    p.drawText(QRectF(0, y, width(), kNameHeight), Qt::AlignCenter, kProductName);
    y += kNameHeight + 14;

    QFont pillFont = theme::font(theme::TextRole::LabelLarge, QFont::DemiBold);
    // The pill is the measured tagline width plus 18 pixels of padding on each side.
    const double pillWidth = QFontMetricsF(pillFont).horizontalAdvance(kTagline) + 36;
    const QRectF pill(cx - pillWidth / 2, y, pillWidth, kPillHeight);
    p.setPen(QPen(theme::color(theme::kOutlineTeal), 1.0));
    QColor pillFill = Qt::white;
    pillFill.setAlphaF(0.82);
    p.setBrush(pillFill);
    p.drawRoundedRect(pill, kPillHeight / 2, kPillHeight / 2);
    p.setFont(pillFont);
    p.setPen(theme::color(theme::kSeed));
    p.drawText(pill, Qt::AlignCenter, kTagline);
    y += kPillHeight + 26;

    double x = cx - (3 * kBarWidth + 2 * kBarGap) / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // The middle, gold bar follows s directly. The teal bars follow the same sine with the
        // phase moved by 0 and 0.32, so the outer pair pulse out of step with each other.
        const double opacity
            = i == 1 ? 0.4 + 0.18 * s : 0.55 + 0.35 * std::sin(2 * std::numbers::pi * std::fmod(v + 0.16 * i, 1.0));
        QColor bar = theme::color(i == 1 ? theme::kGold : theme::kSeed);
        // For these formulas the opacity already stays inside 0 to 1: the outer bars span 0.2 to
        // 0.9 and the middle one 0.22 to 0.58.
        bar.setAlphaF(std::clamp(opacity, 0.0, 1.0));
        p.setBrush(bar);
        p.drawRoundedRect(QRectF(x, y, kBarWidth, kBarsHeight), kBarsHeight / 2, kBarsHeight / 2);
        x += kBarWidth + kBarGap;
    }
}

} // namespace velmora
