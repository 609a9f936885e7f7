// The application manager: working copies taken once, only changed cases saved, each
// saved case its own new baseline, and the deadline picker's range.

#include "app/shell/kit/date_picker_dialog.h"
#include "app/staff/workspace/application_manager_dialog.h"
#include "tests/staff/workspace/casework_dialog_fixture.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velmora::test {
namespace {

// The audit action recorded for each saved case; audited(kUpdated) returns the target labels of
// those entries, oldest first, so the tests compare them against label() values.
const QString kUpdated = QStringLiteral("Updated application case");

// Builds a case whose id also serves as its university id. The course, stage, offer status and one
// "Received" checklist item are always the same, so the cases made here differ only in id,
// university name and deadline, and each table row changes exactly one thing.
StudentApplicationCase applicationCase(const QString& id, const QString& university, const QDateTime& deadline)
{
    StudentApplicationCase c;
    c.id = id;
    c.universityId = id;
    c.universityName = university;
    c.courseName = QStringLiteral("MSc Data");
    c.stage = QStringLiteral("Submitted");
    c.offerStatus = QStringLiteral("Submitted");
    c.deadline = deadline;
    ApplicationChecklistItem passport;
    passport.label = QStringLiteral("Passport copy");
    passport.status = QStringLiteral("Received");
    c.documentChecklist = { passport };
    return c;
}

// The target label expected in the audit trail and in accessible names; for example, "Brook"
// becomes "Brook · MSc Data", matching the course name that applicationCase() sets.
QString label(const QString& university)
{
    return university + QStringLiteral(" · MSc Data");
}

class ApplicationManagerTest : public CaseworkDialogFixture {
public:
    // The same three cases are written to the store and, through saveStudentToCloud, to the
    // database, so every test starts with both holding one student record.
    ApplicationManagerTest()
    {
        // Stored out of deadline order; the dialog lists Aston, Brook, Cole.
        student().applicationCases = {
            applicationCase("cole", "Cole", QDateTime(QDate(2026, 9, 1), QTime(9, 0))),
            applicationCase("aston", "Aston", QDateTime(QDate(2026, 5, 1), QTime(9, 0))),
            applicationCase("brook", "Brook", QDateTime(QDate(2026, 7, 1), QTime(9, 0))),
        };
        // Awaited, so the write has finished before any test opens a dialog on this record.
        await(shell.store->saveStudentToCloud(student()));
    }
    StudentApplicationManagerDialog* openDialog()
    {
        // The opener's bool result is written into saved when the dialog completes, and save() and
        // the waits below poll that flag.
        return open<StudentApplicationManagerDialog>(
            openApplicationManagerDialog(shell.page, *shell.store, kCaseStudent));
    }
    // Looks in the store's current record, not in the dialog's working copies. An id that is no
    // longer there returns a static default case with an empty id, so a test can check a deletion
    // without holding a dangling reference.
    const StudentApplicationCase& stored(const QString& id) const
    {
        for (const StudentApplicationCase& c : student().applicationCases)
            if (c.id == id)
                return c;
        static const StudentApplicationCase none;
        return none;
    }
    // waitUntil gives up after five seconds, so a save that never completes shows up in the
    // expectations that follow rather than hanging the test.
    void save(StudentApplicationManagerDialog* dialog)
    {
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        waitUntil([this] { return saved; });
    }
    // Each settle() lets the picker open and then close before the caller reads the dialog again.
    // ASSERT_NE in a void helper only returns from the helper, so a missing picker ends the edit
    // but not the test.
    void pickDeadline(StudentApplicationManagerDialog* dialog, int index, QDate day)
    {
        QTest::mouseClick(dialog->controls(index).deadline, Qt::LeftButton);
        settle();
        auto* picker = shell.dialog<DatePickerDialog>();
        ASSERT_NE(picker, nullptr);
        picker->calendar()->setSelectedDate(day);
        QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
        settle();
    }
};

// One table row: the edit made on an open dialog, the audit labels expected after one Save, and
// the email template kinds expected in the outbox, sorted the way queuedEmails() returns them.
struct ChangedRow {
    const char* name;
    std::function<void(ApplicationManagerTest&, StudentApplicationManagerDialog*)> edit;
    QStringList saved; // audited case labels
    QStringList emails;
};

class OnlyChangedCases : public ApplicationManagerTest, public ::testing::WithParamInterface<ChangedRow> { };

// Every row starts from the same three stored cases and saves exactly once; an empty expected list
// means Save wrote no audit entry or email.
TEST_P(OnlyChangedCases, AreSavedAndTellTheStudent)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    GetParam().edit(*this, dialog);
    save(dialog);
    EXPECT_EQ(audited(kUpdated), GetParam().saved);
    EXPECT_EQ(queuedEmails(), GetParam().emails);
}

