// The catalogue section of the staff workspace: the delayed search, the window of 24,
// the status and section choices, who may edit listings, the loading and error cards,
// and cards that stay with their university. Driven by clicks and keys.

#include "tests/staff/staff_harness.h"
#include "tests/staff/staff_tools_harness.h"

#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/status_banner.h"
#include "app/staff/operations/listing_admin_tile.h"
#include "app/staff/operations/staff_catalog_admin_section.h"
#include "app/staff/operations/university_admin_card.h"
#include "app/staff/workspace/staff_navigation_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

University universityIn(const QString& id, const QString& name, const QString& city, bool published = true)
{
    University u;
    u.id = id;
    u.name = name;
    u.city = city;
    u.country = QStringLiteral("UK");
    u.isPublished = published;
    return u;
}

AccommodationListing listing(const QString& id, const QString& title, bool published = true)
{
    AccommodationListing l;
    l.id = id;
    l.title = title;
    l.city = QStringLiteral("London");
    l.type = QStringLiteral("Shared House");
    l.price = QStringLiteral("GBP 175/week");
    l.isPublished = published;
    return l;
}

StaffCatalogAdminSection* openCatalogue(StaffHarness& harness, const QString& email)
{
    StaffShell* shell = harness.openWorkspace(email);
    if (!shell)
        return nullptr;
    StaffChoiceBar* bar = shell->navigationBar();
    QTest::mouseClick(bar->button(int(bar->labels().indexOf("Catalogue"))), Qt::LeftButton);
    settle();
    return qobject_cast<StaffCatalogAdminSection*>(shell->currentTab());
}

QStringList universityNames(StaffCatalogAdminSection* section)
{
    QStringList names;
    for (UniversityAdminCard* card : section->universityCards())
        names.append(card->university().name);
    return names;
}

class CatalogueSectionTest : public ::testing::Test {
protected:
    void open(const QString& email = kStaffAddress)
    {
        section = openCatalogue(harness, email);
        ASSERT_NE(section, nullptr);
        // Opening the tab loads the catalogue, which without backend puts the built-in
        // lists in place; each test's own lists go in after that.
        settle();
        ASSERT_TRUE(harness.waitFor([&] { return !harness.store.catalogLoading; }));
        settle();
    }

    void setUniversities(QList<University> universities)
    {
        harness.store.universities = std::move(universities);
        harness.notifyAndSettle();
        settleCards();
    }

    // Cards are built over several turns; waits until the window's cards are all there.
    void settleCards()
    {
        settle();
        ASSERT_TRUE(harness.waitFor([&] { return !section->building(); }));
        settle();
    }

    void typeSearch(const QString& text) { QTest::keyClicks(section->searchField(), text); }

    // Past the search delay and the refresh it queues; on a busy machine the delay's
    // timer can fire late, so this waits for it to have fired.
    void waitPastDelay()
    {
        processEventsFor(StaffCatalogAdminSection::kSearchDelayMillis + 120);
        waitUntil([this] {
            for (const QTimer* timer : section->findChildren<QTimer*>())
                if (timer->interval() == StaffCatalogAdminSection::kSearchDelayMillis && timer->isActive())
                    return false;
            return true;
        });
        settleCards();
    }

    void click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        settleCards();
    }

    StaffHarness harness;
    StaffCatalogAdminSection* section = nullptr;
};

TEST_F(CatalogueSectionTest, TheSearchAppliesItsTrimmedLowerCaseTextAfterTheDelay)
{
    open();
    setUniversities({ universityIn("kcl", "King's College London", "London"),
        universityIn("lonsdale", "Lonsdale Institute", "York"),
        universityIn("leeds", "University of Leeds", "Leeds") });
    EXPECT_EQ(universityNames(section).size(), 3);

    typeSearch("  L");
    settle();
    typeSearch("ON ");
    settle();
    // Still within the delay of the last key: nothing applied yet.
    EXPECT_EQ(section->appliedQuery(), "");
    EXPECT_EQ(universityNames(section).size(), 3);
    waitPastDelay();
    EXPECT_EQ(section->appliedQuery(), "lon");
    EXPECT_EQ(universityNames(section), (QStringList { "King's College London", "Lonsdale Institute" }));
}

