// The student data operations dialog driven by clicks: which actions it offers, what
// each leaves in the store and on the clipboard, and the deletion of the record.
#include "app/staff/workspace/student_data_operations_dialog.h"

#include "tests/staff/staff_casework_harness.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "platform/core/clock.h"
#include "platform/os/memory_clipboard.h"

#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The notice the dialog is expected to show after the download button, whose export ends up on the
// clipboard.
const QString kCopiedNotice
    = QStringLiteral("Direct download is not available here, so the export was copied instead.");

class DataOperationsTest : public ::testing::Test {
protected:
    // Registers an in-memory clipboard with the harness services and keeps it cast back to
    // MemoryClipboard, so tests can read what was copied. This works because h is declared before
    // clipboard and is therefore built first. Then it adds advisor Rowan and student Amara, the
    // record every test opens.
    DataOperationsTest()
        : clipboard(static_cast<MemoryClipboard&>(
            h.services.add<Clipboard>(QStringLiteral("clipboard"), std::make_unique<MemoryClipboard>())))
    {
        h.addAdvisor(kRowan, QStringLiteral("Rowan Hale"));
        h.addStudent(QStringLiteral("Amara Obi"), kAmara);
    }

    // Dismisses whatever dialog is still on top and settles the event loop, so no dialog or
    // pending work outlives the harness it belongs to.
    ~DataOperationsTest() override
    {
        if (DialogCard* open = h.app->topDialog())
            open->finish(DialogCard::kDismissed);
        settle();
    }

    // Signs in as the given user and starts the dialog. The coroutine is kept in opened so its
    // task lives as long as the fixture. The dialog is fetched from the harness after settling; if
    // none is shown the result is null, and ASSERT_TRUE(open(...)) stops the test.
    StudentDataOperationsDialog* open(const QString& signedIn)
    {
        h.signIn(signedIn);
        opened = openStudentDataOperationsDialog(h.page, *h.store, kAmara, QStringLiteral("Amara Obi"));
        settle();
        dialog = h.dialog<StudentDataOperationsDialog>();
        return dialog;
    }

    // Counts the audit entries in the store whose action text matches exactly.
    int auditEntries(const QString& action) const
    {
        return int(std::count_if(h.store->auditTrail.begin(), h.store->auditTrail.end(),
            [&](const AuditTrailEntry& entry) { return entry.action == action; }));
    }

    // 7 March 2026 is the date that appears at the end of the expected export file name.
    FixedClock clock { QDateTime(QDate(2026, 3, 7), QTime(10, 15)) };
    ScopedClock scopedClock { clock };
    StaffCaseworkHarness h;
    MemoryClipboard& clipboard;
    // QPointer turns null when the dialog is destroyed, which is why the closing waits accept
    // either !dialog or isFinished().
    QPointer<StudentDataOperationsDialog> dialog;
    QCoro::Task<> opened;
};

// A staff advisor gets download, copy and task but no incident or delete. The main administrator
// gets all five, and both roles also get Close.
TEST_F(DataOperationsTest, StaffSeeThreeActionsAndTheMainAdministratorFive)
{
    ASSERT_TRUE(open(kRowan));
    EXPECT_NE(dialog->taskButton(), nullptr);
    EXPECT_EQ(dialog->incidentButton(), nullptr);
    EXPECT_EQ(dialog->deleteButton(), nullptr);
    EXPECT_EQ(dialog->findChildren<QPushButton*>().size(), 4); // three actions and Close
    dialog->finish(DialogCard::kDismissed);
    settle();

    ASSERT_TRUE(open(kAdmin));
    EXPECT_NE(dialog->incidentButton(), nullptr);
    EXPECT_NE(dialog->deleteButton(), nullptr);
    EXPECT_EQ(dialog->findChildren<QPushButton*>().size(), 6);
    EXPECT_TRUE(
        dialog->exportView()->toPlainText().contains(QStringLiteral("\"studentEmail\": \"amara@example.com\"")));
    EXPECT_EQ(dialog->exportFileName(), QStringLiteral("velmora-student-data-amara-example-com-2026-03-07.json"));
}

// name becomes the instance suffix of the test, download picks which button is pressed, and notice
// is the message expected afterwards.
struct CopyCase {
    const char* name;
    bool download;
    QString notice;
};

