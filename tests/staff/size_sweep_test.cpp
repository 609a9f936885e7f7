// Every page and every overlay dialog of the staff workspace at the window sizes staff
// use (a desktop, a 768-px laptop, a short window, a narrow one): nothing lies outside
// the part of the window that shows it unless that part scrolls, and no label is cut; a
// dialog scrolls in one place only and its multi-line fields show their lines.

#include "tests/staff/staff_harness.h"
#include "tests/staff/staff_tools_harness.h"
#include "tests/support/dialog_layout.h"
#include "tests/support/layout_faults.h"
#include "tests/support/layout_feedback.h"
#include "tests/support/pictures.h"

#include "app/shell/kit/date_picker_dialog.h"
#include "app/shell/kit/time_picker_dialog.h"
#include "app/shell/security/authenticator_enrolment_dialog.h"
#include "app/shell/security/staff_totp_challenge_dialog.h"
#include "app/staff/operations/advisor_admin_dialog.h"
#include "app/staff/operations/catalogue_editors.h"
#include "app/staff/operations/course_import_help.h"
#include "app/staff/operations/event_webinar_editor_dialog.h"
#include "app/staff/operations/incident_editor_dialog.h"
#include "app/staff/operations/lead_editor_dialog.h"
#include "app/staff/operations/runtime_services_dialog.h"
#include "app/staff/operations/staff_task_editor_dialog.h"
#include "app/staff/operations/testimonial_editor_dialog.h"
#include "app/staff/workspace/application_manager_dialog.h"
#include "app/staff/workspace/consultation_availability_dialog.h"
#include "app/staff/workspace/course_recommendation_dialog.h"
#include "app/staff/workspace/staff_more_tab.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_top_bar.h"
#include "app/staff/workspace/staff_upload_document_dialog.h"
#include "app/staff/workspace/student_case_dialogs.h"
#include "app/staff/workspace/student_data_operations_dialog.h"

#include <QAction>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string_view>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Parameterised by the signed-in address, so the staff account and the main admin each sweep the
// tabs their own navigation bar shows.
class StaffPageSweep : public ::testing::TestWithParam<QString> { };

TEST_P(StaffPageSweep, EveryPageFitsEveryWindow)
{
    const QString email = GetParam();
    // Replaces the dashboard's catalogue request with one that does nothing for the length of the
    // sweep. The end of the test sets it back to an empty function.
    StaffDashboard::setCatalogueRequest([](VelmoraStore&) {});
    // Each size gets a fresh harness, store and student, so no state carries from one window size
    // to the next.
    for (const QSize size : sweepSizes()) {
        StaffHarness harness(size);
        // A student whose saved choice is a course named by one unbroken word.
        Course course;
        course.name = longUnbrokenName();
        University university;
        university.id = QStringLiteral("uni-long");
        university.name = QStringLiteral("University of Manchester");
        university.city = QStringLiteral("Manchester");
        // withCourses returns the university with the course attached; assigning it back is what
        // puts the long-named course into the store.
        university = university.withCourses({ course });
        harness.store.universities = { university };
        const auto student = harness.addStudent(QStringLiteral("Amara Perera"), QStringLiteral("amara.long@example.com"));
        student->assignedCounselor = email;
        student->shortlistedUniversityIds.insert(university.id);
        // The saved choice is keyed by university id and holds the course slug, so the student's
        // pages look up the long name through the shortlisted university.
        student->selectedCourseByUniversity.insert(university.id, course.slug());
        StaffShell* shell = harness.openWorkspace(email);
        ASSERT_NE(shell, nullptr);
        QWidget* window = harness.scope.get();
        const QString at = QStringLiteral(" at ") + sizeText(size);
        StaffChoiceBar* bar = shell->navigationBar();
        // Presses every main tab in turn. When the tab shown is More, each of its segments is
        // pressed and checked as well, so no page under More is left out.
        for (int i = 0; i < bar->labels().size(); ++i) {
            QTest::mouseClick(bar->button(i), Qt::LeftButton);
            settle();
            expectFits(window, size, QStringLiteral("tab ") + bar->labels().at(i) + at);
            if (auto* more = qobject_cast<StaffMoreTab*>(shell->currentTab())) {
                StaffChoiceBar* segments = more->segments();
                for (int s = 0; s < segments->labels().size(); ++s) {
                    QTest::mouseClick(segments->button(s), Qt::LeftButton);
                    settle();
                    expectFits(window, size, QStringLiteral("More segment ") + segments->labels().at(s) + at);
                }
            }
        }
        // The bell opens a page on the navigator. Popping it returns to the workspace before
        // settings is opened from the top bar.
        QTest::mouseClick(shell->topBar()->bell(), Qt::LeftButton);
        settle();
        expectFits(window, size, QStringLiteral("bell page") + at);
        harness.navigator().pop();
        settle();
        // The settings action is found by its object name on the top bar and triggered directly
        // rather than by a click.
        shell->topBar()->findChild<QAction*>(QStringLiteral("settings"))->trigger();
        settle();
        expectFits(window, size, QStringLiteral("staff settings") + at);
    }
    StaffDashboard::setCatalogueRequest({});
}

