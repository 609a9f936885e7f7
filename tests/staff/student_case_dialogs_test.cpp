/*
 * Drives the staff dialogs for a student's case, contact log and staff notes through real widgets,
 * on a store backed by the embedded database. Each test signs in, opens a dialog through its
 * opener the way a case card does, then types or clicks. It then waits either for the opener to
 * report a save or for a notice, and checks the store's lists, the audit trail and which dialog
 * stays on top. Failures and stalls come from the database's fault switches: writes to the
 * students collection are made to fail, or are held until released.
 */
#include "app/staff/workspace/student_case_dialogs.h"
#include "tests/staff/staff_casework_harness.h"
#include "tests/support/people.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

// The only student seeded; kAdvisor is the only directory entry besides anything the deployment
// adds.
const QString kStudent = QStringLiteral("ama@student.test");
const QString kAdvisor = QStringLiteral("kofi@velmora.test");

class CaseworkDialogsTest : public ::testing::Test {
protected:
    CaseworkDialogsTest()
    {
        shell.addAdvisor(kAdvisor, QStringLiteral("Kofi Mensah"));
        shell.addStudent(QStringLiteral("Ama Owusu"), kStudent);
    }
    // Opens a dialog the way a case card does and waits until it is shown.
    template <typename Dialog> Dialog* open(QCoro::Task<bool> opener)
    {
        // The opener runs detached inside a coroutine that writes its result into saved, so the
        // test carries on while the dialog is open; saved turns true only when the opener ends
        // with true.
        shell.store->detach(
            [](QCoro::Task<bool> task, bool* saved) -> QCoro::Task<> { *saved = co_await std::move(task); }(
                                                        std::move(opener), &saved),
            QStringLiteral("test"));
        settle();
        // One settle is enough for the dialog to reach the top; the result is null if no dialog is
        // open or the top dialog is of another type.
        return shell.dialog<Dialog>();
    }
    // Saves and failures run through the database on later turns; a loaded machine may
    // need a while.
    static void waitUntil(const std::function<bool()>& done)
    {
        // Polls events in 5 ms slices for up to 5 seconds, then settles once more; it returns
        // whether or not done became true, so callers check the outcome themselves.
        QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
    }
    void waitForSave()
    {
        waitUntil([this] { return saved; });
    }
    void waitForNotice()
    {
        waitUntil([this] { return !shell.notice().isEmpty(); });
    }
    // Dereferenced without a check; the fixture seeds this student before every test.
    StudentRecord& student() const { return *shell.store->findStudent(kStudent); }
    QList<CommunicationLogEntry> contacts() const
    {
        const auto found = shell.store->communicationLogByStudent.find(kStudent);
        // A copy of the student's log, or an empty list when nothing has been logged.
        return found == shell.store->communicationLogByStudent.end() ? QList<CommunicationLogEntry>() : found->second;
    }

    StaffCaseworkHarness shell;
    bool saved = false;
};

// ---- Case ---------------------------------------------------------------------------

struct CounselorRow {
    const char* name;
    // Picks both the signed-in address (kAdmin or kAdvisor) and the flag passed to the opener.
    bool mainAdmin;
    QString stored;
    std::optional<QString> typed; // nothing: the field is left as it opened
    // Field text when the dialog opens: a directory address shows as the advisor's name, and any
    // other value shows as stored.
    QString shown;
    // assignedCounselor after the save.
    QString expected;
};

