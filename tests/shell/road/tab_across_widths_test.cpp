// The whole window narrowed below the width where the workspaces change their tab strip
// and widened again: the tab the person chose is the one on show again, in the student
// and in the staff workspace.

#include "tests/shell/road/road_journey.h"

#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/student/workspace/student_shell.h"

#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Shell = RoadJourney;

const QSize kShortWide(1280, 560);
// Narrower than the tab strip's change of form, then the widths a window passes through
// as it is dragged back.
const QList<int> kNarrowingAndBack = [] {
    QList<int> widths;
    for (int w = 1280; w >= 480; w -= 37)
        widths << w;
    for (int w = 480; w <= 1280; w += 41)
        widths << w;
    widths << 1280;
    return widths;
}();

QString shownStudentTab(StudentShell* shell)
{
    return shell->shownPage() ? shell->shownPage()->property("tabLabel").toString() : QString();
}

TEST_F(Shell, StudentTabAcrossWidths)
{
    window.view->resize(kShortWide);
    registerStudent("Nadia Fernando", kNadia, kStudentPassword);
    QPointer<StudentShell> shell = arriveAt<StudentShell>();
    ASSERT_NE(shell, nullptr);
    // One tab that the narrow strip has too, one that only the wide strip has.
    for (const QString& tab : { QStringLiteral("Documents"), QStringLiteral("UK Life") }) {
        openTab(shell, tab);
        ASSERT_EQ(shownStudentTab(shell), tab);
        for (int width : kNarrowingAndBack) {
            window.view->resize(width, kShortWide.height());
            QApplication::processEvents();
        }
        window.settleLaunch();
        ASSERT_TRUE(shell);
        EXPECT_EQ(shownStudentTab(shell), tab);
        EXPECT_TRUE(shell->navigationBar()->button(tab)->isChecked()) << tab.toStdString();
    }
}

TEST_F(Shell, StaffTabAcrossWidths)
{
    StaffDashboard::setCatalogueRequest([](VelmoraStore&) {});
    window.view->resize(kShortWide);
    window.addAccount("admin@velmora.test");
    QPointer<StaffShell> shell = signInToStaffWorkspace("admin@velmora.test");
    ASSERT_NE(shell, nullptr);
    StaffChoiceBar* bar = shell->navigationBar();
    const QStringList wideTabs = bar->labels();
    for (const QString& tab : { QStringLiteral("Students"), QStringLiteral("Catalogue") }) {
        ASSERT_TRUE(wideTabs.contains(tab)) << tab.toStdString();
        QTest::mouseClick(bar->button(int(wideTabs.indexOf(tab))), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return bar->labels().value(shell->shownIndex()) == tab; }));
        for (int width : kNarrowingAndBack) {
            window.view->resize(width, kShortWide.height());
            QApplication::processEvents();
        }
        window.settleLaunch();
        ASSERT_TRUE(shell);
        EXPECT_EQ(bar->labels().value(shell->shownIndex()), tab);
    }
    StaffDashboard::setCatalogueRequest({});
}

} // namespace
} // namespace velmora::test
