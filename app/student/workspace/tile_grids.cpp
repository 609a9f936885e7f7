/*
 * Lays out child widgets from the width alone. RatioTileGrid fills rows of equal tiles whose
 * column count and ratio come from a callback, and MetricStrip places its cards in one of three
 * modes inside a scroll area. Both report height-for-width, so an enclosing layout can ask how
 * tall they must be at a given width. Both recompute every child's geometry in place() on each
 * resize and each addition. MetricStrip also re-places its cards when its content widget asks for
 * a new layout, so a card whose text grows gets taller.
 */
#include "app/student/workspace/tile_grids.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace velmora {

RatioTileGrid::RatioTileGrid(ShapeFor shapeFor, QWidget* parent)
    : QWidget(parent)
    , shapeFor_(std::move(shapeFor))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets the parent layout give the grid exactly the rows its tiles need at the
    // width it gets.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RatioTileGrid::addTile(QWidget* tile)
{
    tile->setParent(this);
    tiles_.append(tile);
    tile->show();
    updateGeometry();
    place();
}

double RatioTileGrid::tileWidth(double width, int columns)
{
    // The gaps come out of the width first: at width 600 with 3 columns, 600 - 24 = 576 is left,
    // so each tile is 192 wide.
    return (width - kGap * (columns - 1)) / columns;
}

int RatioTileGrid::heightForWidth(int width) const
{
    if (tiles_.isEmpty())
        return 0;
    const Shape s = shapeFor_(width);
    // Ceiling division counts a partly filled last row, so 7 tiles in 3 columns make 3 rows.
    const int rows = int((tiles_.size() + s.columns - 1) / s.columns);
    const double tileHeight = tileWidth(width, s.columns) / s.ratio;
    // Example: 3 columns at ratio 1.5 and width 600 give 192 x 128 tiles, and 7 tiles need 3 * 128
    // + 2 * 12 = 408.
    return int(std::ceil(rows * tileHeight + (rows - 1) * kGap));
}

QSize RatioTileGrid::sizeHint() const
{
    // With no width given, the hint reports the height at a width of 600.
    return QSize(600, heightForWidth(600));
}

QSize RatioTileGrid::minimumSizeHint() const
{
    return QSize(100, 0);
}

void RatioTileGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void RatioTileGrid::place()
{
    const Shape s = shapeFor_(width());
    const double w = tileWidth(width(), s.columns);
    const double h = w / s.ratio;
    for (int i = 0; i < tiles_.size(); ++i) {
        const int row = i / s.columns;
        const int column = i % s.columns;
        const double x = column * (w + kGap);
        const double y = row * (h + kGap);
        // Each tile's fractional rectangle is rounded on its own, so neighbouring tiles may differ
        // by a pixel.
        tiles_[i]->setGeometry(QRectF(x, y, w, h).toRect());
    }
}

// ---- Metric strip ------------------------------------------------------------------------------

namespace {
constexpr int kStripGap = 12;
constexpr double kScrollingCardWidth = 172;
// A row of six keeps its shape only up to the height of a card of the scrolling row: a
// wider window gives the cards width, not height.
constexpr double kTallestRowCard = kScrollingCardWidth / 1.18;
} // namespace

