// Pictures of the staff workspace for a person to look at: set VELMORA_SCREENSHOTS to a
// folder and run this suite under xvfb-run; without it the tests skip. The store holds
// a working week's data: 300 students, a directory, tasks and open cases.

#include "tests/staff/staff_harness.h"
#include "tests/support/pictures.h"

#include "app/records/seed_catalogue.h"
#include "app/shell/shared/direct_chat_page.h"
#include "app/staff/operations/advisor_admin_dialog.h"
#include "app/staff/operations/catalogue_editors.h"
#include "app/staff/operations/runtime_services_dialog.h"
#include "app/staff/operations/staff_task_editor_dialog.h"
#include "app/staff/workspace/consultation_availability_dialog.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/student_case_dialogs.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Fills the store in place: 300 students with fields cycled by index, a two-entry directory,
// twelve open tasks on kStaffAddress and the seed university and accommodation catalogues.
void populateWorkspace(StaffHarness& harness)
{
    const QStringList first
        = { "Amara", "Rohan", "Mei", "Tomás", "Aisha", "Kwame", "Sofia", "Dmitri", "Priya", "Lucas" };
    const QStringList last
        = { "Perera", "Sharma", "Chen", "García", "Khan", "Mensah", "Rossi", "Ivanov", "Nair", "Silva" };
    const QStringList countries
        = { "Sri Lanka", "India", "China", "Mexico", "Pakistan", "Ghana", "Italy", "Kazakhstan" };
    const QStringList stages = { "Discovery", "Application planning", "Applied", "Offer received", "Visa" };
    for (int i = 0; i < 300; ++i) {
        // First names step with every student and surnames once per ten, so i = 23 gives first[3]
        // with last[2], and a name pair repeats only after 100 students.
        const QString name = first[i % first.size()] + u' ' + last[(i / first.size()) % last.size()];
        // Zero-padded to three digits: i = 7 gives student007, and i = 0 gives the student000
        // address that the dialogs below open.
        const QString email = QStringLiteral("student%1@example.com").arg(i, 3, 10, QLatin1Char('0'));
        // The harness prepends, so student 299 ends up first in the list and student 0 last.
        auto student = harness.addStudent(name, email, countries[i % countries.size()]);
        student->applicationStage = stages[i % stages.size()];
        // Indices divisible by 3 get mechanical engineering; the other two in three get data
        // science.
        student->studyInterest = i % 3 ? QStringLiteral("Data science") : QStringLiteral("Mechanical engineering");
        // Every fourth index from 0 is assigned to kStaffAddress (75 students), and every fifth
        // has a passport upload (60).
        if (i % 4 == 0)
            student->assignedCounselor = kStaffAddress;
        if (i % 5 == 0)
            student->uploadedDocuments.insert(QStringLiteral("Passport"), QStringLiteral("passport.pdf"));
    }
    StaffAdvisor rowan;
    rowan.email = kStaffAddress;
    rowan.name = QStringLiteral("Rowan Hughes");
    rowan.specialty = QStringLiteral("Visa");
    rowan.isOnline = true;
    StaffAdvisor admin;
    admin.email = kAdminAddress;
    admin.name = kAdminName;
    // The administrator is at index 0, so staffAdvisors[1] used for the advisor editor is the
    // staff member.
    harness.store.staffAdvisors = { admin, rowan };
    for (int i = 0; i < 12; ++i) {
        StaffTaskEntry task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.title = QStringLiteral("Follow up on the CAS letter");
        task.assignedToEmail = kStaffAddress;
        task.assignedToName = QStringLiteral("Rowan Hughes");
        task.status = QStringLiteral("Open");
        harness.store.staffTasks.append(task);
    }
    harness.store.universities = universityRepository();
    harness.store.accommodations = accommodationRepository();
}

class StaffPictures : public testing::TestWithParam<QSize> { };

