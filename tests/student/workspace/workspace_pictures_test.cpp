// Pictures of the student workspace for a person to look at: set VELMORA_SCREENSHOTS to
// a folder and run this suite; without it the tests skip.

#include "tests/student/workspace/workspace_harness.h"
#include "tests/support/pictures.h"

#include "app/student/workspace/budget_planner_dialog.h"
#include "app/student/workspace/student_shell.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Gives one student a profile with a selected course, an uploaded passport, one notification, one
// consultation and one staff message.
void populateWorkspace(VelmoraStore& store)
{
    StudentRecord& s = addStudent(store);
    s.phone = "+94 77 123 4567";
    s.countryOfOrigin = "Sri Lanka";
    s.studyInterest = "Data science";
    s.selectedCourseByUniversity.insert("leeds", "msc-data-science");
    s.uploadedDocuments.insert("Passport", "passport.pdf");
    StudentNotificationEntry n;
    n.id = "n1";
    s.notifications.append(n);
    ConsultationRecord c;
    c.id = "consultation-1";
    c.studentEmail = kStudentEmail;
    c.studentName = s.name;
    c.topic = "Visa guidance";
    c.timeSlot = "Monday, 10:00 AM";
    store.consultations.append(c);
    DirectMessage m;
    m.senderName = "Lena Fischer";
    m.fromStaff = true;
    m.text = "Welcome to Velmora! Send your transcript when you can.";
    // Sent two hours (7200 s) before the wall clock's now rather than the app's Clock.
    m.createdAt = QDateTime::currentDateTime().addSecs(-7200);
    s.directMessages.append(m);
}

// The save callback does nothing, so dismissing or saving the planner leaves the store unchanged.
QCoro::Task<> openFilledPlanner(QWidget* from)
{
    BudgetPlannerProfile planner;
    planner.tuitionFee = 18500;
    planner.livingCost = 1250.5;
    planner.notes = "Ask about the merit scholarship.";
    co_await showBudgetPlannerDialog(from, planner, [](BudgetPlannerProfile) -> QCoro::Task<> { co_return; });
}

TEST(StudentWorkspacePictures, HomeConsultationAndPlannerAtEachSize)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    // One wide window and two narrow ones.
    for (const QSize size : { QSize(1280, 860), QSize(600, 900), QSize(420, 900) }) {
        const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
        ShellHarness harness(nullptr, size);
        populateWorkspace(harness.store);
        auto* shell = new StudentShell(kStudentEmail);
        harness.navigator().replaceAll(shell);
        // The home picture waits until the shell shows a page.
        waitUntil([&] { return shell->shownPage() != nullptr; });
        savePicture(harness.scope.get(), "student-home" + suffix, 700);
        // Windows of 760 or more reach the consultation as tab 2. Narrower ones go through the
        // More action, and only they are popped back after the planner.
        if (size.width() >= 760)
            shell->openTab(2);
        else
            shell->openMoreAction(StudentMoreAction::consultation);
        savePicture(harness.scope.get(), "student-consultation" + suffix, 700);
        // The planner runs detached under the store, so the picture is taken while it is open.
        harness.store.detach(openFilledPlanner(harness.navigator().top()), "pictures");
        savePicture(harness.scope.get(), "student-planner" + suffix, 700);
        // The planner is answered before the window goes, so its coroutine ends.
        harness.app->topDialog()->finish(DialogCard::kDismissed);
        // Lets the dismissal finish before the consultation page is popped and the documents tab
        // opened.
        settle();
        if (size.width() < 760)
            harness.navigator().pop();
        shell->openTab(3);
        savePicture(harness.scope.get(), "student-documents" + suffix, 700);
    }
}

} // namespace
} // namespace velmora::test
