// An editor's "Save" against the embedded database: disabled while its write is held,
// so a second press makes no second record.

#include "tests/shell/security/second_factor_shell.h"

#include "app/staff/operations/staff_task_editor_dialog.h"
#include "platform/database/database_faults.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

QCoro::Task<> openAndForget(QWidget* from, DialogCard* card)
{
    co_await openDialog(from, card);
}

TEST(StaffTaskEditor, SaveStaysDisabledWhileItsWriteIsHeld)
{
    SecondFactorShell shell;
    shell.signInStaff();
    shell.store->mfaSatisfied = true;
    auto* dialog = new StaffTaskEditorDialog(*shell.store, kStaffEmail, std::nullopt, QString(), QString(), shell.app);
    shell.store->detach(openAndForget(shell.navigator().top(), dialog), QStringLiteral("test"));
    processEventsFor(10);
    ASSERT_EQ(shell.dialog(), dialog);

    const auto hold = shell.db->faults().hold(DatabaseAccess::Write, QString());
    dialog->titleField()->setText(QStringLiteral("Call the student back"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([&] { return hold->reached(); }));
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_EQ(shell.dialog(), dialog) << "the dialog stays until the save lands";

    hold->release();
    ASSERT_TRUE(shell.waitFor([&] { return shell.dialog() == nullptr; }));
    EXPECT_EQ(shell.store->staffTasks.size(), 1);
}

} // namespace
} // namespace velmora::test
