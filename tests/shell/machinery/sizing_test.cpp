// Dialog sizes, hero size classes and the adaptive grid: the width rules as tables.

#include "tests/shell/shell_harness.h"

#include "app/shell/kit/adaptive_wrap_grid.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "tests/support/layout_faults.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The five cases expect a 468-wide dialog in a 500-wide window (32 less than the window), the
// request itself when the window has room for it, and 280 as a floor that wins even over a smaller
// request such as 200.
TEST(DialogSizing, WidthFollowsTheWindowBetweenTheFloorAndTheRequest)
{
    struct Case {
        double windowWidth, maxWidth, expected;
    };
    for (const Case& c : { Case { 1000, 720, 720 }, Case { 500, 720, 468 }, Case { 300, 720, 280 },
             Case { 1000, 200, 280 }, Case { 300, 200, 280 } }) {
        EXPECT_DOUBLE_EQ(dialog_sizing::width(QSizeF(c.windowWidth, 800), c.maxWidth), c.expected)
            << c.windowWidth << " wide asking " << c.maxWidth;
    }
    // The expected 688 is the 720 request less the 32 passed in.
    EXPECT_DOUBLE_EQ(dialog_sizing::fullWidth(QSizeF(1000, 800), 720, 32), 688);
}

TEST(DialogSizing, ScrollingBodyHeightIsThreeQuartersOfTheWindowWithinLimits)
{
    // An 800-high window expects 440, the upper limit, and a 250-high one expects 220, the lower
    // limit; 400 falls between them and expects 304.
    for (const auto& [height, expected] :
        { std::pair { 800.0, 440.0 }, std::pair { 400.0, 304.0 }, std::pair { 250.0, 220.0 } })
        EXPECT_DOUBLE_EQ(dialog_sizing::maxHeight(QSizeF(1000, height)), expected) << height;
}

TEST(DialogSizing, FieldWidthSharesTheRowWithinItsLimitsAndNeverExceedsTheDialog)
{
    struct Case {
        const char* name;
        double windowWidth, maxWidth, maxField, minField;
        int columns;
        double expected;
    };
    // The expected values fit a 12-wide gap between columns: two columns in a 720 dialog give (720
    // − 12) / 2 = 354; three give (720 − 24) / 3 = 232, capped to 220; a 400 window gives a 368
    // dialog and (368 − 24) / 3 ≈ 115, raised to 180; a 300 window gives a 280 dialog, which caps
    // the 300 minimum.
    const Case cases[] = {
        { "three columns capped at the maximum", 720, 720, 220, 180, 3, 220 },
        { "three columns raised to the minimum", 400, 720, 220, 180, 3, 180 },
        { "minimum wider than a floor-width dialog", 300, 720, 400, 300, 2, 280 },
        { "two columns by default", 1000, 720, 400, 100, 2, 354 },
        { "one column takes the dialog", 1000, 500, 600, 100, 1, 500 },
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(
            dialog_sizing::fieldWidth(QSizeF(c.windowWidth, 800), c.maxWidth, c.maxField, c.minField, c.columns),
            c.expected)
            << c.name;
    }
    // Leaving out the column count must give the same width as asking for two columns.
    EXPECT_DOUBLE_EQ(dialog_sizing::fieldWidth(QSizeF(1000, 800), 720, 400, 100),
        dialog_sizing::fieldWidth(QSizeF(1000, 800), 720, 400, 100, 2));
}

TEST(DialogSizing, HelpersReadTheSizeOfTheWindowHoldingTheWidget)
{
    // No page is passed, so the top of the navigator stack is used as the widget whose window is
    // measured.
    ShellHarness shell(nullptr, QSize(500, 400));
    QWidget* page = shell.navigator().top();
    // A 500-wide window gives the same 468 as the pure function; 448 is 468 less the 20 passed;
    // 228 is (468 − 12) / 2 for two columns.
    EXPECT_DOUBLE_EQ(responsiveDialogWidth(page, 720), 468);
    EXPECT_DOUBLE_EQ(responsiveDialogMaxHeight(page), 304);
    EXPECT_DOUBLE_EQ(responsiveDialogFullWidth(page, 720, 20), 448);
    EXPECT_DOUBLE_EQ(responsiveDialogFieldWidth(page, 720, 400, 100), 228);
}

TEST(HeroSummary, SizeClassBreakpoints)
{
    using C = HeroSummary::SizeClass;
    // Each pair sits just below or exactly on a breakpoint: widths under 520 are compact, 520 up
    // to under 760 medium, and 760 and above wide.
    for (const auto& [width, expected] : { std::pair { 519.99, C::Compact }, std::pair { 520.0, C::Medium },
             std::pair { 759.99, C::Medium }, std::pair { 760.0, C::Wide } })
        EXPECT_EQ(HeroSummary::sizeClassFor(width), expected) << width;
}

