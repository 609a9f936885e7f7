// The university card of the catalogue section: its course window, the CSV and JSON
// imports with their reports, the replace and delete confirmations, and the sliced file
// readers against the one-piece importers. A store without backend, driven by clicks.

#include "tests/staff/staff_harness.h"
#include "tests/support/layout_faults.h"

#include "app/records/course_import.h"
#include "app/shell/kit/selectable_text.h"
#include "app/staff/operations/course_file_reader.h"
#include "app/staff/operations/course_import_help.h"
#include "app/staff/operations/listing_admin_tile.h"
#include "app/staff/operations/university_admin_card.h"
#include "platform/os/scripted_file_picker.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace velmora::test {
namespace {

// Tests for the university admin card, driven by clicks against a store without a backend. The
// fixture signs in a staff user, registers a ScriptedFilePicker as the "file-picker" service,
// seeds one Leeds university with a chosen number of generated courses, and pushes the card onto
// the navigator. An import queues a file on the picker and then presses an import button; results
// are read from the harness notice, the store's course names and the card's skipped-rows text.
// Other tests cover the paged course window, the layout staying still while rows are built over
// several turns, tab order, button styles, the delete and replace confirmations, and the format
// help dialogs. The last section checks that the sliced CSV and JSON readers, awaited, give the
// same courses, messages and errors as the one-piece importers.
const QByteArray kHeader = "course_name,level,duration,fee,summary,intake\n";

// Fills name, level, duration, fee and summary, and leaves intake and requirements empty. A row
// for this course therefore has the short subtitle "Postgraduate | GBP 1".
Course pricedCourse(const QString& name)
{
    Course c;
    c.name = name;
    c.level = QStringLiteral("Postgraduate");
    c.duration = QStringLiteral("1 year");
    c.fee = QStringLiteral("GBP 1");
    c.summary = QStringLiteral("Summary");
    return c;
}

// Course names are zero-padded to three digits ("Course 000" up to "Course 124" for 125 courses).
// The order tests rebuild each expected name from its index with the same format.
University leeds(int courses = 0)
{
    University u;
    u.id = QStringLiteral("uni-leeds");
    u.name = QStringLiteral("University of Leeds");
    u.city = QStringLiteral("Leeds");
    u.country = QStringLiteral("UK");
    QList<Course> list;
    for (int i = 0; i < courses; ++i)
        list.append(pricedCourse(QStringLiteral("Course %1").arg(i, 3, 10, QLatin1Char('0'))));
    return u.withCourses(list);
}

class UniversityAdminCardTest : public ::testing::Test {
protected:
    // The picker reference is bound to the object the service registry now holds; the static_cast
    // holds because that object was made as a ScriptedFilePicker. The initializer uses harness, so
    // harness must stay declared before picker. The card is built from the store's copy of the
    // university after the store is seeded.
    explicit UniversityAdminCardTest(int courses = 0)
        : picker(static_cast<ScriptedFilePicker&>(
            harness.services.add<FilePicker>("file-picker", std::make_unique<ScriptedFilePicker>())))
    {
        harness.signIn(kStaffAddress);
        harness.store.universities = { leeds(courses) };
        card = new UniversityAdminCard(harness.store, harness.store.universities.front());
        harness.navigator().push(card);
        settle();
    }

    // The card as the section would show it after the store's notification.
    void refreshCard()
    {
        // Reads the university back from the store by id. If it is gone, for example after a
        // delete, the card keeps what it had.
        if (auto now = harness.store.universityById("uni-leeds"))
            card->setUniversity(*now);
        settle();
    }

    // Queues the file for the next pick and clears any current notice first. A later wait for a
    // non-empty notice then sees only this import's result. Nothing is settled here; callers wait
    // for what they expect.
    void importFile(QPushButton* button, const QByteArray& bytes, const QString& name)
    {
        picker.chooseNext(PickedFile { name, bytes });
        harness.app->notices().dismiss();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QStringList storedCourseNames() const
    {
        QStringList names;
        for (const Course& c : harness.store.universities.front().courses)
            names.append(c.name);
        return names;
    }

    // Waits out the card's building as well, because the rows of a window are added over several
    // event-loop turns and the next step needs them all.
    void click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        // Rows of a long window are built over several turns.
        ASSERT_TRUE(harness.waitFor([&] { return !card->building(); }));
    }

    // The open confirmation's button labelled `label`.
    void answer(const QString& label)
    {
        ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
        for (QPushButton* button : harness.dialog()->findChildren<QPushButton*>())
            if (button->text() == label) {
                click(button);
                return;
            }
        FAIL() << "no button " << label.toStdString();
    }