// Test names come out as "Staff" and "MainAdmin", since the address strings cannot serve as gtest
// names.
INSTANTIATE_TEST_SUITE_P(People, StaffPageSweep, ::testing::Values(kStaffAddress, kAdminAddress),
    [](const auto& info) { return info.param == kAdminAddress ? std::string("MainAdmin") : std::string("Staff"); });

// From a small window to a 4K screen, the window resized under each tab and each tab
// and More segment pressed at each size: every layout settles in one pass, none feeds
// back into itself.
TEST(StaffPageSweep, EveryTabLaysOutOnceFromASmallWindowToA4KScreen)
{
    StaffDashboard::setCatalogueRequest([](VelmoraStore&) {});
    // Starts at the first sweep size, so the first resize in the loop keeps the size the window
    // already has.
    StaffHarness harness(largeSweepSizes().front());
    harness.addStudent(QStringLiteral("Amara Perera"), QStringLiteral("amara.large@example.com"));
    StaffShell* shell = harness.openWorkspace(kAdminAddress);
    ASSERT_NE(shell, nullptr);
    QWidget* window = harness.scope.get();
    // The window is resized inside expectLaysOutOnce, and processEvents delivers the resize within
    // the watched span. The size check after it confirms the window really took the size before
    // the tabs are pressed.
    for (const QSize size : largeSweepSizes()) {
        const QString at = QStringLiteral(" at ") + sizeText(size);
        expectLaysOutOnce(window, QStringLiteral("resized") + at, [&] {
            window->resize(size);
            QApplication::processEvents();
        });
        EXPECT_EQ(window->size(), size);
        StaffChoiceBar* bar = shell->navigationBar();
        for (int i = 0; i < bar->labels().size(); ++i) {
            // Each click is made inside the watched span with no separate settle, so the layout
            // passes the click sets off are the ones counted.
            expectLaysOutOnce(window, QStringLiteral("tab ") + bar->labels().at(i) + at,
                [&] { QTest::mouseClick(bar->button(i), Qt::LeftButton); });
            if (auto* more = qobject_cast<StaffMoreTab*>(shell->currentTab())) {
                StaffChoiceBar* segments = more->segments();
                for (int s = 0; s < segments->labels().size(); ++s)
                    expectLaysOutOnce(window, QStringLiteral("More segment ") + segments->labels().at(s) + at,
                        [&] { QTest::mouseClick(segments->button(s), Qt::LeftButton); });
            }
        }
    }
    StaffDashboard::setCatalogueRequest({});
}