QList<SummaryStat> threeStats()
{
    return { { "Last updated", "29 Mar 2026" }, { "Scope", "UK-first" }, { "Contact", "care@velmora.test" } };
}

TEST(HeroSummary, TileWidthsAndHowManyShareARow)
{
    struct Case {
        int width;
        double tileWidth;
        int tilesOnFirstRow;
        double titleBlockWidth;
    };
    const Case cases[] = {
        { 400, (400 - 20) / 3.0, 2, 400 - 28 }, // compact assumes 3; two fit inside the padding
        { 330, 160, 1, 330 - 28 }, // compact below 340 assumes 2; one fits inside
        { 600, 294, 1, 600 - 32 }, // medium assumes 2; only one fits inside the padding
        { 1000, 140, 3, 580 }, // wide: fixed tiles beside a block of 0.58 W
        { 1200, 140, 3, 620 }, // the block is capped
    };
    for (const Case& c : cases) {
        HeroSummary hero("Privacy Policy", "How Velmora looks after data.", threeStats());
        const HeroSummary::Layout layout = hero.layoutFor(c.width);
        ASSERT_EQ(layout.tiles.size(), 3);
        EXPECT_NEAR(layout.tiles[0].width(), c.tileWidth, 0.01) << c.width;
        int first = 0;
        // Tiles whose top matches the first tile's top are counted as sharing its row.
        for (const QRectF& tile : layout.tiles)
            first += qFuzzyCompare(tile.top(), layout.tiles[0].top()) ? 1 : 0;
        EXPECT_EQ(first, c.tilesOnFirstRow) << c.width;
        EXPECT_NEAR(layout.titleBlock.width(), c.titleBlockWidth, 0.01) << c.width;
    }
    HeroSummary wide("Privacy Policy", "How Velmora looks after data.", threeStats());
    const auto layout = wide.layoutFor(1200);
    // Wide layouts must place the first tile wholly to the right of the title block, not under it.
    EXPECT_GT(layout.tiles[0].left(), layout.titleBlock.right()) << "wide windows put the tiles beside the title";
}

TEST(HeroSummary, ALongValueWrapsInItsTileInsteadOfBeingCut)
{
    // Wide tiles keep their 140; a 12-character value takes a second line.
    HeroSummary shortValue("Explore", "Plan your study journey.", { { "Stage", "Visa" }, { "Access", "Staff" } });
    HeroSummary longValue(
        "Explore", "Plan your study journey.", { { "Stage", "Application planning" }, { "Access", "Staff" } });
    const HeroSummary::Layout a = shortValue.layoutFor(1280);
    const HeroSummary::Layout b = longValue.layoutFor(1280);
    // At 1280 the tile keeps its fixed 140 width even with a long value, so a taller tile can only
    // come from a second line.
    EXPECT_DOUBLE_EQ(b.tiles[0].width(), 140);
    EXPECT_GT(b.tiles[0].height(), a.tiles[0].height()) << "the value wraps onto a second line";
    // An address without spaces breaks after its "@" rather than being cut.
    HeroSummary address("Gate", "Verify.", { { "Account", "admin@velmora.co.uk" } });
    // The address has no spaces, so it can only grow taller by breaking at the "@".
    EXPECT_GT(address.layoutFor(1280).tiles[0].height(), a.tiles[0].height());
}

// A value wraps only between its words (an address also after its "@") and a word too
// wide for its tile ends in an ellipsis; the tiles of one row share one height.
TEST(HeroSummary, TileValuesBreakOnlyBetweenWordsAndTilesOfARowShareAHeight)
{
    const QList<QList<SummaryStat>> heroes {
        { { "Account", "admin@velmora.co.uk" }, { "Factors", "0" }, { "Session", "Not verified" } },
        { { "Course", longUnbrokenName() }, { "Stage", "Visa" }, { "Intake", "September 2026" } },
        { { "Staff", "Lena" }, { "Role", "Main administrator" }, { "Presence", "Online" } },
    };
    // U+2026, the single-character horizontal ellipsis that marks a word cut to fit its tile.
    const QString ellipsis(QChar(0x2026));
    for (const QList<SummaryStat>& stats : heroes) {
        HeroSummary hero("Staff security", "Verify this session.", stats);
        for (const int width : { 1280, 700, 560, 400, 330 }) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(stats[0].value.left(20)).arg(width).toStdString());
            const HeroSummary::Layout layout = hero.layoutFor(width);
            ASSERT_EQ(layout.valueLines.size(), stats.size());
            for (qsizetype i = 0; i < stats.size(); ++i) {
                QStringList words;
                for (const QString& word : stats[i].value.split(u' ', Qt::SkipEmptyParts))
                    words += QString(word).replace(u'@', QStringLiteral("@ ")).split(u' ', Qt::SkipEmptyParts);
                for (QString line : layout.valueLines[i]) {
                    // A zero-width space in a laid-out line is treated as a break, so the pieces
                    // on either side are checked as separate words.
                    line.replace(QChar(0x200B), u' ');
                    for (const QString& piece : line.split(u' ', Qt::SkipEmptyParts))
                        EXPECT_TRUE(words.contains(piece) || piece.endsWith(ellipsis))
                            << "\"" << piece.left(30).toStdString() << "\" is part of a word";
                }
            }
            // Every pair of tiles is compared, including each tile with itself; tiles with the
            // same top are in one row and must have equal heights.
            for (const QRectF& tile : layout.tiles) {
                for (const QRectF& other : layout.tiles) {
                    if (qFuzzyCompare(tile.top(), other.top())) {
                        EXPECT_DOUBLE_EQ(tile.height(), other.height()) << "tiles of one row differ in height";
                    }
                }
            }
        }
    }
}

