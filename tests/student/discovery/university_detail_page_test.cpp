// The university detail page: the course window and its lines, the selection states, the
// debounced search, the course links, a re-published catalogue and the nearby listings.

#include "tests/student/discovery/discovery_harness.h"
#include "tests/support/accessibility_walk.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/status_banner.h"
#include "app/student/discovery/accommodation_detail_page.h"
#include "app/student/discovery/university_detail_page.h"
#include "app/student/discovery/university_detail_route.h"
#include "app/student/workspace/consultation_page.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Names courses "Course 01" to "Course NN" with two-digit zero padding. The token counts in the
// debounce test depend on these exact names.
QList<Course> numberedCourses(int count)
{
    QList<Course> courses;
    for (int i = 1; i <= count; ++i)
        courses.append(testCourse(QStringLiteral("Course %1").arg(i, 2, 10, QLatin1Char('0'))));
    return courses;
}

class UniversityDetailPageTest : public DiscoveryTest {
protected:
    // Marks the session ready with the student role and the harness email before any page opens,
    // so every detail page here acts for a signed-in student.
    UniversityDetailPageTest()
    {
        shell->store.sessionReady = true;
        shell->store.currentRole = UserRole::student;
        shell->store.currentUserEmail = QString::fromLatin1(kEmail);
    }

    // Resets the stack to a plain Home page, opens the detail page from it through
    // openUniversityDetail and drains events. The new top page is kept in page for the other
    // helpers. gtest ASSERT macros need a void function, hence EXPECT_NE here.
    UniversityDetailPage* open(const University& university, const QString& query = {})
    {
        auto* home = new ScreenPage(QStringLiteral("Home"));
        shell->navigator().replaceAll(home);
        runQueuedEvents();
        openUniversityDetail(home, QString::fromLatin1(kEmail), university, query);
        runQueuedEvents();
        page = qobject_cast<UniversityDetailPage*>(shell->navigator().top());
        EXPECT_NE(page, nullptr);
        return page;
    }

    // Names of the direct-match course cards in page order. similarNames below collects the
    // similar ones the same way.
    QStringList matchNames() const
    {
        QStringList names;
        for (const UniversityDetailPage::CourseCard& card : page->courseCards())
            if (!card.similar)
                names << card.course.name;
        return names;
    }
    QStringList similarNames() const
    {
        QStringList names;
        for (const UniversityDetailPage::CourseCard& card : page->courseCards())
            if (card.similar)
                names << card.course.name;
        return names;
    }
    // Returns the first non-similar card with that name, pointing into page->courseCards(). After
    // a change, the tests look the card up again rather than keep the pointer.
    const UniversityDetailPage::CourseCard* card(const QString& name) const
    {
        for (const UniversityDetailPage::CourseCard& c : page->courseCards())
            if (c.course.name == name && !c.similar)
                return &c;
        return nullptr;
    }
    // Treats a null widget as hidden and measures visibility relative to the page, not the window.
    bool shown(QWidget* widget) const { return widget && widget->isVisibleTo(page); }

    // Set by open() and null before the first call.
    UniversityDetailPage* page = nullptr;
};

