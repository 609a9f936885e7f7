/*
 * Lays out and paints a page's opening banner at whatever width the layout gives it. layoutFor
 * turns a width into a size class and its metrics, measures the title block and each tile with the
 * same text styles the painter later uses, flows the tiles into rows, and then sets the block and
 * the tiles side by side or one above the other. heightForWidth keeps the resulting heights in
 * heights_. paintEvent keeps the painted panel in drawn_ and also in the shared pixmap cache,
 * under a key built from size, ratio, font and texts. Because drawn_ is checked only against size
 * and ratio, new content or a font change must empty both heights_ and drawn_.
 */
#include "app/shell/kit/hero_summary.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

using theme::TextRole;

// The deepest of the three shadow layers drawn in drawPanel sits 4.5 pixels below the panel, so
// this room must cover it.
constexpr double kHeroShadow = 6; // room below the panel for its shadow
constexpr double kTileGap = 12; // between tiles and between rows of tiles
// At 28 high, the pill's 14-pixel sparkle drawn 7 below its top sits centred.
constexpr double kPillHeight = 28;
constexpr double kAccentGap = 10;
constexpr double kHeroTitleGap = 12;
constexpr double kSubtitleGap = 8;
// tileHeight and drawPanel both add the gold bar and its gap only outside Compact, so measured and
// drawn tiles agree.
constexpr double kTileBar = 4;
constexpr double kTileBarGap = 10;
constexpr double kValueGap = 4;
const QString kBrand = QStringLiteral("Velmora");

bool isCompact(const HeroSummary::Metrics& m)
{
    return m.sizeClass == HeroSummary::SizeClass::Compact;
}

TextStyle titleStyle(const HeroSummary::Metrics& m)
{
    // The title type shrinks with the class: Compact takes TitleLarge, Medium HeadlineSmall and
    // Wide HeadlineMedium, always extra bold and white.
    const TextRole role = m.sizeClass == HeroSummary::SizeClass::Compact ? TextRole::TitleLarge
        : m.sizeClass == HeroSummary::SizeClass::Medium                  ? TextRole::HeadlineSmall
                                                                         : TextRole::HeadlineMedium;
    return { theme::font(role, QFont::ExtraBold), Qt::white, 1.18, 0 };
}

TextStyle subtitleStyle(const HeroSummary::Metrics& m)
{
    QColor ink(Qt::white);
    ink.setAlphaF(0.92f);
    // Compact takes the smaller body size with tighter line spacing; both sizes keep the same 92%
    // white ink.
    return isCompact(m) ? TextStyle { theme::font(TextRole::BodyMedium), ink, 1.35, 0 }
                        : TextStyle { theme::font(TextRole::BodyLarge), ink, 1.45, 0 };
}

// A value wider than its tile first takes a smaller type (down to 60% of the class's
// size) until its longest word fits, and wraps between words; an address may also break
// after its "@". A word that still does not fit ends in an ellipsis: a tile never breaks
// a word in two.
TextStyle valueStyle(const HeroSummary::Metrics& m, const QString& value, double width)
{
    QFont f = theme::font(TextRole::TitleLarge, QFont::ExtraBold);
    f.setPixelSize(int(m.valueFontSize));
    double longest = 0;
    const QFontMetricsF metrics(f);
    // The split also breaks at the zero-width space that breakableValue puts after each "@", so
    // "name@host" is measured as the words "name@" and "host".
    static const QRegularExpression breaks(QStringLiteral("[ \u200B]"));
    for (const QString& word : value.split(breaks, Qt::SkipEmptyParts))
        longest = std::max(longest, metrics.horizontalAdvance(word));
    // Example: valueFontSize 24, longest word 200 wide, tile 100 wide. The fitted size floor(24 ×
    // 100 / 200) = 12 falls below floor(24 × 0.6) = 14, so the type becomes 14 pixels. A zero or
    // negative width leaves the class's size alone.
    if (longest > width && width > 0)
        f.setPixelSize(int(std::max(std::floor(m.valueFontSize * 0.6), std::floor(m.valueFontSize * width / longest))));
    TextStyle style { f, Qt::white, 1.15, 0 };
    style.breakWords = false;
    return style;
}