TEST_F(CatalogueSectionTest, SixtyMatchesShowInWindowsOf24AndASameQueryKeepsTheWindow)
{
    open();
    QList<University> many;
    for (int i = 0; i < 60; ++i)
        many.append(universityIn(QStringLiteral("u%1").arg(i), QStringLiteral("Uni %1").arg(i), "Bath"));
    many.append(universityIn("other", "Elsewhere", "York"));
    setUniversities(many);
    typeSearch("bath");
    waitPastDelay();
    EXPECT_EQ(section->universityCards().size(), 24);
    EXPECT_EQ(section->loadMoreButton()->text(), "Load more universities (36 left)");
    click(section->loadMoreButton());
    EXPECT_EQ(section->universityCards().size(), 48);
    EXPECT_EQ(section->loadMoreButton()->text(), "Load more universities (12 left)");

    // A trailing space trims to the same query: the window stays at 48.
    typeSearch(" ");
    waitPastDelay();
    EXPECT_EQ(section->visibleCount(), 48);
    EXPECT_EQ(section->universityCards().size(), 48);

    click(section->loadMoreButton());
    EXPECT_EQ(section->universityCards().size(), 60);
    EXPECT_FALSE(section->loadMoreButton()->isVisible());

    // A different query starts the window again.
    typeSearch("x");
    waitPastDelay();
    EXPECT_EQ(section->visibleCount(), 24);
}

// Opening the section and pressing "Load more" only lay out what is there; the new cards
// follow on the next turns, and they come in the catalogue's order.
TEST_F(CatalogueSectionTest, NewCardsFollowTheOpeningAndLoadMoreInCatalogueOrder)
{
    open();
    QList<University> many;
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        // Names out of alphabetical order: the cards follow the catalogue, not the names.
        names.append(QStringLiteral("Uni %1").arg((i * 7) % 30));
        many.append(universityIn(QStringLiteral("u%1").arg(i), names.back(), "Bath"));
    }
    setUniversities(many);

    StaffCatalogAdminSection opened(harness.store);
    EXPECT_TRUE(opened.universityCards().isEmpty());
    EXPECT_TRUE(opened.building());
    ASSERT_TRUE(harness.waitFor([&] { return !opened.building(); }));
    EXPECT_EQ(universityNames(&opened), names.mid(0, 24));

    EXPECT_EQ(universityNames(section), names.mid(0, 24));
    QTest::mouseClick(section->loadMoreButton(), Qt::LeftButton);
    EXPECT_EQ(section->universityCards().size(), 24);
    EXPECT_TRUE(section->building());
    EXPECT_FALSE(section->loadMoreButton()->isHidden());
    settleCards();
    EXPECT_EQ(universityNames(section), names);
    EXPECT_TRUE(section->loadMoreButton()->isHidden());
}

// Universities that arrive between ones whose cards are on show (a fuller catalogue
// loaded) get their cards over the next turns; meanwhile the list shows only its leading
// part, in catalogue order, so that cards are only ever added at its end. A store change
// while the cards are built is in the list that ends it.
TEST_F(CatalogueSectionTest, CardsBuiltOverSeveralTurnsOnlyEverExtendTheListInOrder)
{
    open();
    QList<University> all;
    QList<University> odd;
    for (int i = 0; i < 60; ++i) {
        all.append(universityIn(QStringLiteral("u%1").arg(i), QStringLiteral("Uni %1").arg(i), "Bath"));
        if (i % 2)
            odd.append(all.back());
    }
    setUniversities(odd);
    ASSERT_EQ(universityNames(section).front(), "Uni 1");

    harness.store.universities = all;
    harness.store.notify();
    ASSERT_TRUE(harness.waitFor([&] { return section->building(); }));
    // While the cards are built, one university further down goes and another is renamed.
    harness.store.universities.removeAt(20);
    harness.store.universities[22].name = QStringLiteral("Renamed 23");
    harness.store.notify();
    QStringList expected;
    for (int i = 0; i < 25; ++i)
        if (i != 20)
            expected.append(i == 23 ? QStringLiteral("Renamed 23") : QStringLiteral("Uni %1").arg(i));

    for (int turn = 0; section->building() && turn < 2000; ++turn) {
        const QStringList shown = universityNames(section);
        ASSERT_EQ(shown, expected.mid(0, shown.size())) << "turn " << turn;
        for (UniversityAdminCard* card : section->universityCards())
            EXPECT_FALSE(card->isHidden()) << card->university().name.toStdString();
        processEventsFor(1);
    }
    settleCards();
    EXPECT_EQ(universityNames(section), expected);
}

