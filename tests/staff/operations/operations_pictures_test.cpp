// Pictures of the staff tools of the operations tab and the students tab for a person to
// look at: set VELMORA_SCREENSHOTS to a folder and run under xvfb-run; without it the
// tests skip.
#include "tests/staff/staff_harness.h"
#include "tests/support/pictures.h"

#include "app/staff/operations/operations_performance_segment.h"
#include "app/staff/operations/staff_operations_tab.h"
#include "app/staff/workspace/consultation_availability_dialog.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/student_data_operations_dialog.h"

#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Fills the harness store with enough varied data that each operations segment has something to
// draw: 40 students over five repeating names, 12 leads, 9 app errors, 3 backups and two staff
// calendars. The modulo patterns mix the values. For example, student i=3 gets stage "Discovery"
// (3 % 3 == 0), counselor kStaffAddress (odd), offer status "Offer received" (3 % 4 != 0) and a
// deadline three days from now.
void populateOperationsHealth(StaffHarness& harness)
{
    const QDateTime now = Clock::current().now();
    const QStringList names = { "Amara Perera", "Rohan Sharma", "Mei Chen", "Tomás García", "Aisha Khan" };
    for (int i = 0; i < 40; ++i) {
        auto student = harness.addStudent(names[i % names.size()], QStringLiteral("student%1@example.com").arg(i));
        student->applicationStage = i % 3 ? QStringLiteral("Offer received") : QStringLiteral("Discovery");
        student->assignedCounselor = i % 2 ? kStaffAddress : kAdminAddress;
        student->budgetPlanner.tuitionFee = 15000;
        StudentApplicationCase applicationCase;
        applicationCase.id = QStringLiteral("case-%1").arg(i);
        applicationCase.universityName = QStringLiteral("University of Manchester");
        applicationCase.courseName = QStringLiteral("MSc Data Science");
        applicationCase.offerStatus = i % 4 ? QStringLiteral("Offer received") : QStringLiteral("Not started");
        // Deadlines spread over 0 to 8 days from now (i % 9), so some fall today and some later in
        // the week.
        applicationCase.deadline = now.addDays(i % 9);
        student->applicationCases.append(applicationCase);
    }
    StaffAdvisor rowan;
    rowan.email = kStaffAddress;
    rowan.name = QStringLiteral("Rowan Hughes");
    StaffAdvisor admin;
    admin.email = kAdminAddress;
    admin.name = kAdminName;
    harness.store.staffAdvisors = { admin, rowan };
    const QStringList sources = { "Website", "Instagram", "Walk-in" };
    for (int i = 0; i < 12; ++i) {
        LeadRecord lead;
        lead.id = QStringLiteral("lead-%1").arg(i);
        lead.source = sources[i % sources.size()];
        // Every third lead (i = 0, 3, 6, 9) is Converted, so 4 of the 12 are Converted and the
        // other 8 are New.
        lead.status = i % 3 ? QStringLiteral("New") : QStringLiteral("Converted");
        harness.store.leads.append(lead);
    }
    for (int i = 0; i < 9; ++i) {
        AppErrorRecord error;
        error.id = QStringLiteral("app-error-%1").arg(i);
        // i = 0, 3 and 6 give "Slow upload" warnings and the other six are errors; odd i carry an
        // actor email and even i leave it empty.
        error.title = i % 3 ? QStringLiteral("Catalogue load failed") : QStringLiteral("Slow upload");
        error.severity = i % 3 ? QStringLiteral("Error") : QStringLiteral("Warning");
        error.source = QStringLiteral("loadCatalogFromCloud");
        error.actorEmail = i % 2 ? QStringLiteral("student3@example.com") : QString();
        error.roleLabel = QStringLiteral("student");
        error.detail = QStringLiteral("The document database is unavailable.");
        // The errors are ten minutes apart, newest first: i=0 is 600 s ago and i=8 is 5400 s ago.
        error.occurredAt = now.addSecs(-600 * (i + 1));
        harness.store.appErrors.append(error);
    }
    harness.store.catalogLoadedAt = now.addSecs(-300);
    for (int i = 0; i < 3; ++i) {
        PlatformBackupRecord backup;
        // File names count down from ...-05 to ...-03 while generatedAt steps back one day each,
        // so the newest backup also carries the latest name.
        backup.filePath = QStringLiteral("backups/velmora-nightly-2026-03-0%1.json").arg(5 - i);
        backup.status = QStringLiteral("Completed");
        backup.generatedAt = now.addDays(-i);
        backup.sizeBytes = 4'800'000 + i * 1000;
        harness.store.systemBackups.append(backup);
    }
    StaffConsultationAvailability mine;
    mine.staffEmail = kAdminAddress;
    mine.staffName = kAdminName;
    StaffConsultationAvailability theirs;
    theirs.staffEmail = kStaffAddress;
    theirs.staffName = QStringLiteral("Rowan Hughes");
    harness.store.consultationAvailability.staffCalendars = { mine, theirs };
}