TEST(HeroSummary, WithoutStatsTheTitleBlockStandsAlone)
{
    HeroSummary hero("Support", "We are here to help.", {});
    const auto layout = hero.layoutFor(800);
    EXPECT_TRUE(layout.tiles.isEmpty());
    // With no tiles the panel is the title block plus padding above and below, within one pixel.
    EXPECT_NEAR(layout.panel.height(), layout.titleBlock.height() + 2 * layout.metrics.padding, 1);
}

// The hero and the paragraph keep the heights they worked out, by width: new content
// is measured again at a width already asked, and going back gives the first height.
TEST(HeroSummary, NewContentIsMeasuredAgainAtAWidthAlreadyAsked)
{
    const QList<SummaryStat> two = { { "Leads", "12" }, { "Tasks", "4" } };
    QList<SummaryStat> nine;
    for (int i = 0; i < 9; ++i)
        nine.append({ QStringLiteral("Counter %1").arg(i), QString::number(i) });
    HeroSummary hero("Operations", "Run the office.", two);
    // The height for 1000 with two stats is kept so it can be compared after the content changes
    // twice.
    const int few = hero.heightForWidth(1000);
    hero.setContent("Operations", "Run the office.", nine);
    EXPECT_GT(hero.heightForWidth(1000), few);
    // With nine counters at 1000 wide, the last tile must end lower than the title block, so the
    // tiles wrap onto further rows.
    EXPECT_GT(hero.layoutFor(1000).tiles.last().bottom(), hero.layoutFor(1000).titleBlock.bottom());
    hero.setContent("Operations", "Run the office.", two);
    // Returning to the two stats must give exactly the first height again.
    EXPECT_EQ(hero.heightForWidth(1000), few);

    Paragraph paragraph("One line.", TextStyle { theme::font(theme::TextRole::BodyMedium), Qt::black });
    const int oneLine = paragraph.heightForWidth(200);
    paragraph.setText(QStringLiteral("A paragraph long enough to wrap over several lines at this width. ").repeated(3));
    // Three repeats of a long sentence at 200 wide must need more than two single lines.
    EXPECT_GT(paragraph.heightForWidth(200), 2 * oneLine);
    // More widths than it keeps, then the first again.
    for (const int width : { 210, 220, 230, 240, 250 })
        EXPECT_LT(paragraph.heightForWidth(width), paragraph.heightForWidth(100)) << width;
    paragraph.setText("One line.");
    EXPECT_EQ(paragraph.heightForWidth(200), oneLine);
}