// The cards still to come have their room below those on show, so that the section
// keeps its height, and what is below the list its place, while they are built.
TEST_F(CatalogueSectionTest, WhileItsCardsAreBuiltTheListKeepsTheRoomTheyWillTake)
{
    open();
    QList<University> many;
    for (int i = 0; i < 60; ++i)
        many.append(universityIn(QStringLiteral("u%1").arg(i), QStringLiteral("Uni %1").arg(i), "Bath"));
    harness.store.universities = many;
    harness.store.notify();
    const auto buttonTop = [&] { return section->loadMoreButton()->mapTo(section, QPoint()).y(); };
    QList<int> tops;
    for (int turn = 0; (tops.isEmpty() || section->building()) && turn < 2000; ++turn) {
        QApplication::processEvents();
        // The turn's layouts, as the paint that follows finds them.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // From the first turn that shows a card of the new catalogue on.
        if (!section->universityCards().isEmpty() && section->universityCards().front()->university().id == "u0")
            tops.append(buttonTop());
    }
    settleCards();
    ASSERT_EQ(section->universityCards().size(), 24);
    ASSERT_FALSE(tops.isEmpty());
    for (int i = 0; i < tops.size(); ++i)
        EXPECT_EQ(tops[i], buttonTop()) << "turn " << i << " of " << tops.size();
}

TEST_F(CatalogueSectionTest, StatusAndSectionChoicesFilterAndNameTheEmptyList)
{
    open(kAdminAddress);
    harness.store.accommodations = { listing("a1", "Canal House"), listing("a2", "Quay Rooms") };
    setUniversities(
        { universityIn("pub", "Published Uni", "Bath"), universityIn("draft", "Draft Uni", "Bath", false) });
    section->statusBox()->setCurrentText("Draft");
    settleCards();
    EXPECT_EQ(universityNames(section), QStringList { "Draft Uni" });

    click(section->accommodationSegment());
    EXPECT_EQ(section->section(), "Accommodation");
    EXPECT_TRUE(section->listingTiles().isEmpty());
    EXPECT_TRUE(section->emptyText()->isVisible());
    EXPECT_EQ(section->emptyText()->text(),
        "No accommodation match the current search or status filter. Try a broader search, a different status "
        "filter, or refresh the live catalogue.");
    section->statusBox()->setCurrentText("All");
    settleCards();
    ASSERT_EQ(section->listingTiles().size(), 2);
    ListingAdminTile* tile = section->listingTiles().front();
    EXPECT_EQ(tile->subtitleText(), "London | Shared House | GBP 175/week | Published");
    EXPECT_NE(tile->editButton(), nullptr);
    EXPECT_NE(tile->deleteButton(), nullptr);
    EXPECT_TRUE(section->addAccommodationButton()->isVisible());
    EXPECT_FALSE(section->lockChip()->isVisible());
}

// What the list says with nothing on show: an empty catalogue says so and how to fill
// it, whatever the filter; a filled one that the search or status hides says so.
struct EmptyListCase {
    const char* name;
    const char* section;
    bool filled;
    const char* search;
    const char* status;
    bool mainAdmin;
    const char* message;
};

const char* const kFilterHides = "match the current search or status filter. Try a broader search, a different "
                                 "status filter, or refresh the live catalogue.";

const EmptyListCase kEmptyListCases[] = {
    { "EmptyUniversitiesNoFilter", "Universities", false, "", "All", false,
        "The catalogue has no universities yet. Use Add University to add one." },
    { "EmptyUniversitiesNoFilterMainAdmin", "Universities", false, "", "All", true,
        "The catalogue has no universities yet. Use Add University to add one, or Sync Prepared Catalogue on the "
        "Overview tab to fill it." },
    { "EmptyUniversitiesSearched", "Universities", false, "york", "All", false,
        "The catalogue has no universities yet. Use Add University to add one." },
    { "EmptyUniversitiesDraftsOnly", "Universities", false, "", "Draft", false,
        "The catalogue has no universities yet. Use Add University to add one." },
    { "FilledUniversitiesSearched", "Universities", true, "york", "All", false, "No universities " },
    { "FilledUniversitiesDraftsOnly", "Universities", true, "", "Draft", false, "No universities " },
    { "EmptyAccommodationNoFilter", "Accommodation", false, "", "All", false,
        "The catalogue has no accommodation listings yet. The main admin account adds them." },
    { "EmptyAccommodationSearchedMainAdmin", "Accommodation", false, "york", "All", true,
        "The catalogue has no accommodation listings yet. Use Add Accommodation to add one." },
    { "FilledAccommodationSearched", "Accommodation", true, "york", "All", false, "No accommodation " },
    { "FilledAccommodationDraftsOnly", "Accommodation", true, "", "Draft", true, "No accommodation " },
};