class DataOperationsCopy : public DataOperationsTest, public ::testing::WithParamInterface<CopyCase> { };

// Either way out, the text leaves with one contact-log entry and one audit entry.
TEST_P(DataOperationsCopy, CopiesTheExportAndLeavesItsTrail)
{
    const CopyCase& c = GetParam();
    ASSERT_TRUE(open(kRowan));
    const QString text = dialog->exportText();
    QPushButton* button = c.download ? dialog->downloadButton() : dialog->copyButton();
    button->click();
    // Checked straight after the click, before the asynchronous work ends: the button stays
    // disabled while it runs and is enabled again once the notice appears.
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return h.notice() == c.notice; }));
    EXPECT_EQ(clipboard.current(), text);
    EXPECT_TRUE(button->isEnabled());
    const QList<CommunicationLogEntry> log = h.store->communicationLogForStudent(kAmara);
    ASSERT_EQ(log.size(), 1);
    // The export is logged on the student's contact log as an internal staff entry carrying the
    // signed-in advisor's name.
    EXPECT_EQ(log.first().channel, QStringLiteral("Data export"));
    EXPECT_EQ(log.first().direction, QStringLiteral("Staff internal"));
    EXPECT_EQ(log.first().staffName, QStringLiteral("Rowan Hale"));
    EXPECT_EQ(auditEntries(QStringLiteral("Generated student export package")), 1);
}

INSTANTIATE_TEST_SUITE_P(Staff, DataOperationsCopy,
    ::testing::Values(CopyCase { "download", true, kCopiedNotice },
        CopyCase { "copySummary", false, QStringLiteral("Student data summary copied.") }),
    [](const auto& info) { return std::string(info.param.name); });

// A write fault on "students" makes the contact-log write fail. The test shows that when it does,
// the clipboard stays empty and no audit entry is made, and the download button is enabled again.
TEST_F(DataOperationsTest, FailedContactLogWriteCopiesNothingAndGivesTheButtonBack)
{
    ASSERT_TRUE(open(kRowan));
    h.db->faults().failWrites(QStringLiteral("students"));
    dialog->downloadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !h.notice().isEmpty(); }));
    EXPECT_EQ(h.notice(), QStringLiteral("The document database is unavailable."));
    EXPECT_TRUE(clipboard.current().isEmpty());
    EXPECT_TRUE(dialog->downloadButton()->isEnabled());
    EXPECT_EQ(auditEntries(QStringLiteral("Generated student export package")), 0);
}

// Each press adds a new task rather than reusing one. Between the presses the clock moves on 60 s,
// so the two creation times differ by exactly 60 s, and the newer task sits at index 0.
TEST_F(DataOperationsTest, EveryTaskPressCreatesAnotherTaskDueInTwoDays)
{
    ASSERT_TRUE(open(kRowan));
    dialog->taskButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.store->staffTasks.size() == 1 && dialog->taskButton()->isEnabled(); }));
    clock.advanceMillis(60'000);
    dialog->taskButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.store->staffTasks.size() == 2 && dialog->taskButton()->isEnabled(); }));
    EXPECT_EQ(h.notice(), QStringLiteral("An anonymisation review task has been created."));
    const StaffTaskEntry& first = h.store->staffTasks.at(1);
    const StaffTaskEntry& second = h.store->staffTasks.at(0);
    EXPECT_NE(first.id, second.id);
    for (const StaffTaskEntry& task : { first, second }) {
        EXPECT_TRUE(task.id.startsWith(QStringLiteral("task-")) && task.id.endsWith(QStringLiteral("-anonymisation")));
        // The deadline is always 48 hours after creation: a task made at 10:15 on 7 March is due
        // at 10:15 on 9 March.
        EXPECT_EQ(task.deadline, task.createdAt.addSecs(48 * 3600));
        EXPECT_EQ(task.assignedToEmail, kRowan);
        EXPECT_EQ(task.priority, QStringLiteral("High"));
        EXPECT_EQ(task.studentEmail, kAmara);
    }
    EXPECT_EQ(second.createdAt, first.createdAt.addSecs(60));
}

