// The students tab's "Data Tools" opens the data operations dialog; a record deleted
// there leaves the tab, with no placeholder listed for the address.
#include "tests/staff/staff_harness.h"

#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/staff/workspace/student_case_card.h"
#include "app/staff/workspace/student_data_operations_dialog.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Opens the Students tab through the navigation bar, finding its button by the label's index. From
// Amara's card it opens the data tools, then deletes and confirms. Afterwards the tab must list no
// cards at all, not even a placeholder for the deleted address.
TEST(StudentDataTools, DeletionFromTheDataToolsEmptiesTheStudentsTab)
{
    StaffHarness harness;
    harness.addStudent(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"));
    StaffShell* shell = harness.openWorkspace(kAdminAddress);
    ASSERT_NE(shell, nullptr);
    StaffChoiceBar* bar = shell->navigationBar();
    QTest::mouseClick(bar->button(int(bar->labels().indexOf("Students"))), Qt::LeftButton);
    settle();
    auto* tab = qobject_cast<StaffStudentsTab*>(shell->currentTab());
    ASSERT_NE(tab, nullptr);

    QTest::mouseClick(
        tab->cardFor(QStringLiteral("amara@example.com"))->button(QStringLiteral("dataTools")), Qt::LeftButton);
    // The dialog opens asynchronously after the click, so the test waits for it to appear.
    ASSERT_TRUE(harness.waitFor([&] { return qobject_cast<StudentDataOperationsDialog*>(harness.dialog()); }));
    ASSERT_TRUE(clickDialogButton(harness, QStringLiteral("deleteStudent")));
    ASSERT_TRUE(clickDialogButton(harness, QStringLiteral("confirmButton")));
    // A null dialog means both the confirmation and the data dialog have closed.
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
    settle();
    EXPECT_EQ(harness.notice(), QStringLiteral("Amara Obi was deleted from student records."));
    EXPECT_TRUE(tab->cards().isEmpty());
    EXPECT_EQ(tab->cardFor(QStringLiteral("amara@example.com")), nullptr);
    EXPECT_TRUE(harness.store.students.isEmpty());
}

} // namespace
} // namespace velmora::test
