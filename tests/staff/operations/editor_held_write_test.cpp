// An editor's "Save" against the embedded database: disabled while its write is held,
// so a second press makes no second record.

#include "tests/shell/security/second_factor_shell.h"
#include "tests/staff/operations/editor_dialogs.h"

#include "app/shell/machinery/screen_page.h"
#include "app/staff/operations/event_webinar_editor_dialog.h"
#include "app/staff/operations/incident_editor_dialog.h"
#include "app/staff/operations/lead_editor_dialog.h"
#include "app/staff/operations/staff_task_editor_dialog.h"
#include "app/staff/workspace/staff_team_tab.h"
#include "platform/database/database_faults.h"
#include "platform/database/document_database.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Staff-task Save against the embedded database: once Save is pressed, a second press has no
// effect until the held write is let through.
TEST(StaffTaskEditor, SaveStaysDisabledWhileItsWriteIsHeld)
{
    SecondFactorShell shell;
    shell.signInStaff();
    // The second factor is marked as done on the store before the editor opens.
    shell.store->mfaSatisfied = true;
    auto* dialog = new StaffTaskEditorDialog(*shell.store, kStaffEmail, std::nullopt, QString(), QString(), shell.app);
    // detach starts the opening coroutine without waiting for it, so the test can drive the dialog
    // while it is on show.
    shell.store->detach(openAndForget(shell.navigator().top(), dialog), QStringLiteral("test"));
    settle();
    ASSERT_EQ(shell.dialog(), dialog);

    // The hold keeps the save's database write from finishing until release(), and reached() turns
    // true once the write has arrived at it.
    const auto hold = shell.db->faults().hold(DatabaseAccess::Write, QString());
    dialog->titleField()->setText(QStringLiteral("Call the student back"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([&] { return hold->reached(); }));
    // Save is disabled from the moment its write starts, not only once the write finishes.
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    // This press lands on a disabled button. If it started a second save, there would be two tasks
    // below.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_EQ(shell.dialog(), dialog) << "the dialog stays until the save lands";

    hold->release();
    // Once the hold is released, the write lands and the dialog closes on its own.
    ASSERT_TRUE(shell.waitFor([&] { return shell.dialog() == nullptr; }));
    EXPECT_EQ(shell.store->staffTasks.size(), 1);
}

// One of the operations record editors, filled so that "Save" writes, with the list
// its record lands in.
struct OperationsEditor {
    const char* collection;
    // Builds the editor already filled, so a single Save press writes a record.
    std::function<DialogCard*(SecondFactorShell&)> make;
    // Each lambda casts the DialogCard back to its concrete editor to reach the accessors.
    std::function<QPushButton*(DialogCard*)> save;
    // Reads how many records the store holds in this editor's list.
    std::function<qsizetype(VelmoraStore&)> count;
    // Reads the editor's main text field, so the test can check that a failed save left it as
    // typed.
    std::function<QString(DialogCard*)> typedTitle;
};

// The incidents, leads and events editors, each with its collection name. The name picks which
// writes to hold or fail, and which database collection to read back.
QList<OperationsEditor> operationsEditors()
{
    return {
        { "incidents",
            [](SecondFactorShell& shell) -> DialogCard* {
                auto* dialog = new IncidentEditorDialog(*shell.store, std::nullopt, shell.app);
                dialog->titleField()->setText(QStringLiteral("Phone number posted"));
                dialog->targetAreaField()->setText(QStringLiteral("Community"));
                dialog->detailField()->setPlainText(QStringLiteral("A post shares a phone number."));
                return dialog;
            },
            [](DialogCard* d) { return static_cast<IncidentEditorDialog*>(d)->saveButton(); },
            [](VelmoraStore& store) { return store.incidents.size(); },
            [](DialogCard* d) { return static_cast<IncidentEditorDialog*>(d)->titleField()->text(); } },
        { "leads",
            [](SecondFactorShell& shell) -> DialogCard* {
                auto* dialog = new LeadEditorDialog(*shell.store, std::nullopt, shell.app);
                dialog->nameField()->setText(QStringLiteral("Ann Perera"));
                dialog->emailField()->setText(QStringLiteral("ann@example.com"));
                return dialog;
            },
            [](DialogCard* d) { return static_cast<LeadEditorDialog*>(d)->saveButton(); },
            [](VelmoraStore& store) { return store.leads.size(); },
            [](DialogCard* d) { return static_cast<LeadEditorDialog*>(d)->nameField()->text(); } },
        { "events",
            [](SecondFactorShell& shell) -> DialogCard* {
                auto* dialog = new EventWebinarEditorDialog(*shell.store, std::nullopt, shell.app);
                dialog->titleField()->setText(QStringLiteral("Visa briefing"));
                dialog->summaryField()->setPlainText(QStringLiteral("What to bring to the appointment."));
                return dialog;
            },
            [](DialogCard* d) { return static_cast<EventWebinarEditorDialog*>(d)->saveButton(); },
            [](VelmoraStore& store) { return store.events.size(); },
            [](DialogCard* d) { return static_cast<EventWebinarEditorDialog*>(d)->titleField()->text(); } },
    };
}

// Each editor gets a fresh shell, so one editor's stored record never counts for the next.
TEST(OperationsRecordEditors, AHeldSavePressedTwiceWritesOneRecord)
{
    for (const OperationsEditor& editor : operationsEditors()) {
        SecondFactorShell shell;
        shell.signInStaff();
        shell.store->mfaSatisfied = true;
        DialogCard* dialog = editor.make(shell);
        shell.store->detach(openAndForget(shell.navigator().top(), dialog), QStringLiteral("test"));
        settle();
        ASSERT_EQ(shell.dialog(), dialog) << editor.collection;

        // Only writes to this editor's collection are held.
        const auto hold = shell.db->faults().hold(DatabaseAccess::Write, QString::fromLatin1(editor.collection));
        QTest::mouseClick(editor.save(dialog), Qt::LeftButton);
        ASSERT_TRUE(shell.waitFor([&] { return hold->reached(); })) << editor.collection;
        EXPECT_FALSE(editor.save(dialog)->isEnabled()) << editor.collection;
        QTest::mouseClick(editor.save(dialog), Qt::LeftButton);
        EXPECT_EQ(shell.dialog(), dialog) << editor.collection << ": the dialog stays until the save lands";

        hold->release();
        ASSERT_TRUE(shell.waitFor([&] { return shell.dialog() == nullptr; })) << editor.collection;
        EXPECT_EQ(editor.count(*shell.store), 1) << editor.collection;
        // The database itself is read back, so one stored document is checked there as well as in
        // the store's list.
        const QuerySnapshot stored = await(shell.db->collection(QString::fromLatin1(editor.collection)).get());
        EXPECT_EQ(stored.size(), 1) << editor.collection;
    }
}

// A write that fails leaves the dialog open with its text, says why, and lets a second press save.
// The retry still makes only one record.
TEST(OperationsRecordEditors, AFailedSaveKeepsTheDialogOpenWithItsValuesAndSaysWhy)
{
    for (const OperationsEditor& editor : operationsEditors()) {
        SecondFactorShell shell;
        shell.signInStaff();
        shell.store->mfaSatisfied = true;
        DialogCard* dialog = editor.make(shell);
        shell.store->detach(openAndForget(shell.navigator().top(), dialog), QStringLiteral("test"));
        settle();
        ASSERT_EQ(shell.dialog(), dialog) << editor.collection;
        // The title is read before the failure, so the comparison after it checks that nothing was
        // cleared.
        const QString typed = editor.typedTitle(dialog);

        // Every write to this collection fails until the next shell is made; nothing here lifts
        // the fault, so the retry at the end is run against it too.
        shell.db->faults().failWrites(QString::fromLatin1(editor.collection));
        QTest::mouseClick(editor.save(dialog), Qt::LeftButton);
        ASSERT_TRUE(shell.waitFor([&] { return !shell.notice().isEmpty(); })) << editor.collection;
        EXPECT_EQ(shell.notice(), "The document database is unavailable.") << editor.collection;
        EXPECT_EQ(shell.dialog(), dialog) << editor.collection;
        EXPECT_EQ(editor.typedTitle(dialog), typed) << editor.collection;
        EXPECT_TRUE(editor.save(dialog)->isEnabled()) << editor.collection << ": a retry is possible";

        // The retry keeps the record's id: still one record.
        QTest::mouseClick(editor.save(dialog), Qt::LeftButton);
        ASSERT_TRUE(shell.waitFor([&] { return shell.dialog() == nullptr; })) << editor.collection;
        EXPECT_EQ(editor.count(*shell.store), 1) << editor.collection;
    }
}

// Changing the support routing mode saves to the settings collection, and the drop-down stays
// disabled while that write is held.
TEST(StaffTeamTab, TheModeDropDownIsDisabledWhileTheRoutingSaveIsHeld)
{
    SecondFactorShell shell;
    // This shell signs in with the administrator address.
    shell.signInStaff(kAdminEmail);
    shell.store->mfaSatisfied = true;
    auto* page = new ScreenPage(QStringLiteral("Team"));
    auto* tab = new StaffTeamTab(*shell.store);
    page->scrollColumn()->addWidget(tab);
    shell.navigator().push(page);
    settle();

    const auto hold = shell.db->faults().hold(DatabaseAccess::Write, QStringLiteral("settings"));
    tab->modeBox()->setFocus();
    // Key_Up moves the box to the previous mode, which starts the save. The notice below shows
    // that mode is Round robin.
    QTest::keyClick(tab->modeBox(), Qt::Key_Up);
    ASSERT_TRUE(shell.waitFor([&] { return hold->reached(); }));
    EXPECT_FALSE(tab->modeBox()->isEnabled());
    // No notice appears while the write is held; the confirmation comes only after the write
    // lands.
    EXPECT_EQ(shell.notice(), "");
    hold->release();
    ASSERT_TRUE(shell.waitFor([&] { return !shell.notice().isEmpty(); }));
    EXPECT_EQ(shell.notice(), "Support routing updated to Round robin.");
    EXPECT_TRUE(tab->modeBox()->isEnabled());
    const DocumentSnapshot stored = await(shell.db->doc(QStringLiteral("settings/supportRouting")).get());
    // The document stores the mode's key, "roundRobin", not its shown text.
    EXPECT_EQ(stored["assignmentMode"].toText(), "roundRobin");
}

} // namespace
} // namespace velmora::test