// Awaits any editor task and drops its result, so every opener can return the same Task<> type.
template <typename T> QCoro::Task<> sweepDrop(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// The student the per-student dialogs open on; every harness in this file adds this address before
// a dialog opens.
const QString kSweepStudent = QStringLiteral("amara.sweep@example.com");

// A university with no courses, used as the parent for the course editor.
University sweepUniversity()
{
    University university;
    university.id = QStringLiteral("uom");
    university.name = QStringLiteral("University of Manchester");
    university.city = QStringLiteral("Manchester");
    return university;
}

// One entry per dialog. name is both the gtest parameter name and the key other tests look the
// opener up by, and open starts the dialog from a parent widget and the store.
struct DialogOpener {
    const char* name;
    std::function<QCoro::Task<>(QWidget*, VelmoraStore&)> open;
};

// Built once and kept. Its order is the order the dialog tests run in. Lookups by name stop at the
// first match, so each name must stay unique.
const std::vector<DialogOpener>& dialogOpeners()
{
    static const std::vector<DialogOpener> openers {
        { "EventEditor", [](QWidget* from, VelmoraStore&) { return sweepDrop(showEventWebinarEditor(from, {})); } },
        { "LeadEditor", [](QWidget* from, VelmoraStore&) { return sweepDrop(showLeadEditor(from, {})); } },
        { "IncidentEditor", [](QWidget* from, VelmoraStore&) { return sweepDrop(showIncidentEditor(from, {})); } },
        { "StoryEditor", [](QWidget* from, VelmoraStore&) { return sweepDrop(showTestimonialEditor(from, {})); } },
        { "TaskEditor",
            [](QWidget* from, VelmoraStore&) {
                return sweepDrop(showStaffTaskEditor(from, kMainAdmin, {}, kSweepStudent, QStringLiteral("Amara")));
            } },
        { "AdvisorEditor", [](QWidget* from, VelmoraStore&) { return sweepDrop(showAdvisorAdminDialog(from, {})); } },
        { "UniversityEditor", [](QWidget* from, VelmoraStore&) { return sweepDrop(editUniversity(from)); } },
        { "CourseEditor", [](QWidget* from, VelmoraStore&) { return sweepDrop(editCourse(from, sweepUniversity())); } },
        { "AccommodationEditor", [](QWidget* from, VelmoraStore&) { return sweepDrop(editAccommodation(from)); } },
        { "CsvHelp",
            [](QWidget* from, VelmoraStore&) {
                // The help dialogs already return Task<>, so they go to the store without
                // sweepDrop.
                return showCourseImportHelp(from, CourseImportHelpDialog::Kind::Csv);
            } },
        { "JsonHelp",
            [](QWidget* from, VelmoraStore&) {
                return showCourseImportHelp(from, CourseImportHelpDialog::Kind::Json);
            } },
        { "CoursePackHelp",
            [](QWidget* from, VelmoraStore&) {
                return showCourseImportHelp(from, CourseImportHelpDialog::Kind::CoursePack);
            } },
        { "RuntimeServices",
            [](QWidget* from, VelmoraStore& store) { return openRuntimeServicesDialog(from, store); } },
        { "Availability",
            [](QWidget* from, VelmoraStore& store) { return openConsultationAvailabilityDialog(from, store); } },
        { "StudentCase",
            [](QWidget* from, VelmoraStore& store) {
                return sweepDrop(openStudentCaseDialog(from, store, kSweepStudent, true));
            } },
        { "LogCommunication",
            [](QWidget* from, VelmoraStore& store) {
                return sweepDrop(openCommunicationLogDialog(from, store, kSweepStudent, QStringLiteral("Amara")));
            } },
        { "StaffNote",
            [](QWidget* from, VelmoraStore& store) {
                return sweepDrop(openStaffNoteDialog(from, store, kSweepStudent));
            } },
        { "UploadDocument",
            [](QWidget* from, VelmoraStore& store) {
                return sweepDrop(openStaffUploadDocumentDialog(from, store, kSweepStudent));
            } },
        { "ApplicationManager",
            [](QWidget* from, VelmoraStore& store) {
                return sweepDrop(openApplicationManagerDialog(from, store, kSweepStudent));
            } },
        { "ApplicationManagerWithCases",
            [](QWidget* from, VelmoraStore& store) {
                // Two cases, each with a checklist: taller than a short window.
                StudentRecord* student = store.findStudent(kSweepStudent);
                // Adds two cases on every call to the same store record. The sweep makes a fresh
                // harness per size, so each size sees exactly two. The ids come out as
                // "aston-university" and "brook-college", from the lowercased names with spaces
                // replaced.
                for (const char* university : { "Aston University", "Brook College" }) {
                    StudentApplicationCase applicationCase;
                    applicationCase.id = QString::fromLatin1(university).toLower().replace(' ', '-');
                    applicationCase.universityId = applicationCase.id;
                    applicationCase.universityName = QString::fromLatin1(university);
                    applicationCase.courseName = QStringLiteral("MSc Data Science");
                    ApplicationChecklistItem passport;
                    passport.label = QStringLiteral("Passport copy");
                    // Two checklist items per case make each case taller, pushing the dialog past
                    // a short window's height.
                    applicationCase.documentChecklist = { passport, passport };
                    student->applicationCases.append(applicationCase);
                }
                return sweepDrop(openApplicationManagerDialog(from, store, kSweepStudent));
            } },
        { "CourseRecommendation",
            [](QWidget* from, VelmoraStore& store) {
                return sweepDrop(openCourseRecommendationDialog(from, store, kSweepStudent, QStringLiteral("Amara")));
            } },
        { "StudentDataOperations",
            [](QWidget* from, VelmoraStore& store) {
                return openStudentDataOperationsDialog(from, store, kSweepStudent, QStringLiteral("Amara"));
            } },
        { "Confirmation",
            [](QWidget* from, VelmoraStore&) {
                return sweepDrop(confirmDialog(from, QStringLiteral("Delete listing?"),
                    QStringLiteral("Remove Oak House from the catalogue?"), QStringLiteral("Delete")));
            } },
        { "DatePicker",
            [](QWidget* from, VelmoraStore&) {
                // Opens on a set date, bounded by an earliest and a latest allowed date.
                return sweepDrop(pickDate(from, QDate(2026, 3, 5), QDate(2025, 1, 1), QDate(2032, 1, 1)));
            } },
        { "TimePicker", [](QWidget* from, VelmoraStore&) { return sweepDrop(pickTime(from, QTime(9, 30))); } },
        { "AuthenticatorEnrolment",
            [](QWidget* from, VelmoraStore&) {
                TotpSecret secret { QStringLiteral("JBFHX9CSUMMI2IFV"), kMainAdmin, QStringLiteral("Velmora") };
                // The enrolment dialog gets both the secret and the link built from it.
                const QString link = secret.provisioningLink();
                return sweepDrop(showTotpEnrollmentDialog(from, secret, link, kMainAdmin));
            } },
        { "SecondFactorCode",
            [](QWidget* from, VelmoraStore&) {
                return sweepDrop(askStaffTotpCode(from, EnrolledFactor { "f1", "", "totp", {} }));
            } },
    };
    return openers;
}

// Lets gtest print a parameter by its name in failure messages rather than as raw bytes.
void PrintTo(const DialogOpener& opener, std::ostream* os)
{
    *os << opener.name;
}

// Runs once per opener in dialogOpeners.
class StaffDialogSweep : public ::testing::TestWithParam<DialogOpener> { };

TEST_P(StaffDialogSweep, FitsEveryWindowAndScrollsWhenShort)
{
    // Every sweep size gets a new harness signed in as main admin. The student is prepended before
    // the dialog opens, because several openers look it up by address.
    for (const QSize size : sweepSizes()) {
        StaffToolsHarness h(size);
        h.signIn(kMainAdmin);
        h.store->students.prepend(std::make_shared<StudentRecord>(QStringLiteral("Amara Perera"), kSweepStudent,
            QStringLiteral("+44 7700 900000"), QStringLiteral("Sri Lanka"), QStringLiteral("September 2026")));
        h.store->detach(GetParam().open(h.page(), *h.store), QStringLiteral("sweep"));
        // If no dialog appears, the failure message names the size, and the test stops rather than
        // reading a null card.
        ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() != nullptr; })) << sizeText(size).toStdString();
        settle();
        DialogCard* card = h.app->topDialog();
        const QString place = QString::fromLatin1(GetParam().name) + QStringLiteral(" at ") + sizeText(size);
        // Every action stays on show however short the window, and the card scrolls in
        // one place only.
        expectDialogFits(h.scope.get(), card, size, place);
        // In a short window Tab brings each field wholly into view above the actions.
        if (size.height() < 800) {
            // Collects, for each field reached by Tab, any that stays partly hidden; the list is
            // printed one fault per line.
            const QStringList hidden = focusedOutOfViewFaults(card);
            EXPECT_TRUE(hidden.isEmpty()) << place.toStdString() << ":\n  " << hidden.join("\n  ").toStdString();
        }
        // Dismissing the card lets the detached task finish before the harness for this size is
        // destroyed.
        card->finish(DialogCard::kDismissed);
        settle();
    }
}

