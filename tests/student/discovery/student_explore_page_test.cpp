/*
 * Drives the student explore page through its test harness and checks what a student sees and
 * reaches: the area and nearby result grids, search after the typing pause, cards built over
 * several event-loop turns, filter menus, load-more windows, the selected and sent course cards,
 * staff picks and the catalogue state banners. Each test either opens the page at once with
 * `openExplorer` or opens it part-built with `openWhileCardsAreMade`. It then changes
 * `shell->store` and calls `notify`, or works the controls by keys and clicks, and waits with
 * `settle` or `settleExplorer` before reading widgets by object name. The fixture helpers only
 * find children under `explorer`, so every test opens a page before it uses them.
 */
#include "tests/student/discovery/discovery_harness.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/text_block.h"
#include "app/student/discovery/explore_course_cards.h"
#include "app/student/discovery/explore_grid.h"
#include "app/student/discovery/university_card.h"
#include "app/student/discovery/university_detail_page.h"

#include "tests/support/tab_walk.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include <limits>

namespace velmora::test {
namespace {

// Builds `count` universities in Manchester, each with one MSc Data Science course. Ids and names
// carry the index padded to two digits with zeros, so i = 7 gives id "m07" and name "Manchester
// College 07". Zero gives an empty list.
QList<University> manchesterCatalogue(int count)
{
    QList<University> out;
    for (int i = 0; i < count; ++i)
        out.append(testUniversity(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("Manchester College %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Manchester"),
            { testCourse(QStringLiteral("MSc Data Science")) }));
    return out;
}

// Reads the university name of each tile in the grid's order. The static_cast requires every tile
// to be a `UniversityCard`.
QStringList cardNames(const ColumnGrid* grid)
{
    QStringList out;
    for (QWidget* tile : grid->tiles())
        out << static_cast<UniversityCard*>(tile)->content().university.name;
    return out;
}

// Manchester colleges, then Leeds ones (near Manchester) and York ones (not near).
QList<University> threeCities(int manchester, int leeds, int york)
{
    // Order matters: all Manchester colleges come first, then Leeds, then York. For example
    // threeCities(14, 10, 3) holds 27 universities with ids m00–m13, l00–l09 and y00–y02. Only the
    // Leeds ones offer LLM International Law, and only the York ones have an Undergraduate course.
    QList<University> out = manchesterCatalogue(manchester);
    for (int i = 0; i < leeds; ++i)
        out.append(testUniversity(QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("Leeds College %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Leeds"),
            { testCourse(QStringLiteral("LLM International Law")) }));
    for (int i = 0; i < york; ++i)
        out.append(testUniversity(QStringLiteral("y%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("York College %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("York"),
            { testCourse(QStringLiteral("BSc Physics"), QStringLiteral("Undergraduate")) }));
    return out;
}

// What a person finds of the results: each grid's cards in order, and the controls Tab
// reaches round the window from the search field, by their spoken names.
struct ResultsSeen {
    QStringList area;
    QStringList nearby;
    QStringList tabRound;
    // The defaulted comparison checks all three lists member by member, so two runs match only if
    // every card order and every Tab stop are the same.
    bool operator==(const ResultsSeen&) const = default;
};

// googletest calls this overload to print a `ResultsSeen` in a failure message. It puts each list
// on its own line so a mismatch shows where the two runs differ.
void PrintTo(const ResultsSeen& seen, std::ostream* out)
{
    *out << "area: " << seen.area.join(", ").toStdString() << "\nnearby: " << seen.nearby.join(", ").toStdString()
         << "\nTab: " << seen.tabRound.join(" > ").toStdString();
}

class StudentExplorePageTest : public DiscoveryTest {
protected:
    // These lookups search the whole child tree of `explorer` by object name. Each returns null if
    // no such child exists.
    ColumnGrid* areaGrid() const { return explorer->findChild<ColumnGrid*>(QStringLiteral("areaGrid")); }
    ColumnGrid* nearbyGrid() const { return explorer->findChild<ColumnGrid*>(QStringLiteral("nearbyGrid")); }
    QComboBox* menuNamed(const char* name) const { return explorer->findChild<QComboBox*>(QString::fromLatin1(name)); }
    QLineEdit* search() const { return explorer->findChild<QLineEdit*>(QStringLiteral("exploreSearch")); }
    QPushButton* button(const char* name) const { return explorer->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // True only if the named child exists and would be visible whenever `explorer` is. This does
    // not depend on whether the window itself is on screen.
    bool shown(const char* name) const
    {
        const QWidget* widget = explorer->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(explorer);
    }
    // A new explorer over the catalogue on show, making `cardsPerTurn` new result cards a
    // turn; returns once it is on show, while it still makes its cards.
    void openWhileCardsAreMade(int cardsPerTurn)
    {
        // The explorer is placed in a fresh ScreenPage body, and `replaceAll` swaps that page in
        // for the navigator's whole stack. The previous explorer is therefore no longer on show,
        // and the fixture's `explorer` points at the new one.
        auto* page = new ScreenPage();
        explorer = new StudentExplorePage(QString::fromLatin1(kEmail));
        // This is set before the page is shown, so the cards for its first results are already
        // made at this rate.
        explorer->setCardsPerTurn(cardsPerTurn);
        page->bodyLayout()->addWidget(explorer);
        shell->navigator().replaceAll(page);
        // This waits only until the page is visible, not until its cards are made. Callers can act
        // while building is still under way.
        ASSERT_TRUE(waitUntil([&] { return explorer->isVisible(); }));
    }
    ResultsSeen seen() const
    {
        // The Tab round is gathered in a loop below. Each stop is recorded as "accessible
        // name/objectName"; a control with no accessible interface yields "/objectName".
        ResultsSeen out { cardNames(areaGrid()), cardNames(nearbyGrid()), {} };
        for (QWidget* control : tabRound(search())) {
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(control);
            out.tabRound << (reader ? reader->text(QAccessible::Name) : QString()) + QLatin1Char('/')
                    + control->objectName();
        }
        return out;
    }
    // Alpha shortlisted with its course chosen; Beta's course chosen without the
    // shortlist, which lists it among the selected courses but never includes it.
    void chooseAlphaShortlistedAndBetaNot()
    {
        // The catalogue is set before the student is added, so the `notify` call below redraws
        // once with both in place.
        openExplorer();
        setCatalogue({ testUniversity("a", "Alpha University", "Leeds", { testCourse("MSc Data Science") }),
            testUniversity("b", "Beta University", "York", { testCourse("LLM Law") }) });
        StudentRecord& student = addStudent();
        student.shortlistedUniversityIds.insert(QStringLiteral("a"));
        // Both choices use the slug form of the course names given to `testCourse`.
        student.selectedCourseByUniversity.insert(QStringLiteral("a"), QStringLiteral("msc-data-science"));
        student.selectedCourseByUniversity.insert(QStringLiteral("b"), QStringLiteral("llm-law"));
        // Editing the record directly does not redraw the page. The store has to notify, and the
        // explorer has to settle, before any checks.
        shell->store.notify();
        settleExplorer();
    }
};

TEST_F(StudentExplorePageTest, ResultsFollowTypingOnlyAfterThePause)
{
    openExplorer();
    // Beta's course holds "law" and Alpha's does not. The typed query should therefore narrow the
    // results to Beta alone.
    setCatalogue({ testUniversity("a", "Alpha University", "Leeds", { testCourse("MSc Data Science") }),
        testUniversity("b", "Beta University", "York", { testCourse("LLM International Law") }) });
    ASSERT_EQ(cardNames(areaGrid()), QStringList({ "Alpha University", "Beta University" }));

    // The test holds the pause open and ends it itself, so that a slow turn of the loop
    // on a busy machine cannot end it before the checks below.
    auto* pause = explorer->findChild<QTimer*>(QStringLiteral("searchPause"));
    ASSERT_NE(pause, nullptr);
    // With an interval of the whole wait limit, the pause cannot fire by itself during the test.
    // Only the explicit stop and timeout below end it.
    pause->setInterval(kWaitLimitMs);
    search()->setFocus();
    QTest::keyClicks(search(), "law");
    settle();
    ASSERT_TRUE(pause->isActive());
    // The grid still holds both cards while the pause runs, because the typed text is not yet the
    // page's filter.
    EXPECT_EQ(cardNames(areaGrid()).size(), 2) << "results changed before the pause";
    // A notification meanwhile refreshes the page but keeps the typed text.
    shell->store.notify();
    settle();
    EXPECT_EQ(search()->text(), QStringLiteral("law"));
    // The filter query stays empty until the pause ends, even though the field shows "law".
    EXPECT_EQ(explorer->filters().query, QString());
    ASSERT_TRUE(pause->isActive()) << "the notification did not end the pause";
    pause->stop();
    // Calling the `timeout` signal by name emits it the same way the timer would. The page then
    // applies the typed text at once, without waiting for the interval.
    QMetaObject::invokeMethod(pause, "timeout");
    ASSERT_TRUE(waitUntil([&] { return cardNames(areaGrid()) == QStringList({ "Beta University" }); }));
    EXPECT_EQ(explorer->filters().query, QStringLiteral("law"));
    const auto* card = static_cast<UniversityCard*>(areaGrid()->tiles().first());
    // The card is flagged a direct match because "law" is found in one of the university's course
    // names.
    EXPECT_TRUE(card->content().isDirectCourseMatch);
}

// A catalogue change builds the search texts again over later turns; a search settled
// before the last of them lists what the whole catalogue holds.
TEST_F(StudentExplorePageTest, ASearchSettledWhileTheTextsAreBuiltFindsTheWholeCatalogue)
{
    openExplorer();
    // The 30 Manchester colleges come first and Zeta is last, so Zeta's text is among the last the
    // index builds. It is also the only university with an LLM course.
    QList<University> list = manchesterCatalogue(30);
    list.append(testUniversity("z", "Zeta University", "Leeds", { testCourse("LLM International Law") }));
    shell->store.universities = list;
    // Raising the revision marks the catalogue as changed, so the page treats the list as new and
    // rebuilds its search texts.
    ++shell->store.catalogRevision;
    // Refreshed at once; the turns after it make the cards first, so no text is built
    // before the last card.
    explorer->refresh();
    ASSERT_TRUE(waitForResultCards(explorer));
    // The cards are all made but the search texts are not, so the search below runs against a
    // part-built index.
    ASSERT_FALSE(explorer->searchIndexComplete());
    EXPECT_EQ(cardNames(areaGrid()).size(), StudentExplorePage::kAreaWindow);

    auto* pause = explorer->findChild<QTimer*>(QStringLiteral("searchPause"));
    ASSERT_NE(pause, nullptr);
    search()->setText(QStringLiteral("international law"));
    pause->stop();
    // The search settles here, while the index is still incomplete.
    QMetaObject::invokeMethod(pause, "timeout");
    // Zeta is found at once even though its text would be built last.
    EXPECT_EQ(cardNames(areaGrid()), QStringList({ "Zeta University" }));
    ASSERT_TRUE(waitUntil([&] { return explorer->searchIndexComplete(); }));
    // Once the index is complete the results are unchanged, so the finished build does not alter a
    // search that has already settled.
    EXPECT_EQ(cardNames(areaGrid()), QStringList({ "Zeta University" }));
}

// Cards made a turn at a time, while the student picks an area by keys (each step a
// refresh with other results), end as cards made all in one turn: the same cards in the
// same order, reached by Tab in that order by the same names. Meanwhile the grids keep
// room for the cards to come, so nothing below them moves, and a card made earlier keeps
// the focus.
TEST_F(StudentExplorePageTest, CardsMadeOverManyTurnsEndAsCardsMadeInOneTurn)
{
    // This gives 14 in Manchester, 10 in Leeds and 3 in York. Choosing Manchester fills the area
    // grid and puts the Leeds colleges in the nearby grid.
    shell->store.universities = threeCities(14, 10, 3);
    ++shell->store.catalogRevision;
    // Loaded already: the page asks for no load of its own.
    shell->store.catalogLive = true;

    // One card per turn keeps the build going across many turns while the area is chosen and the
    // checks below run.
    openWhileCardsAreMade(1);
    chooseByKeys(menuNamed("areaMenu"), "Manchester");
    // Choosing the area by keys starts a new build, so the cards are not all made yet at this
    // point.
    ASSERT_FALSE(explorer->resultCardsBuilt());
    ASSERT_TRUE(waitUntil([&] { return !areaGrid()->tiles().isEmpty(); }));
    // Fewer than 20 cards exist across both grids, which confirms the build is still only part
    // done when the room and focus are recorded.
    ASSERT_LT(areaGrid()->tiles().size() + nearbyGrid()->tiles().size(), 20);
    const int width = areaGrid()->width();
    // The height each layout asks for at this width is the room it keeps. If it grew as more cards
    // arrived, whatever sits below the grids would move.
    const int areaRoom = areaGrid()->gridLayout()->heightForWidth(width);
    const int nearbyRoom = nearbyGrid()->gridLayout()->heightForWidth(width);
    auto* firstDetails = child<QPushButton>(areaGrid()->tiles().first(), "viewDetailsButton");
    // The tab focus reason makes this look like keyboard focus. The check after the build shows
    // that the cards made later do not take it away.
    firstDetails->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitForResultCards(explorer));
    EXPECT_EQ(QApplication::focusWidget(), firstDetails);
    EXPECT_EQ(areaGrid()->gridLayout()->heightForWidth(width), areaRoom);
    EXPECT_EQ(nearbyGrid()->gridLayout()->heightForWidth(width), nearbyRoom);
    // This snapshot, taken after a slow build, is the baseline that the one-turn build must match.
    const ResultsSeen overManyTurns = seen();
    ASSERT_EQ(overManyTurns.area.size(), StudentExplorePage::kAreaWindow);
    ASSERT_EQ(overManyTurns.nearby.size(), StudentExplorePage::kNearbyWindow);

    // 1000 cards per turn is enough to make all 27 cards in one turn, so this second page is the
    // one-turn reference.
    openWhileCardsAreMade(1000);
    chooseByKeys(menuNamed("areaMenu"), "Manchester");
    ASSERT_TRUE(waitForResultCards(explorer));
    EXPECT_EQ(overManyTurns, seen());
}

// Searches settled while the cards of earlier results are still being made: the cards
// at the end are the last search's results, in their order.
TEST_F(StudentExplorePageTest, ASearchSettledWhileCardsAreMadeShowsItsOwnResults)
{
    struct Row {
        const char* name;
        // Only the last query counts for the expected results. The ones before it just start
        // builds that it must replace.
        QStringList queries; // settled one after another, a turn apart
        int listed;
    };
    // Each entry holds a trace name, the queries and the number of area cards expected for the
    // last query. For example, "leeds college" should list the 10 Leeds colleges.
    const Row rows[] = {
        { "narrower, to results with no card yet", { "leeds college" }, 10 },
        { "narrower, among the first cards", { "manchester college 0" }, 11 },
        { "one search after another", { "york", "international law" }, 10 },
        { "nothing, then everything again", { "zoology", "" }, StudentExplorePage::kAreaWindow },
    };
    const QList<University> catalogue = threeCities(14, 10, 3);
    CatalogueSearchIndex index(catalogue);
    // The largest budget lets this index build every text in one call. The expected results
    // therefore come from a complete index, independent of the page's part-built one.
    index.buildSome(std::numeric_limits<qint64>::max());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shell->store.universities = catalogue;
        ++shell->store.catalogRevision;
        shell->store.catalogLive = true;
        // Each row opens a fresh explorer over the same catalogue, so nothing carries over from
        // the row before.
        openWhileCardsAreMade(1);
        ASSERT_FALSE(explorer->resultCardsBuilt());
        auto* pause = explorer->findChild<QTimer*>(QStringLiteral("searchPause"));
        ASSERT_NE(pause, nullptr);
        for (const QString& query : row.queries) {
            search()->setText(query);
            pause->stop();
            QMetaObject::invokeMethod(pause, "timeout");
            // This lets a turn of the loop pass between queries, so a later query settles while
            // cards for the earlier one are still being made.
            QApplication::processEvents();
        }
        ASSERT_TRUE(waitForResultCards(explorer));

        ExploreFilters filters;
        filters.query = row.queries.last();
        QStringList expected;
        // Only the first kAreaWindow area results are expected, the same cap the page applies to
        // its first window.
        for (const ExploreUniversityResult& result : resolveExploreResults(index, filters).areaResults)
            if (expected.size() < StudentExplorePage::kAreaWindow)
                expected << result.university.name;
        EXPECT_EQ(expected.size(), row.listed);
        EXPECT_EQ(cardNames(areaGrid()), expected);
        for (QWidget* tile : areaGrid()->tiles())
            EXPECT_EQ(static_cast<UniversityCard*>(tile)->content().query, row.queries.last());
    }
}

TEST_F(StudentExplorePageTest, CountryChangeResetsDestinationAndArea)
{
    openExplorer();
    // Edinburgh is in Scotland; Manchester takes the default destination.
    setCatalogue({ testUniversity("e", "Edinburgh U", "Edinburgh", {}, "Scotland"),
        testUniversity("m", "Manchester U", "Manchester") });
    chooseByKeys(menuNamed("destinationMenu"), "Scotland");
    chooseByKeys(menuNamed("areaMenu"), "Edinburgh");
    EXPECT_EQ(explorer->filters().area, QStringLiteral("Edinburgh"));
    EXPECT_EQ(cardNames(areaGrid()), QStringList({ "Edinburgh U" }));

    // Changing the country has to clear both narrower filters, because a Scottish destination or
    // area has no meaning in Canada.
    chooseByKeys(menuNamed("countryMenu"), "Canada");
    EXPECT_EQ(explorer->filters().destination, QStringLiteral("All"));
    EXPECT_EQ(explorer->filters().area, QStringLiteral("All"));
    EXPECT_EQ(
        menuTexts(menuNamed("destinationMenu")), QStringList({ "All", "Ontario", "British Columbia", "Alberta" }));
    // Canada without data: both cards.
    EXPECT_TRUE(shown("noLiveItemsCard"));
    EXPECT_TRUE(shown("noMatchCard"));

    chooseByKeys(menuNamed("countryMenu"), "United Kingdom");
    EXPECT_EQ(menuNamed("destinationMenu")->currentText(), QStringLiteral("All"));
    EXPECT_EQ(menuNamed("areaMenu")->currentText(), QStringLiteral("All areas"));
    // Back in the United Kingdom, both menus read "All", so every UK university is listed again.
    EXPECT_EQ(cardNames(areaGrid()), QStringList({ "Edinburgh U", "Manchester U" }));
}

TEST_F(StudentExplorePageTest, AnAreaEmptiedByAReloadShowsAllAreasThenComesBack)
{
    openExplorer();
    const QList<University> full { testUniversity("s", "Salford U", "Salford"), testUniversity("l", "Leeds U", "Leeds"),
        testUniversity("y", "York U", "York") };
    setCatalogue(full);
    chooseByKeys(menuNamed("areaMenu"), "Manchester");
    // Salford is listed in the Manchester area and Leeds as nearby, which shows that an area
    // covers nearby places.
    EXPECT_EQ(cardNames(areaGrid()), QStringList({ "Salford U" }));
    EXPECT_EQ(cardNames(nearbyGrid()), QStringList({ "Leeds U" }));
    EXPECT_TRUE(shown("areaHeading"));
    EXPECT_TRUE(shown("nearbyHeading"));

    // Leeds is near Manchester too: only York is left, which is near other areas.
    setCatalogue({ full[2] });
    // The reload leaves no university in the Manchester area. The menu drops that option and shows
    // "All areas" instead.
    EXPECT_EQ(menuNamed("areaMenu")->currentText(), QStringLiteral("All areas"));
    EXPECT_FALSE(menuTexts(menuNamed("areaMenu")).contains(QStringLiteral("Manchester")));
    EXPECT_EQ(cardNames(areaGrid()), QStringList({ "York U" }));
    // York is near other areas but not Manchester, and with no area chosen nothing is grouped as
    // nearby.
    EXPECT_TRUE(nearbyGrid()->tiles().isEmpty());
    EXPECT_FALSE(shown("areaHeading"));
    EXPECT_FALSE(shown("nearbyHeading"));
    EXPECT_FALSE(shown("areaBanner"));

    setCatalogue(full);
    // Once the full catalogue is back, the earlier choice of Manchester returns. The page keeps
    // the chosen area through a reload that hides it.
    EXPECT_EQ(menuNamed("areaMenu")->currentText(), QStringLiteral("Manchester"));
    EXPECT_EQ(cardNames(areaGrid()), QStringList({ "Salford U" }));
    EXPECT_TRUE(shown("areaBanner"));
}

TEST_F(StudentExplorePageTest, LoadMoreGrowsTheWindowUntilAFilterChange)
{
    openExplorer();
    setCatalogue(manchesterCatalogue(30));
    chooseByKeys(menuNamed("areaMenu"), "Manchester");
    // Twelve cards show at first. The button counts the rest: 30 − 12 = 18 left, and after one
    // click 30 − 24 = 6 left.
    EXPECT_EQ(areaGrid()->tiles().size(), 12);
    QPushButton* more = button("loadMoreArea");
    EXPECT_EQ(more->text(), QStringLiteral("Load more universities (18 left)"));
    QTest::mouseClick(more, Qt::LeftButton);
    settleExplorer();
    EXPECT_EQ(areaGrid()->tiles().size(), 24);
    EXPECT_EQ(more->text(), QStringLiteral("Load more universities (6 left)"));

    // A catalogue reload keeps the window; the cards shown stay the same widgets.
    const QList<QWidget*> before = areaGrid()->tiles();
    setCatalogue(manchesterCatalogue(30));
    // Comparing widget pointers, not names, shows the reload reused the same card widgets instead
    // of making new ones.
    EXPECT_EQ(areaGrid()->tiles(), before);

    QTest::mouseClick(more, Qt::LeftButton);
    settleExplorer();
    // The last click shows the final 6, reaching all 30, and with nothing left the button is
    // hidden.
    EXPECT_EQ(areaGrid()->tiles().size(), 30);
    EXPECT_FALSE(more->isVisibleTo(explorer));

    chooseByKeys(menuNamed("levelMenu"), "Foundation");
    // Changing the level filter puts the window back to its first 12 cards.
    EXPECT_EQ(areaGrid()->tiles().size(), 12);
}

TEST_F(StudentExplorePageTest, ARenamedUniversityShowsItsNewName)
{
    openExplorer();
    QList<University> catalogue { testUniversity("a", "Alpha University", "Leeds") };
    setCatalogue(catalogue);
    // The id stays "a" and only the name changes, so the card must refresh its text and not rely
    // on the id alone.
    catalogue[0].name = QStringLiteral("Alpha Metropolitan University");
    setCatalogue(catalogue);
    ASSERT_EQ(areaGrid()->tiles().size(), 1);
    EXPECT_EQ(child<Paragraph>(areaGrid()->tiles().first(), "universityName")->text(),
        QStringLiteral("Alpha Metropolitan University"));
}

TEST_F(StudentExplorePageTest, AnAddressNotLoadedDrawsWithoutAddingAStudent)
{
    openExplorer();
    setCatalogue({ testUniversity("a", "Alpha University", "Leeds") });
    // No student record is added, so the page draws with no data for the signed-in address.
    shell->store.notify();
    settleExplorer();
    // Drawing the page must not create a student record as a side effect.
    EXPECT_TRUE(shell->store.students.isEmpty());
    EXPECT_FALSE(shown("proceedButton"));
    EXPECT_TRUE(shown("selectedSection"));
}

TEST_F(StudentExplorePageTest, MarkingIncludesACardAndProceedWithNothingNewCallsNothing)
{
    chooseAlphaShortlistedAndBetaNot();
    const StudentRecord& student = *shell->store.students.first();

    auto* alpha = child<ExploreSelectedCourseCard>(explorer, "selectedCourseCard-a");
    auto* beta = child<ExploreSelectedCourseCard>(explorer, "selectedCourseCard-b");
    ASSERT_TRUE(alpha && beta);
    // Alpha is shortlisted with a chosen course, so it starts unmarked but can be marked.
    EXPECT_EQ(alpha->toggleButton()->text(), QStringLiteral("Select for proceed"));
    EXPECT_TRUE(shown("proceedButton"));
    EXPECT_TRUE(shown("proceedHint"));

    QTest::mouseClick(button("proceedButton"), Qt::LeftButton);
    settleExplorer();
    // With nothing marked, proceeding only shows this notice and sends no request.
    EXPECT_EQ(shell->notice(), QStringLiteral("Select at least one new course choice to proceed."));
    EXPECT_TRUE(student.applicationRequestUniversityIds.isEmpty());

    QTest::mouseClick(alpha->toggleButton(), Qt::LeftButton);
    settleExplorer();
    EXPECT_EQ(alpha->toggleButton()->text(), QStringLiteral("Included for proceed"));
    EXPECT_TRUE(explorer->markedUniversityIds().contains(QStringLiteral("a")));
    // Beta is not shortlisted, so clicking it does not mark it and its text stays the same.
    QTest::mouseClick(beta->toggleButton(), Qt::LeftButton);
    settleExplorer();
    EXPECT_EQ(beta->toggleButton()->text(), QStringLiteral("Select for proceed"));

    // Unmarking takes it out again.
    QTest::mouseClick(alpha->toggleButton(), Qt::LeftButton);
    settleExplorer();
    EXPECT_EQ(alpha->toggleButton()->text(), QStringLiteral("Select for proceed"));
}

// Beta's chosen course counts as selected although Beta is not shortlisted.
TEST_F(StudentExplorePageTest, TheSelectedFigureCountsWhatTheChosenChipCounts)
{
    chooseAlphaShortlistedAndBetaNot();

    QString selected;
    // This reads the "Selected" value from the hero summary's stats and compares it with the
    // "chosen" chip below. Both must count Alpha and Beta, giving 2.
    for (const SummaryStat& stat : explorer->findChild<HeroSummary*>()->stats())
        if (stat.label == u"Selected")
            selected = stat.value;
    EXPECT_EQ(selected, QStringLiteral("2"));
    QStringList chosen;
    for (const InfoChip* chip : explorer->findChildren<InfoChip*>())
        if (chip->label().endsWith(u" chosen"))
            chosen << chip->label();
    EXPECT_EQ(chosen, QStringList({ "2 chosen" }));
}

// A catalogue nobody has published is not a filter that matched nothing.
TEST_F(StudentExplorePageTest, AnEmptyCatalogueSaysNoneIsPublishedYet)
{
    openExplorer();
    const auto noMatchText = [&] { return child<QWidget>(explorer, "noMatchCard")->findChild<QLabel*>()->text(); };
    // An empty catalogue is what selects the nothing-published message, not a filter that matched
    // nothing.
    setCatalogue({});
    ASSERT_TRUE(shown("noMatchCard"));
    EXPECT_EQ(noMatchText(),
        QStringLiteral("No university catalogue has been published yet. Universities and courses will appear here "
                       "once Velmora publishes them."));

    // The message depends on the current role, and staff are told how the catalogue gets
    // published.
    shell->store.currentRole = UserRole::staff;
    shell->store.notify();
    settleExplorer();
    EXPECT_EQ(noMatchText(),
        QStringLiteral("No university catalogue has been published yet. The main administrator publishes the "
                       "prepared catalogue with \"Sync Prepared Catalogue\" on the staff Overview tab."));
    // The role goes back to student so the later checks read the student message.
    shell->store.currentRole = UserRole::student;

    // Unpublished universities are no catalogue to browse either.
    University draft = testUniversity("d", "Draft University", "Leeds");
    draft.isPublished = false;
    // A catalogue made only of unpublished entries counts as no catalogue.
    setCatalogue({ draft });
    EXPECT_TRUE(noMatchText().startsWith(u"No university catalogue has been published yet."));

    setCatalogue({ testUniversity("a", "Alpha University", "Leeds") });
    // The one published university is in Leeds, so choosing Scotland filters it out and shows the
    // no-match message instead.
    chooseByKeys(menuNamed("destinationMenu"), "Scotland");
    ASSERT_TRUE(shown("noMatchCard"));
    EXPECT_TRUE(noMatchText().startsWith(u"No universities match the current filters.")) << noMatchText().toStdString();
}

TEST_F(StudentExplorePageTest, SentChoicesAreMarkedLockedAndCounted)
{
    openExplorer();
    setCatalogue({ testUniversity("a", "Alpha University", "Leeds", { testCourse("MSc Data Science") }) });
    StudentRecord& student = addStudent();
    student.shortlistedUniversityIds.insert(QStringLiteral("a"));
    student.selectedCourseByUniversity.insert(QStringLiteral("a"), QStringLiteral("msc-data-science"));
    // A request already sent for "a" marks it, locks it and counts it.
    student.applicationRequestUniversityIds.insert(QStringLiteral("a"));
    shell->store.notify();
    settleExplorer();
    EXPECT_TRUE(explorer->markedUniversityIds().contains(QStringLiteral("a")));
    auto* card = child<ExploreSelectedCourseCard>(explorer, "selectedCourseCard-a");
    // The toggle is hidden and replaced by the already-sent label, so a sent choice cannot be
    // unmarked.
    EXPECT_FALSE(card->toggleButton()->isVisibleTo(card));
    EXPECT_TRUE(child<QWidget>(card, "alreadySentLabel")->isVisibleTo(card));
    EXPECT_EQ(
        child<QLabel>(explorer, "requestsSent")->text(), QStringLiteral("1 course choice already sent to staff."));
    // Nothing new is left to send, so the proceed button and its hint are hidden.
    EXPECT_FALSE(shown("proceedButton"));
    EXPECT_FALSE(shown("proceedHint"));

    // Tapping a locked card still opens the university.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    settleExplorer();
    auto* detail = dynamic_cast<UniversityDetailPage*>(shell->navigator().top());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->initialCourseQuery(), QStringLiteral("MSc Data Science"));
}

// Proceeding by keys: when nothing new is left to send the button goes and the card of
// the course just sent takes the focus; while another chosen course is still unsent the
// button stays and keeps it.
TEST_F(StudentExplorePageTest, AfterProceedingTheFocusStaysInTheSelectedCourses)
{
    struct Case {
        const char* name;
        // True inserts "b" into the shortlist, which leaves Beta chosen, shortlisted and unsent.
        // False removes Beta's course, so Alpha is the only choice.
        bool buttonStays; // Beta stays chosen and shortlisted, unsent
    };
    const Case cases[] = {
        { "everything chosen is sent", false },
        { "an unsent choice is left", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the students first, so the helper adds a fresh record and the case
        // before leaves nothing behind.
        shell->store.students.clear();
        chooseAlphaShortlistedAndBetaNot();
        StudentRecord& student = *shell->store.students.first();
        if (c.buttonStays)
            student.shortlistedUniversityIds.insert(QStringLiteral("b"));
        else
            student.selectedCourseByUniversity.remove(QStringLiteral("b"));
        shell->store.notify();
        settle();
        auto* alpha = child<ExploreSelectedCourseCard>(explorer, "selectedCourseCard-a");
        ASSERT_NE(alpha, nullptr);
        alpha->toggleButton()->setFocus();
        // Space on the toggle marks Alpha the way a keyboard user would. Space on the proceed
        // button then sends it.
        QTest::keyClick(alpha->toggleButton(), Qt::Key_Space);
        settle();
        QPushButton* proceed = button("proceedButton");
        proceed->setFocus();
        QTest::keyClick(proceed, Qt::Key_Space);
        // Sending can finish on a later turn, so the test waits for Alpha's request to be
        // recorded.
        ASSERT_TRUE(waitUntil([&] { return student.applicationRequestUniversityIds.contains(QStringLiteral("a")); }));
        settle();

        EXPECT_EQ(shown("proceedButton"), c.buttonStays);
        // When the button is hidden, focus moves to Alpha's card; when it stays, the button keeps
        // the focus.
        QWidget* expected = c.buttonStays ? static_cast<QWidget*>(proceed)
                                          : child<ExploreSelectedCourseCard>(explorer, "selectedCourseCard-a");
        QWidget* focus = explorer->window()->focusWidget();
        EXPECT_EQ(focus, expected) << (focus ? focus->metaObject()->className() : "no focus");
    }
}

// Back from a university's page where a course was chosen, the chosen course's card
// stands above the results: the "View Details" that opened the page has the focus again
// and is still in view.
TEST_F(StudentExplorePageTest, BackFromAUniversityTheFocusedViewDetailsIsInView)
{
    // The short window makes the list scroll, so the third card can sit at the foot of the view.
    openExplorer(QSize(1280, 560));
    setCatalogue(manchesterCatalogue(6));
    StudentRecord& student = addStudent();
    shell->store.notify();
    settle();
    auto* scroll = child<QScrollArea>(explorer, "exploreScroll");
    ASSERT_GE(areaGrid()->tiles().size(), 3);
    auto* card = static_cast<UniversityCard*>(areaGrid()->tiles()[2]);
    auto* details = child<QPushButton>(card, "viewDetailsButton");
    const auto inView = [&] {
        const QRect view(QPoint(), scroll->viewport()->size());
        return view.contains(QRect(details->mapTo(scroll->viewport(), QPoint()), details->size()));
    };
    // At the foot of the view, where a card added above pushes it out.
    scroll->ensureWidgetVisible(details, 0, 0);
    details->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(inView());
    QTest::keyClick(details, Qt::Key_Space);
    settle();
    ASSERT_NE(dynamic_cast<UniversityDetailPage*>(shell->navigator().top()), nullptr);

    // Choosing a course for this card's university while the detail page is open makes a
    // selected-course card appear above the results on return.
    student.selectedCourseByUniversity.insert(card->content().university.id, QStringLiteral("msc-data-science"));
    shell->store.notify();
    settle();
    // Escape from whatever has the focus closes the detail page and brings the stack back to depth
    // 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    ASSERT_EQ(shell->navigator().depth(), 1);
    ASSERT_EQ(areaGrid()->tiles().size(), 6);
    EXPECT_NE(explorer->findChild<ExploreSelectedCourseCard*>(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), details);
    // The focus returns to the same View Details button, and the page scrolls so it stays in view
    // despite the new card above it.
    EXPECT_TRUE(inView());
}

TEST_F(StudentExplorePageTest, StaffPicksShowResolvableRecommendationsOnly)
{
    openExplorer();
    setCatalogue({ testUniversity("a", "Alpha University", "Leeds", { testCourse("MSc Data Science") }) });
    EXPECT_FALSE(shown("staffSection"));
    StudentRecord& student = addStudent();
    StaffCourseRecommendation pick;
    pick.universityId = QStringLiteral("a");
    pick.courseSlug = QStringLiteral("msc-data-science");
    pick.recommendedByName = QStringLiteral("Grace Advisor");
    // A note of only spaces counts as no note, so its label is hidden.
    pick.note = QStringLiteral("   ");
    StaffCourseRecommendation gone = pick;
    // The second pick names a course slug that is not in the catalogue. It cannot be resolved, so
    // it is not shown.
    gone.courseSlug = QStringLiteral("retired-course");
    student.staffCourseRecommendations = { pick, gone };
    shell->store.notify();
    settleExplorer();
    EXPECT_TRUE(shown("staffSection"));
    const auto cards = explorer->findChildren<ExploreStaffRecommendationCard*>();
    // Of the two picks, only the one that resolves gets a card.
    ASSERT_EQ(cards.size(), 1);
    EXPECT_FALSE(child<QWidget>(cards.first(), "staffPickNote")->isVisibleTo(cards.first()));
    EXPECT_EQ(child<QLabel>(cards.first(), "staffPickBy")->text(), QStringLiteral("Recommended by Grace Advisor"));
}

TEST_F(StudentExplorePageTest, CatalogueStateCardsAndTheRetryButton)
{
    openExplorer();
    setCatalogue({ testUniversity("a", "Alpha University", "Leeds") });
    EXPECT_FALSE(shown("catalogErrorCard"));
    // The not-live banner shows because the catalogue is not live in this session.
    EXPECT_TRUE(shown("notLiveBanner"));
    EXPECT_EQ(child<StatusBanner>(explorer, "notLiveBanner")->message(),
        QStringLiteral("The Velmora database is not connected in this session, so the local development catalogue is being used."));

    shell->store.catalogError = QStringLiteral("The live catalogue could not be loaded right now.");
    shell->store.catalogLoading = true;
    shell->store.notify();
    settleExplorer();
    EXPECT_TRUE(shown("catalogErrorCard"));
    EXPECT_TRUE(shown("catalogLoadingBanner"));
    // Retry is disabled while a load is running, so a second load cannot start on top of it.
    EXPECT_FALSE(button("retryCatalogueButton")->isEnabled());

    shell->store.catalogLoading = false;
    shell->store.notify();
    settleExplorer();
    ASSERT_TRUE(button("retryCatalogueButton")->isEnabled());
    // The offline retry publishes the built-in catalogue and clears the error.
    QTest::mouseClick(button("retryCatalogueButton"), Qt::LeftButton);
    settleExplorer();
    EXPECT_FALSE(shown("catalogErrorCard"));
    EXPECT_TRUE(button("retryCatalogueButton")->isEnabled());
    // After the retry, the built-in catalogue fills the grid and the test expects eight cards.
    EXPECT_EQ(areaGrid()->tiles().size(), 8);
}

} // namespace
} // namespace velmora::test