// kAdmin is never added as an advisor, so the reporter name falls back to the local part of the
// address. The incident is assigned to the admin who pressed the button.
TEST_F(DataOperationsTest, DeletionIncidentIsAPrivacyIncidentOfTheActor)
{
    ASSERT_TRUE(open(kAdmin));
    dialog->incidentButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.notice() == QStringLiteral("A deletion review incident has been logged."); }));
    ASSERT_EQ(h.store->incidents.size(), 1);
    const IncidentRecord& incident = h.store->incidents.first();
    EXPECT_EQ(incident.title, QStringLiteral("Deletion review requested for Amara Obi"));
    EXPECT_EQ(incident.type, QStringLiteral("Privacy"));
    EXPECT_EQ(incident.assignedToEmail, kAdmin);
    // Not in the directory: named by the part of the address before "@".
    EXPECT_EQ(incident.reportedBy, QStringLiteral("admin"));
}

// The parameter chooses how the confirmation is refused: true presses its cancelButton, false
// dismisses it.
class DataOperationsDeclined : public DataOperationsTest, public ::testing::WithParamInterface<bool> { };

// "Cancel" and a dismissal both count as no.
TEST_P(DataOperationsDeclined, DeclinedDeletionChangesNothing)
{
    ASSERT_TRUE(open(kAdmin));
    dialog->deleteButton()->click();
    // The confirmation card has replaced the data dialog on top once the top dialog is no longer
    // the data dialog.
    ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() != dialog.data(); }));
    DialogCard* confirm = h.app->topDialog();
    ASSERT_NE(confirm, nullptr);
    if (GetParam())
        confirm->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    else
        confirm->finish(DialogCard::kDismissed);
    ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() == dialog.data(); }));
    settle();
    // After a refusal the record stays, the dialog stays open, delete can be pressed again and no
    // notice is shown.
    EXPECT_NE(h.store->findStudent(kAmara), nullptr);
    EXPECT_FALSE(dialog->isFinished());
    EXPECT_TRUE(dialog->deleteButton()->isEnabled());
    EXPECT_TRUE(h.notice().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Staff, DataOperationsDeclined, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "cancelled" : "dismissed"); });

TEST_F(DataOperationsTest, ConfirmedDeletionHoldsEveryActionButCloseThenCloses)
{
    ASSERT_TRUE(open(kAdmin));
    // Holding reads of "students" stops the deletion part-way, so the buttons can be checked while
    // it is in progress.
    std::shared_ptr<DatabaseHold> held = h.db->faults().hold(DatabaseAccess::Read, QStringLiteral("students"));
    dialog->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() != dialog.data(); }));
    h.app->topDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return held->reached(); }));
    // While the deletion runs, every action button is disabled and only Close can still be
    // pressed.
    for (QPushButton* button : { dialog->downloadButton(), dialog->copyButton(), dialog->taskButton(),
             dialog->incidentButton(), dialog->deleteButton() })
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(dialog->closeButton()->isEnabled());
    held->release();
    ASSERT_TRUE(waitUntil([&] { return h.notice() == QStringLiteral("Amara Obi was deleted from student records."); }));
    // Once the deletion ends the dialog closes itself, either finishing or being destroyed.
    ASSERT_TRUE(waitUntil([&] { return !dialog || dialog->isFinished(); }));
    settle();
    EXPECT_EQ(h.store->findStudent(kAmara), nullptr);
    EXPECT_TRUE(h.store->students.isEmpty());
}

// Deleted elsewhere while the dialog is open: the redraw shows no export, offers only
// Close and brings no record back.
TEST_F(DataOperationsTest, RecordGoneElsewhereLeavesOnlyClose)
{
    ASSERT_TRUE(open(kAdmin));
    // Clearing the students and notifying stands in for a deletion made from another screen and
    // makes the dialog redraw.
    h.store->students.clear();
    h.store->notify();
    settle();
    EXPECT_TRUE(dialog->exportText().isEmpty());
    EXPECT_TRUE(dialog->exportView()->toPlainText().isEmpty());
    EXPECT_FALSE(dialog->downloadButton()->isEnabled());
    EXPECT_FALSE(dialog->deleteButton()->isEnabled());
    // Copy is pressed even with nothing to export; afterwards there is still no student and no
    // contact-log entry for the address.
    dialog->copyButton()->click();
    settle();
    EXPECT_TRUE(h.store->students.isEmpty());
    EXPECT_TRUE(h.store->communicationLogForStudent(kAmara).isEmpty());
    dialog->closeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog || dialog->isFinished(); }));
}

} // namespace
} // namespace velmora::test