// Test names are the opener names, such as "EventEditor".
INSTANTIATE_TEST_SUITE_P(Dialogs, StaffDialogSweep, ::testing::ValuesIn(dialogOpeners()),
    [](const auto& info) { return std::string(info.param.name); });

// Each multi-line field of the staff dialogs, and the lines it is made to show: under the
// window's style sheet (its font and padding) in a short and in a narrow window, the
// field shows them all, without a scroll bar.
const FieldLines kStaffFieldLines[] = {
    { "Availability", "bookingNoteField", 3 },
    { "CourseRecommendation", "recommendationNote", 2 },
    { "ApplicationManagerWithCases", "statusNote", 2 },
    { "LogCommunication", "What happened?", 4 },
    { "StaffNote", "Internal note", 5 },
    { "EventEditor", "eventSummary", 6 },
    { "EventEditor", "eventNotes", 6 },
    { "LeadEditor", "leadNotes", 4 },
    { "IncidentEditor", "incidentDetail", 5 },
    { "StoryEditor", "storyText", 5 },
    { "TaskEditor", "taskDetail", 4 },
    { "UniversityEditor", "Description", 4 },
    { "CourseEditor", "Summary", 4 },
    { "CourseEditor", "Academic requirements", 3 },
    { "AccommodationEditor", "Summary", 4 },
};