    StaffHarness harness;
    ScriptedFilePicker& picker;
    UniversityAdminCard* card = nullptr;
};

// One row of the import table. name becomes the test's suffix. csv chooses the CSV or JSON button
// and file name. notice is the exact notice expected, and imported is the store's course names, in
// order, after the import.
struct ImportCase {
    const char* name;
    bool csv;
    QByteArray bytes;
    QString notice;
    QStringList imported;
    // What the card lists of the rows it skipped.
    QStringList skipped = {};
};

class CourseFileImport : public UniversityAdminCardTest, public ::testing::WithParamInterface<ImportCase> { };

// Besides the outcome, this checks that the picker was asked for only the matching extension and
// that the CSV import button is enabled again afterwards.
TEST_P(CourseFileImport, ReportsTheOutcome)
{
    const ImportCase& row = GetParam();
    importFile(row.csv ? card->importCsvButton() : card->importJsonButton(), row.bytes,
        row.csv ? QStringLiteral("courses.csv") : QStringLiteral("courses.json"));
    ASSERT_TRUE(harness.waitFor([&] { return !harness.notice().isEmpty(); })) << row.name;
    EXPECT_EQ(harness.notice(), row.notice);
    EXPECT_EQ(storedCourseNames(), row.imported);
    // The skipped-rows text is visible only when rows were skipped, and it lists one message per
    // line.
    EXPECT_EQ(card->skippedRowsText()->isVisibleTo(card), !row.skipped.isEmpty());
    EXPECT_EQ(card->skippedRowsText()->text(), row.skipped.join(QLatin1Char('\n')));
    EXPECT_EQ(picker.requests().back().extensions, QStringList { row.csv ? "csv" : "json" });
    EXPECT_TRUE(card->importCsvButton()->isEnabled());
}

// kRow2 has an empty intake and is still imported, so intake is optional. kNoFee has an empty fee
// and is always skipped.
const QByteArray kRow1 = "A One,Postgraduate,1 year,GBP 1,First,September\n";
const QByteArray kRow2 = "B Two,Postgraduate,1 year,GBP 2,Second,\n";
const QByteArray kRow3 = "C Three,Undergraduate,3 years,GBP 3,Third,January\n";
const QByteArray kNoFee = "No Fee,Postgraduate,1 year,,Nothing,\n";
const QByteArray kJsonCourse
    = R"({"course_name": "A One", "level": "Postgraduate", "duration": "1 year", "fee": "GBP 1", "summary": "S"})";
const QByteArray kJsonCourse2
    = R"({"course_name": "B Two", "level": "Postgraduate", "duration": "1 year", "fee": "GBP 2", "summary": "S"})";

// CSV row numbers count the header as row 1, and blank lines take no number. kNoFee as the second
// data line is "Row 3", and two kNoFee lines after a blank line are rows 2 and 3. When nothing is
// imported, the notice is the first message. Of 12 skipped rows, ten are listed and the rest are
// summed as "and 2 more rows skipped." Extra trailing values are accepted, but too few columns
// skip the row. JSON rows count from 1, so a number in third place is "Row 3". A lone object is
// rejected, as are non-UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(UniversityCard, CourseFileImport,
    ::testing::Values(ImportCase { "CsvGood", true, kHeader + kRow1 + kRow2 + kRow3,
                          "Imported 3 courses into University of Leeds.", { "A One", "B Two", "C Three" } },
        ImportCase { "CsvOneRowMissingAFee", true, kHeader + kRow1 + kNoFee + kRow3,
            "Imported 2 courses and skipped 1 rows.", { "A One", "C Three" }, { "Row 3 is missing required fields." } },
        ImportCase { "CsvEveryRowMissingAFee", true, kHeader + "\n" + kNoFee + kNoFee,
            "Row 2 is missing required fields.", {},
            { "Row 2 is missing required fields.", "Row 3 is missing required fields." } },
        ImportCase { "CsvHeaderAndBlankLinesOnly", true, kHeader + "\n\r\n  \n",
            "The CSV needs a header row and at least one course row.", {} },
        ImportCase { "CsvLongRowKeptShortRowSkipped", true,
            kHeader + "A One,Postgraduate,1 year,GBP 1,First,May,extra,values\nShort,Postgraduate,1 year\n",
            "Imported 1 courses and skipped 1 rows.", { "A One" }, { "Row 3 is missing required fields." } },
        ImportCase { "CsvManyRowsSkippedListsTheFirstTen", true, kHeader + kRow1 + kNoFee.repeated(12),
            "Imported 1 courses and skipped 12 rows.", { "A One" },
            { "Row 3 is missing required fields.", "Row 4 is missing required fields.",
                "Row 5 is missing required fields.", "Row 6 is missing required fields.",
                "Row 7 is missing required fields.", "Row 8 is missing required fields.",
                "Row 9 is missing required fields.", "Row 10 is missing required fields.",
                "Row 11 is missing required fields.", "Row 12 is missing required fields.",
                "and 2 more rows skipped." } },
        ImportCase { "CsvLatin1Bytes", true, kHeader + "Caf\xe9,Postgraduate,1 year,GBP 1,S,\n",
            "The file is not valid UTF-8 text.", {} },
        ImportCase { "JsonList", false, "[" + kJsonCourse + "," + kJsonCourse2 + "]",
            "Imported 2 courses into University of Leeds.", { "A One", "B Two" } },
        ImportCase { "JsonObjectWithCourses", false, R"({"courses": [)" + kJsonCourse + "]}",
            "Imported 1 courses into University of Leeds.", { "A One" } },
        ImportCase { "JsonSingleCourse", false, kJsonCourse,
            "JSON must be a course array or an object with a courses array.", {} },
        ImportCase { "JsonNumberThird", false, "[" + kJsonCourse + "," + kJsonCourse2 + ", 5]",
            "Imported 2 courses and skipped 1 rows.", { "A One", "B Two" }, { "Row 3 is not a valid object." } },
        ImportCase {
            "JsonEmptyCourses", false, R"({"courses": []})", "No valid courses were found in the JSON file.", {} }),
    [](const auto& info) { return std::string(info.param.name); });