// Control indexes follow deadline order: 0 is Aston, 1 is Brook and 2 is Cole. Setting an offer to
// "Offer received" queues "offer_received", and moving a checklist item to "Requested" queues
// "missing_documents". "Needs update" and a new deadline queue no email. "EditRevertedByHand"
// shows that a case set back to its stored value counts as unchanged. "NoteThenStatus" shows that
// two edits to one case give one audit entry.
const ChangedRow kChangedRows[] = {
    { "NoEdit", [](ApplicationManagerTest&, StudentApplicationManagerDialog*) {}, {}, {} },
    { "OfferReceived",
        [](ApplicationManagerTest&, StudentApplicationManagerDialog* d) {
            chooseWithKeys(d->controls(1).offer, QStringLiteral("Offer received"));
        },
        { label("Brook") }, { "offer_received" } },
    { "NoteThenStatus",
        [](ApplicationManagerTest&, StudentApplicationManagerDialog* d) {
            QTest::keyClicks(d->controls(0).note, QStringLiteral("Send the deposit receipt"));
            chooseWithKeys(d->controls(0).offer, QStringLiteral("Offer received"));
        },
        { label("Aston") }, { "offer_received" } },
    { "EditRevertedByHand",
        [](ApplicationManagerTest&, StudentApplicationManagerDialog* d) {
            chooseWithKeys(d->controls(2).stage, QStringLiteral("Enrolled"));
            chooseWithKeys(d->controls(2).stage, QStringLiteral("Submitted"));
        },
        {}, {} },
    { "ChecklistItem",
        [](ApplicationManagerTest&, StudentApplicationManagerDialog* d) {
            chooseWithKeys(d->controls(2).checklist[0], QStringLiteral("Needs update"));
        },
        { label("Cole") }, {} },
    { "ChecklistItemRequested",
        [](ApplicationManagerTest&, StudentApplicationManagerDialog* d) {
            chooseWithKeys(d->controls(2).checklist[0], QStringLiteral("Requested"));
        },
        { label("Cole") }, { "missing_documents" } },
    { "NewDeadline",
        [](ApplicationManagerTest& t, StudentApplicationManagerDialog* d) { t.pickDeadline(d, 0, QDate(2026, 6, 15)); },
        { label("Aston") }, {} },
};

// The row name becomes the test's suffix, so a failure reads, for example,
// ApplicationManager/OnlyChangedCases.AreSavedAndTellTheStudent/OfferReceived.
INSTANTIATE_TEST_SUITE_P(ApplicationManager, OnlyChangedCases, ::testing::ValuesIn(kChangedRows),
    [](const auto& info) { return std::string(info.param.name); });

// The working copies come out sorted by deadline (May, July, September) whatever the stored order,
// and the button shows the date as "Deadline 1 May 2026". Three edits to the first case then
// survive a store notification, stay out of the stored record until Save, and all arrive together
// in one save.
TEST_F(ApplicationManagerTest, CasesAreListedByDeadlineAndEditsBuildOnTheCurrentCopy)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->workingCopies().size(), 3);
    EXPECT_EQ(dialog->workingCopies()[0].id, QStringLiteral("aston"));
    EXPECT_EQ(dialog->workingCopies()[2].id, QStringLiteral("cole"));
    EXPECT_EQ(dialog->controls(0).deadline->text(), QStringLiteral("Deadline 1 May 2026"));

    QTest::keyClicks(dialog->controls(0).note, QStringLiteral("Upload the bank letter"));
    chooseWithKeys(dialog->controls(0).visa, QStringLiteral("Planning"));
    chooseWithKeys(dialog->controls(0).checklist[0], QStringLiteral("Accepted"));
    // A notification while the dialog is open leaves the edits alone.
    shell.store->notify();
    settle();
    EXPECT_EQ(dialog->controls(0).note->toPlainText(), QStringLiteral("Upload the bank letter"));
    EXPECT_EQ(dialog->workingCopies()[0].visaStatus, QStringLiteral("Planning"));
    // The store's own record is untouched until "Save".
    EXPECT_EQ(stored("aston").documentChecklist[0].status, QStringLiteral("Received"));

    save(dialog);
    const StudentApplicationCase& aston = stored("aston");
    EXPECT_EQ(aston.statusNote, QStringLiteral("Upload the bank letter"));
    EXPECT_EQ(aston.visaStatus, QStringLiteral("Planning"));
    EXPECT_EQ(aston.documentChecklist[0].status, QStringLiteral("Accepted"));
}

// Every case shows the same checklist item: each item's "Status" names the item and its
// case for a screen reader, and still reads its choice.
TEST_F(ApplicationManagerTest, EachChecklistStatusNamesItsItemAndCase)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->workingCopies().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const StudentApplicationCase& c = dialog->workingCopies()[i];
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(dialog->controls(i).checklist[0]);
        EXPECT_EQ(reader->text(QAccessible::Name), "Status: Passport copy, " + label(c.universityName));
        EXPECT_EQ(reader->text(QAccessible::Value), "Received");
    }
}