class StaffFieldLines : public ::testing::TestWithParam<FieldLines> { };

TEST_P(StaffFieldLines, ShowsTheLinesItIsMadeFor)
{
    // Each row names a dialog by its opener name, a field, and the number of lines that field is
    // made to show.
    const FieldLines& row = GetParam();
    // Finds the dialog's opener by name. The assertion after it catches a row whose dialog name
    // matches no opener.
    const auto opener = std::find_if(dialogOpeners().begin(), dialogOpeners().end(),
        [&](const DialogOpener& o) { return std::string_view(o.name) == row.dialog; });
    ASSERT_NE(opener, dialogOpeners().end()) << row.dialog;
    // One short window and one narrow one, where a field is most likely to be squeezed.
    for (const QSize size : { QSize(1280, 560), QSize(600, 900) }) {
        StaffToolsHarness h(size);
        h.signIn(kMainAdmin);
        h.store->students.prepend(std::make_shared<StudentRecord>(QStringLiteral("Amara Perera"), kSweepStudent,
            QStringLiteral("+44 7700 900000"), QStringLiteral("Sri Lanka"), QStringLiteral("September 2026")));
        h.store->detach(opener->open(h.page(), *h.store), QStringLiteral("sweep"));
        ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() != nullptr; })) << sizeText(size).toStdString();
        settle();
        DialogCard* card = h.app->topDialog();
        // The table names some fields by object name and others by visible title, as in "What
        // happened?"; both forms go to the same lookup.
        QAbstractScrollArea* field = multiLineField(card, QString::fromLatin1(row.field));
        ASSERT_NE(field, nullptr) << row.field;
        // The field must show exactly the number of lines it was made for. The message reports its
        // height in pixels so a shortfall can be measured.
        EXPECT_EQ(linesOnShow(field, row.lines), row.lines)
            << row.field << " at " << sizeText(size).toStdString() << ", " << field->height() << " px high";
        EXPECT_FALSE(scrollsFor(field, row.lines))
            << row.field << " at " << sizeText(size).toStdString() << ", " << field->height()
            << " px high, shows a scroll bar for lines that fit";
        card->finish(DialogCard::kDismissed);
        settle();
    }
}