// Rows share one fixture and store, each reopening the dialog on the value it sets. Typed names
// are matched against the directory ignoring case and stored as the address, so kOFI mensah
// becomes kAdvisor; an unmatched or empty entry stores Unassigned.
TEST_F(CaseworkDialogsTest, CounselorFieldGivesTheStoredValue)
{
    const QString unknown = QStringLiteral("gone@velmora.test");
    const QString unassigned = QStringLiteral("Unassigned");
    const QString kofi = QStringLiteral("Kofi Mensah");
    const std::vector<CounselorRow> rows {
        { "staff keeps a directory advisor", false, kAdvisor, std::nullopt, kofi, kAdvisor },
        { "staff keeps an unknown address", false, unknown, std::nullopt, unknown, unknown },
        { "staff keeps no counsellor", false, unassigned, std::nullopt, unassigned, unassigned },
        { "admin keeps a directory advisor", true, kAdvisor, std::nullopt, kofi, kAdvisor },
        { "admin keeps an unknown address", true, unknown, std::nullopt, unknown, unknown },
        { "admin keeps no counsellor", true, unassigned, std::nullopt, unassigned, unassigned },
        { "admin types a name in another case", true, unassigned, QStringLiteral("kOFI mensah"), unassigned, kAdvisor },
        { "admin types an unknown name", true, kAdvisor, QStringLiteral("Nobody Here"), kofi, unassigned },
        { "admin clears the field", true, kAdvisor, QString(), kofi, unassigned },
    };
    for (const CounselorRow& row : rows) {
        SCOPED_TRACE(row.name);
        shell.signIn(row.mainAdmin ? kAdmin : kAdvisor);
        student().assignedCounselor = row.stored;
        auto* dialog
            = open<StudentCaseDialog>(openStudentCaseDialog(shell.page, *shell.store, kStudent, row.mainAdmin));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->counselorField()->text(), row.shown);
        // Only the main administrator can edit; the other rows show the admin-only note instead.
        EXPECT_EQ(dialog->counselorField()->isEnabled(), row.mainAdmin);
        EXPECT_EQ(dialog->adminOnlyNote() != nullptr, !row.mainAdmin);
        // Select-all and Backspace empty the field; the empty QString row types nothing after
        // that, which is the cleared case.
        if (row.typed) {
            dialog->counselorField()->selectAll();
            QTest::keyClick(dialog->counselorField(), Qt::Key_Backspace);
            QTest::keyClicks(dialog->counselorField(), *row.typed);
        }
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        waitForSave();
        EXPECT_TRUE(saved) << shell.notice().toStdString();
        EXPECT_EQ(shell.app->topDialog(), nullptr);
        EXPECT_EQ(student().assignedCounselor, row.expected);
        // Reset so the next row's waitForSave waits for its own save.
        saved = false;
    }
}

TEST_F(CaseworkDialogsTest, TypedCounselorSurvivesAStoreNotification)
{
    shell.signIn(kAdmin);
    auto* dialog = open<StudentCaseDialog>(openStudentCaseDialog(shell.page, *shell.store, kStudent, true));
    ASSERT_NE(dialog, nullptr);
    dialog->counselorField()->clear();
    QTest::keyClicks(dialog->counselorField(), QStringLiteral("Kofi"));
    // Raised by hand as a store update would; the refresh must not overwrite what was typed.
    emit shell.store->changed();
    settle();
    EXPECT_EQ(dialog->counselorField()->text(), QStringLiteral("Kofi"));
}

