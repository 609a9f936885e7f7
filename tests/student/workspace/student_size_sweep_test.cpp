// Every page and overlay dialog of the student workspace at the window sizes students
// use, and at a phone-sized 420 px: nothing lies outside the part of the window that
// shows it unless that part scrolls, and no label is cut.

#include "tests/shell/shell_harness.h"
#include "tests/student/workspace/student_places.h"
#include "tests/student/workspace/workspace_harness.h"
#include "tests/support/dialog_layout.h"
#include "tests/support/layout_faults.h"
#include "tests/support/layout_feedback.h"
#include "tests/support/pictures.h"

#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/screen_page.h"
#include "app/student/discovery/university_detail_route.h"
#include "app/student/workspace/budget_planner_dialog.h"
#include "app/student/workspace/consultation_page.h"
#include "app/student/workspace/student_profile_page.h"
#include "app/student/workspace/student_shell.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string_view>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Extends the shared sweep sizes with a 420 by 900 window and builds every check on that list or
// on fixed sizes, mostly with a fresh ShellHarness per size so no state carries between windows.
// The page test seeds a long-named university, walks every student place, and then opens the
// university detail. The layout test instead reuses one window and resizes it. A single table of
// dialog openers drives the dialog sweep, the field-line rows (matched by name) and the dialog
// pictures. The picture tests skip when shotDir() is empty.
QList<QSize> studentSweepSizes()
{
    QList<QSize> sizes = sweepSizes();
    sizes.append(QSize(420, 900));
    return sizes;
}

// A university whose one course has a name without spaces, chosen by the student and
// proceeded with: the detail page, the profile's comparison and every list show it.
University addLongNamedChoice(VelmoraStore& store, StudentRecord& student)
{
    // The course name comes from longUnbrokenName(), so any label showing it cannot wrap at a
    // space and must elide or shrink to fit.
    Course course;
    course.name = longUnbrokenName();
    course.level = QStringLiteral("Postgraduate");
    course.duration = QStringLiteral("1 year");
    course.fee = QStringLiteral("GBP 18,000");
    University university;
    university.id = QStringLiteral("uni-long");
    university.name = QStringLiteral("University of Manchester");
    university.city = QStringLiteral("Manchester");
    university.country = QStringLiteral("UK");
    university.isPublished = true;
    // Replaces the store's university list wholesale, so this is the only university the pages can
    // show.
    university = university.withCourses({ course });
    store.universities = { university };
    // Shortlist and course choice are keyed by the university id and course.slug(), the same keys
    // the application case below uses, so every view resolves to this one course.
    student.shortlistedUniversityIds.insert(university.id);
    student.selectedCourseByUniversity.insert(university.id, course.slug());
    StudentApplicationCase applicationCase;
    applicationCase.id = QStringLiteral("case-long");
    applicationCase.universityId = university.id;
    // The case carries its own copies of the university and course names, so lists built from
    // application cases show the long name even without looking up the university.
    applicationCase.universityName = university.name;
    applicationCase.courseSlug = course.slug();
    applicationCase.courseName = course.name;
    student.applicationCases.append(applicationCase);
    return university;
}

