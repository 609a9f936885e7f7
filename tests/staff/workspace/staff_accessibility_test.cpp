// The staff workspace as a screen reader finds it: on every tab, segment of More, the
// bell's page and the settings page, for the main administrator with two students,
// every enabled control that takes a click has a name and a pressable role, and no
// two controls on one page share a name.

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
        harness.addStudent(QStringLiteral("Nadia Fernando"), QStringLiteral("nadia@example.com"));
        harness.addStudent(QStringLiteral("Kasun Silva"), QStringLiteral("kasun@example.com"));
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
