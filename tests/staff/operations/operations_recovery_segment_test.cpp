// The playbooks, the recovery checklist and the continuity snapshot, and the Recovery
// segment's copy and download flows driven by clicks.
#include "app/staff/operations/continuity_snapshot.h"
#include "app/staff/operations/operations_playbooks_segment.h"
#include "app/staff/operations/operations_recovery_segment.h"

#include "app/records/json_writer.h"
#include "app/shell/kit/action_item.h"
#include "app/shell/kit/section_card.h"
#include "app/staff/operations/operations_kit.h"
#include "tests/staff/staff_tools_harness.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include "platform/os/memory_clipboard.h"
#include "platform/storage/embedded_file_storage.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Reads the fixture from the source tree as UTF-8. If it cannot be opened, the function records a
// failure but still returns what readAll gives, so the comparison that uses it fails as well
// instead of the test stopping here.
QString expectedSnapshot(const QString& name)
{
    QFile file(sourcePath(QStringLiteral("tests/staff/operations/fixtures/") + name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

TEST(RecoveryChecklist, TextHasEightLinesAndNoFinalBreak)
{
    // Splitting on '\n' gives exactly eight pieces only because there is no final break; otherwise
    // a ninth, empty piece would follow.
    const QString text = buildAdminRecoveryChecklistText();
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("Velmora recovery and continuity checklist"));
    EXPECT_EQ(lines[1], QStringLiteral("Updated: 29 Mar 2026"));
    // The empty third line separates the heading and date from the checklist items.
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3],
        QStringLiteral(
            "- Keep two monitored company access points: Make sure the main admin account, the server's owner "
            "account, and the operational mailbox are all controlled by monitored company access."));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("- Finish file storage setup: Storage rules are prepared")));
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
}

TEST(ContinuitySnapshot, FileNameCarriesTheDay)
{
    EXPECT_EQ(
        continuitySnapshotFileName(QDate(2026, 3, 5)), QStringLiteral("velmora-continuity-snapshot-2026-03-05.json"));
}

// Signed out, with a little of everything counted; local times so that the fixture
// reads the same in every time zone.
TEST(ContinuitySnapshot, MatchesTheFixture)
{
    // A fixed clock down to the millisecond makes every time in the snapshot predictable enough to
    // match the fixture byte for byte.
    FixedClock clock { QDateTime(QDate(2026, 3, 5), QTime(9, 30, 0, 125)) };
    ScopedClock scopedClock { clock };
    ScopedDeploymentSettings settings { staffToolSettings() };
    VelmoraStore store { false };
    // Cleared so that only the two students added next are counted.
    store.students.clear();
    for (const char* email : { "a@example.com", "b@example.com" })
        store.students.append(std::make_shared<StudentRecord>(QStringLiteral("Student"), QString::fromLatin1(email),
            QString(), QStringLiteral("Ghana"), QStringLiteral("September 2026")));
    StaffAdvisor advisor;
    advisor.email = kColleague;
    advisor.name = QStringLiteral("Rowan Hale");
    store.staffAdvisors = { advisor };
    LeadRecord lead;
    // Two default leads with the second marked Converted, so the snapshot counts one of each.
    store.leads = { lead, lead };
    store.leads[1].status = QStringLiteral("Converted");
    StaffTaskEntry task;
    store.staffTasks = { task, task };
    // One completed task and one left at its default status.
    store.staffTasks[0].status = QStringLiteral("Completed");
    SupportCase privacy;
    privacy.category = QStringLiteral("Privacy & data rights");
    privacy.studentEmail = QStringLiteral("a@example.com");
    // The privacy case's target response time is one day before the clock, which makes it overdue;
    // the admissions case is resolved.
    privacy.targetResponseAt = clock.now().addDays(-1);
    SupportCase admissions;
    admissions.status = QStringLiteral("Resolved");
    store.supportCases = { privacy, admissions };
    IncidentRecord incident;
    store.incidents = { incident };
    store.referrals = { ReferralRecord() };
    EventWebinarRecord draft;
    draft.isPublished = false;
    // One default event and one unpublished draft, so published and draft counts differ.
    store.events = { EventWebinarRecord(), draft };
    // The quotes and the middle dot make the fixture pin down how the snapshot escapes and encodes
    // the note.
    store.consultationAvailability.guidanceNote = QStringLiteral("Bring your \"offer\" letter · please");
    store.consultationAvailability.weeklySlots = {
        { QStringLiteral("monday-10-00-am"), QStringLiteral("Monday, 10:00 AM"), true },
        { QStringLiteral("friday-2-00-pm"), QStringLiteral("Friday, 2:00 PM"), false },
    };
    // Cleared so the snapshot has no last-updated time for availability.
    store.consultationAvailability.lastUpdated.reset();

    EXPECT_EQ(buildAdminContinuitySnapshot(store), expectedSnapshot(QStringLiteral("continuity_snapshot.json")));
}