TEST(StudentPageSweep, EveryPageFitsEveryWindow)
{
    // Each size gets a new harness, store and shell, so a fault at one size cannot hide or cause
    // one at the next.
    for (const QSize size : studentSweepSizes()) {
        ShellHarness harness(nullptr, size);
        // The returned university is kept for opening its detail page after the walk.
        const University university = addLongNamedChoice(harness.store, addStudent(harness.store, kStudentEmail));
        auto* shell = new StudentShell(kStudentEmail);
        // The catalog request is replaced by one that leaves the store untouched, so the seeded
        // university stays the only entry.
        shell->setCatalogRequest([](VelmoraStore&) {});
        harness.navigator().replaceAll(shell);
        // Pages are only checked once the shell shows one; settle then lets pending layout finish.
        ASSERT_TRUE(waitUntil([&] { return shell->shownPage() != nullptr; }));
        settle();
        QWidget* window = harness.scope.get();
        const QString at = QStringLiteral(" at ") + sizeText(size);
        // walkStudentPlaces reaches each place by clicking buttons; the callback checks that the
        // whole window fits and that no multi-line field in it is faulty, reporting each fault on
        // its own indented line.
        walkStudentPlaces(harness, shell, clickButton,
            [&](const StudentPlace& place) {
                expectFits(window, size, place.name + at);
                const QStringList fields = multiLineFieldFaults(window);
                EXPECT_TRUE(fields.isEmpty()) << (place.name + at).toStdString() << ":\n  "
                                              << fields.join(QStringLiteral("\n  ")).toStdString();
            });
        QWidget* shellTop = harness.navigator().top();
        // Opened from the navigator's top widget, so the detail page is pushed over the shell; the
        // ASSERT_NE confirms something new is on top before measuring it.
        openUniversityDetail(shellTop, kStudentEmail, university, {});
        settle();
        ASSERT_NE(harness.navigator().top(), shellTop);
        expectFits(window, size, QStringLiteral("university detail") + at);
        // Pops the detail page before the harness is destroyed at the end of this size.
        harness.navigator().pop();
        settle();
    }
}

// From a small window to a 4K screen, the window resized under each tab and each tab
// pressed at each size: every layout settles in one pass, none feeds back into itself.
TEST(StudentPageSweep, EveryTabLaysOutOnceFromASmallWindowToA4KScreen)
{
    // Unlike the page sweep, one window is created at the first large size and then resized
    // through the list, so each resize starts from the previous layout.
    ShellHarness harness(nullptr, largeSweepSizes().front());
    addLongNamedChoice(harness.store, addStudent(harness.store, kStudentEmail));
    auto* shell = new StudentShell(kStudentEmail);
    shell->setCatalogRequest([](VelmoraStore&) {});
    harness.navigator().replaceAll(shell);
    ASSERT_TRUE(waitUntil([&] { return shell->shownPage() != nullptr; }));
    settle();
    QWidget* window = harness.scope.get();
    for (const QSize size : largeSweepSizes()) {
        const QString at = QStringLiteral(" at ") + sizeText(size);
        // expectLaysOutOnce wraps the action and fails if layout needs more than one pass.
        expectLaysOutOnce(window, QStringLiteral("resized") + at, [&] { harness.resize(size); });
        // Confirms the resize really took effect; otherwise later checks would measure the old
        // size.
        EXPECT_EQ(window->size(), size);
        for (const QString& tab : shell->tabLabels()) {
            // Each label from tabLabels() must map to a navigation button, or the click below
            // would have no target.
            QToolButton* button = shell->navigationBar()->button(tab);
            ASSERT_NE(button, nullptr) << tab.toStdString();
            expectLaysOutOnce(
                window, QStringLiteral("tab ") + tab + at, [&] { QTest::mouseClick(button, Qt::LeftButton); });
        }
    }
}

// The pictures the Stay tab was checked by; they skip unless VELMORA_SCREENSHOTS is set.
TEST(StudentSweepPictures, TheStayTabOnAWideALowAndANarrowWindow)
{
    // An empty shotDir() means no picture folder was given.
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to a folder to take the pictures";
    // A wide, a low (560 px) and a narrow (600 px) window, each in its own harness.
    for (const QSize size : { QSize(2560, 1440), QSize(1280, 560), QSize(600, 900) }) {
        ShellHarness harness(nullptr, size);
        addStudent(harness.store, kStudentEmail);
        auto* shell = new StudentShell(kStudentEmail);
        shell->setCatalogRequest([](VelmoraStore&) {});
        harness.navigator().replaceAll(shell);
        ASSERT_TRUE(waitUntil([&] { return shell->shownPage() != nullptr; }));
        QTest::mouseClick(shell->navigationBar()->button(QStringLiteral("Stay")), Qt::LeftButton);
        savePicture(harness.scope.get(), QStringLiteral("stay_%1.png").arg(sizeText(size)));
    }
}