TEST_P(StaffPictures, WorkspaceAndItsDialogs)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    const QSize size = GetParam();
    // For a 1280 by 860 window the suffix is -1280x860.png.
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    StaffHarness harness(size);
    populateWorkspace(harness);
    // Opened as the main administrator rather than kStaffAddress, who holds the tasks and
    // assignments.
    StaffShell* shell = harness.openWorkspace(kAdminAddress);
    ASSERT_NE(shell, nullptr);
    savePicture(harness.scope.get(), "staff-shell" + suffix);

    StaffChoiceBar* bar = shell->navigationBar();
    // indexOf gives -1 when the bar has no Students tab, and the block is skipped.
    const int students = int(bar->labels().indexOf("Students"));
    if (students >= 0) {
        QTest::mouseClick(bar->button(students), Qt::LeftButton);
        settle();
        savePicture(harness.scope.get(), "staff-students" + suffix);
        // The end of the first window of cards, with its "Load more" button.
        for (QScrollArea* area : shell->findChildren<QScrollArea*>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        savePicture(harness.scope.get(), "staff-students-end" + suffix);
    }

    // Narrow windows gather the other tabs under "More".
    if (const int more = int(bar->labels().indexOf("More")); more >= 0) {
        QTest::mouseClick(bar->button(more), Qt::LeftButton);
        settle();
        savePicture(harness.scope.get(), "staff-more" + suffix);
    }

    // Every dialog below is opened from whichever page is on top after the tab clicks.
    QWidget* from = harness.navigator().top();
    // Runs an opener detached on the store, waits for its dialog, takes the picture, then
    // dismisses it with Escape on the dialog's parent and settles, so the next opener starts on an
    // empty dialog stack.
    const auto dialog = [&](QCoro::Task<> task, const QString& name) {
        harness.store.detach(std::move(task), "pictures");
        harness.waitFor([&] { return harness.dialog() != nullptr; });
        savePicture(harness.scope.get(), name + suffix);
        QTest::keyClick(harness.dialog()->parentWidget(), Qt::Key_Escape);
        settle();
    };
    // Adapts openers that return Task<bool> to the Task<> that detach takes, dropping the result.
    const auto ignore = [](QCoro::Task<bool> task) -> QCoro::Task<> { co_await std::move(task); };
    dialog(ignore(showStaffTaskEditor(from, kAdminAddress, std::nullopt, "student000@example.com", "Amara Perera")),
        "staff-task-editor");
    // A task whose assignee has left the directory keeps them as an extra entry.
    StaffTaskEntry departed = harness.store.staffTasks.first();
    departed.assignedToEmail = QStringLiteral("former.advisor@velmora.test");
    departed.assignedToName = QStringLiteral("Former Advisor");
    departed.status = QStringLiteral("Blocked");
    dialog(ignore(showStaffTaskEditor(from, kAdminAddress, departed, "student000@example.com", "Amara Perera")),
        "staff-task-editor-extra-assignee");
    dialog(ignore(showAdvisorAdminDialog(from, harness.store.staffAdvisors[1])), "staff-advisor-editor");
    dialog(ignore(openStudentCaseDialog(from, harness.store, "student000@example.com", true)), "staff-case-dialog");
    dialog(ignore(openCommunicationLogDialog(from, harness.store, "student000@example.com", "Amara Perera")),
        "staff-contact-dialog");
    // These two openers already return Task<>, so they are detached without ignore.
    dialog(openRuntimeServicesDialog(from, harness.store), "staff-runtime-dialog");
    dialog(openConsultationAvailabilityDialog(from, harness.store), "staff-availability-dialog");
    dialog(ignore(editUniversity(from, harness.store.universities.first())), "staff-university-editor");
    dialog(ignore(editAccommodation(from, harness.store.accommodations.first())), "staff-listing-editor");

    // Pushed directly onto the navigator after the dialogs are closed, then settled before the
    // picture.
    harness.navigator().push(new DirectChatPage("student000@example.com", kAdminAddress, kAdminName, true));
    settle();
    savePicture(harness.scope.get(), "staff-chat" + suffix);
}

// Wide, short and narrow windows; the generator names each case by its size, such as 600x900.
INSTANTIATE_TEST_SUITE_P(Sizes, StaffPictures, testing::Values(QSize(1280, 860), QSize(1280, 560), QSize(600, 900)),
    [](const auto& info) { return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height()); });

} // namespace
} // namespace velmora::test