class OperationsToolsPictures : public testing::TestWithParam<QSize> { };

TEST_P(OperationsToolsPictures, ToolsOfTheOperationsAndStudentsTabs)
{
    // With no folder to write into there is nothing to produce, so the test skips instead of
    // failing.
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    const QSize size = GetParam();
    // For 600x900 this gives "-600x900.png", so each size writes its own set of files.
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    StaffHarness harness(size);
    populateOperationsHealth(harness);
    StaffShell* shell = harness.openWorkspace(kAdminAddress);
    ASSERT_NE(shell, nullptr);

    // The page on top of the navigator is the parent passed to both dialogs opened below.
    QWidget* from = harness.navigator().top();
    // Detaches the dialog's coroutine into the store so it runs on its own, waits until a dialog
    // is up and photographs the whole scope. It then presses Escape on the dialog's parent and
    // settles, so the next dialog starts with none open.
    const auto dialog = [&](QCoro::Task<> task, const QString& name) {
        harness.store.detach(std::move(task), "pictures");
        harness.waitFor([&] { return harness.dialog() != nullptr; });
        savePicture(harness.scope.get(), name + suffix);
        QTest::keyClick(harness.dialog()->parentWidget(), Qt::Key_Escape);
        settle();
    };
    dialog(openStudentDataOperationsDialog(from, harness.store, "student0@example.com", "Amara Perera"),
        "staff-data-tools");
    dialog(openConsultationAvailabilityDialog(from, harness.store), "staff-availability-chooser");

    StaffChoiceBar* bar = shell->navigationBar();
    // indexOf gives -1 when "Ops" is not among the bar's labels, which the check below turns into
    // an early end.
    const int ops = int(bar->labels().indexOf("Ops"));
    if (ops < 0)
        return; // a narrow window keeps the tab under More

    QTest::mouseClick(bar->button(ops), Qt::LeftButton);
    settle();
    auto* tab = shell->findChild<StaffOperationsTab*>();
    ASSERT_NE(tab, nullptr);
    tab->selectSegment(QStringLiteral("Performance"));
    settle();
    auto* performance = qobject_cast<OperationsPerformanceSegment*>(tab->segmentBody(QStringLiteral("Performance")));
    ASSERT_NE(performance, nullptr);
    // Opens the details before the first picture so the performance segment is captured expanded.
    performance->detailsButton()->click();
    settle();
    savePicture(harness.scope.get(), "staff-ops-performance" + suffix);
    // Scrolls every scroll area whose content holds the target so the target comes into view with
    // no margin; areas that do not hold it are left as they are.
    const auto scrollTo = [&](QWidget* target) {
        for (QScrollArea* area : shell->findChildren<QScrollArea*>())
            if (area->widget() && area->widget()->isAncestorOf(target))
                area->ensureWidgetVisible(target, 0, 0);
    };
    scrollTo(performance->detailsButton());
    savePicture(harness.scope.get(), "staff-ops-performance-details" + suffix);
    // The whole body at once, as the window would show it scrolled through.
    savePicture(performance, "staff-ops-performance-body" + suffix);

    tab->selectSegment(QStringLiteral("Recovery"));
    settle();
    savePicture(harness.scope.get(), "staff-ops-recovery" + suffix);
    // A body picture captures the segment widget alone, whatever part of it the window happens to
    // show.
    savePicture(tab->segmentBody(QStringLiteral("Recovery")), "staff-ops-recovery-body" + suffix);
    tab->selectSegment(QStringLiteral("Playbooks"));
    settle();
    savePicture(tab->segmentBody(QStringLiteral("Playbooks")), "staff-ops-playbooks-body" + suffix);
}

// A wide window and a narrow 600-pixel one, where "Ops" may sit under More and the test stops
// after the dialogs. Each instance is named by its size, such as "1280x860".
INSTANTIATE_TEST_SUITE_P(Sizes, OperationsToolsPictures, testing::Values(QSize(1280, 860), QSize(600, 900)),
    [](const auto& info) { return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height()); });

} // namespace
} // namespace velmora::test