// Forty numbered courses, with three renamed to contain "Data" and one to "MSc Computer Science",
// plus a university with no courses. Each row is checked for card count, result line, load-more
// text and the try-another hint.
TEST_F(UniversityDetailPageTest, CourseWindowAndResultLines)
{
    University forty = testUniversity("forty", "Forty University", "Leeds", numberedCourses(40));
    forty.courses[4].name = QStringLiteral("MSc Data Science");
    forty.courses[9].name = QStringLiteral("MSc Data Analytics");
    forty.courses[20].name = QStringLiteral("BSc Data Science");
    forty.courses[30].name = QStringLiteral("MSc Computer Science");
    const University empty = testUniversity("empty", "Empty College", "York");
    setCatalogue({ forty, empty });

    // The window starts at 18 and each press adds 18. So 18 of 40 leaves 22, 36 leaves 4, and a
    // second press shows all 40 with no button. "Course" matches the 36 unrenamed names, giving
    // "18 of 36". " Data " is trimmed in the line and matches the three renamed names that contain
    // Data.
    const struct {
        const char* name;
        University university;
        QString query;
        int presses;
        int cards;
        QString line;
        QString loadMore; // empty: no button
        bool tryAnother;
    } rows[] = {
        { "empty query, first window", forty, "", 0, 18, "", "Load more courses (22 left)", false },
        { "one press", forty, "", 1, 36, "", "Load more courses (4 left)", false },
        { "two presses", forty, "", 2, 40, "", "", false },
        { "matches all shown", forty, " Data ", 0, 3, "Showing 3 matching courses for \"Data\".", "", false },
        { "more matches than the window", forty, "Course", 0, 18, "Showing 18 of 36 matching courses for \"Course\".",
            "Load more courses (18 left)", false },
        { "no match", forty, "Zoology", 0, 0, "No exact course match for \"Zoology\".", "", true },
        { "no courses", empty, "", 0, 0, "", "", true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row reopens the page, so the window and presses start fresh.
        open(row.university, row.query);
        for (int i = 0; i < row.presses; ++i) {
            // Draining events after each click lets the page rebuild its cards before the next
            // press or the checks.
            QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
            runQueuedEvents();
        }
        EXPECT_EQ(matchNames().size(), row.cards);
        EXPECT_EQ(shown(page->resultLine()), !row.line.isEmpty());
        // The text is compared even when the line is hidden, so a hidden result line must also be
        // empty.
        EXPECT_EQ(page->resultLine()->text(), row.line);
        EXPECT_EQ(shown(page->loadMoreButton()), !row.loadMore.isEmpty());
        if (!row.loadMore.isEmpty()) {
            EXPECT_EQ(page->loadMoreButton()->text(), row.loadMore);
        }
        EXPECT_EQ(shown(page->tryAnotherText()), row.tryAnother);
    }
}

// Tags and a different level give the similar search something to tell apart. The expected similar
// list is recomputed with similarCoursesForQuery, leaving out the one direct match, and compared
// with the page's similar cards in order.
TEST_F(UniversityDetailPageTest, SimilarCoursesLeaveMatchesOutAndAnchorOnTheFirst)
{
    QList<Course> courses { testCourse("MSc Data Science"), testCourse("MSc Machine Learning"),
        testCourse("MSc Statistics"), testCourse("BSc History", "Undergraduate") };
    courses[0].tags = { "data", "ai" };
    courses[1].tags = { "ai" };
    const University alpha = testUniversity("a", "Alpha University", "Leeds", courses);
    setCatalogue({ alpha });
    open(alpha, "data science");
    EXPECT_EQ(matchNames(), QStringList({ "MSc Data Science" }));
    const UniversityCourseResults expected
        = { { courses[0] }, similarCoursesForQuery(courses, "data science", { courses[0] }) };
    // A differently cased, padded "Data Science " must yield the same number of similar courses as
    // the page's query.
    EXPECT_EQ(resolveUniversityCourseResults(courses, "Data Science ").similar.size(), expected.similar.size());
    EXPECT_FALSE(similarNames().contains("MSc Data Science"));
    EXPECT_FALSE(shown(page->tryAnotherText()));
    // The similar heading shows exactly when there is at least one similar card.
    EXPECT_EQ(shown(page->similarHeading()), !similarNames().isEmpty());
    QStringList expectedNames;
    for (const Course& c : expected.similar)
        expectedNames << c.name;
    EXPECT_EQ(similarNames(), expectedNames);
}

// Each row resets the student's selection and request entries, reopens the page, and reads both
// cards' buttons, the chosen card's chip, the save button and the banners. The tail then clicks
// through a selection change and the save toggle.
TEST_F(UniversityDetailPageTest, SelectionStatesAndTheChipFollowTheChoice)
{
    const University alpha = testUniversity(
        "a", "Alpha University", "Leeds", { testCourse("MSc Data Science"), testCourse("MSc Finance") });
    setCatalogue({ alpha });
    StudentRecord& student = addStudent();

    const struct {
        const char* name;
        bool locked;
        QString chosen;
        QString dataText;
        QString financeText;
        QString chip; // on the chosen card; empty when none is chosen
    } rows[] = {
        { "nothing chosen", false, "", "Select this course", "Select this course", "" },
        { "chosen, open", false, "MSc Data Science", "Selected for application", "Select this course",
            "Visible to staff" },
        { "chosen, locked", true, "MSc Data Science", "Sent to staff", "Locked after submission", "Locked with staff" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The same record is reused across rows, so both sets are cleared before each row writes
        // its state.
        student.selectedCourseByUniversity = {};
        student.applicationRequestUniversityIds = {};
        if (!row.chosen.isEmpty())
            student.selectedCourseByUniversity.insert("a", testCourse(row.chosen).slug());
        if (row.locked)
            student.applicationRequestUniversityIds.insert("a");
        open(alpha);
        const auto* data = card("MSc Data Science");
        const auto* finance = card("MSc Finance");
        ASSERT_TRUE(data && finance);
        EXPECT_EQ(data->select->text(), row.dataText);
        EXPECT_EQ(finance->select->text(), row.financeText);
        EXPECT_EQ(data->select->isEnabled(), !row.locked);
        EXPECT_EQ(finance->select->isEnabled(), !row.locked);
        EXPECT_EQ(shown(data->chip), !row.chip.isEmpty());
        EXPECT_FALSE(shown(finance->chip));
        if (!row.chip.isEmpty()) {
            EXPECT_EQ(data->chip->label(), row.chip);
        }
        EXPECT_EQ(page->saveButton()->text(), row.locked ? "Locked with staff" : "Save University");
        EXPECT_EQ(page->saveButton()->isEnabled(), !row.locked);
        EXPECT_EQ(shown(page->lockedBanner()), row.locked);
        EXPECT_EQ(shown(page->choiceBanner()), !row.chosen.isEmpty());
    }

    // Selecting another course moves the chip and announces the choice.
    student.applicationRequestUniversityIds = {};
    // Clearing the request unlocks the page, while the locked row's choice of MSc Data Science
    // stays. The click below therefore moves the choice away from it.
    open(alpha);
    QTest::mouseClick(card("MSc Finance")->select, Qt::LeftButton);
    // The new state reaches the page after the click, so the test waits on the button text before
    // checking chips and the notice.
    ASSERT_TRUE(waitUntil([&] { return card("MSc Finance")->select->text() == "Selected for application"; }));
    runQueuedEvents();
    EXPECT_TRUE(shown(card("MSc Finance")->chip));
    EXPECT_EQ(card("MSc Finance")->chip->label(), "Visible to staff");
    EXPECT_FALSE(shown(card("MSc Data Science")->chip));
    EXPECT_EQ(card("MSc Data Science")->select->text(), "Select this course");
    EXPECT_EQ(shell->notice(), "MSc Finance saved for Alpha University. Staff can now see this choice and help apply.");
    EXPECT_EQ(page->choiceBanner()->message(), "Selected course for application support: MSc Finance");

    // A chosen course saves the university too; the button takes it off and back.
    EXPECT_EQ(page->saveButton()->text(), "Saved");
    // Unsaving is allowed while a course stays chosen. After each toggle the store's shortlist is
    // checked, not only the button text.
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->saveButton()->text() == "Save University"; }));
    EXPECT_FALSE(shell->store.isShortlisted(QString::fromLatin1(kEmail), "a"));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->saveButton()->text() == "Saved"; }));
    EXPECT_TRUE(shell->store.isShortlisted(QString::fromLatin1(kEmail), "a"));
}