TEST_F(CaseworkDialogsTest, ChoicesStartFromTheRecordAndKeepValuesOutsideTheirLists)
{
    shell.signIn(kAdmin);
    student().applicationStage = QStringLiteral("Offer received");
    student().visaStatus = QStringLiteral("Refused by the embassy");
    // Written by the student's own accommodation choice, outside the staff list.
    student().accommodationStatus = QStringLiteral("Options selected");
    auto* dialog = open<StudentCaseDialog>(openStudentCaseDialog(shell.page, *shell.store, kStudent, true));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->stageChoice()->currentText(), QStringLiteral("Offer received"));
    // Shown as stored, never a blank drop-down.
    EXPECT_EQ(dialog->visaChoice()->currentText(), QStringLiteral("Refused by the embassy"));
    EXPECT_EQ(dialog->accommodationChoice()->currentText(), QStringLiteral("Options selected"));
    // Completed replaces the out-of-list value; the visa and stage fields are left untouched and
    // must save as they opened.
    dialog->accommodationChoice()->setCurrentText(QStringLiteral("Completed"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    waitForSave();
    EXPECT_EQ(student().visaStatus, QStringLiteral("Refused by the embassy"));
    EXPECT_EQ(student().accommodationStatus, QStringLiteral("Completed"));
    EXPECT_EQ(student().applicationStage, QStringLiteral("Offer received"));
}

TEST_F(CaseworkDialogsTest, FailedCaseSaveKeepsTheDialogAndShowsTheFailure)
{
    shell.signIn(kAdmin);
    auto* dialog = open<StudentCaseDialog>(openStudentCaseDialog(shell.page, *shell.store, kStudent, true));
    ASSERT_NE(dialog, nullptr);
    dialog->stageChoice()->setCurrentText(QStringLiteral("CAS and visa"));
    // Switched on after the dialog has opened, so only the save's write to the students collection
    // fails.
    shell.db->faults().failWrites(QStringLiteral("students"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // saved never turns true here, so the test waits for the failure notice instead.
    waitForNotice();
    EXPECT_EQ(shell.app->topDialog(), dialog);
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(shell.notice().isEmpty());
    // The dialog keeps the unsaved choice, so the user can retry.
    EXPECT_EQ(dialog->stageChoice()->currentText(), QStringLiteral("CAS and visa"));
}

// ---- Contact log --------------------------------------------------------------------

TEST_F(CaseworkDialogsTest, ContactIsLoggedAndAudited)
{
    shell.signIn(kAdvisor);
    auto* dialog = open<CommunicationLogDialog>(
        openCommunicationLogDialog(shell.page, *shell.store, kStudent, QStringLiteral("Ama Owusu")));
    ASSERT_NE(dialog, nullptr);
    // The defaults when the dialog opens.
    EXPECT_EQ(dialog->channelChoice()->currentText(), QStringLiteral("Phone call"));
    EXPECT_EQ(dialog->directionChoice()->currentText(), QStringLiteral("Outbound"));
    dialog->channelChoice()->setCurrentText(QStringLiteral("WhatsApp"));
    // Surrounding spaces are trimmed before saving, as the summary and audit detail below show.
    QTest::keyClicks(dialog->summaryField(), QStringLiteral("  Confirmed the IELTS date  "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    waitForSave();

    EXPECT_TRUE(saved);
    EXPECT_EQ(shell.app->topDialog(), nullptr);
    ASSERT_EQ(contacts().size(), 1);
    const CommunicationLogEntry entry = contacts().first();
    EXPECT_EQ(entry.channel, QStringLiteral("WhatsApp"));
    EXPECT_EQ(entry.direction, QStringLiteral("Outbound"));
    EXPECT_EQ(entry.summary, QStringLiteral("Confirmed the IELTS date"));
    // An empty next-step field is saved as an empty string.
    EXPECT_EQ(entry.nextStep, QString());
    EXPECT_EQ(entry.staffEmail, kAdvisor);
    // The author's name is taken from the directory entry for the signed-in address.
    EXPECT_EQ(entry.staffName, QStringLiteral("Kofi Mensah"));
    ASSERT_FALSE(shell.store->auditTrail.isEmpty());
    EXPECT_EQ(shell.store->auditTrail.first().action, QStringLiteral("Logged communication"));
    // The detail is built as the channel, then " note added: ", then the trimmed summary.
    EXPECT_EQ(shell.store->auditTrail.first().detail, QStringLiteral("WhatsApp note added: Confirmed the IELTS date"));
}

TEST_F(CaseworkDialogsTest, BlankSummaryOrNoteDoesNothing)
{
    shell.signIn(kAdvisor);
    auto* contact = open<CommunicationLogDialog>(
        openCommunicationLogDialog(shell.page, *shell.store, kStudent, QStringLiteral("Ama Owusu")));
    ASSERT_NE(contact, nullptr);
    // A whitespace-only summary counts as blank: the dialog stays, and nothing is logged or
    // announced.
    QTest::keyClicks(contact->summaryField(), QStringLiteral("   "));
    QTest::mouseClick(contact->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shell.app->topDialog(), contact);
    EXPECT_TRUE(contacts().isEmpty());
    EXPECT_TRUE(shell.notice().isEmpty());
    // Closed by hand so that the note dialog opens on an empty stack.
    contact->finish(DialogCard::kDismissed);
    settle();

    auto* note = open<StaffNoteDialog>(openStaffNoteDialog(shell.page, *shell.store, kStudent));
    ASSERT_NE(note, nullptr);
    // Spaces and a tab are treated as blank as well.
    QTest::keyClicks(note->noteField(), QStringLiteral(" \t "));
    QTest::mouseClick(note->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shell.app->topDialog(), note);
    EXPECT_TRUE(shell.store->staffNotesForStudent(kStudent).isEmpty());
}

TEST_F(CaseworkDialogsTest, FailedContactWriteKeepsEntriesAndEnablesSave)
{
    shell.signIn(kAdvisor);
    auto* dialog = open<CommunicationLogDialog>(
        openCommunicationLogDialog(shell.page, *shell.store, kStudent, QStringLiteral("Ama Owusu")));
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->summaryField(), QStringLiteral("Called about the visa"));
    QTest::keyClicks(dialog->nextStepField(), QStringLiteral("Send bank letter"));
    // The contact log is written to the students collection, so this write fails too.
    shell.db->faults().failWrites(QStringLiteral("students"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    waitForNotice();
    EXPECT_EQ(shell.app->topDialog(), dialog);
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(shell.notice().isEmpty());
    EXPECT_EQ(dialog->summaryField()->toPlainText(), QStringLiteral("Called about the visa"));
    EXPECT_EQ(dialog->nextStepField()->text(), QStringLiteral("Send bank letter"));
}

TEST_F(CaseworkDialogsTest, HeldContactWriteDisablesSaveAndASecondClickAddsNothing)
{
    shell.signIn(kAdvisor);
    auto* dialog = open<CommunicationLogDialog>(
        openCommunicationLogDialog(shell.page, *shell.store, kStudent, QStringLiteral("Ama Owusu")));
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->summaryField(), QStringLiteral("Called about the visa"));
    // Pauses the next write to students; reached turns true once the save's write arrives there.
    auto hold = shell.db->faults().hold(DatabaseAccess::Write, QStringLiteral("students"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    waitUntil([&] { return hold->reached(); });
    // Save is disabled while the write is in flight.
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    settle();
    // The entry is already in the store's list before the write completes, and the second click
    // adds no second one.
    EXPECT_EQ(contacts().size(), 1);
    // Lets the paused write finish, so the opener can end with true.
    hold->release();
    waitForSave();
    EXPECT_TRUE(saved);
    EXPECT_EQ(contacts().size(), 1);
}

TEST_F(CaseworkDialogsTest, StaffOutsideTheDirectoryAreNamedByTheirAddress)
{
    // An address with no directory entry.
    shell.signIn(QStringLiteral("efua.boateng@velmora.test"));
    auto* dialog = open<CommunicationLogDialog>(
        openCommunicationLogDialog(shell.page, *shell.store, kStudent, QStringLiteral("Ama Owusu")));
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->summaryField(), QStringLiteral("Walk-in question"));
    QTest::keyClicks(dialog->nextStepField(), QStringLiteral("Book a call"));
    // Space on the focused button saves just as a click does.
    QTest::keyClick(dialog->saveButton(), Qt::Key_Space);
    waitForSave();
    ASSERT_FALSE(contacts().isEmpty());
    EXPECT_EQ(contacts().first().staffEmail, QStringLiteral("efua.boateng@velmora.test"));
    // With no directory name, the part of the address before the @ is used.
    EXPECT_EQ(contacts().first().staffName, QStringLiteral("efua.boateng"));
    EXPECT_EQ(contacts().first().nextStep, QStringLiteral("Book a call"));
}

// ---- Staff note ---------------------------------------------------------------------

TEST_F(CaseworkDialogsTest, NoteIsSavedWithTheSignedInAuthor)
{
    shell.signIn(kAdvisor);
    auto* dialog = open<StaffNoteDialog>(openStaffNoteDialog(shell.page, *shell.store, kStudent));
    ASSERT_NE(dialog, nullptr);
    // Leading and trailing spaces are trimmed from the saved note.
    QTest::keyClicks(dialog->noteField(), QStringLiteral(" Prefers evening calls "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    waitForSave();
    EXPECT_TRUE(saved);
    EXPECT_EQ(shell.app->topDialog(), nullptr);
    const auto notes = shell.store->staffNotesForStudent(kStudent);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first().note, QStringLiteral("Prefers evening calls"));
    EXPECT_EQ(notes.first().authorEmail, kAdvisor);
    EXPECT_EQ(notes.first().authorName, QStringLiteral("Kofi Mensah"));
}

TEST_F(CaseworkDialogsTest, CancelChangesNothing)
{
    shell.signIn(kAdvisor);
    auto* dialog = open<StaffNoteDialog>(openStaffNoteDialog(shell.page, *shell.store, kStudent));
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->noteField(), QStringLiteral("Draft"));
    // Escape dismisses the dialog and leaves the draft unsaved.
    QTest::keyClick(dialog->noteField(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(saved);
    EXPECT_EQ(shell.app->topDialog(), nullptr);
    EXPECT_TRUE(shell.store->staffNotesForStudent(kStudent).isEmpty());
}

} // namespace
} // namespace velmora::test