// Stored index 1 is Aston, which sorts first, so controls(0) shows it. "Waived" is not among the
// deposit choices, so the box selects nothing (index -1). Saving a note change on the same case
// must leave "Waived" as it was rather than clearing it.
TEST_F(ApplicationManagerTest, AStoredValueOutsideTheListShowsNoChoiceAndIsKept)
{
    student().applicationCases[1].depositStatus = QStringLiteral("Waived");
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->controls(0).deposit->currentIndex(), -1);
    QTest::keyClicks(dialog->controls(0).note, QStringLiteral("Deposit waived by the university"));
    save(dialog);
    EXPECT_EQ(stored("aston").depositStatus, QStringLiteral("Waived"));
    EXPECT_EQ(stored("aston").statusNote, QStringLiteral("Deposit waived by the university"));
}

// All three cases get an offer change, so one Save writes them in turn. Writes fail once Brook's
// change is visible in the store. After the first click, only Aston is audited, the dialog stays
// on top with Save enabled, and Cole's working copy still holds its edit. The retry then audits
// Brook and Cole without repeating Aston, for three entries and three emails in all.
TEST_F(ApplicationManagerTest, ARetryAfterAFailureSavesOnlyWhatIsStillUnsaved)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    for (int i = 0; i < 3; ++i)
        chooseWithKeys(dialog->controls(i).offer, QStringLiteral("Offer received"));
    // The second case's first write fails: armed when its change reaches the store.
    bool armed = false;
    // The handler runs on every store change; armed keeps it from arming more than once, and the
    // failure is aimed at this student's own document path.
    QObject::connect(shell.store.get(), &VelmoraStore::changed, shell.store.get(), [&] {
        if (!armed && stored("brook").offerStatus == QLatin1String("Offer received")) {
            armed = true;
            shell.db->faults().failWrites(QStringLiteral("students/") + kCaseStudent);
        }
    });
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    waitForNotice();
    EXPECT_TRUE(armed);
    EXPECT_EQ(shell.app->topDialog(), dialog);
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_EQ(audited(kUpdated), QStringList { label("Aston") });
    EXPECT_EQ(dialog->workingCopies()[2].offerStatus, QStringLiteral("Offer received"));

    save(dialog);
    EXPECT_EQ(audited(kUpdated), QStringList({ label("Aston"), label("Brook"), label("Cole") }));
    EXPECT_EQ(queuedEmails(), QStringList({ "offer_received", "offer_received", "offer_received" }));
}

// Brook and Cole are both edited, then Brook is deleted through the store before Save. Only Cole
// is written and audited, and the store keeps two cases, so a working copy whose case has gone is
// not written back.
TEST_F(ApplicationManagerTest, ACaseDeletedMeanwhileIsNotAddedBack)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    chooseWithKeys(dialog->controls(1).stage, QStringLiteral("Enrolled"));
    chooseWithKeys(dialog->controls(2).stage, QStringLiteral("Enrolled"));
    await(shell.store->deleteApplicationCaseAndSync(QStringLiteral("brook"), kCaseStudent));
    save(dialog);
    EXPECT_EQ(student().applicationCases.size(), 2);
    EXPECT_TRUE(stored("brook").id.isEmpty());
    EXPECT_EQ(audited(kUpdated), QStringList { label("Cole") });
}

// The hold stops the first write inside the database, so Save can be checked as disabled while
// saving. The second click must add nothing, leaving one audit entry and one email after release.
TEST_F(ApplicationManagerTest, AHeldSaveDisablesSaveAndASecondClickSavesNothingMore)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    chooseWithKeys(dialog->controls(0).offer, QStringLiteral("Offer received"));
    auto hold = shell.db->faults().hold(DatabaseAccess::Write, QStringLiteral("students"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    waitUntil([&] { return hold->reached(); });
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    settle();
    hold->release();
    waitUntil([this] { return saved; });
    EXPECT_EQ(audited(kUpdated), QStringList { label("Aston") });
    EXPECT_EQ(queuedEmails(), QStringList { "offer_received" });
}

// With no cases, the dialog shows its empty text instead of rows, and Save completes the opener
// without writing any audit entry.
TEST_F(ApplicationManagerTest, NoCasesShowsTheTextAndSaveJustCloses)
{
    student().applicationCases.clear();
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->emptyText(), nullptr);
    EXPECT_EQ(dialog->emptyText()->text(),
        QStringLiteral("No application cases exist yet. Ask the student to proceed with a selected course first."));
    save(dialog);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(audited(kUpdated).isEmpty());
}

// pickerStart keeps the deadline's date within the picker's range: 2019-03-02 opens on 2024-01-01,
// 2027-03-02 stays as it is, and 2040-03-02 opens on 2032-01-01. It is static, so no fixture is
// needed.
TEST(ApplicationManagerPicker, OpensOnTheDeadlineKeptWithinItsRange)
{
    using D = StudentApplicationManagerDialog;
    EXPECT_EQ(D::pickerStart(QDateTime(QDate(2019, 3, 2), QTime(9, 0))), QDate(2024, 1, 1));
    EXPECT_EQ(D::pickerStart(QDateTime(QDate(2027, 3, 2), QTime(9, 0))), QDate(2027, 3, 2));
    EXPECT_EQ(D::pickerStart(QDateTime(QDate(2040, 3, 2), QTime(9, 0))), QDate(2032, 1, 1));
}

} // namespace
} // namespace velmora::test
