#pragma once

#include <QLayout>
#include <QList>
#include <QWidget>

#include <functional>

namespace velmora {

// Tiles in rows of equal columns, the count chosen from the grid's width by a rule of
// the screen's own, each tile as high as a second rule says for the width and columns
// (fixed heights, so that the grid lays out without measuring its tiles).
class ColumnGridLayout : public QLayout {
public:
    using ColumnRule = std::function<int(int width)>;
    using HeightRule = std::function<int(int tileWidth, int columns)>;

    ColumnGridLayout(ColumnRule columns, HeightRule height, int spacing = 12, QWidget* parent = nullptr);
    ~ColumnGridLayout() override;

    int columnsFor(int width) const;
    int tileWidthFor(int width) const;

    // The widgets in this order; those already held keep their place in the layout's
    // ownership (none is deleted), the others are added.
    void setWidgets(const QList<QWidget*>& widgets);
    QList<QWidget*> widgets() const;
    // Room for this many tiles in all, however few are held: the grid keeps the height
    // of the tiles still to come.
    void setRoomFor(int tiles);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int roomFor_ = 0;
    ColumnRule columns_;
    HeightRule height_;
    int spacing_;
};

// A widget holding a ColumnGridLayout; hidden while it has no tiles and keeps no room.
class ColumnGrid : public QWidget {
    Q_OBJECT

public:
    ColumnGrid(ColumnGridLayout::ColumnRule columns, ColumnGridLayout::HeightRule height, int spacing = 12,
        QWidget* parent = nullptr);

    ColumnGridLayout* gridLayout() const { return layout_; }
    // `room`: how many tiles the grid keeps room for, the ones not made yet after `tiles`.
    void setTiles(const QList<QWidget*>& tiles, int room = 0);
    QList<QWidget*> tiles() const { return layout_->widgets(); }

private:
    ColumnGridLayout* layout_;
};

} // namespace velmora
