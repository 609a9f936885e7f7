#pragma once

#include <QLayout>
#include <QList>
#include <QWidget>

#include <optional>

namespace velmora {

// Equal tiles in as many columns as fit: n = floor((W + spacing) / (minTileWidth +
// spacing)) columns of (W - (n - 1) x spacing) / n, or one full-width column when n < 2.
// Tiles are tileHeight high when one is given (all tiles of a row taller when one of
// them needs more to show its content), else as high as they need; rows run left to
// right, runSpacing apart. Without items it takes no space.
class AdaptiveWrapLayout : public QLayout {
public:
    AdaptiveWrapLayout(double minTileWidth, std::optional<int> tileHeight, int spacing, int runSpacing,
                       QWidget* parent = nullptr);
    ~AdaptiveWrapLayout() override;

    // The tile width at a given width W.
    static double tileWidthFor(double width, double minTileWidth, int spacing);
    static int columnsFor(double width, double minTileWidth, int spacing);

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
    static int leastHeight(QLayoutItem* item, int w);
    int windowWidth() const;

    QList<QLayoutItem*> items_;
    double minTileWidth_;
    std::optional<int> tileHeight_;
    int spacing_;
    int runSpacing_;
};

// A widget holding an AdaptiveWrapLayout of the given tiles; hidden while it has none,
// so that it takes no space in the page either.
class AdaptiveWrapGrid : public QWidget {
    Q_OBJECT

public:
    AdaptiveWrapGrid(QList<QWidget*> children, double minTileWidth, std::optional<int> tileHeight = std::nullopt,
                     int spacing = 12, int runSpacing = 12, QWidget* parent = nullptr);

    // Replaces the tiles (the old ones are deleted).
    void setTiles(QList<QWidget*> children);
    QList<QWidget*> tiles() const;
    AdaptiveWrapLayout* wrapLayout() const { return layout_; }

private:
    AdaptiveWrapLayout* layout_;
    bool hiddenForEmpty_ = false;
};

} // namespace velmora
