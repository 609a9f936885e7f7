#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace velmora {

// Tiles of one width and one width-to-height ratio in rows, 12 apart both ways; the
// column count and the ratio follow the width the grid is given.
class RatioTileGrid : public QWidget {
    Q_OBJECT

public:
    struct Shape {
        int columns;
        double ratio; // width : height
    };
    using ShapeFor = std::function<Shape(double width)>;
    static constexpr int kGap = 12;

    RatioTileGrid(ShapeFor shapeFor, QWidget* parent = nullptr);

    void addTile(QWidget* tile);
    QList<QWidget*> tiles() const { return tiles_; }
    Shape shape() const { return shapeFor_(width()); }
    static double tileWidth(double width, int columns);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    ShapeFor shapeFor_;
    QList<QWidget*> tiles_;
};

// The home overview's six figure cards: narrow windows two per row (ratio 1.45); wide
// windows one row of six when the strip is at least 1080 wide (ratio 1.18, no taller
// than a card of the scrolling row), otherwise a sideways-scrolling row of cards 172
// wide (ratio 1.18).
class MetricStrip : public QWidget {
    Q_OBJECT

public:
    enum class Mode { TwoPerRow, OneRow, ScrollingRow };

    explicit MetricStrip(QWidget* parent = nullptr);

    void addCard(QWidget* card);
    QList<QWidget*> cards() const { return cards_; }
    void setNarrow(bool narrow);
    Mode mode() const;
    static Mode modeFor(bool narrow, double width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    // The height of every card: `ratio` gives it, up to `tallestShape`, and no card is
    // shorter than what it holds.
    double cardHeight(double cardWidth, double ratio, double tallestShape = 1e9) const;

    QScrollArea* scroll_;
    QWidget* content_;
    QList<QWidget*> cards_;
    bool narrow_ = false;
};

} // namespace velmora