TEST(AdaptiveWrapGrid, ColumnsAndTileWidths)
{
    struct Case {
        int width;
        int columns;
        double tileWidth;
    };
    // With a 240 minimum and a 12 gap: 500 gives (500 − 12) / 2 = 244 in two columns; 480 would
    // give 234, under 240, so one column of 480; 1000 gives (1000 − 36) / 4 = 241, while five
    // columns would give about 190.
    for (const Case& c : { Case { 500, 2, 244 }, Case { 480, 1, 480 }, Case { 1000, 4, 241 } }) {
        EXPECT_DOUBLE_EQ(AdaptiveWrapLayout::tileWidthFor(c.width, 240, 12), c.tileWidth) << c.width;

        QList<QWidget*> tiles;
        for (int i = 0; i < 5; ++i)
            tiles.append(new QLabel(QStringLiteral("Tile %1").arg(i)));
        AdaptiveWrapGrid grid(tiles, 240, 90, 12, 16);
        // The grid is sized to its own height for the width and its layout activated at once, so
        // the tiles have their geometry before anything is checked.
        grid.resize(c.width, grid.heightForWidth(c.width));
        grid.layout()->activate();
        EXPECT_NEAR(tiles[0]->width(), c.tileWidth, 1) << c.width;
        EXPECT_EQ(tiles[0]->height(), 90);
        const int perRow = c.columns;
        // The last tile of the first row must still be at the top, so the row holds exactly the
        // expected count.
        EXPECT_EQ(tiles[perRow - 1]->y(), 0) << "row one holds " << perRow;
        // If all five tiles fit on one row there is no next row to check.
        if (perRow < 5) {
            EXPECT_EQ(tiles[perRow]->y(), 90 + 16) << "the next row starts one run spacing lower";
        }
        // Rows are the ceiling of 5 tiles over the column count: two columns give 3 rows, so 3 ×
        // 90 + 2 × 16 = 302.
        const int rows = (5 + perRow - 1) / perRow;
        EXPECT_EQ(grid.heightForWidth(c.width), rows * 90 + (rows - 1) * 16);
    }
}

// A tile whose content needs more than the tile height (a fixed-height list under a
// heading) is not cut: its row grows to the content, every tile of the row with it.
TEST(AdaptiveWrapGrid, ARowGrowsForATileThatNeedsMoreThanTheTileHeight)
{
    // Each tile is a heading over a blank widget of fixed height, inside 10-pixel margins, so its
    // minimum height is known from its layout.
    auto makeTile = [](int listHeight) {
        auto* tile = new QWidget;
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(10, 10, 10, 10);
        column->addWidget(new QLabel(QStringLiteral("Heading")));
        auto* list = new QWidget;
        list->setFixedHeight(listHeight);
        column->addWidget(list);
        return tile;
    };
    QWidget* fits = makeTile(20);
    QWidget* tall = makeTile(200);
    QWidget* below = makeTile(20);
    AdaptiveWrapGrid grid({ fits, tall, below }, 240, 90, 12, 16);
    // 500 wide gives two 244 columns, so the first two tiles share row one and the third starts
    // row two.
    const int width = 500; // two columns
    grid.resize(width, grid.heightForWidth(width));
    grid.layout()->activate();
    // The height the tall tile's layout needs: margins, heading, spacing and the 200 list.
    const int needed = tall->layout()->totalMinimumSize().height();
    ASSERT_GT(needed, 90);
    EXPECT_EQ(tall->height(), needed) << "the tall tile shows its whole list";
    EXPECT_EQ(fits->height(), needed) << "its row-mate keeps the row's height";
    EXPECT_EQ(below->y(), needed + 16);
    EXPECT_EQ(below->height(), 90) << "the next row keeps the tile height";
    // The grid's height is the grown first row, one run spacing and a second row of the plain 90.
    EXPECT_EQ(grid.heightForWidth(width), needed + 16 + 90);
}

TEST(AdaptiveWrapGrid, WithoutChildrenItTakesNoSpaceAndAnUnboundedParentUsesTheWindowWidth)
{
    ShellHarness shell(nullptr, QSize(900, 600));
    // The top of the navigator stack is taken to be a ScreenPage so that its scroll column can be
    // filled.
    auto* page = static_cast<ScreenPage*>(shell.navigator().top());
    QVBoxLayout* column = page->scrollColumn();
    auto* above = new QLabel("above");
    auto* grid = new AdaptiveWrapGrid({}, 240);
    auto* below = new QLabel("below");
    column->addWidget(above);
    column->addWidget(grid);
    column->addWidget(below);
    // Events are processed so the column lays out the new widgets before they are measured.
    QApplication::processEvents();
    EXPECT_FALSE(grid->isVisible());
    // geometry().bottom() is the last pixel row of the label, hence the − 1; the gap must be one
    // column spacing, as if the grid were absent.
    EXPECT_EQ(below->y() - above->geometry().bottom() - 1, column->spacing()) << "no gap for the empty grid";
    EXPECT_EQ(grid->sizeHint(), QSize(0, 0));

    auto* tile = new QLabel("tile");
    auto* open = new AdaptiveWrapGrid({ tile }, 240);
    column->addWidget(open);
    QApplication::processEvents();
    EXPECT_EQ(open->sizeHint().width(), 900) << "asked without a width, the grid is as wide as the window";
    // A zero rectangle gives the layout no width of its own; the tile then comes out 292, which is
    // (900 − 24) / 3, three columns across the 900 window.
    open->wrapLayout()->setGeometry(QRect(0, 0, 0, 0));
    EXPECT_EQ(tile->width(), 292) << "three columns of a 900-wide window";
}

} // namespace
} // namespace velmora::test
