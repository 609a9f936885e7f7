/*
 * Places items left to right and wraps them into lines, each line centred on its tallest item.
 * arrange does the one walk for both measuring and placing. heightForWidth runs it without
 * applying and caches the height per width in heights_, while setGeometry runs it to set the
 * geometries. Adding, taking or invalidating clears that cache.
 */
#include "app/shell/kit/flow_layout.h"

#include <QWidget>

#include <utility>

namespace velmora {

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent)
    , spacing_(spacing)
    , lineSpacing_(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // This deletes the layout items only; the widgets they hold stay with their parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    heights_.clear();
    items_.append(item);
}

void FlowLayout::setItemWidth(ItemWidth rule)
{
    itemWidth_ = std::move(rule);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    heights_.clear();
    return items_.takeAt(index);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), lineHeight = 0;
    bool any = false;
    // The items of the line being filled: they are placed once the line is complete,
    // centred on its height, so a short chip sits level with the tall button beside it.
    QList<std::pair<QLayoutItem*, QRect>> line;
    const auto placeLine = [&] {
        if (apply)
            for (const auto& [item, place] : line)
                item->setGeometry(place.translated(0, (lineHeight - place.height()) / 2));
        line.clear();
    };
    for (int index = 0; index < items_.size(); ++index) {
        QLayoutItem* item = items_[index];
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint();
        if (itemWidth_)
            size.setWidth(std::max(item->minimumSize().width(), itemWidth_(index, area.width())));
        // An item wider than the area is shrunk to the area's width, so it takes a line of its
        // own.
        size.setWidth(std::min(size.width(), area.width()));
        if (item->hasHeightForWidth())
            size.setHeight(item->heightForWidth(size.width()));
        // The first item of a line never wraps, however wide it is. For example, with an area
        // spanning 0 to 299, x = 250 and an item 60 wide: 250 + 60 > 300, so the line is placed
        // and the item starts the next one.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            placeLine();
            x = area.x();
            y += lineHeight + lineSpacing_;
            lineHeight = 0;
        }
        line.append({ item, QRect(QPoint(x, y), size) });
        x += size.width() + spacing_;
        lineHeight = std::max(lineHeight, size.height());
        any = true;
    }
    placeLine();
    const QMargins m = contentsMargins();
    // The height counts from the rect's top, so it includes the top margin. It is 0 when every
    // item is hidden.
    return any ? y + lineHeight - rect.y() + m.bottom() : 0;
}

int FlowLayout::heightForWidth(int width) const
{
    if (const std::optional<int> known = heights_.find(width))
        return *known;
    return heights_.store(width, arrange(QRect(0, 0, width, 0), false));
}

void FlowLayout::invalidate()
{
    // An item that changes its size, shows or hides invalidates the layout.
    heights_.clear();
    QLayout::invalidate();
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty())
            width += item->sizeHint().width() + (width ? spacing_ : 0);
    }
    const QMargins m = contentsMargins();
    width += m.left() + m.right();
    return QSize(width, heightForWidth(width));
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

} // namespace velmora