// The value as laid out: an address may break after its "@".
QString breakableValue(const QString& value)
{
    QString text = value;
    // replace works on the local copy and returns it, so the caller's value is left as it was.
    return text.replace(u'@', QStringLiteral("@\u200B"));
}

TextStyle labelStyle(const HeroSummary::Metrics& m)
{
    // The caption's line count comes from the class's labelLines: one in Compact, two otherwise.
    TextStyle style { theme::font(TextRole::BodySmall, QFont::Medium), Qt::white, 1.2, m.labelLines };
    style.breakWords = false;
    return style;
}

QFont pillFont()
{
    QFont f = theme::font(TextRole::LabelSmall, QFont::Bold);
    f.setPixelSize(12);
    return f;
}

double pillWidth()
{
    // Left inset 12, sparkle 14, gap 6, the brand text, right inset 12. drawPanel places the icon
    // at 12 and the text at 32 from the same sums, so the two must change together.
    return 12 + 14 + 6 + QFontMetricsF(pillFont()).horizontalAdvance(kBrand) + 12;
}

// Sums the block in the order drawPanel draws it: the pill, then (outside Compact) the accent gap
// and 4-pixel gold bar, then the title and, if present, the subtitle with its gap. Changing one
// without the other makes text overrun the tiles or leave a gap.
double titleBlockHeight(const HeroSummary::Metrics& m, const QString& title, const QString& subtitle)
{
    const double w = m.titleBlockWidth;
    double h = kPillHeight;
    if (!isCompact(m))
        h += kAccentGap + 4;
    h += kHeroTitleGap + textHeight(title, titleStyle(m), w);
    if (!subtitle.isEmpty())
        h += kSubtitleGap + textHeight(subtitle, subtitleStyle(m), w);
    return h;
}

double tileHeight(const HeroSummary::Metrics& m, const SummaryStat& stat)
{
    // Value and label both wrap to the tile's width less its padding on each side.
    const double inner = m.tileWidth - 2 * m.tilePadding;
    double h = 2 * m.tilePadding;
    if (!isCompact(m))
        h += kTileBar + kTileBarGap;
    // Measures the same breakable text that drawPanel draws, so breaks after "@" are counted in
    // the height.
    const QString value = breakableValue(stat.value);
    h += textHeight(value, valueStyle(m, value, inner), inner) + kValueGap
        + textHeight(stat.label, labelStyle(m), inner);
    return h;
}

} // namespace

HeroSummary::SizeClass HeroSummary::sizeClassFor(double width)
{
    // Boundaries: 519 is Compact, 520 to 759 is Medium, 760 and above is Wide.
    if (width < 520)
        return SizeClass::Compact;
    return width < 760 ? SizeClass::Medium : SizeClass::Wide;
}

HeroSummary::Metrics HeroSummary::metricsFor(double w)
{
    // The fields, in order, are class, padding, title block width, tile width, tile padding, value
    // type size, label lines, gap across and gap down. In Compact and Medium the tile width shares
    // the whole width among two or three tiles less their gaps; for example, 400 wide gives
    // Compact tiles of (400 − 20) / 3 ≈ 126.7. Wide tiles are a fixed 140.
    switch (sizeClassFor(w)) {
    case SizeClass::Compact: {
        const int n = w >= 340 ? 3 : 2;
        return { SizeClass::Compact, 14, w - 28, (w - 10 * (n - 1)) / n, 12, 18, 1, 14, 14 };
    }
    case SizeClass::Medium: {
        const int n = w >= 640 ? 3 : 2;
        return { SizeClass::Medium, 16, w - 32, (w - 12 * (n - 1)) / n, 14, 22, 2, 24, 20 };
    }
    case SizeClass::Wide:
        return { SizeClass::Wide, 22, std::min(0.58 * w, 620.0), 140, 16, 24, 2, 24, 20 };
    }
    // Reached only for a value outside the three classes, and yields zeroed metrics.
    return {};
}