// gtest names allow only letters, digits and underscores. Stripping everything else turns
// "LogCommunication" with "What happened?" into "LogCommunicationWhathappened".
INSTANTIATE_TEST_SUITE_P(Dialogs, StaffFieldLines, ::testing::ValuesIn(kStaffFieldLines), [](const auto& info) {
    QString name = QString::fromLatin1(info.param.dialog) + QString::fromLatin1(info.param.field);
    name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    return name.toStdString();
});

TEST(StaffDialogScrolling, OnALaptopTheEventEditorScrollsToPublishingAndKeepsItsButtons)
{
    // At 1366x700 the event editor is expected to be taller than its body. The assertion below
    // stops the test if nothing scrolls, since the checks after it would then prove nothing.
    StaffToolsHarness h(QSize(1366, 700));
    h.signIn(kMainAdmin);
    h.store->detach(sweepDrop(showEventWebinarEditor(h.page(), {})), QStringLiteral("sweep"));
    ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() != nullptr; }));
    settle();
    DialogCard* card = h.app->topDialog();
    QScrollArea* body = card->bodyScroll();
    ASSERT_GT(body->verticalScrollBar()->maximum(), 0) << "the editor fits: nothing to scroll";
    auto* published = card->findChild<QWidget*>(QStringLiteral("eventPublished"));
    ASSERT_NE(published, nullptr);
    // Tabbing onto the last field brings it into view, as the wheel would.
    published->setFocus(Qt::TabFocusReason);
    // Focusing alone is not relied on here; ensureWidgetVisible scrolls the body to the field
    // explicitly.
    body->ensureWidgetVisible(published);
    settle();
    // Maps the field's top-left into viewport coordinates and keeps its size, so the check covers
    // the whole field and not just its corner.
    const QRect shown(published->mapTo(body->viewport(), QPoint()), published->size());
    EXPECT_TRUE(body->viewport()->rect().contains(shown));
    auto* save = card->findChild<QPushButton*>(QStringLiteral("saveButton"));
    ASSERT_NE(save, nullptr);
    // The save button must still lie wholly inside the card while the body is scrolled, so it
    // stays outside the scrolling part.
    EXPECT_TRUE(card->rect().contains(QRect(save->mapTo(card, QPoint()), save->size())));
    card->finish(DialogCard::kDismissed);
    settle();
}