class CatalogueEmptyList : public CatalogueSectionTest, public ::testing::WithParamInterface<EmptyListCase> { };

TEST_P(CatalogueEmptyList, SaysWhyNothingIsShown)
{
    const EmptyListCase& row = GetParam();
    open(row.mainAdmin ? kAdminAddress : kStaffAddress);
    harness.store.accommodations.clear();
    if (row.filled)
        harness.store.accommodations = { listing("a1", "Canal House") };
    setUniversities(
        row.filled ? QList<University> { universityIn("bath", "University of Bath", "Bath") } : QList<University> {});
    if (QString::fromLatin1(row.section) == "Accommodation")
        click(section->accommodationSegment());
    section->statusBox()->setCurrentText(QString::fromLatin1(row.status));
    settleCards();
    typeSearch(QString::fromLatin1(row.search));
    waitPastDelay();
    ASSERT_TRUE(section->universityCards().isEmpty() && section->listingTiles().isEmpty());
    EXPECT_TRUE(section->emptyText()->isVisible());
    const QString expected = QString::fromLatin1(row.message);
    if (expected.startsWith("No "))
        EXPECT_EQ(section->emptyText()->text(), expected + QString::fromLatin1(kFilterHides));
    else
        EXPECT_EQ(section->emptyText()->text(), expected);
}