// With two course cards a screen reader tells their buttons apart by the course, and
// the search field has a name of its own, not only a placeholder.
TEST_F(UniversityDetailPageTest, EveryControlIsNamedOnceAndTheSearchFieldHasAName)
{
    const University alpha = testUniversity(
        "a", "Alpha University", "Leeds", { testCourse("MSc Data Science"), testCourse("MSc Finance") });
    setCatalogue({ alpha });
    addStudent();
    open(alpha);
    // settle() lets layout finish before the accessibility walk over the app's widgets.
    settle();
    const QStringList faults = accessibilityFaults(shell->app, QStringLiteral("detail"));
    // Any faults found are joined one per line into the failure message.
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    const auto nameOf = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    EXPECT_EQ(nameOf(page->findChild<QLineEdit*>("courseSearchField")), "Search courses in this university");
    EXPECT_EQ(nameOf(card("MSc Finance")->select), "Select this course: MSc Finance");
    EXPECT_EQ(card("MSc Finance")->select->text(), "Select this course") << "the shown text stays";
}

TEST_F(UniversityDetailPageTest, TypingAppliesAfterTheDebounceAndResetsTheWindow)
{
    University forty = testUniversity("forty", "Forty University", "Leeds", numberedCourses(40));
    setCatalogue({ forty });
    open(forty);
    // Load more first widens the window to 36, so the test can show that a new query shrinks it
    // back to 18.
    QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
    runQueuedEvents();
    EXPECT_EQ(page->courseWindow(), 36);

    page->searchField()->setFocus();
    // The typed text is applied to the page only after the debounce. Right after typing, the query
    // is still empty and all 36 cards remain.
    QTest::keyClicks(page->searchField(), "Course 0");
    runQueuedEvents();
    EXPECT_EQ(page->courseQuery(), "") << "not before the debounce";
    EXPECT_EQ(matchNames().size(), 36);
    // waitUntil polls until the debounce fires, and only then does the window reset.
    ASSERT_TRUE(waitUntil([&] { return page->courseQuery() == "Course 0"; }));
    runQueuedEvents();
    EXPECT_EQ(page->courseWindow(), 18);
    // Every token anywhere: "0" is also in "Course 10" to "Course 40".
    EXPECT_EQ(matchNames().size(), 13);
    EXPECT_EQ(page->resultLine()->text(), "Showing 13 matching courses for \"Course 0\".");
}

