// The staff workspace as a screen reader finds it: on every tab, segment of More, the
// bell's page and the settings page, for the main administrator with two students (each
// with a support case and an application case for the same course) and two advisors,
// every enabled control that takes a click has a name and a pressable role, and no
// two controls on one page share a name: a card's repeated actions name their item.

#include "tests/staff/staff_harness.h"
#include "tests/support/accessibility_walk.h"

#include "app/staff/workspace/staff_more_tab.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_top_bar.h"

#include <QAction>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(StaffAccessibility, EveryControlOfEveryPlaceIsNamedPressableAndNamedOnce)
{
    StaffDashboard::setCatalogueRequest([](VelmoraStore&) {});
    QStringList faults;
    {
        StaffHarness harness(QSize(1280, 900));
        for (const auto& [name, email] :
            { std::pair { "Nadia Fernando", "nadia@example.com" }, std::pair { "Kasun Silva", "kasun@example.com" } }) {
            auto student = harness.addStudent(QString::fromUtf8(name), QString::fromUtf8(email));
            StudentApplicationCase applicationCase;
            applicationCase.id = QStringLiteral("case-") + student->email;
            applicationCase.universityName = QStringLiteral("Northfield University");
            applicationCase.courseName = QStringLiteral("MSc Data Science");
            student->applicationCases = { applicationCase };
            SupportCase supportCase;
            supportCase.id = QStringLiteral("support-") + student->email;
            supportCase.studentName = student->name;
            supportCase.studentEmail = student->email;
            supportCase.category = QStringLiteral("Visa");
            supportCase.summary = QStringLiteral("Needs help with the visa appointment.");
            supportCase.assignedStaffEmail = kAdminAddress;
            supportCase.createdAt = QDateTime::currentDateTimeUtc();
            harness.store.supportCases.append(supportCase);
        }
        for (const auto& [name, email] :
            { std::pair { "Ada Reyes", "ada@velmora.test" }, std::pair { "Rowan Hughes", "rowan@velmora.test" } }) {
            StaffAdvisor advisor;
            advisor.name = QString::fromUtf8(name);
            advisor.email = QString::fromUtf8(email);
            harness.store.staffAdvisors.append(advisor);
        }
        StaffShell* shell = harness.openWorkspace(kAdminAddress);
        ASSERT_NE(shell, nullptr);
        QWidget* window = harness.scope.get();
        const auto check = [&](const QString& place) {
            settle();
            faults += accessibilityFaults(window, place);
        };

        StaffChoiceBar* bar = shell->navigationBar();
        for (int i = 0; i < bar->labels().size(); ++i) {
            QTest::keyClick(bar->button(i), Qt::Key_Space);
            const QString tab = QStringLiteral("tab ") + bar->labels().at(i);
            check(tab);
            if (auto* more = qobject_cast<StaffMoreTab*>(shell->currentTab())) {
                StaffChoiceBar* segments = more->segments();
                for (int s = 0; s < segments->labels().size(); ++s) {
                    QTest::keyClick(segments->button(s), Qt::Key_Space);
                    check(tab + QStringLiteral(" / ") + segments->labels().at(s));
                }
            }
        }

        QWidget* top = harness.navigator().top();
        QTest::keyClick(shell->topBar()->bell(), Qt::Key_Return);
        ASSERT_NE(harness.navigator().top(), top);
        check(QStringLiteral("bell"));
        harness.navigator().pop();
        auto* settings = shell->topBar()->findChild<QAction*>(QStringLiteral("settings"));
        ASSERT_NE(settings, nullptr);
        settings->trigger();
        ASSERT_NE(harness.navigator().top(), top);
        check(QStringLiteral("settings"));
        harness.navigator().pop();
        settle();
    }
    StaffDashboard::setCatalogueRequest({});
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

} // namespace
} // namespace velmora::test