// A cancelled pick sets no notice. A truncated JSON file gives a notice that is not an "Imported"
// report and stores no course.
TEST_F(UniversityAdminCardTest, BrokenJsonShowsTheReadersMessageAndACancelledPickNothing)
{
    picker.cancelNext();
    click(card->importJsonButton());
    settle();
    EXPECT_TRUE(harness.notice().isEmpty());

    importFile(card->importJsonButton(), "[{\"course_name\": ", "broken.json");
    ASSERT_TRUE(harness.waitFor([&] { return !harness.notice().isEmpty(); }));
    EXPECT_FALSE(harness.notice().startsWith("Imported"));
    EXPECT_TRUE(storedCourseNames().isEmpty());
}

// 125 courses: enough for a first window, two full pages and a short last page.
class LongCourseList : public UniversityAdminCardTest {
protected:
    LongCourseList()
        : UniversityAdminCardTest(125)
    {
    }
};

// The window opens with 20 rows and each press adds 50, so it goes 20 → 70 → 120 → 125. The label
// gives 125 − shown as remaining, and once all rows show, the button hides. Hiding the courses
// drops the rows, and showing them again starts over at 20 with 105 remaining.
TEST_F(LongCourseList, TheWindowGrowsByFiftyAndStartsAgainAt20)
{
    EXPECT_EQ(card->toggleButton()->text(), "View Courses (125)");
    EXPECT_EQ(card->courseCountText()->text(), "Courses: 125");
    EXPECT_TRUE(card->shownCourseRows().isEmpty());
    click(card->toggleButton());
    EXPECT_EQ(card->toggleButton()->text(), "Hide Courses");
    // The last pair has an empty label, meaning no button; the loop checks that the button is
    // hidden and stops.
    for (const auto& [shown, button] : std::vector<std::pair<int, QString>> { { 20, "Load 50 more (105 remaining)" },
             { 70, "Load 50 more (55 remaining)" }, { 120, "Load 50 more (5 remaining)" }, { 125, QString() } }) {
        EXPECT_EQ(card->shownCourseRows().size(), shown);
        EXPECT_EQ(card->showingText()->text(), QStringLiteral("Showing %1 of 125 courses").arg(shown));
        EXPECT_EQ(card->loadMoreButton()->isVisible(), !button.isEmpty());
        if (button.isEmpty())
            break;
        EXPECT_EQ(card->loadMoreButton()->text(), button);
        click(card->loadMoreButton());
    }
    EXPECT_EQ(card->shownCourseRows().back()->course().name, "Course 124");
    click(card->toggleButton());
    EXPECT_TRUE(card->shownCourseRows().isEmpty());
    click(card->toggleButton());
    EXPECT_EQ(card->shownCourseRows().size(), 20);
    EXPECT_EQ(card->loadMoreButton()->text(), "Load 50 more (105 remaining)");
}

// The rows still to come have their room below those on show: the card keeps its height,
// and what is below the rows its place, from the press on while they are built.
TEST_F(LongCourseList, TheRowsToComeHaveTheirRoomFromThePressOn)
{
    // The load-more button's top in card coordinates, which is where everything below the rows
    // sits.
    const auto buttonTop = [&] { return card->loadMoreButton()->mapTo(card, QPoint()).y(); };
    for (QAbstractButton* button :
        std::initializer_list<QAbstractButton*> { card->toggleButton(), card->loadMoreButton() }) {
        QTest::mouseClick(button, Qt::LeftButton);
        QList<int> tops;
        // Samples the button's top once per turn until building ends, taking at least one sample,
        // with 2000 turns as a cap. Flushing layout requests after each turn makes each sample
        // match what that turn's paint would see.
        for (int turn = 0; (tops.isEmpty() || card->building()) && turn < 2000; ++turn) {
            QApplication::processEvents();
            // The turn's layouts, as the paint that follows finds them.
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            tops.append(buttonTop());
        }
        settle();
        ASSERT_FALSE(card->building());
        const QList<CourseAdminRow*> rows = card->shownCourseRows();
        ASSERT_FALSE(rows.isEmpty());
        // After the rows are built, the last row must end above the button.
        EXPECT_LT(rows.back()->mapTo(card, QPoint()).y() + rows.back()->height(), buttonTop());
        // Every sample must equal the final position, so the button held its place from the press
        // to the last row built.
        for (int i = 0; i < tops.size(); ++i)
            EXPECT_EQ(tops[i], buttonTop()) << "turn " << i << " of " << tops.size();
    }
}