TEST_F(UniversityDetailPageTest, CourseLinksOpenOnlyWebAddresses)
{
    // The first address opens as given. The second is replaced by a search for the quoted course
    // and university names and gets the "Find" caption. The last two open nothing and raise the
    // notice.
    const struct {
        const char* name;
        QString source;
        QString caption;
        QString opened; // empty: the notice instead
    } rows[] = {
        { "official https", "https://www.alpha.ac.uk/msc", "Open official course page", "https://www.alpha.ac.uk/msc" },
        { "guide site", "https://guide.example/msc", "Find official course page",
            "https://search.example/?q=%22MSc+Data%22+%22Alpha+University%22+official+course" },
        { "script", "javascript:alert(1)", "Open official course page", "" },
        { "unreadable", "http://[unreadable", "Open official course page", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Course course = testCourse("MSc Data");
        course.sourceUrl = row.source;
        const University alpha = testUniversity("a", "Alpha University", "Leeds", { course });
        setCatalogue({ alpha });
        open(alpha);
        // Launcher entries pile up across rows, so the count before the click is the baseline.
        const std::size_t before = shell->launcher.opened().size();
        const auto* c = card("MSc Data");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->source->text(), row.caption);
        // Dismissing first keeps a notice left by an earlier row from satisfying the wait below.
        shell->app->notices().dismiss();
        QTest::mouseClick(c->source, Qt::LeftButton);
        runQueuedEvents();
        if (row.opened.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return shell->notice() == "Could not open the course link right now."; }));
            EXPECT_EQ(shell->launcher.opened().size(), before);
        } else {
            ASSERT_TRUE(waitUntil([&] { return shell->launcher.opened().size() == before + 1; }));
            EXPECT_EQ(shell->launcher.opened().back().toString(QUrl::FullyEncoded), row.opened);
        }
    }
}

// Builds the search link for a name with an apostrophe and a course with "+" and "&", then decodes
// the q value by hand. No raw "&" or "#" may remain, since either would cut the value short.
// Turning "+" back into spaces and percent-decoding must give the original quoted phrase.
TEST_F(UniversityDetailPageTest, SearchLinkDecodesBackExactly)
{
    const University kings = testUniversity("k", "King's College", "London", { testCourse("C++ & Data") });
    const QString link = officialCourseLink(kings, kings.courses.front());
    const QString prefix = "https://search.example/?q=";
    ASSERT_TRUE(link.startsWith(prefix));
    QString value = link.mid(prefix.size());
    EXPECT_FALSE(value.contains('&'));
    EXPECT_FALSE(value.contains('#'));
    value.replace('+', ' ');
    EXPECT_EQ(QUrl::fromPercentEncoding(value.toUtf8()), "\"C++ & Data\" \"King's College\" official course");
}

