// Kit widgets that remember the heights they worked out and the hero that keeps its
// panel drawn: each answers afresh once what it shows changes.

#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"

#include <QImage>
#include <QPixmapCache>
#include <QPushButton>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(RememberedHeights, AChipWrapsANewLongerLabel)
{
    InfoChip chip(Icon::Person, QStringLiteral("Short"));
    const int oneLine = chip.heightForWidth(160);
    chip.setLabel(QStringLiteral("A label far too long to sit on one line of a narrow chip"));
    EXPECT_GT(chip.heightForWidth(160), oneLine);
    chip.setLabel(QStringLiteral("Short"));
    EXPECT_EQ(chip.heightForWidth(160), oneLine);
}

// The host widget owns the flow layout, and through it every button added, so nothing here needs
// deleting by hand.
TEST(RememberedHeights, AFlowFollowsItsItemsComingAndGoing)
{
    QWidget host;
    auto* flow = new FlowLayout(8, 8, &host);
    QList<QPushButton*> buttons;
    for (int i = 0; i < 2; ++i) {
        buttons.append(new QPushButton(QStringLiteral("Button %1").arg(i)));
        flow->addWidget(buttons.last());
    }
    // Two button widths plus one 8-pixel gap fit exactly two buttons on a row, since the three
    // labels differ only in their last digit. For example, a hint width of 100 gives 208, so a
    // third button has to start a second row.
    const int width = buttons[0]->sizeHint().width() * 2 + 8;
    const int oneRow = flow->heightForWidth(width);
    buttons.append(new QPushButton(QStringLiteral("Button 2")));
    flow->addWidget(buttons.last());
    const int twoRows = flow->heightForWidth(width);
    EXPECT_GT(twoRows, oneRow) << "a third button wraps onto a second row";
    // The host is never shown, so hide() and show() only change whether the button is explicitly
    // hidden, and the layout's answer has to follow that flag.
    buttons.last()->hide();
    EXPECT_EQ(flow->heightForWidth(width), oneRow) << "a hidden button takes no row";
    buttons.last()->show();
    EXPECT_EQ(flow->heightForWidth(width), twoRows);
    // takeAt(2) takes the third item out of the layout. Deleting the returned QLayoutItem frees
    // only the item, not the button, which stays a child of the host and is freed with it.
    delete flow->takeAt(2);
    EXPECT_EQ(flow->heightForWidth(width), oneRow) << "a button taken out takes no row";
}

TEST(RememberedHeights, AHeroGrowsWithALongerSubtitle)
{
    // An empty stats list leaves only the title and subtitle to size the hero.
    HeroSummary hero(QStringLiteral("Title"), QStringLiteral("One line."), {});
    const int before = hero.heightForWidth(700);
    // Title and stats are passed back unchanged, so only the subtitle differs. Eight copies of the
    // sentence cannot fit on one line at 700 pixels.
    hero.setContent(hero.title(),
        QString(QStringLiteral("A subtitle long enough to wrap over several lines. ")).repeated(8), hero.stats());
    EXPECT_GT(hero.heightForWidth(700), before);
}

// name becomes the suffix of each instantiated test's name through the generator lambda below, and
// apply makes exactly one change to a built hero.
struct HeroChange {
    const char* name;
    std::function<void(HeroSummary&)> apply;
};

class HeroDrawing : public ::testing::TestWithParam<HeroChange> { };

// The hero after a change looks exactly like a hero made with the changed content at
// the changed size: nothing of the panel drawn before stays on show.
TEST_P(HeroDrawing, AChangedHeroLooksLikeANewOne)
{
    const QList<SummaryStat> stats { { QStringLiteral("Students"), QStringLiteral("12") },
        { QStringLiteral("Offers live"), QStringLiteral("3") } };
    HeroSummary hero(QStringLiteral("Student case management"), QStringLiteral("Every case in one place."), stats);
    // The hero is sized to its own height for 900 pixels before the first picture, so that picture
    // is of a fully laid-out panel.
    hero.resize(900, hero.heightForWidth(900));
    const QImage first = hero.grab().toImage();
    GetParam().apply(hero);
    const QImage changed = hero.grab().toImage();
    // Each change must show at all; otherwise the comparison with a fresh hero below would pass
    // even if the old panel were still drawn.
    EXPECT_NE(changed, first);

    // Drawn anew, not taken from the panels drawn so far.
    QPixmapCache::clear();
    HeroSummary fresh(hero.title(), hero.subtitle(), hero.stats());
    // For NewSize the hero is now 760 wide and 40 taller, so the fresh hero copies that size
    // rather than working it out from its contents.
    fresh.resize(hero.size());
    EXPECT_EQ(changed, fresh.grab().toImage());
}

// The last lambda turns each HeroChange's name into the test name, so a failure shows which change
// it was.
INSTANTIATE_TEST_SUITE_P(RememberedHeights, HeroDrawing,
    ::testing::Values(HeroChange { "NewValue",
                          [](HeroSummary& hero) {
                              QList<SummaryStat> stats = hero.stats();
                              stats[0].value = QStringLiteral("13");
                              hero.setContent(hero.title(), hero.subtitle(), stats);
                          } },
        HeroChange { "NewTitle",
            [](HeroSummary& hero) {
                hero.setContent(QStringLiteral("Team overview"), hero.subtitle(), hero.stats());
            } },
        HeroChange { "NewLabel",
            [](HeroSummary& hero) {
                QList<SummaryStat> stats = hero.stats();
                stats[1].label = QStringLiteral("Offers made");
                hero.setContent(hero.title(), hero.subtitle(), stats);
            } },
        HeroChange { "NewSubtitle",
            [](HeroSummary& hero) {
                hero.setContent(hero.title(), QStringLiteral("Every case and offer in one place."), hero.stats());
            } },
        HeroChange { "NewSize", [](HeroSummary& hero) { hero.resize(760, hero.height() + 40); } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
