/*
 * Places the visible items in rows of equal-width tiles, with the column count derived from the
 * available width and a minimum tile width, and provides a widget that owns such a layout and
 * swaps its tiles. arrange serves both measuring (heightForWidth) and placing (setGeometry), so
 * both take the same row calculation. When no width is given, the window's width, or else the
 * primary screen's, is used in its place. The grid hides itself while it has no tiles and shows
 * again once given some.
 */
#include "app/shell/kit/adaptive_wrap_grid.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace velmora {

AdaptiveWrapLayout::AdaptiveWrapLayout(
    double minTileWidth, std::optional<int> tileHeight, int spacing, int runSpacing, QWidget* parent)
    : QLayout(parent)
    , minTileWidth_(minTileWidth)
    , tileHeight_(tileHeight)
    , spacing_(spacing)
    , runSpacing_(runSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveWrapLayout::~AdaptiveWrapLayout()
{
    // The layout owns its items, so each one is taken out and deleted here.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

int AdaptiveWrapLayout::columnsFor(double width, double minTileWidth, int spacing)
{
    // Example: width 700, minimum 200, spacing 20 gives floor(720 / 220) = 3 columns; the added
    // spacing allows for the gap the last tile does not need.
    return int(std::floor((width + spacing) / (minTileWidth + spacing)));
}

double AdaptiveWrapLayout::tileWidthFor(double width, double minTileWidth, int spacing)
{
    const int n = columnsFor(width, minTileWidth, spacing);
    // Continuing the example: (700 - 2 * 20) / 3 = 220 per tile. With fewer than two columns the
    // tile takes the whole width, even when that is below the minimum.
    return n < 2 ? width : (width - (n - 1) * spacing) / n;
}

void AdaptiveWrapLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

QLayoutItem* AdaptiveWrapLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* AdaptiveWrapLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int AdaptiveWrapLayout::windowWidth() const
{
    // The width is the window's, not the parent's.
    if (const QWidget* owner = parentWidget())
        return owner->window()->width();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Gives 0 when there is neither a parent nor a screen.
    return screen ? screen->availableGeometry().width() : 0;
}

// The least height that shows a tile's content at width `w`.
int AdaptiveWrapLayout::leastHeight(QLayoutItem* item, int w)
{
    // A tile with its own layout needs the larger of the widget's minimum height and its layout's
    // total minimum, which includes that layout's margins.
    if (QWidget* widget = item->widget(); widget && widget->layout()) {
        QLayout* inner = widget->layout();
        return std::max(widget->minimumHeight(),
            inner->hasHeightForWidth() ? inner->totalMinimumHeightForWidth(w) : inner->totalMinimumSize().height());
    }
    return item->hasHeightForWidth() ? item->minimumHeightForWidth(w) : item->minimumSize().height();
}

int AdaptiveWrapLayout::arrange(const QRect& rect, bool apply) const
{
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty())
            shown.append(item);
    }
    if (shown.isEmpty())
        return 0;
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    // A parent that leaves the width open gets tiles sized from the window.
    const double width = area.width() > 0 ? area.width() : windowWidth();
    // At least one column, even when the width is below the minimum tile width.
    const int columns = std::max(1, columnsFor(width, minTileWidth_, spacing_));
    const double tileWidth = tileWidthFor(width, minTileWidth_, spacing_);
    const int perRow = columns < 2 ? 1 : columns;

    int top = 0;
    for (qsizetype rowStart = 0; rowStart < shown.size(); rowStart += perRow) {
        if (rowStart > 0)
            top += runSpacing_;
        const qsizetype rowEnd = std::min<qsizetype>(rowStart + perRow, shown.size());
        QList<QRect> places;
        int rowHeight = 0;
        for (qsizetype i = rowStart; i < rowEnd; ++i) {
            QLayoutItem* item = shown[i];
            const double start = (i - rowStart) * (tileWidth + spacing_);
            // Start and end are rounded separately, so neighbouring tiles keep exact gaps without
            // drift: with tile width 213.33 and spacing 20, the second tile starts at 233 and ends
            // at 447, giving width 214.
            const int left = int(std::lround(start));
            const int w = int(std::lround(start + tileWidth)) - left;
            // A tile height is the height of the row unless a tile cannot show its
            // content in it: then the row grows rather than cutting that tile off.
            const int h = tileHeight_       ? std::max(*tileHeight_, leastHeight(item, w))
                : item->hasHeightForWidth() ? item->heightForWidth(w)
                                            : item->sizeHint().height();
            places.append(QRect(area.x() + left, area.y() + top, w, h));
            rowHeight = std::max(rowHeight, h);
        }
        if (apply) {
            for (qsizetype i = rowStart; i < rowEnd; ++i) {
                QRect place = places[i - rowStart];
                // With a fixed tile height, every tile in the row is stretched to the row's
                // tallest; otherwise each tile keeps its own height.
                if (tileHeight_)
                    place.setHeight(rowHeight);
                shown[i]->setGeometry(place);
            }
        }
        top += rowHeight;
    }
    // The rows were laid inside the area with margins removed, so the margins are added back to
    // the height.
    return top + margins.top() + margins.bottom();
}

int AdaptiveWrapLayout::heightForWidth(int width) const
{
    // Only the width matters for measuring; nothing is placed.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize AdaptiveWrapLayout::sizeHint() const
{
    if (count() == 0)
        return QSize(0, 0);
    const int width = windowWidth();
    return QSize(width, heightForWidth(width));
}

QSize AdaptiveWrapLayout::minimumSize() const
{
    // A zero minimum means the grid never forces its parent wider or taller.
    return QSize(0, 0);
}

void AdaptiveWrapLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

AdaptiveWrapGrid::AdaptiveWrapGrid(QList<QWidget*> children, double minTileWidth, std::optional<int> tileHeight,
    int spacing, int runSpacing, QWidget* parent)
    : QWidget(parent)
    , layout_(new AdaptiveWrapLayout(minTileWidth, tileHeight, spacing, runSpacing, this))
{
    setObjectName(QStringLiteral("adaptiveWrapGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets the parent ask for a height that suits each width, which the layout answers through
    // arrange.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setTiles(std::move(children));
}

void AdaptiveWrapGrid::setTiles(QList<QWidget*> children)
{
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Old tiles are hidden at once and deleted later on the event loop, so they vanish now
            // while their deletion waits.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (QWidget* child : children)
        layout_->addWidget(child);
    // Hidden only for want of tiles, so that a grid given tiles again shows again.
    if (children.isEmpty()) {
        // The flag records that the grid hid itself, so only that kind of hiding is undone when
        // tiles return.
        hide();
        hiddenForEmpty_ = true;
    } else if (!children.isEmpty() && hiddenForEmpty_) {
        hiddenForEmpty_ = false;
        show();
    }
}

QList<QWidget*> AdaptiveWrapGrid::tiles() const
{
    QList<QWidget*> result;
    for (int i = 0; i < layout_->count(); ++i)
        result.append(layout_->itemAt(i)->widget());
    return result;
}

} // namespace velmora