TEST(PlaybooksSegment, ShowsFivePlaybooksOfThreeSteps)
{
    OperationsPlaybooksSegment segment;
    // Cards are found by object name, and their count must match the five entries of
    // operationsPlaybooks().
    EXPECT_EQ(segment.findChildren<OpsCard*>(QStringLiteral("playbookCard")).size(), 5);
    ASSERT_EQ(operationsPlaybooks().size(), 5);
    for (const OperationsPlaybook& playbook : operationsPlaybooks())
        EXPECT_EQ(playbook.steps.size(), 3) << playbook.title.toStdString();
}

// A file storage that answers one scripted download address.
class ScriptedStorage final : public FileStorage {
public:
    explicit ScriptedStorage(QString address)
        : address_(std::move(address))
    {
    }
    QCoro::Task<> upload(QString, QByteArray, std::optional<QString>) override { co_return; }
    QCoro::Task<QString> downloadUrl(QString) override { co_return QString(address_); }
    QCoro::Task<> remove(QString) override { co_return; }

private:
    QString address_;
};

class RecoveryTest : public ::testing::Test {
protected:
    // Registers an in-memory clipboard and a recording URL launcher with the harness services and
    // keeps references to them. The casts hold because the objects were just created with those
    // types. The launcher's policy is built from the storage folder under the data directory.
    RecoveryTest()
        : clipboard(static_cast<MemoryClipboard&>(
            h.services.add<Clipboard>(QStringLiteral("clipboard"), std::make_unique<MemoryClipboard>())))
        , launcher(static_cast<RecordingUrlLauncher&>(h.services.add<UrlLauncher>(
              QStringLiteral("url-launcher"), std::make_unique<RecordingUrlLauncher>(LaunchPolicy { storageRoot() }))))
    {
    }

    // Settles pending events before the harness is torn down, so work the segment started can
    // finish first.
    ~RecoveryTest() override { settle(); }

    QString storageRoot() const { return h.dataDir.path() + QStringLiteral("/storage"); }

    // The segment's first card; the cards below it follow on later turns.
    OperationsRecoverySegment* open()
    {
        segment = new OperationsRecoverySegment(*h.store);
        // The segment goes into the page's scroll column before refresh, so it is laid out inside
        // the page when it draws.
        static_cast<ScreenPage*>(h.page())->scrollColumn()->addWidget(segment);
        VelmoraScope::of(segment);
        segment->refresh();
        return segment;
    }

    OperationsRecoverySegment* show()
    {
        open();
        // The later cards arrive on later event-loop turns; after waiting for them, one more
        // processEvents lets their layouts apply.
        EXPECT_TRUE(waitUntil([&] { return !segment->laterCardsPending(); }));
        QApplication::processEvents();
        return segment;
    }

    // The titles of the section cards on show, top to bottom.
    QStringList cardTitles() const
    {
        QStringList titles;
        QLayout* column = segment->layout();
        // Walks the segment's layout in order and keeps only section cards visible relative to the
        // segment, which skips hidden cards and non-card items.
        for (int i = 0; i < column->count(); ++i)
            if (auto* card = qobject_cast<SectionCard*>(column->itemAt(i)->widget());
                card && card->isVisibleTo(segment))
                titles.append(card->title());
        return titles;
    }

    void addBackups(int count)
    {
        for (int i = 1; i <= count; ++i) {
            PlatformBackupRecord backup;
            // The first backup has a bare file name and the rest sit under backups/. Backup i is i
            // days old, so backup 1 is the newest.
            backup.filePath
                = i == 1 ? QStringLiteral("nightly-1.json") : QStringLiteral("backups/nightly-%1.json").arg(i);
            backup.status = QStringLiteral("Completed");
            backup.generatedAt = h.clock.now().addDays(-i);
            backup.sizeBytes = 2048;
            h.store->systemBackups.append(backup);
        }
    }

    int audits(const QString& action) const
    {
        // Counts the audit entries whose action matches exactly.
        return int(std::count_if(h.store->auditTrail.begin(), h.store->auditTrail.end(),
            [&](const AuditTrailEntry& entry) { return entry.action == action; }));
    }