// The pictures the fixes were checked by; they skip unless VELMORA_SCREENSHOTS is set.
TEST(StaffSweepPictures, ShortLaptopEditorHelpDialogsAndNarrowSettings)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to a folder to take the pictures";
    {
        // Each block has its own harness, destroyed at the closing brace before the next one is
        // built.
        StaffToolsHarness h(QSize(1366, 700));
        h.signIn(kMainAdmin);
        h.store->detach(sweepDrop(showEventWebinarEditor(h.page(), {})), QStringLiteral("pictures"));
        ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() != nullptr; }));
        savePicture(h.scope.get(), QStringLiteral("event_editor_1366x700.png"));
        // The first picture shows the editor as opened; the second shows it after scrolling to the
        // publishing field.
        QScrollArea* body = h.app->topDialog()->bodyScroll();
        body->ensureWidgetVisible(h.app->topDialog()->findChild<QWidget*>(QStringLiteral("eventPublished")));
        savePicture(h.scope.get(), QStringLiteral("event_editor_1366x700_scrolled.png"));
        h.app->topDialog()->finish(DialogCard::kDismissed);
    }
    {
        StaffToolsHarness h(QSize(600, 900));
        // The help dialog is opened without signing in.
        h.store->detach(showCourseImportHelp(h.page(), CourseImportHelpDialog::Kind::Csv), QStringLiteral("pictures"));
        ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() != nullptr; }));
        savePicture(h.scope.get(), QStringLiteral("csv_help_600.png"));
        h.app->topDialog()->finish(DialogCard::kDismissed);
    }
    for (const QSize size : { QSize(1280, 560), QSize(600, 900) }) {
        StaffToolsHarness h(size);
        h.store->detach(
            showCourseImportHelp(h.page(), CourseImportHelpDialog::Kind::CoursePack), QStringLiteral("pictures"));
        ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() != nullptr; }));
        // Files are named by width only, giving "course_pack_help_1280.png" and
        // "course_pack_help_600.png".
        savePicture(h.scope.get(), QStringLiteral("course_pack_help_%1.png").arg(size.width()));
        h.app->topDialog()->finish(DialogCard::kDismissed);
    }
    // The settings picture needs the workspace, so the catalogue request is stubbed around that
    // block alone.
    StaffDashboard::setCatalogueRequest([](VelmoraStore&) {});
    {
        StaffHarness harness(QSize(600, 900));
        StaffShell* shell = harness.openWorkspace(kAdminAddress);
        ASSERT_NE(shell, nullptr);
        shell->topBar()->findChild<QAction*>(QStringLiteral("settings"))->trigger();
        savePicture(harness.scope.get(), QStringLiteral("staff_settings_600.png"));
    }
    StaffDashboard::setCatalogueRequest({});
}

// Pictures of the dialogs that had not been looked at, on a desktop, a short window and
// a narrow one, the Availability dialog with its last field reached by Tab; they skip
// unless VELMORA_SCREENSHOTS is set.
TEST(StaffSweepPictures, EnrolmentAvailabilityAndHelpDialogsAtThreeSizes)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to a folder to take the pictures";
    // Six dialogs at three sizes make eighteen pictures, plus one more per size for each dialog
    // that has a booking note.
    for (const char* name :
        { "AuthenticatorEnrolment", "Availability", "CsvHelp", "JsonHelp", "CoursePackHelp", "CourseRecommendation" }) {
        // Each opener is looked up by name, so a renamed opener fails here by name instead of
        // being skipped.
        const auto opener = std::find_if(dialogOpeners().begin(), dialogOpeners().end(),
            [&](const DialogOpener& o) { return std::string_view(o.name) == name; });
        ASSERT_NE(opener, dialogOpeners().end()) << name;
        for (const QSize size : { QSize(1280, 860), QSize(1280, 560), QSize(600, 900) }) {
            StaffToolsHarness h(size);
            h.signIn(kMainAdmin);
            h.store->students.prepend(std::make_shared<StudentRecord>(QStringLiteral("Amara Perera"), kSweepStudent,
                QStringLiteral("+44 7700 900000"), QStringLiteral("Sri Lanka"), QStringLiteral("September 2026")));
            h.store->detach(opener->open(h.page(), *h.store), QStringLiteral("pictures"));
            ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() != nullptr; }));
            const QString file = QString::fromLatin1(name) + QLatin1Char('_') + sizeText(size);
            savePicture(h.scope.get(), file + QStringLiteral(".png"));
            // Only a dialog with a bookingNoteField gets the second picture: the field is focused
            // with the Tab reason and pictured again.
            if (auto* note = h.app->topDialog()->findChild<QWidget*>(QStringLiteral("bookingNoteField"))) {
                note->setFocus(Qt::TabFocusReason);
                savePicture(h.scope.get(), file + QStringLiteral("_note.png"));
            }
            // Dismissed and settled before the next size's harness is built.
            h.app->topDialog()->finish(DialogCard::kDismissed);
            settle();
        }
    }
}

} // namespace
} // namespace velmora::test