HeroSummary::HeroSummary(QString title, QString subtitle, QList<SummaryStat> stats, QWidget* parent)
    : QWidget(parent)
    , title_(std::move(title))
    , subtitle_(std::move(subtitle))
    , stats_(std::move(stats))
{
    setObjectName(QStringLiteral("heroSummary"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void HeroSummary::setContent(QString title, QString subtitle, QList<SummaryStat> stats)
{
    // Screens set their hero on every refresh; the same content keeps the panel drawn.
    const auto same
        = [](const SummaryStat& a, const SummaryStat& b) { return a.label == b.label && a.value == b.value; };
    // std::equal over both full ranges also compares the counts, so an added or dropped stat
    // counts as new content.
    if (title == title_ && subtitle == subtitle_
        && std::equal(stats.begin(), stats.end(), stats_.begin(), stats_.end(), same))
        return;
    title_ = std::move(title);
    subtitle_ = std::move(subtitle);
    stats_ = std::move(stats);
    // Both caches depend on the texts, so heights are measured again and the panel is redrawn;
    // updateGeometry makes the layout ask heightForWidth again.
    heights_.clear();
    drawn_ = QPixmap();
    updateGeometry();
    update();
}

HeroSummary::Layout HeroSummary::layoutFor(double width) const
{
    const Metrics m = metricsFor(width);
    const double inner = width - 2 * m.padding;
    // Keeps the title block within the space inside the padding before its height is measured.
    const double blockWidth = std::min(m.titleBlockWidth, inner);
    Metrics fitted = m;
    fitted.titleBlockWidth = blockWidth;
    const double blockHeight = titleBlockHeight(fitted, title_, subtitle_);

    // The tiles flow left to right inside the row; one that does not fit starts a new row.
    QList<QRectF> tiles;
    double x = 0, y = 0, rowHeight = 0, tilesWidth = 0;
    for (const SummaryStat& stat : stats_) {
        const double w = m.tileWidth;
        const double h = tileHeight(m, stat);
        // The x > 0 test lets a row's first tile stand even when it is wider than the row, so
        // every tile is placed. The 0.01 absorbs rounding in the summed widths.
        if (x > 0 && x + w > inner + 0.01) {
            y += rowHeight + kTileGap;
            x = 0;
            rowHeight = 0;
        }
        tiles.append(QRectF(x, y, w, h));
        // tilesWidth records the right edge of the widest row, without the gap that follows its
        // last tile.
        tilesWidth = std::max(tilesWidth, x + w);
        rowHeight = std::max(rowHeight, h);
        x += w + kTileGap;
    }
    const double tilesHeight = tiles.isEmpty() ? 0 : y + rowHeight;
    // The tiles of one row share the height of the tallest.
    for (QRectF& tile : tiles) {
        double tallest = 0;
        for (const QRectF& other : std::as_const(tiles))
            if (qFuzzyCompare(other.top() + 1, tile.top() + 1))
                tallest = std::max(tallest, other.height());
        tile.setHeight(tallest);
    }
    // Each value's wrapped lines are taken with the same style and inner width that gave its
    // measured height, in the order of stats_.
    QList<QStringList> valueLines;
    for (const SummaryStat& stat : stats_) {
        const double tileInner = m.tileWidth - 2 * m.tilePadding;
        const QString value = breakableValue(stat.value);
        valueLines.append(textLines(value, valueStyle(m, value, tileInner), tileInner));
    }

    // The title block and the tiles share one row when both fit, pushed apart and
    // centred across it; otherwise the tiles go below.
    QRectF block(m.padding, m.padding, blockWidth, blockHeight);
    QPointF tilesOrigin;
    double contentHeight = blockHeight;
    if (!tiles.isEmpty()) {
        // Example, Wide at 1000: block min(580, 620) = 580 and inner 956, so side by side needs
        // tiles no wider than 956 − 580 − 24 = 352. Two 140-pixel tiles (292 wide) fit beside the
        // block; three (444) send the tiles below it.
        if (blockWidth + m.gapAcross + tilesWidth <= inner + 0.01) {
            contentHeight = std::max(blockHeight, tilesHeight);
            block.moveTop(m.padding + (contentHeight - blockHeight) / 2);
            // Side by side, the shorter of block and tiles is centred vertically, and the tiles
            // are pushed to the right edge of the inner area.
            tilesOrigin = QPointF(m.padding + inner - tilesWidth, m.padding + (contentHeight - tilesHeight) / 2);
        } else {
            tilesOrigin = QPointF(m.padding, m.padding + blockHeight + m.gapDown);
            contentHeight = blockHeight + m.gapDown + tilesHeight;
        }
        for (QRectF& tile : tiles)
            tile.translate(tilesOrigin);
    }
    // Rounded up so the panel ends on a whole pixel; the returned height adds kHeroShadow below it
    // for the shadow.
    const double panelHeight = std::ceil(contentHeight + 2 * m.padding);
    return { m, QRectF(0, 0, width, panelHeight), block, tiles, valueLines, panelHeight + kHeroShadow };
}

int HeroSummary::heightForWidth(int width) const
{
    // heights_ is mutable so this const override can fill it; a width asked for again costs no
    // layout.
    if (const std::optional<int> known = heights_.find(width))
        return *known;
    return heights_.store(width, int(std::ceil(layoutFor(width).height)));
}

QSize HeroSummary::sizeHint() const
{
    // 760 is the first Wide width, so the preferred size is laid out in the Wide class.
    return QSize(760, heightForWidth(760));
}

QSize HeroSummary::minimumSizeHint() const
{
    return QSize(200, heightForWidth(200));
}

void HeroSummary::changeEvent(QEvent* event)
{
    // The text follows the application's font.
    if (event->type() == QEvent::FontChange) {
        // Both caches hold text measured in the old font. pictureKey also includes font().key(),
        // so the shared cache cannot hand back a panel drawn in the old font.
        heights_.clear();
        drawn_ = QPixmap();
    }
    QWidget::changeEvent(event);
}

void HeroSummary::paintEvent(QPaintEvent*)
{
    // The page around the hero repaints it whenever the content below it changes size;
    // the panel itself only changes with its size or its content.
    const qreal ratio = devicePixelRatioF();
    // drawn_ is kept while size and ratio stay the same. Content is not compared here, because
    // setContent and font changes already empty drawn_.
    if (drawn_.isNull() || drawn_.deviceIndependentSize() != QSizeF(size()) || drawn_.devicePixelRatio() != ratio) {
        // A page opened again draws the same panel: a new page's hero finds it drawn.
        const QString key = pictureKey(ratio);
        // The shared cache may drop entries at any time; drawn_ holds its own reference, and a
        // miss only costs one redraw.
        if (!QPixmapCache::find(key, &drawn_)) {
            // Sized in device pixels and marked with the ratio, so drawPanel works in logical
            // coordinates and the result stays sharp on high-density screens.
            drawn_ = QPixmap(size() * ratio);
            drawn_.setDevicePixelRatio(ratio);
            drawn_.fill(Qt::transparent);
            {
                // The inner scope ends the painter before the pixmap is stored and drawn.
                QPainter p(&drawn_);
                drawPanel(p);
            }
            QPixmapCache::insert(key, drawn_);
        }
    }
    QPainter(this).drawPixmap(0, 0, drawn_);
}

QString HeroSummary::pictureKey(qreal ratio) const
{
    // Everything the panel is drawn from: its size, its font and its texts.
    QString key = QStringLiteral("velmora-hero");
    for (const QString& part : { QString::number(width()), QString::number(height()), QString::number(ratio),
             font().key(), title_, subtitle_ })
        key += QChar(1) + part;
    for (const SummaryStat& stat : stats_)
        key += QChar(1) + stat.label + QChar(2) + stat.value;
    return key;
}

void HeroSummary::drawPanel(QPainter& p) const
{
    // Laid out from the widget's width. The panel's height comes from the layout, which leaves
    // room below it for the shadow.
    const Layout l = layoutFor(width());
    const Metrics& m = l.metrics;
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = isCompact(m) ? 24 : 28;

    // Soft shadow, then the panel.
    for (int i = 1; i <= 3; ++i) {
        QColor shade = theme::color(theme::kHeroDeep);
        shade.setAlpha(22 - 6 * i);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(l.panel.translated(0, i * 1.5), radius, radius);
    }
    QPainterPath panel;
    panel.addRoundedRect(l.panel, radius, radius);
    QLinearGradient fill(l.panel.topLeft(), l.panel.bottomRight());
    fill.setColorAt(0, theme::color(theme::kHeroDeep));
    fill.setColorAt(1, theme::color(theme::kHeroLight));
    p.fillPath(panel, fill);
    p.save();
    // Clipping to the rounded panel trims the circles, which reach past its edges, and keeps the
    // tiles inside its corners; restore lifts the clip at the end.
    p.setClipPath(panel);
    if (!isCompact(m)) {
        // Three faint circles in the right-hand corners.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 14));
        const double w = l.panel.width(), h = l.panel.height();
        p.drawEllipse(QPointF(w - 40, -10), 110, 110);
        p.drawEllipse(QPointF(w - 150, 24), 46, 46);
        p.drawEllipse(QPointF(w - 20, h + 20), 80, 80);
    }

    // The product pill.
    const QRectF block = l.titleBlock;
    const QRectF pill(block.left(), block.top(), pillWidth(), kPillHeight);
    p.setPen(QPen(QColor(255, 255, 255, 50), 1));
    p.setBrush(QColor(255, 255, 255, 30));
    // Inset by half a pixel so the 1-pixel border falls on whole pixels.
    p.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), kPillHeight / 2, kPillHeight / 2);
    p.drawPixmap(QPointF(pill.left() + 12, pill.top() + 7),
        iconPixmap(Icon::Sparkle, 14, theme::color(theme::kGold), devicePixelRatioF()));
    p.setFont(pillFont());
    p.setPen(Qt::white);
    p.drawText(QRectF(pill.left() + 32, pill.top(), pill.width() - 32, kPillHeight), Qt::AlignVCenter, kBrand);

    // Walks down the block in the same order, and with the same gaps, that titleBlockHeight sums.
    double y = pill.bottom();
    if (!isCompact(m)) {
        y += kAccentGap;
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::kGold));
        p.drawRoundedRect(QRectF(block.left(), y, 78, 4), 2, 2);
        y += 4;
    }
    y += kHeroTitleGap;
    y += drawTextBlock(p, QPointF(block.left(), y), title_, titleStyle(m), block.width());
    if (!subtitle_.isEmpty())
        drawTextBlock(p, QPointF(block.left(), y + kSubtitleGap), subtitle_, subtitleStyle(m), block.width());

    // The tiles were built from stats_ in order, so index i names the same stat in both lists.
    for (qsizetype i = 0; i < l.tiles.size(); ++i) {
        const QRectF tile = l.tiles[i];
        QLinearGradient glass(tile.topLeft(), tile.bottomRight());
        glass.setColorAt(0, QColor(255, 255, 255, 46));
        glass.setColorAt(1, QColor(255, 255, 255, 18));
        p.setPen(QPen(QColor(255, 255, 255, 56), 1));
        p.setBrush(glass);
        p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        double ty = tile.top() + m.tilePadding;
        const double tx = tile.left() + m.tilePadding;
        const double inner = tile.width() - 2 * m.tilePadding;
        if (!isCompact(m)) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::color(theme::kGold));
            p.drawRoundedRect(QRectF(tx, ty, 34, kTileBar), 2, 2);
            ty += kTileBar + kTileBarGap;
        }
        const QString value = breakableValue(stats_[i].value);
        // The drawn value's height plus kValueGap puts the label where tileHeight allowed for it.
        ty += drawTextBlock(p, QPointF(tx, ty), value, valueStyle(m, value, inner), inner) + kValueGap;
        drawTextBlock(p, QPointF(tx, ty), stats_[i].label, labelStyle(m), inner);
    }
    p.restore();
}

} // namespace velmora