// Counts how often the watched rows, or other widgets, are moved or resized.
class RowGeometryWatch : public QObject {
public:
    // Watches each given widget through an event filter.
    explicit RowGeometryWatch(const QList<CourseAdminRow*>& rows)
    {
        for (CourseAdminRow* row : rows)
            row->installEventFilter(this);
    }
    explicit RowGeometryWatch(std::initializer_list<QWidget*> widgets)
    {
        for (QWidget* widget : widgets)
            widget->installEventFilter(this);
    }

    int changes = 0;
    int moves = 0;

protected:
    // Counts both moves and resizes in changes, and moves alone in moves. Returning false passes
    // each event on, so the watched widgets behave as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            ++changes;
        if (event->type() == QEvent::Move)
            ++moves;
        return false;
    }
};

// With 70 rows on show, a further press that builds 50 more must not move or resize any of those
// 70. Then, after a collapse and reopen, each window of 20, 70 and 120 must list its rows in
// course order, each at its size-hint height, with the gap between the first two repeated between
// every pair, and all above the load-more button.
TEST_F(LongCourseList, MoreRowsLeaveTheRowsOnShowAloneAndStandEvenlyInCourseOrder)
{
    click(card->toggleButton());
    click(card->loadMoreButton());
    {
        RowGeometryWatch watch(card->shownCourseRows());
        click(card->loadMoreButton());
        EXPECT_EQ(watch.changes, 0);
    }
    // Shown again after a collapse, so rows built earlier wait hidden behind the window.
    click(card->toggleButton());
    click(card->toggleButton());
    for (int shown : { 20, 70, 120 }) {
        const QList<CourseAdminRow*> rows = card->shownCourseRows();
        ASSERT_EQ(rows.size(), shown);
        const auto top = [&](int i) { return rows[i]->mapTo(card, QPoint()).y(); };
        // The gap between the first two rows is the reference every later pair must match.
        const int gap = top(1) - top(0) - rows[0]->height();
        EXPECT_GE(gap, 0);
        for (int i = 0; i < shown; ++i) {
            EXPECT_EQ(rows[i]->course().name, QStringLiteral("Course %1").arg(i, 3, 10, QLatin1Char('0')));
            EXPECT_EQ(rows[i]->height(), rows[i]->sizeHint().height()) << i;
            if (i > 0) {
                EXPECT_EQ(top(i) - top(i - 1) - rows[i - 1]->height(), gap) << i;
            }
        }
        EXPECT_LT(top(shown - 1), card->loadMoreButton()->mapTo(card, QPoint()).y());
        click(card->loadMoreButton());
    }
}

// Seen in the benchmark: rows built into a block already on show reached the card's
// layout only after it had been laid out without them, so on every turn that built rows
// the card's top moved down, its lines stretched and everything went back, and the whole
// window was painted again for it. Once the press has made room for the rows, nothing
// above them moves while they are built.
TEST_F(LongCourseList, RowsBuiltAfterAPressMoveNothingAboveThem)
{
    // The rows sit in a block inside the container that holds the "Showing" text, not in that
    // container directly. Watchers go on only after the press's turn has been run and its layouts
    // flushed, so they count only what happens while the 50 rows are built. The container, the
    // "Showing" text and the button must not change at all; the block may grow but must not move.
    click(card->toggleButton());
    const QList<CourseAdminRow*> shown = card->shownCourseRows();
    ASSERT_EQ(shown.size(), 20);
    QWidget* courses = card->showingText()->parentWidget();
    QWidget* firstBlock = shown.front()->parentWidget();
    ASSERT_NE(firstBlock, courses);
    QTest::mouseClick(card->loadMoreButton(), Qt::LeftButton);
    // The press's own turn, which makes the room.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(card->building());
    RowGeometryWatch watch { card->showingText(), courses, card->loadMoreButton() };
    // The block the rows went into grows; it stays where it is.
    RowGeometryWatch block { firstBlock };
    ASSERT_TRUE(harness.waitFor([&] { return !card->building(); }));
    settle();
    EXPECT_EQ(card->shownCourseRows().size(), 70);
    EXPECT_EQ(watch.changes, 0);
    EXPECT_EQ(block.moves, 0);
}