INSTANTIATE_TEST_SUITE_P(Section, CatalogueEmptyList, ::testing::ValuesIn(kEmptyListCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueSectionTest, OtherStaffSeeTheLockAndViewOnlyListingsButEditUniversities)
{
    open(kStaffAddress);
    harness.store.accommodations = { listing("a1", "Canal House") };
    setUniversities({ universityIn("bath", "University of Bath", "Bath") });
    EXPECT_FALSE(section->addAccommodationButton()->isVisible());
    ASSERT_TRUE(section->lockChip()->isVisible());
    EXPECT_EQ(section->lockChip()->label(), "Accommodation edits: main admin only");
    EXPECT_TRUE(section->addUniversityButton()->isVisible());
    ASSERT_EQ(section->universityCards().size(), 1);
    EXPECT_TRUE(section->universityCards().front()->deleteButton()->isVisible());

    click(section->accommodationSegment());
    ASSERT_EQ(section->listingTiles().size(), 1);
    ListingAdminTile* tile = section->listingTiles().front();
    EXPECT_EQ(tile->editButton(), nullptr);
    EXPECT_EQ(tile->deleteButton(), nullptr);
    ASSERT_NE(tile->viewOnlyChip(), nullptr);
    EXPECT_EQ(tile->viewOnlyChip()->text(), "View only");
}

TEST_F(CatalogueSectionTest, AnExpandedCardStaysWithItsUniversity)
{
    open();
    setUniversities(
        { universityIn("a", "Alpha", "Bath"), universityIn("b", "Beta", "York"), universityIn("c", "Gamma", "York") });
    UniversityAdminCard* beta = section->cardFor("b");
    ASSERT_NE(beta, nullptr);
    click(beta->toggleButton());
    ASSERT_TRUE(beta->expanded());

    typeSearch("york");
    waitPastDelay();
    EXPECT_EQ(universityNames(section), (QStringList { "Beta", "Gamma" }));
    EXPECT_EQ(section->universityCards().front(), beta);
    EXPECT_TRUE(beta->expanded());

    // A store change refreshes the same card in place.
    harness.store.universities[1].name = QStringLiteral("Beta Renamed");
    harness.notifyAndSettle();
    settleCards();
    EXPECT_EQ(section->cardFor("b"), beta);
    EXPECT_EQ(beta->nameLabel()->text(), "Beta Renamed");
    EXPECT_TRUE(beta->expanded());
}

TEST_F(CatalogueSectionTest, TheErrorCardShowsTheLastSyncOnlyWhenKnown)
{
    open();
    harness.store.catalogError = QStringLiteral("The live catalogue could not be loaded.");
    harness.notifyAndSettle();
    ASSERT_TRUE(section->errorCard()->isVisible());
    EXPECT_EQ(section->errorText()->text(), "The live catalogue could not be loaded.");
    EXPECT_FALSE(section->lastSyncText()->isVisible());
    EXPECT_TRUE(section->retryButton()->isEnabled());

    harness.store.catalogLoadedAt = QDateTime::currentDateTimeUtc();
    harness.store.catalogLoading = true;
    harness.notifyAndSettle();
    ASSERT_TRUE(section->lastSyncText()->isVisible());
    EXPECT_EQ(section->lastSyncText()->text(), "Last successful sync Active now.");
    EXPECT_FALSE(section->retryButton()->isEnabled());
    EXPECT_TRUE(section->loadingBanner()->isVisible());
    // Without backend the list stays on show while a load runs.
    EXPECT_TRUE(section->listArea()->isVisible());
    EXPECT_FALSE(section->loadingCard()->isVisible());

    harness.store.catalogError.reset();
    harness.store.catalogLoading = false;
    harness.notifyAndSettle();
    EXPECT_FALSE(section->errorCard()->isVisible());
    EXPECT_FALSE(section->loadingBanner()->isVisible());
}

TEST_F(CatalogueSectionTest, F5ReloadsTheCatalogue)
{
    open();
    setUniversities({ universityIn("only", "Only Uni", "Bath") });
    ASSERT_EQ(universityNames(section), QStringList { "Only Uni" });
    harness.scope->activateWindow();
    section->searchField()->setFocus();
    QTest::keyClick(section->searchField(), Qt::Key_F5);
    // Without backend a reload puts the built-in catalogue back.
    ASSERT_TRUE(harness.waitFor([&] { return harness.store.universities.size() > 1; }));
    settleCards();
    EXPECT_EQ(universityNames(section).size(), harness.store.universities.size());
}

// A "Load more" pressed from the keyboard keeps the focus and the page where they were
// while the new cards or rows are built; the button leaves only with the last of them,
// handing the focus to the first new one, which stands where the button stood.
TEST_F(CatalogueSectionTest, LoadMoreFromTheKeyboardKeepsTheFocusAndThePage)
{
    open();
    QList<University> many;
    for (int i = 0; i < 60; ++i)
        many.append(universityIn(
            QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Uni %1").arg(i), "Bath"));
    QList<Course> courses;
    for (int i = 0; i < 125; ++i) {
        Course course;
        course.name = QStringLiteral("Course %1").arg(i, 3, 10, QLatin1Char('0'));
        course.level = QStringLiteral("Postgraduate");
        courses.append(course);
    }
    many[0] = many[0].withCourses(courses);
    setUniversities(many);
    harness.scope->activateWindow();
    QScrollArea* page = nullptr;
    for (QWidget* w = section->parentWidget(); w && !page; w = w->parentWidget())
        page = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(page, nullptr);
    QScrollBar* bar = page->verticalScrollBar();

    // Presses `button` with Space and waits for the cards and rows; the focus widget after.
    const auto press = [&](QPushButton* button, const QString& step) -> QWidget* {
        page->ensureWidgetVisible(button);
        settle();
        button->setFocus(Qt::TabFocusReason);
        const int before = bar->value();
        EXPECT_GT(before, 0) << qPrintable(step);
        QTest::keyClick(button, Qt::Key_Space);
        settleCards();
        EXPECT_TRUE(harness.waitFor([&] { return !section->universityCards().front()->building(); }));
        settle();
        EXPECT_EQ(bar->value(), before) << qPrintable(step);
        return QApplication::focusWidget();
    };

    QPushButton* more = section->loadMoreButton();
    EXPECT_EQ(press(more, "24 to 48 universities"), more);
    EXPECT_EQ(section->universityCards().size(), 48);
    QWidget* focus = press(more, "48 to 60 universities");
    EXPECT_FALSE(more->isVisible());
    ASSERT_EQ(section->universityCards().size(), 60);
    EXPECT_TRUE(section->universityCards()[48]->isAncestorOf(focus));

    UniversityAdminCard* card = section->universityCards().front();
    bar->setValue(0);
    QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(harness.waitFor([&] { return !card->building(); }));
    settle();
    QPushButton* courseMore = card->loadMoreButton();
    EXPECT_EQ(press(courseMore, "20 to 70 courses"), courseMore);
    EXPECT_EQ(press(courseMore, "70 to 120 courses"), courseMore);
    focus = press(courseMore, "120 to 125 courses");
    EXPECT_FALSE(courseMore->isVisible());
    ASSERT_EQ(card->shownCourseRows().size(), 125);
    EXPECT_TRUE(card->shownCourseRows()[120]->isAncestorOf(focus));
}

// A university deleted from the keys takes its card away: the focus goes on to the card
// that now stands in its place, else the one above it, else the search.
TEST_F(CatalogueSectionTest, AfterADeleteFromTheKeysTheFocusGoesToTheNearestCard)
{
    struct Case {
        const char* name;
        int universities;
        int deleted;
        const char* focusIn; // the card's university, or null for the search
    };
    const Case cases[] = {
        { "the first of three: the next card", 3, 0, "Bath" },
        { "the last of three: the card above", 3, 2, "Bath" },
        { "the only one: the search", 1, 0, nullptr },
    };
    open();
    harness.scope->activateWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<University> all { universityIn("aston", "Aston", "Birmingham"), universityIn("bath", "Bath", "Bath"),
            universityIn("cardiff", "Cardiff", "Cardiff") };
        setUniversities(all.mid(0, c.universities));
        const QString deleted = all[c.deleted].name;
        QToolButton* remove = section->universityCards()[c.deleted]->deleteButton();
        remove->setFocus(Qt::TabFocusReason);
        QTest::keyClick(remove, Qt::Key_Space);
        settle();
        ASSERT_NE(harness.dialog(), nullptr);
        QPushButton* confirm = nullptr;
        for (QPushButton* button : harness.dialog()->findChildren<QPushButton*>())
            if (button->text() == "Delete")
                confirm = button;
        ASSERT_NE(confirm, nullptr);
        confirm->setFocus(Qt::TabFocusReason);
        QTest::keyClick(confirm, Qt::Key_Return);
        settleCards();
        ASSERT_FALSE(universityNames(section).contains(deleted));

        QWidget* focus = harness.scope->focusWidget();
        ASSERT_NE(focus, nullptr);
        if (!c.focusIn) {
            EXPECT_EQ(focus, section->searchField());
            continue;
        }
        UniversityAdminCard* holder = nullptr;
        for (UniversityAdminCard* card : section->universityCards())
            if (card->isAncestorOf(focus))
                holder = card;
        ASSERT_NE(holder, nullptr) << "the focus is on " << focus->metaObject()->className();
        EXPECT_EQ(holder->university().name, QString::fromUtf8(c.focusIn));
    }
}

// Cards are made after the rest of the page; by the keys they still come in list order
// between the section's controls and "Load more", however the list came to be.
TEST_F(CatalogueSectionTest, TheKeysReachTheCardsInListOrderBeforeLoadMore)
{
    open();
    QList<University> many;
    for (int i = 0; i < 60; ++i)
        many.append(universityIn(
            QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Uni %1").arg(i), "Bath"));
    setUniversities(many);
    harness.scope->activateWindow();

    // Tab from "Add University" until "Load more", or out of the section where it is
    // hidden: the cards the focus passes through, in turn.
    const auto cardsByTheKeys = [&] {
        QList<UniversityAdminCard*> passed;
        section->addUniversityButton()->setFocus(Qt::TabFocusReason);
        for (int presses = 0; presses < 2000; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            if (focus == section->loadMoreButton() || !section->isAncestorOf(focus))
                break;
            for (UniversityAdminCard* card : section->universityCards())
                if (card->isAncestorOf(focus) && (passed.isEmpty() || passed.back() != card))
                    passed.append(card);
        }
        EXPECT_EQ(QApplication::focusWidget() == section->loadMoreButton(), section->loadMoreButton()->isVisible());
        return passed;
    };

    EXPECT_EQ(cardsByTheKeys(), section->universityCards());
    // A search shows cards made now beside cards made before; clearing it and loading more
    // shows cards made then before cards made now.
    typeSearch("5");
    waitPastDelay();
    ASSERT_EQ(section->universityCards().size(), 15);
    EXPECT_EQ(cardsByTheKeys(), section->universityCards());
    QTest::keyClick(section->searchField(), Qt::Key_Backspace);
    waitPastDelay();
    click(section->loadMoreButton());
    ASSERT_EQ(section->universityCards().size(), 48);
    EXPECT_EQ(cardsByTheKeys(), section->universityCards());
}

// The rows of an expanded card come over the turns after the press. Whatever was made
// ahead of the press and whatever the store changes meanwhile, the rows end up showing
// the courses as stored, in course order, below the toggle by the keys, and what is
// below them keeps its place from the press on.
TEST_F(CatalogueSectionTest, RowsMadeAfterThePressShowTheStoredCoursesInOrder)
{
    open();
    QList<University> universities;
    for (int u = 0; u < 3; ++u) {
        QList<Course> courses;
        for (int i = 0; i < 60; ++i) {
            Course course;
            course.name = QStringLiteral("Course %1").arg(i, 3, 10, QLatin1Char('0'));
            course.level = QStringLiteral("Postgraduate");
            courses.append(course);
        }
        universities.append(universityIn(QStringLiteral("u%1").arg(u), QStringLiteral("Uni %1").arg(u), "Bath")
                                .withCourses(courses));
    }
    setUniversities(universities);
    const auto rename = [&](int course, const QString& name) {
        harness.store.universities[1].courses[course].name = name;
        harness.store.notify();
    };
    rename(0, QStringLiteral("Course 000 renamed before the press"));
    settle();

    UniversityAdminCard* card = section->cardFor("u1");
    ASSERT_NE(card, nullptr);
    const auto buttonTop = [&] { return card->loadMoreButton()->mapTo(card, QPoint()).y(); };
    QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
    QList<int> tops;
    for (int turn = 0; (tops.size() < 3 || card->building()) && turn < 2000; ++turn) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tops.append(buttonTop());
        if (turn == 1) {
            rename(0, QStringLiteral("Course 000 renamed while building"));
            rename(19, QStringLiteral("Course 019 renamed while building"));
        }
    }
    settleCards();
    ASSERT_FALSE(card->building());
    for (int i = 0; i < tops.size(); ++i)
        EXPECT_EQ(tops[i], buttonTop()) << "turn " << i << " of " << tops.size();

    const QList<CourseAdminRow*> rows = card->shownCourseRows();
    ASSERT_EQ(rows.size(), UniversityAdminCard::kFirstWindow);
    QList<QWidget*> expected;
    for (int i = 0; i < rows.size(); ++i) {
        const QString name = i == 0 ? QStringLiteral("Course 000 renamed while building")
            : i == 19               ? QStringLiteral("Course 019 renamed while building")
                                    : QStringLiteral("Course %1").arg(i, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(rows[i]->course().name, name) << i;
        if (i > 0) {
            EXPECT_LT(rows[i - 1]->mapTo(card, QPoint()).y(), rows[i]->mapTo(card, QPoint()).y()) << i;
        }
        expected << rows[i]->editButton() << rows[i]->deleteButton();
    }
    expected << card->loadMoreButton();
    harness.scope->activateWindow();
    card->toggleButton()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), expected[i]) << "Tab " << i + 1 << " from the toggle";
    }
}

TEST(CatalogueSectionBackend, TheFirstLiveLoadHidesTheListBehindTheLoadingCard)
{
    StaffToolsHarness harness;
    harness.signIn(kMainAdmin);
    auto* section = new StaffCatalogAdminSection(*harness.store);
    harness.app->navigator().push(section);
    // The section asks for the catalogue after its first frame.
    settle();
    ASSERT_TRUE(waitUntil([&] { return !harness.store->catalogLoading; }));
    harness.store->catalogLive = false;
    harness.store->catalogLoading = true;
    harness.store->notify();
    settle();
    EXPECT_TRUE(section->loadingCard()->isVisible());
    EXPECT_TRUE(section->loadingBanner()->isVisible());
    EXPECT_FALSE(section->listArea()->isVisible());

    harness.store->catalogLive = true;
    harness.store->notify();
    settle();
    EXPECT_FALSE(section->loadingCard()->isVisible());
    EXPECT_TRUE(section->listArea()->isVisible());
    harness.store->catalogLoading = false;
}

} // namespace
} // namespace velmora::test