MetricStrip::MetricStrip(QWidget* parent)
    : QWidget(parent)
    , scroll_(new QScrollArea(this))
    , content_(new QWidget)
{
    setObjectName(QStringLiteral("metricStrip"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    scroll_->setObjectName(QStringLiteral("metricScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content is not resized by the scroll area, because place() sizes it; this lets the
    // scrolling row be wider than the strip.
    scroll_->setWidgetResizable(false);
    scroll_->setWidget(content_);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Catches the layout requests posted to the content widget when a card's size hint changes.
    content_->installEventFilter(this);
}

void MetricStrip::addCard(QWidget* card)
{
    card->setParent(content_);
    cards_.append(card);
    card->show();
    place();
}

void MetricStrip::setNarrow(bool narrow)
{
    // An unchanged flag returns early and so causes no relayout.
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    updateGeometry();
    place();
}

MetricStrip::Mode MetricStrip::modeFor(bool narrow, double width)
{
    if (narrow)
        return Mode::TwoPerRow;
    // A strip 1200 wide shows one row; one 900 wide scrolls instead.
    return width >= 1080 ? Mode::OneRow : Mode::ScrollingRow;
}

MetricStrip::Mode MetricStrip::mode() const
{
    return modeFor(narrow_, width());
}

double MetricStrip::cardHeight(double cardWidth, double ratio, double tallestShape) const
{
    // The card's shape, unless a card needs more height to show all it holds.
    double height = std::min(cardWidth / ratio, tallestShape);
    for (const QWidget* card : cards_)
        if (card->hasHeightForWidth())
            height = std::max(height, double(card->heightForWidth(int(cardWidth))));
    return height;
}

bool MetricStrip::eventFilter(QObject* watched, QEvent* event)
{
    // A card whose value changed asks for a new height.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::eventFilter(watched, event);
}

int MetricStrip::heightForWidth(int width) const
{
    const int n = int(cards_.size());
    if (n == 0)
        return 0;
    switch (modeFor(narrow_, width)) {
    case Mode::TwoPerRow: {
        const int rows = (n + 1) / 2;
        // Two columns share the width minus one gap: at 600, each card is 294 wide and 294 / 1.45
        // ≈ 203 tall, unless content needs more.
        const double h = cardHeight((width - kStripGap) / 2.0, 1.45);
        return int(std::ceil(rows * h + (rows - 1) * kStripGap));
    }
    case Mode::OneRow:
        // The 60 is five 12-px gaps between six cards. At 1200, cards are 190 wide, and 190 / 1.18
        // ≈ 161 is capped at 172 / 1.18 ≈ 146.
        return int(std::ceil(cardHeight((width - 60) / 6.0, 1.18, kTallestRowCard)));
    case Mode::ScrollingRow:
        // Adds the horizontal scroll bar's own height plus 4, so the cards do not sit under the
        // bar.
        return int(std::ceil(cardHeight(kScrollingCardWidth, 1.18))) + scroll_->horizontalScrollBar()->sizeHint().height()
            + 4;
    }
    return 0;
}

QSize MetricStrip::sizeHint() const
{
    return QSize(600, heightForWidth(600));
}

QSize MetricStrip::minimumSizeHint() const
{
    return QSize(100, 0);
}

void MetricStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void MetricStrip::place()
{
    // The scroll area always covers the whole strip; only the content widget's size decides
    // whether it scrolls.
    scroll_->setGeometry(rect());
    const double width = this->width();
    double contentWidth = width;
    double contentHeight = 0;
    switch (mode()) {
    case Mode::TwoPerRow: {
        const double w = (width - kStripGap) / 2.0;
        const double h = cardHeight(w, 1.45);
        for (int i = 0; i < cards_.size(); ++i)
            cards_[i]->setGeometry(QRectF((i % 2) * (w + kStripGap), (i / 2) * (h + kStripGap), w, h).toRect());
        const int rows = int((cards_.size() + 1) / 2);
        contentHeight = rows * h + (rows - 1) * kStripGap;
        break;
    }
    case Mode::OneRow: {
        const double w = (width - 60) / 6.0;
        const double h = cardHeight(w, 1.18, kTallestRowCard);
        for (int i = 0; i < cards_.size(); ++i)
            cards_[i]->setGeometry(QRectF(i * (w + kStripGap), 0, w, h).toRect());
        contentHeight = h;
        break;
    }
    case Mode::ScrollingRow: {
        const double w = kScrollingCardWidth;
        const double h = cardHeight(w, 1.18);
        for (int i = 0; i < cards_.size(); ++i)
            cards_[i]->setGeometry(QRectF(i * (w + kStripGap), 0, w, h).toRect());
        // Six cards give 6 * 184 - 12 = 1092 of content, so a strip narrower than that scrolls
        // sideways.
        contentWidth = cards_.size() * (w + kStripGap) - kStripGap;
        contentHeight = h;
        break;
    }
    }
    // Sizing the content here sets the scroll range. Outside the scrolling mode, the content stays
    // exactly as wide as the strip.
    content_->resize(int(std::ceil(contentWidth)), int(std::ceil(contentHeight)));
}

} // namespace velmora