    StaffToolsHarness h;
    MemoryClipboard& clipboard;
    RecordingUrlLauncher& launcher;
    // Held as a QPointer so it reads null if the page destroys the segment.
    QPointer<OperationsRecoverySegment> segment;
};

TEST_F(RecoveryTest, SnapshotIsMadeAtThePressCopiedAndAudited)
{
    h.signIn(kMainAdmin);
    show();
    // Moves the clock 90 s past drawing, so the check below shows the snapshot is timed at the
    // press and not when the segment was drawn.
    h.clock.advanceMillis(90'000);
    segment->snapshotButton()->click();
    // The button stays disabled while the snapshot is being made and is enabled again once the
    // notice is shown.
    EXPECT_FALSE(segment->snapshotButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] {
        return h.notice()
            == QStringLiteral("Direct download is not available here, so the continuity snapshot was copied instead.");
    }));
    EXPECT_TRUE(segment->snapshotButton()->isEnabled());
    EXPECT_EQ(audits(QStringLiteral("Generated continuity snapshot")), 1);
    // Encodes the clock's current time with the same compact JSON writer, so it matches the
    // generatedAt value in the copied text.
    const QString pressedAt = QString::fromUtf8(records::writeCompactJson(Value(h.clock.now())));
    EXPECT_TRUE(clipboard.current().contains(QStringLiteral("\"generatedAt\": ") + pressedAt));
    EXPECT_TRUE(clipboard.current().contains(QStringLiteral("\"generatedBy\": \"admin@velmora.test\"")));
}

TEST_F(RecoveryTest, FailedSnapshotAuditCopiesNothing)
{
    h.signIn(kMainAdmin);
    show();
    // With audit writes failing, the database error is shown, nothing reaches the clipboard and
    // the button comes back.
    h.db->faults().failWrites(QStringLiteral("auditTrail"));
    segment->snapshotButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !h.notice().isEmpty(); }));
    EXPECT_EQ(h.notice(), QStringLiteral("The document database is unavailable."));
    EXPECT_TRUE(clipboard.current().isEmpty());
    EXPECT_TRUE(segment->snapshotButton()->isEnabled());
}

TEST_F(RecoveryTest, ChecklistCopiesItsText)
{
    show();
    segment->checklistButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.notice() == QStringLiteral("Recovery checklist copied."); }));
    EXPECT_EQ(clipboard.current(), buildAdminRecoveryChecklistText());
    const QList<ActionItem*> notes = segment->checklistNotes();
    ASSERT_EQ(notes.size(), 5);
    // The first note carries the alert tint and the second the calm tint.
    EXPECT_EQ(notes[0]->background(), QColor::fromRgba(opsTint::kAlert));
    EXPECT_EQ(notes[1]->background(), QColor::fromRgba(opsTint::kCalm));
}

TEST_F(RecoveryTest, TheCardsBelowTheFirstFollowInOrderWithTheStoreAsItIsWhenTheyCome)
{
    h.signIn(kMainAdmin);
    addBackups(1);
    // Without waiting, only the first card is drawn and the backup list is still empty.
    open();
    EXPECT_EQ(cardTitles(), QStringList { "Admin recovery and continuity" });
    EXPECT_TRUE(segment->backupRows().isEmpty());
    // A backup that arrives before its card is drawn is in it.
    PlatformBackupRecord newest;
    newest.filePath = QStringLiteral("backups/nightly-0.json");
    newest.status = QStringLiteral("Completed");
    newest.generatedAt = h.clock.now();
    h.store->systemBackups.append(newest);
    // The refresh runs before the later cards arrive. The backup card is then built from the store
    // as it stands, so it lists both backups, with nightly-0 first as the newest.
    segment->refresh();
    ASSERT_TRUE(waitUntil([&] { return !segment->laterCardsPending(); }));
    EXPECT_EQ(
        cardTitles(), (QStringList { "Admin recovery and continuity", "Scheduled backups", "Recovery checklist" }));
    const QList<OpsRow*> rows = segment->backupRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.first()->title(), QStringLiteral("nightly-0.json"));
    EXPECT_FALSE(segment->backupsEmptyText()->isVisibleTo(segment));
    EXPECT_EQ(segment->checklistNotes().size(), 5);
    // Later changes reach the card drawn late.
    h.store->systemBackups.clear();
    segment->refresh();
    EXPECT_TRUE(segment->backupRows().isEmpty());
    EXPECT_TRUE(segment->backupsEmptyText()->isVisibleTo(segment));
}