// Seen in the program: course rows are built after everything else on the page, and Tab
// from "Hide Courses" went on to whatever followed the card, leaving the rows to the end.
// By the keys the rows come straight after the toggle, in course order, rows loaded
// later after them, and then "Load 50 more".
TEST_F(LongCourseList, TheKeysReachTheRowsRightAfterTheToggleInCourseOrder)
{
    // Something on the page after the card, made before any row is.
    auto* after = new QPushButton(QStringLiteral("After the card"), card->parentWidget());
    after->show();
    click(card->toggleButton());
    click(card->loadMoreButton());
    const QList<CourseAdminRow*> rows = card->shownCourseRows();
    ASSERT_EQ(rows.size(), 70);
    // The expected chain: each row's edit and then delete button, in course order for all 70 rows,
    // then "Load 50 more".
    QList<QWidget*> expected;
    for (CourseAdminRow* row : rows)
        expected << row->editButton() << row->deleteButton();
    expected << card->loadMoreButton();

    // Each Tab is sent to whatever holds the focus at that moment, so one wrong step fails at that
    // step with the class of the widget it reached.
    card->toggleButton()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), expected[i])
            << "Tab " << i + 1 << " from the toggle reached " << QApplication::focusWidget()->metaObject()->className();
    }
}

// Seen in the program: a click on "View Courses (N)" left "Hide Courses" with the
// keyboard's focus ring. A click leaves no ring; by the keys the toggled button keeps the
// focus and its ring.
TEST_F(UniversityAdminCardTest, AClickOnTheCoursesToggleLeavesNoRingAndTheKeysKeepIt)
{
    // Three courses give the toggle the label "View Courses (3)". The ring counts only when a
    // direct child named "focusRing" exists and is visible.
    harness.store.universities.front() = leeds(3);
    refreshCard();
    QPushButton* toggle = card->toggleButton();
    const auto ringShown = [toggle] {
        auto* ring = toggle->findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
        return ring && ring->isVisible();
    };
    ASSERT_EQ(toggle->text(), "View Courses (3)");
    click(toggle);
    ASSERT_EQ(toggle->text(), "Hide Courses");
    EXPECT_FALSE(ringShown()) << "a click leaves a ring on the toggle";
    click(toggle);
    ASSERT_EQ(toggle->text(), "View Courses (3)");
    EXPECT_FALSE(ringShown());

    // Tab from the JSON format button must land on the toggle and show its ring. Space then
    // toggles it, and the focus and the ring stay on it.
    card->jsonFormatButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    ASSERT_TRUE(toggle->hasFocus());
    EXPECT_TRUE(ringShown()) << "reached by Tab";
    QTest::keyClick(toggle, Qt::Key_Space);
    ASSERT_TRUE(harness.waitFor([&] { return toggle->text() == "Hide Courses" && !card->building(); }));
    EXPECT_TRUE(toggle->hasFocus());
    EXPECT_TRUE(ringShown()) << "pressed by the keys, the toggle keeps its ring";
}

// Every captioned action of the card is drawn as a button, with a border or a fill; a
// text button would read as a plain word among the course count.
TEST_F(UniversityAdminCardTest, EveryActionLooksLikeAButton)
{
    // 60 courses, so the load-more button shows once the toggle opens the window of 20.
    harness.store.universities.front() = leeds(60);
    refreshCard();
    click(card->toggleButton());
    QStringList plain;
    int buttons = 0;
    // Only visible buttons with a caption count. A button whose "kind" property is neither
    // "filled" nor "outlined" is listed with its kind in the failure message.
    for (const QPushButton* button : card->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(card) || button->text().isEmpty())
            continue;
        ++buttons;
        const QString kind = button->property("kind").toString();
        if (kind != QLatin1String("filled") && kind != QLatin1String("outlined"))
            plain << button->text() + QStringLiteral(" (") + kind + QLatin1Char(')');
    }
    EXPECT_GE(buttons, 7) << "Add Course, the two imports, the two formats, the toggle and Load more";
    EXPECT_TRUE(plain.isEmpty()) << plain.join(", ").toStdString();
}

// The subtitle joins the level and fee with " | ", adds "Intake: …" and "Requirements added" only
// when those fields are set, and leaves absent parts out. The Leeds record has no image, and the
// image line is hidden.
TEST_F(UniversityAdminCardTest, ACourseRowSaysWhatTheCourseHas)
{
    Course full = pricedCourse("MSc Data");
    full.intake = QStringLiteral("September");
    full.academicRequirements = QStringLiteral("A 2:1");
    EXPECT_EQ(CourseAdminRow::subtitleFor(full), "Postgraduate | GBP 1 | Intake: September | Requirements added");
    EXPECT_EQ(CourseAdminRow::subtitleFor(pricedCourse("MA Art")), "Postgraduate | GBP 1");
    EXPECT_EQ(card->publishChip()->text(), "Published");
    EXPECT_TRUE(card->imageLine()->isHidden());
}

