/*
 * Lays widgets out in row-major tiles of equal width, with a fixed height that the caller's rules
 * compute from the width. Nothing is measured from the tiles themselves. One private pass,
 * arrange, both measures (heightForWidth) and places (setGeometry), so the reported height and the
 * real placement agree. The layout owns its QLayoutItems but not the widgets. ColumnGrid wraps the
 * layout, replaces its tile list through setTiles, groups the relayout when tiles change and hides
 * itself when it has nothing to show.
 */
#include "app/student/discovery/explore_grid.h"

#include "app/shell/kit/layout_batch.h"
#include "app/shell/machinery/focus_order.h"

#include <QWidgetItem>

#include <algorithm>
#include <optional>
#include <utility>

namespace velmora {

ColumnGridLayout::ColumnGridLayout(ColumnRule columns, HeightRule height, int spacing, QWidget* parent)
    : QLayout(parent)
    , columns_(std::move(columns))
    , height_(std::move(height))
    , spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// Deletes only the QWidgetItem wrappers. The widgets stay with their Qt parent.
ColumnGridLayout::~ColumnGridLayout()
{
    qDeleteAll(items_);
}

int ColumnGridLayout::columnsFor(int width) const
{
    // A rule returning 0 or less is raised to one column, so tileWidthFor never divides by zero.
    return std::max(1, columns_(width));
}

int ColumnGridLayout::tileWidthFor(int width) const
{
    const int columns = columnsFor(width);
    // For example, width 1000, spacing 12 and 3 columns give (1000 - 24) / 3 = 325. A width
    // narrower than the gaps gives 0 instead of a negative width.
    return std::max(0, (width - spacing_ * (columns - 1)) / columns);
}

// Items already held are reused, so reordering moves wrappers without re-adding the widgets. Only
// widgets not yet held go through addChildWidget.
void ColumnGridLayout::setWidgets(const QList<QWidget*>& widgets)
{
    QList<QLayoutItem*> kept;
    for (QWidget* widget : widgets) {
        QLayoutItem* found = nullptr;
        for (QLayoutItem* item : items_)
            if (item->widget() == widget)
                found = item;
        if (found)
            items_.removeOne(found);
        else {
            addChildWidget(widget);
            found = new QWidgetItem(widget);
        }
        kept.append(found);
    }
    // Widgets no longer listed leave the layout; their owner decides what becomes of them.
    qDeleteAll(items_);
    items_ = kept;
    invalidate();
}

// std::exchange stores the new count and returns the old one, so the layout is invalidated only
// when the room actually changes.
void ColumnGridLayout::setRoomFor(int tiles)
{
    if (std::exchange(roomFor_, tiles) != tiles)
        invalidate();
}

QList<QWidget*> ColumnGridLayout::widgets() const
{
    QList<QWidget*> out;
    for (QLayoutItem* item : items_)
        out.append(item->widget());
    return out;
}

void ColumnGridLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

QLayoutItem* ColumnGridLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* ColumnGridLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int ColumnGridLayout::heightForWidth(int width) const
{
    // Runs the same pass without applying it, so the height reported for a width matches what
    // setGeometry will place.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize ColumnGridLayout::sizeHint() const
{
    // The hint is the height the grid needs at a nominal 320 px width.
    return QSize(320, heightForWidth(320));
}

QSize ColumnGridLayout::minimumSize() const
{
    return QSize(0, 0);
}

void ColumnGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int ColumnGridLayout::arrange(const QRect& rect, bool apply) const
{
    // Slots reserved by setRoomFor count as tiles. For example, 5 items with room 8 in 3 columns
    // take 3 rows, not 2.
    const qsizetype count = std::max<qsizetype>(items_.size(), roomFor_);
    if (count == 0)
        return 0;
    const int columns = columnsFor(rect.width());
    const int tileWidth = tileWidthFor(rect.width());
    const int tileHeight = height_(tileWidth, columns);
    const int rows = int((count + columns - 1) / columns);
    if (apply) {
        // Only held items get a rectangle; reserved slots after them stay empty space.
        for (qsizetype i = 0; i < items_.size(); ++i) {
            const int row = int(i / columns);
            const int column = int(i % columns);
            items_[i]->setGeometry(QRect(rect.x() + column * (tileWidth + spacing_),
                rect.y() + row * (tileHeight + spacing_), tileWidth, tileHeight));
        }
    }
    // For example, 3 rows of 200 px with spacing 12 give 3*200 + 2*12 = 624.
    return rows * tileHeight + (rows - 1) * spacing_;
}

ColumnGrid::ColumnGrid(
    ColumnGridLayout::ColumnRule columns, ColumnGridLayout::HeightRule height, int spacing, QWidget* parent)
    : QWidget(parent)
    , layout_(new ColumnGridLayout(std::move(columns), std::move(height), spacing, this))
{
    // Starts hidden; setTiles shows it once there are tiles or reserved room.
    setVisible(false);
}

void ColumnGrid::setTiles(const QList<QWidget*>& tiles, int room)
{
    // Tiles that appear are laid out with the grid once, not the page once per tile.
    std::optional<LayoutBatch> batch;
    // The relayout is batched only when the list differs from the one held or a tile is still
    // hidden. A repeat call with the same visible tiles skips the batch.
    if (tiles != layout_->widgets()
        || std::any_of(tiles.begin(), tiles.end(), [](const QWidget* tile) { return tile->isHidden(); }))
        batch.emplace(this);
    layout_->setWidgets(tiles);
    layout_->setRoomFor(room);
    for (QWidget* tile : tiles)
        tile->show();
    // Tab order is rebuilt only in the batched case, when the tiles or their visibility changed.
    if (batch)
        followTilesInTabOrder(this, tiles);
    setVisible(!tiles.isEmpty() || room > 0);
}

} // namespace velmora