TEST_F(RecoveryTest, TwelveBackupsListTheEightNewest)
{
    h.signIn(kMainAdmin);
    addBackups(12);
    show();
    const QList<OpsRow*> rows = segment->backupRows();
    // Of twelve backups only the eight newest are listed: nightly-1 (one day old) through
    // nightly-8.
    ASSERT_EQ(rows.size(), 8);
    // A path without "/" is its own file name.
    EXPECT_EQ(rows.first()->title(), QStringLiteral("nightly-1.json"));
    EXPECT_EQ(rows.last()->title(), QStringLiteral("nightly-8.json"));
    EXPECT_TRUE(rows.first()->subtitle().startsWith(QStringLiteral("Completed · 4 Mar 2026 · ")));
    EXPECT_NE(OperationsRecoverySegment::downloadButton(rows.first()), nullptr);
    EXPECT_TRUE(segment->readinessBullets().at(2).startsWith(QStringLiteral("Latest scheduled backup ")));
    // With the main admin signed in, the access line says so and the runtime services button
    // shows.
    EXPECT_EQ(segment->accessBullets().first(), QStringLiteral("Main admin: signed in now"));
    EXPECT_TRUE(segment->runtimeServicesButton()->isVisibleTo(segment));
}

TEST_F(RecoveryTest, StaffSeeNeitherRuntimeServicesNorDownload)
{
    // With a colleague signed in, rows have no download button, the runtime services button is
    // hidden, and the access line names the main admin's address instead.
    h.signIn(kColleague);
    addBackups(2);
    show();
    EXPECT_FALSE(segment->runtimeServicesButton()->isVisibleTo(segment));
    ASSERT_EQ(segment->backupRows().size(), 2);
    EXPECT_EQ(OperationsRecoverySegment::downloadButton(segment->backupRows().first()), nullptr);
    EXPECT_EQ(segment->accessBullets().first(), QStringLiteral("Main admin: managed through admin@velmora.test"));
}

// One download scenario: the address the storage answers with and the notice expected afterwards.
struct DownloadCase {
    const char* name;
    QString address; // empty: the embedded storage's own address of a stored file
    QString notice; // empty: opened, nothing said
};

class BackupDownload : public RecoveryTest, public ::testing::WithParamInterface<DownloadCase> { };

TEST_P(BackupDownload, AddressDecidesTheOutcome)
{
    const DownloadCase& c = GetParam();
    // A null address selects real embedded storage holding nightly-1.json, the bare name of the
    // backup that addBackups(1) adds. Any other address goes to the scripted storage.
    if (c.address.isNull()) {
        auto storage = std::make_unique<EmbeddedFileStorage>(storageRoot());
        await(storage->open());
        await(storage->upload(QStringLiteral("nightly-1.json"), QByteArrayLiteral("{}")));
        h.services.add<FileStorage>(QStringLiteral("storage"), std::move(storage));
    } else {
        h.services.add<FileStorage>(QStringLiteral("storage"), std::make_unique<ScriptedStorage>(c.address));
    }
    h.signIn(kMainAdmin);
    addBackups(1);
    show();
    QPushButton* download = OperationsRecoverySegment::downloadButton(segment->backupRows().first());
    download->click();
    // The button is disabled during the download, so its return to enabled marks the end; settle
    // then lets the notice arrive.
    ASSERT_TRUE(waitUntil([&] { return download->isEnabled(); }));
    settle();
    EXPECT_EQ(h.notice(), c.notice);
    // No notice means one address was opened; a notice means the download failed and nothing was
    // launched.
    EXPECT_EQ(launcher.opened().size(), c.notice.isEmpty() ? 1u : 0u);
}

// A blank address (spaces only) is reported as not available and an ftp address is refused. A
// stored embedded file and an https address both open without a notice. Each case is named by its
// name field.
INSTANTIATE_TEST_SUITE_P(Staff, BackupDownload,
    ::testing::Values(DownloadCase { "blankAddress", QStringLiteral("   "),
                          QStringLiteral("The backup file is not available right now.") },
        DownloadCase { "refusedScheme", QStringLiteral("ftp://backups.example/nightly-1.json"),
            QStringLiteral("The backup download could not be opened right now.") },
        DownloadCase { "embeddedFile", QString(), QString() },
        DownloadCase { "webAddress", QStringLiteral("https://backups.example/nightly-1.json"), QString() }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
