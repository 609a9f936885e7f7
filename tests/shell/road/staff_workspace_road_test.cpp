// The staff workspace on the whole road against the embedded services: a student
// registers, the main administrator made with the operator tool signs in, finds the
// student, assigns a task to self and deletes the student.

#include "tests/shell/road/road_journey.h"

#include "app/shell/legal/legal_links.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/login_page.h"
#include "app/shell/road/student_register_page.h"
#include "app/staff/operations/staff_task_editor_dialog.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/staff/workspace/staff_top_bar.h"
#include "app/staff/workspace/student_case_card.h"
#include "app/student/workspace/student_shell.h"
#include "platform/database/document_database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using StaffWorkspaceRoad = RoadJourney;

TEST_F(StaffWorkspaceRoad, AdministratorFindsAssignsAndDeletesARegisteredStudent)
{
    // The student registers with her own password and signs out, giving the staff workspace one
    // record to find.
    registerStudent("Nadia Fernando", "nadia@example.com", "first steps 1");
    ASSERT_NE(arriveAt<StudentShell>(), nullptr);
    signOut();

    window.addAccount("admin@velmora.test");
    StaffShell* shell = signInToStaffWorkspace("admin@velmora.test");
    ASSERT_NE(shell, nullptr);
    StaffStudentsTab* tab = showStudents(shell, kNadia);
    ASSERT_NE(tab, nullptr);
    // The search text narrows the tab to the single card checked below.
    typeInto(tab->searchField(), "nadia");
    ASSERT_EQ(tab->cards().size(), 1);
    StudentCaseCard* card = tab->cards().first();

    QTest::mouseClick(card->button("assignTask"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return qobject_cast<StaffTaskEditorDialog*>(window.frame().topDialog()); }));
    auto* editor = qobject_cast<StaffTaskEditorDialog*>(window.frame().topDialog());
    // The task editor opened from a card proposes the signed-in administrator as assignee, so
    // saving assigns the task to self.
    EXPECT_EQ(editor->assigneeBox()->currentData().toString(), "admin@velmora.test");
    typeInto(editor->titleField(), "Review Nadia's documents");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() == nullptr; })) << window.notice().toStdString();
    // A task assigned to self shows in the administrator's own bell, whose badge reads 1.
    ASSERT_TRUE(runUntil([&] { return shell->topBar()->bell()->badgeText() == "1"; }));
    ASSERT_EQ(window.store().staffTasks.size(), 1);
    // The task is linked to the student by her email.
    EXPECT_EQ(window.store().staffTasks[0].studentEmail, "nadia@example.com");

    QTest::mouseClick(card->button("deleteStudent"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() != nullptr; }));
    // Deletion waits for the confirmation dialog and is confirmed through its button named
    // confirmButton.
    QTest::mouseClick(window.frame().topDialog()->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.notice() == "Nadia Fernando was deleted from student records."; }))
        << window.notice().toStdString();
    // The card leaves the tab, and the read below checks the database itself, not just the screen.
    EXPECT_EQ(tab->cards().size(), 0);
    DocumentDatabase& database = window.services.get<DocumentDatabase>();
    const DocumentSnapshot stored = await(database.doc(QStringLiteral("students/nadia@example.com")).get());
    EXPECT_FALSE(stored.exists) << "the student's document is gone from the database";
}

} // namespace
} // namespace velmora::test
