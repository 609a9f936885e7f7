#pragma once

#include "app/shell/kit/height_cache.h"

#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace velmora {

// One statistic tile of a hero: a caption and a value shown large.
struct SummaryStat {
    QString label;
    QString value;
};

// The opening banner of a page: the product pill, a title, a subtitle and a row of
// statistic tiles, in one of three size classes chosen from the width it is given.
class HeroSummary : public QWidget {
    Q_OBJECT

public:
    enum class SizeClass { Compact, Medium, Wide };

    // What a size class fixes; all in logical pixels.
    struct Metrics {
        SizeClass sizeClass;
        double padding;
        double titleBlockWidth;
        double tileWidth;
        double tilePadding;
        double valueFontSize;
        int labelLines;
        double gapAcross;
        double gapDown;
    };

    // Where everything goes at one width: rectangles relative to the widget.
    struct Layout {
        Metrics metrics;
        QRectF panel;
        QRectF titleBlock;
        QList<QRectF> tiles;
        // The lines each tile's value shows, in the order of the stats.
        QList<QStringList> valueLines;
        double height;
    };

    static SizeClass sizeClassFor(double width);
    static Metrics metricsFor(double width);

    HeroSummary(QString title, QString subtitle, QList<SummaryStat> stats, QWidget* parent = nullptr);

    void setContent(QString title, QString subtitle, QList<SummaryStat> stats);
    const QString& title() const { return title_; }
    const QString& subtitle() const { return subtitle_; }
    const QList<SummaryStat>& stats() const { return stats_; }

    Layout layoutFor(double width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void drawPanel(QPainter& p) const;
    // Names the drawn panel among those of every hero in the picture cache.
    QString pictureKey(qreal ratio) const;

    QString title_;
    QString subtitle_;
    QList<SummaryStat> stats_;
    mutable HeightCache heights_;
    // The panel as last drawn, for its size and content.
    QPixmap drawn_;
};

} // namespace velmora