// Awaits a task of any result type and drops the result, turning each dialog's task into the
// QCoro::Task<> the opener's std::function requires.
template <typename T> QCoro::Task<> studentSweepDrop(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// The name labels the parameterised tests and is what field-line rows match against; open shows
// the dialog over the given widget and returns a task that ends when it closes.
struct StudentDialogOpener {
    const char* name;
    std::function<QCoro::Task<>(QWidget*)> open;
};

const std::vector<StudentDialogOpener>& studentDialogOpeners()
{
    // Built once on first call; three dialogs, each given just enough data to open.
    static const std::vector<StudentDialogOpener> openers {
        { "BudgetPlanner",
            [](QWidget* from) {
                // The save completes at once without storing anything, so closing the planner has
                // no side effect.
                BudgetPlannerSave save = [](BudgetPlannerProfile) -> QCoro::Task<> { co_return; };
                return studentSweepDrop(showBudgetPlannerDialog(from, BudgetPlannerProfile {}, save));
            } },
        { "Reschedule",
            [](QWidget* from) {
                ConsultationRecord consultation;
                consultation.id = QStringLiteral("consultation-1");
                consultation.topic = QStringLiteral("Visa guidance");
                // The current slot equals the first of the two offered labels, so the dialog opens
                // with one slot already taken and one other to choose.
                consultation.timeSlot = QStringLiteral("Monday, 10:00 AM");
                const QStringList labels { QStringLiteral("Monday, 10:00 AM"), QStringLiteral("Tuesday, 2:00 PM") };
                return studentSweepDrop(showConsultationRescheduleDialog(from, consultation, labels));
            } },
        { "DataRightsRequest",
            [](QWidget* from) {
                return studentSweepDrop(askDataRightsRequestDetails(from, dataRightsRequestKinds().first()));
            } },
    };
    return openers;
}

// Lets gtest print a parameter by its name in failure messages rather than as raw bytes.
void PrintTo(const StudentDialogOpener& opener, std::ostream* os)
{
    *os << opener.name;
}

class StudentDialogSweep : public ::testing::TestWithParam<StudentDialogOpener> { };

TEST_P(StudentDialogSweep, FitsEveryWindow)
{
    for (const QSize size : studentSweepSizes()) {
        ShellHarness harness(nullptr, size);
        addStudent(harness.store, kStudentEmail);
        // detach runs the opening task on the store without waiting for it, since it only ends
        // when the dialog closes; waitUntil then polls for the dialog.
        harness.store.detach(GetParam().open(harness.navigator().top()), QStringLiteral("sweep"));
        ASSERT_TRUE(waitUntil([&] { return harness.app->topDialog() != nullptr; }));
        settle();
        const QString place = QString::fromLatin1(GetParam().name) + QStringLiteral(" at ") + sizeText(size);
        expectDialogFits(harness.scope.get(), harness.app->topDialog(), size, place);
        // Focus is only checked in windows under 800 px high: at 420x900 or 600x900 it is skipped,
        // at 1280x560 it runs.
        if (size.height() < 800) {
            const QStringList hidden = focusedOutOfViewFaults(harness.app->topDialog());
            EXPECT_TRUE(hidden.isEmpty()) << place.toStdString() << ":\n  " << hidden.join("\n  ").toStdString();
        }
        // Dismissing the dialog lets the detached task finish before the harness for this size is
        // torn down.
        harness.app->topDialog()->finish(DialogCard::kDismissed);
        settle();
    }
}

// Test names come from the opener name, so each must be a valid gtest identifier, as the three
// here are.
INSTANTIATE_TEST_SUITE_P(Dialogs, StudentDialogSweep, ::testing::ValuesIn(studentDialogOpeners()),
    [](const auto& info) { return std::string(info.param.name); });

// Each multi-line field of the student dialogs and the lines it is made to show: under
// the window's style sheet, in a short and in a narrow window, the field shows them all, without a scroll bar.
const FieldLines kStudentFieldLines[] = {
    { "BudgetPlanner", "plannerNotes", 4 },
    { "DataRightsRequest", "requestDetailsField", 4 },
};

class StudentFieldLines : public ::testing::TestWithParam<FieldLines> { };

TEST_P(StudentFieldLines, ShowsTheLinesItIsMadeFor)
{
    const FieldLines& row = GetParam();
    // Looks up the opener by name; the ASSERT_NE turns a mistyped row into a clear failure instead
    // of dereferencing end().
    const auto opener = std::find_if(studentDialogOpeners().begin(), studentDialogOpeners().end(),
        [&](const StudentDialogOpener& o) { return std::string_view(o.name) == row.dialog; });
    ASSERT_NE(opener, studentDialogOpeners().end()) << row.dialog;
    // One short and one narrow window, the two shapes most likely to squeeze the field.
    for (const QSize size : { QSize(1280, 560), QSize(600, 900) }) {
        ShellHarness harness(nullptr, size);
        addStudent(harness.store, kStudentEmail);
        harness.store.detach(opener->open(harness.navigator().top()), QStringLiteral("sweep"));
        ASSERT_TRUE(waitUntil([&] { return harness.app->topDialog() != nullptr; }));
        settle();
        QAbstractScrollArea* field = multiLineField(harness.app->topDialog(), QString::fromLatin1(row.field));
        ASSERT_NE(field, nullptr) << row.field;
        // linesOnShow is given the expected count and must report all of them visible; the message
        // adds the field's height to show how short it was.
        EXPECT_EQ(linesOnShow(field, row.lines), row.lines)
            << row.field << " at " << sizeText(size).toStdString() << ", " << field->height() << " px high";
        EXPECT_FALSE(scrollsFor(field, row.lines))
            << row.field << " at " << sizeText(size).toStdString() << ", " << field->height()
            << " px high, shows a scroll bar for lines that fit";
        harness.app->topDialog()->finish(DialogCard::kDismissed);
        settle();
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, StudentFieldLines, ::testing::ValuesIn(kStudentFieldLines),
    [](const auto& info) { return std::string(info.param.dialog); });

// Pictures of the student's dialogs and of the consultation page with its booking note
// on a desktop, a short window and a narrow one; they skip unless VELMORA_SCREENSHOTS is
// set.
TEST(StudentSweepPictures, DialogsAndTheBookingNoteAtThreeSizes)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to a folder to take the pictures";
    for (const QSize size : { QSize(1280, 860), QSize(1280, 560), QSize(600, 900) }) {
        // Each dialog gets a fresh harness per size, so pictures never show a dialog over a
        // previous one.
        for (const StudentDialogOpener& opener : studentDialogOpeners()) {
            ShellHarness harness(nullptr, size);
            addStudent(harness.store, kStudentEmail);
            harness.store.detach(opener.open(harness.navigator().top()), QStringLiteral("pictures"));
            ASSERT_TRUE(waitUntil([&] { return harness.app->topDialog() != nullptr; }));
            savePicture(harness.scope.get(),
                QString::fromLatin1(opener.name) + QLatin1Char('_') + sizeText(size) + QStringLiteral(".png"));
            harness.app->topDialog()->finish(DialogCard::kDismissed);
            settle();
        }
        // After the dialogs, a new harness shows the consultation page on its own for the same
        // size.
        ShellHarness harness(nullptr, size);
        addStudent(harness.store, kStudentEmail);
        harness.navigator().push(buildConsultationPage(kStudentEmail));
        savePicture(harness.scope.get(), QStringLiteral("ConsultationPage_") + sizeText(size) + QStringLiteral(".png"));
    }
}

// The consultation page's notes for the team show their four lines in a short window
// and a narrow one.
TEST(StudentFieldLines, ConsultationNotesShowTheirLines)
{
    for (const QSize size : { QSize(1280, 560), QSize(600, 900) }) {
        ShellHarness harness(nullptr, size);
        addStudent(harness.store, kStudentEmail);
        // The page is pushed directly rather than reached through the shell, so only this page is
        // under test.
        harness.navigator().push(buildConsultationPage(kStudentEmail));
        settle();
        // The field is looked up from the navigator's top, which is the page just pushed.
        QAbstractScrollArea* field = multiLineField(harness.navigator().top(), QStringLiteral("consultationNotes"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(linesOnShow(field, 4), 4) << sizeText(size).toStdString() << ", " << field->height() << " px high";
    }
}

} // namespace
} // namespace velmora::test