// A 3000-character course name in a 600×900 window must not push any row's edit or delete button
// outside the card. layoutFaults must also find nothing in the whole scope.
TEST_F(UniversityAdminCardTest, ALongCourseNameEndsInAnEllipsisAndLeavesEveryButtonOnShow)
{
    const QString endless(3000, QLatin1Char('W'));
    harness.store.universities.front()
        = harness.store.universities.front().withCourses({ pricedCourse(endless), pricedCourse("MSc Data") });
    refreshCard();
    click(card->toggleButton());
    const QSize window(600, 900);
    harness.resize(window);
    EXPECT_EQ(harness.scope->size(), window);
    EXPECT_LE(card->width(), window.width());
    ASSERT_EQ(card->shownCourseRows().size(), 2);
    for (CourseAdminRow* row : card->shownCourseRows())
        for (QWidget* button : { static_cast<QWidget*>(row->editButton()), static_cast<QWidget*>(row->deleteButton()) })
            EXPECT_TRUE(card->rect().contains(QRect(button->mapTo(card, QPoint()), button->size())))
                << row->course().name.left(20).toStdString();
    const QStringList faults = layoutFaults(harness.scope.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

class DeleteAnswers : public UniversityAdminCardTest, public ::testing::WithParamInterface<const char*> { };

// The confirmation names the university and its 2 courses. Cancel and Escape both keep the
// university and post no notice. Only "Delete" removes it and posts "University of Leeds
// deleted.".
TEST_P(DeleteAnswers, OnlyYesDeletes)
{
    const QString how = GetParam();
    harness.store.universities.front() = leeds(2);
    refreshCard();
    click(card->deleteButton());
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
    EXPECT_EQ(harness.dialog()->findChildren<QLabel*>().last()->text(),
        "Remove University of Leeds and its 2 courses from the catalogue?");
    if (how == "escape")
        QTest::keyClick(harness.dialog(), Qt::Key_Escape);
    else
        answer(how == "yes" ? "Delete" : "Cancel");
    settle();
    if (how == "yes") {
        ASSERT_TRUE(harness.waitFor([&] { return harness.notice() == "University of Leeds deleted."; }));
        EXPECT_TRUE(harness.store.universities.isEmpty());
    } else {
        EXPECT_EQ(harness.store.universities.size(), 1);
        EXPECT_TRUE(harness.notice().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(UniversityCard, DeleteAnswers, ::testing::Values("cancel", "escape", "yes"));

// The first row is "Course 000". Cancelling keeps both courses; confirming removes only that one,
// leaving "Course 001".
TEST_F(UniversityAdminCardTest, ACourseIsDeletedOnlyAfterYes)
{
    harness.store.universities.front() = leeds(2);
    refreshCard();
    click(card->toggleButton());
    click(card->shownCourseRows().front()->deleteButton());
    answer("Cancel");
    EXPECT_EQ(storedCourseNames().size(), 2);
    click(card->shownCourseRows().front()->deleteButton());
    answer("Delete");
    ASSERT_TRUE(harness.waitFor([&] { return storedCourseNames().size() == 1; }));
    EXPECT_EQ(storedCourseNames(), QStringList { "Course 001" });
}

// The store holds "A One" at GBP 1, and the file holds "A One" at GBP 9 plus "B Two". That makes 1
// added and 1 replaced, so the card asks first. Cancel keeps the old fee. "Import and replace"
// stores both courses, with "A One" first at GBP 9.
TEST_F(UniversityAdminCardTest, AnImportThatReplacesCoursesAsksFirst)
{
    harness.store.universities.front() = harness.store.universities.front().withCourses({ pricedCourse("A One") });
    refreshCard();
    const QByteArray bytes = kHeader + "A One,Postgraduate,2 years,GBP 9,New,\n" + kRow2;
    importFile(card->importCsvButton(), bytes, "courses.csv");
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
    EXPECT_EQ(harness.dialog()->findChildren<QLabel*>().last()->text(),
        "This import adds 1 courses to University of Leeds and replaces 1 courses of the same name with the file's "
        "version. Live data is overwritten.");
    answer("Cancel");
    EXPECT_EQ(storedCourseNames(), QStringList { "A One" });
    EXPECT_EQ(harness.store.universities.front().courses.front().fee, "GBP 1");

    importFile(card->importCsvButton(), bytes, "courses.csv");
    answer("Import and replace");
    ASSERT_TRUE(harness.waitFor([&] { return !harness.notice().isEmpty(); }));
    EXPECT_EQ(storedCourseNames(), (QStringList { "A One", "B Two" }));
    EXPECT_EQ(harness.store.universities.front().courses.front().fee, "GBP 9");
}

TEST_F(UniversityAdminCardTest, TheFormatDialogsShowTheirLines)
{
    // Each format button opens a CourseImportHelpDialog of its kind. The dialog's sentences label
    // and example text, joined, must equal linesFor for that kind. Both must fit the visible part
    // of the scroll area, the content width must stay within 640, and the dialog must close
    // through its close button.
    for (const auto& [button, kind] : { std::pair { card->csvFormatButton(), CourseImportHelpDialog::Kind::Csv },
             std::pair { card->jsonFormatButton(), CourseImportHelpDialog::Kind::Json } }) {
        click(button);
        ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
        auto* help = qobject_cast<CourseImportHelpDialog*>(harness.dialog());
        ASSERT_NE(help, nullptr);
        auto* sentences = help->findChild<QLabel*>("helpSentences");
        auto* example = help->findChild<SelectableText*>("helpExample");
        ASSERT_NE(sentences, nullptr);
        ASSERT_NE(example, nullptr);
        EXPECT_EQ(sentences->text() + '\n' + example->text(), CourseImportHelpDialog::linesFor(kind).join('\n'));
        // The sentences and the example wrap within the part on show.
        const QWidget* shown = help->bodyScroll()->viewport();
        EXPECT_TRUE(sentences->wordWrap());
        for (const QWidget* text : { static_cast<const QWidget*>(sentences), static_cast<const QWidget*>(example) })
            EXPECT_LE(text->mapTo(shown, QPoint(text->width(), 0)).x(), shown->width());
        EXPECT_LE(help->contentWidth(), 640);
        ASSERT_TRUE(clickDialogButton(harness, "closeButton"));
        ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
    }
    const QStringList csv = CourseImportHelpDialog::linesFor(CourseImportHelpDialog::Kind::Csv);
    // The CSV help has 11 lines; entries 9 and 10 are the example header and course row. The
    // quoted "GBP 24,000" stays one field, and the quoted tags "Data, AI, Analytics" come back as
    // three trimmed tags.
    EXPECT_EQ(csv.size(), 11);
    EXPECT_EQ(csv[10],
        "\"MSc Data Science\",Postgraduate,\"1 year\",\"GBP 24,000\",\"Advanced analytics and machine learning.\","
        "\"September\",\"Main Campus\",\"2:1 degree in computing, maths, or related subject\",\"IELTS 6.5 overall with "
        "no band below 6.0\",\"Passport|Transcripts|Personal Statement\",\"Data, AI, Analytics\"");
    // The examples are files the importers accept as they stand.
    const CourseImport fromCsv = importCoursesFromCsv((csv[9] + '\n' + csv[10]).toUtf8());
    ASSERT_EQ(fromCsv.courses.size(), 1u);
    EXPECT_EQ(fromCsv.courses.front().tags, (QStringList { "Data", "AI", "Analytics" }));
    const QStringList json = CourseImportHelpDialog::linesFor(CourseImportHelpDialog::Kind::Json);
    // The JSON help's entries from 9 on form a document that imports to exactly one course.
    EXPECT_EQ(importCoursesFromJson(json.mid(9).join('\n').toUtf8()).courses.size(), 1u);
}

// ---- The sliced readers --------------------------------------------------------------------

QByteArray mixedCsv(int rows)
{
    // Starts with a blank line before a header that adds tags and a "Course Name" column, all with
    // CRLF endings. Every 97th row is preceded by a blank line. Every 13th row has an empty fee
    // and is skipped; row 0 is both. The other rows hold quoted commas, doubled quotes and quoted
    // tags "a,b", with "Alias" in the extra column.
    QByteArray bytes = "\r\ncourse_name,level,duration,fee,summary,tags,Course Name\r\n";
    for (int i = 0; i < rows; ++i) {
        if (i % 97 == 0)
            bytes += "\r\n";
        if (i % 13 == 0)
            bytes += QStringLiteral("Skipped %1,Postgraduate,1 year,,S\r\n").arg(i).toUtf8();
        else
            bytes += QStringLiteral("\"Course, %1\",Postgraduate,1 year,GBP %1,\"Say \"\"hi\"\"\",\"a,b\",Alias\r\n")
                         .arg(i)
                         .toUtf8();
    }
    return bytes;
}

// Messages must match in full. Courses are compared through toMap, and the comparison stops at the
// first differing index.
void expectSame(const CourseImport& sliced, const CourseImport& whole)
{
    EXPECT_EQ(sliced.messages, whole.messages);
    ASSERT_EQ(sliced.courses.size(), whole.courses.size());
    for (size_t i = 0; i < whole.courses.size(); ++i)
        ASSERT_EQ(sliced.courses[i].toMap(), whole.courses[i].toMap()) << i;
}

// 2500 mixed CSV rows, and a JSON list of 1500 entries in which every 11th is the number 7 rather
// than a course. For the three bad inputs (header then blank line, a 0xFF byte, no bytes), the
// one-piece importer must throw, and the sliced reader must throw the same message.
TEST(CourseFileReader, GivesWhatTheOnePieceImportersGive)
{
    const QByteArray csv = mixedCsv(2500);
    expectSame(await(readCourseCsvInSlices(csv)), importCoursesFromCsv(csv));

    QByteArray json = "{\"courses\": [";
    for (int i = 0; i < 1500; ++i)
        json += (i ? "," : "") + (i % 11 == 0 ? QByteArray("7") : kJsonCourse);
    json += "]}";
    expectSame(await(readCourseJsonInSlices(json)), importCoursesFromJson(json));

    for (const QByteArray& bad : { QByteArray("course_name\n\n"), QByteArray("x\n\xff\n"), QByteArray() }) {
        QString whole;
        QString sliced;
        try {
            importCoursesFromCsv(bad);
        } catch (const CourseFileError& error) {
            whole = error.message();
        }
        try {
            await(readCourseCsvInSlices(bad));
        } catch (const CourseFileError& error) {
            sliced = error.message();
        }
        EXPECT_FALSE(whole.isEmpty());
        EXPECT_EQ(sliced, whole);
    }
}

// What a CSV reader gives for some bytes: the courses and messages, or the failure's words.
struct CsvOutcome {
    std::optional<CourseImport> import;
    QString error;
};

// Catches only CourseFileError; any other exception leaves this helper.
template <typename Read> CsvOutcome csvOutcome(Read read)
{
    CsvOutcome outcome;
    try {
        outcome.import = read();
    } catch (const CourseFileError& error) {
        outcome.error = error.message();
    }
    return outcome;
}

// Many course lines, each built by line(i), so that whatever a line holds also lands on
// every place the sliced reader may cut the file.
QByteArray csvOfLines(const std::function<QByteArray(int)>& line, int count = 300)
{
    // A five-column header followed by count generated lines, 300 by default.
    QByteArray bytes = "course_name,level,duration,fee,summary\n";
    for (int i = 0; i < count; ++i)
        bytes += line(i);
    return bytes;
}

TEST(CourseFileReader, DecodesTextInPiecesAsTheOnePieceImporterDoes)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray eAcute = "\xC3\xA9";
    const QByteArray euro = "\xE2\x82\xAC";
    const auto plain
        = [](int i) { return QStringLiteral("Course %1,Postgraduate,1 year,GBP 1,Plain\n").arg(i).toUtf8(); };
    const struct {
        const char* name;
        QByteArray bytes;
        bool fails;
    } cases[] = {
        { "a byte order mark at the start", bom + csvOfLines(plain), false },
        { "a byte order mark starting every later line", csvOfLines([&](int i) { return bom + plain(i); }), false },
        { "a byte order mark inside every later line", csvOfLines([&](int i) {
             return QStringLiteral("\"Course %1 ").arg(i).toUtf8() + bom + "x\",PG,1 year,GBP 1,S\n";
         }),
            false },
        { "a line that is only a byte order mark",
            csvOfLines([&](int i) { return i % 5 == 0 ? bom + "\n" : plain(i); }), false },
        { "a non-ASCII character ending every line", csvOfLines([&](int i) {
             return QStringLiteral("Course %1,PG,1 year,GBP 1,Caf").arg(i).toUtf8() + eAcute + "\n";
         }),
            false },
        { "a non-ASCII character starting every line",
            csvOfLines([&](int i) { return euro + QStringLiteral("Course %1,PG,1 year,GBP 1,S\n").arg(i).toUtf8(); }),
            false },
        { "a non-ASCII character at the file's end with no newline",
            csvOfLines(plain) + "Last,PG,1 year,GBP 1,Caf" + eAcute, false },
        { "lines ended by carriage returns alone",
            csvOfLines([&](int i) { return QStringLiteral("Course %1,PG,1 year,GBP 1,S\r").arg(i).toUtf8(); }), false },
        { "a bad byte deep in the file",
            csvOfLines([&](int i) { return i == 200 ? QByteArray("Bad \xFF,PG,1 year,GBP 1,S\n") : plain(i); }), true },
        { "a sequence cut before a newline deep in the file",
            csvOfLines([&](int i) { return i == 130 ? QByteArray("Cut \xE2\x82\n") : plain(i); }), true },
        { "a sequence cut at the file's end", csvOfLines(plain) + "Last,PG,1 year,GBP 1,\xE2\x82", true },
        { "a bad byte on the header line", QByteArray("course_\xFFname\nA,B\n"), true },
    };
    // Each case runs through both readers. fails says whether the one-piece importer must report
    // an error, and the sliced reader must report the same words, or succeed when it succeeds.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const CsvOutcome whole = csvOutcome([&] { return importCoursesFromCsv(test.bytes); });
        const CsvOutcome sliced = csvOutcome([&] { return await(readCourseCsvInSlices(test.bytes)); });
        EXPECT_EQ(whole.error.isEmpty(), !test.fails) << qPrintable(whole.error);
        EXPECT_EQ(sliced.error, whole.error);
        ASSERT_EQ(sliced.import.has_value(), whole.import.has_value());
        if (whole.import) {
            // Every passing case must still yield more than 200 courses from its 300 lines. For
            // example, a marker-only line at every fifth index leaves the other 240 to be read.
            EXPECT_GT(whole.import->courses.size(), 200u);
            expectSame(*sliced.import, *whole.import);
        }
    }
}

} // namespace
} // namespace velmora::test