// Opens with "Course", loads a second window, and republishes with one course renamed and a 41st
// added. The query, field text and 36-wide window survive, and the rename shows at once. Load more
// counts 41 minus 36 = 5 left, and the hero's first stat reads 41.
TEST_F(UniversityDetailPageTest, RepublishedCatalogueShowsAtOnceAndARemovedOneKeepsItsCopy)
{
    University forty = testUniversity("forty", "Forty University", "Leeds", numberedCourses(40));
    setCatalogue({ forty });
    open(forty, "Course");
    QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
    runQueuedEvents();
    page->searchField()->setCursorPosition(3);

    University republished = forty;
    republished.courses[0].name = QStringLiteral("Course 01 Renamed");
    republished.courses.append(testCourse("Course 41"));
    setCatalogue({ republished });
    EXPECT_EQ(page->courseQuery(), "Course");
    EXPECT_EQ(page->searchField()->text(), "Course");
    EXPECT_EQ(page->courseWindow(), 36);
    EXPECT_EQ(matchNames().size(), 36);
    EXPECT_EQ(matchNames().front(), "Course 01 Renamed");
    EXPECT_EQ(page->loadMoreButton()->text(), "Load more courses (5 left)");
    EXPECT_EQ(page->hero()->stats().front().value, "41");

    // An empty catalogue drops the university, yet the page keeps its last copy with all 41
    // courses and its title.
    setCatalogue({});
    EXPECT_EQ(page->university().courses.size(), 41);
    EXPECT_EQ(matchNames().front(), "Course 01 Renamed");
    EXPECT_EQ(page->title(), "Forty University");
}

// Three listings differ only in id and one field: one published for "a", one unpublished, one for
// university "b". Only the first becomes a tile and counts in the hero's second stat.
TEST_F(UniversityDetailPageTest, NearbyListingsArePublishedOnesAndOpenTheirPage)
{
    const University alpha = testUniversity("a", "Alpha University", "Leeds");
    setCatalogue({ alpha });
    AccommodationListing shown;
    shown.id = "l1";
    shown.title = "Alpha Residence";
    shown.universityId = "a";
    shown.type = "University Residence";
    shown.walkingDistance = "8 min walk";
    shown.price = "GBP 175/week";
    AccommodationListing hidden = shown;
    hidden.id = "l2";
    hidden.isPublished = false;
    AccommodationListing elsewhere = shown;
    elsewhere.id = "l3";
    elsewhere.universityId = "b";
    shell->store.accommodations = { shown, hidden, elsewhere };
    open(alpha);
    EXPECT_EQ(page->hero()->stats().at(1).value, "1");
    ASSERT_EQ(page->listingTiles().size(), 1);
    QStringList texts;
    for (QLabel* label : page->listingTiles().front()->findChildren<QLabel*>())
        texts << label->text();
    // The tile's labels, in child order, give the title, "type | distance" and the price.
    EXPECT_EQ(texts, QStringList({ "Alpha Residence", "University Residence | 8 min walk", "GBP 175/week" }));
    QTest::mouseClick(page->listingTiles().front(), Qt::LeftButton);
    runQueuedEvents();
    EXPECT_NE(qobject_cast<AccommodationDetailPage*>(shell->navigator().top()), nullptr);
}

// Booking from the detail page opens a consultation page with the guidance topic chosen and a note
// naming the university and its city. The note is searched for in every plain-text edit on that
// page.
TEST_F(UniversityDetailPageTest, BookConsultationPresetsTopicAndNote)
{
    const University alpha = testUniversity("a", "Alpha University", "Leeds");
    setCatalogue({ alpha });
    addStudent();
    open(alpha);
    QTest::mouseClick(page->bookButton(), Qt::LeftButton);
    runQueuedEvents();
    auto* booking = shell->navigator().top()->findChild<ConsultationPage*>();
    ASSERT_NE(booking, nullptr);
    EXPECT_EQ(booking->selectedTopic(), "University & course guidance");
    bool noted = false;
    for (QPlainTextEdit* edit : booking->findChildren<QPlainTextEdit*>())
        noted = noted || edit->toPlainText() == "I want to discuss Alpha University in Leeds.";
    EXPECT_TRUE(noted);
}

} // namespace
} // namespace velmora::test
