#pragma once

#include "app/shell/kit/height_cache.h"

#include <QLayout>
#include <QList>

#include <functional>

namespace velmora {

// Items at their preferred size, left to right, wrapping onto further lines when the
// width runs out: chip rows, link rows, button rows. The items of a line are centred on
// the height of its tallest item.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing = 8, int lineSpacing = 8, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The width of the item at `index` when the layout has `width` to fill, in place of
    // the item's preferred width: fields that share a row by a rule of the row's width.
    // The layout applies it as it places the items, so the widths never feed back into
    // the width the layout is given.
    using ItemWidth = std::function<int(int index, int width)>;
    void setItemWidth(ItemWidth rule);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    ItemWidth itemWidth_;
    int spacing_;
    int lineSpacing_;
    mutable HeightCache heights_;
};

} // namespace velmora
