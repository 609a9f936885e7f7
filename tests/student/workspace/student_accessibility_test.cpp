// The student workspace as a screen reader finds it: on every tab, More entry, the
// notifications and the profile page, every enabled control that takes a click has a
// name and a pressable role, and no two controls on one page share a name.

#include "tests/shell/shell_harness.h"
#include "tests/student/workspace/workspace_harness.h"
#include "tests/support/accessibility_walk.h"

#include "app/student/workspace/student_shell.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class StudentAccessibility : public ::testing::TestWithParam<QSize> { };

TEST_P(StudentAccessibility, EveryControlOfEveryPlaceIsNamedPressableAndNamedOnce)
{
    ShellHarness harness(nullptr, GetParam());
    addStudent(harness.store, kStudentEmail);
    auto* shell = new StudentShell(kStudentEmail);
    shell->setCatalogRequest([](VelmoraStore&) {});
    harness.navigator().replaceAll(shell);
    ASSERT_TRUE(waitUntil([&] { return shell->shownPage() != nullptr; }));
    QStringList faults;
    const auto check = [&](const QString& place) {
        settle();
        faults += accessibilityFaults(harness.scope.get(), place);
    };

    for (const QString& tab : shell->tabLabels()) {
        QToolButton* button = shell->navigationBar()->button(tab);
        ASSERT_NE(button, nullptr) << tab.toStdString();
        QTest::keyClick(button, Qt::Key_Space);
        check(QStringLiteral("tab ") + tab);
    }

    QWidget* top = harness.navigator().top();
    const auto visit = [&](const QString& place) {
        if (harness.navigator().top() == top) {
            faults.append(place + QStringLiteral(": opened nothing"));
            return;
        }
        check(place);
        harness.navigator().pop();
        settle();
    };
    QTest::keyClick(shell->notificationsButton(), Qt::Key_Return);
    visit(QStringLiteral("notifications"));
    QTest::keyClick(shell->profileButton(), Qt::Key_Return);
    visit(QStringLiteral("profile"));
    for (QAction* entry : shell->moreMenu()->actions()) {
        entry->trigger();
        visit(QStringLiteral("More entry ") + entry->text());
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sizes, StudentAccessibility, ::testing::Values(QSize(600, 800), QSize(1280, 860)),
    [](const auto& info) { return std::to_string(info.param.width()); });

} // namespace
} // namespace velmora::test
