// The Performance segment of the operations tab: the limits of its lists, the texts it
// picks from the store's figures and the runtime-details flag kept by the tab.
#include "app/staff/operations/operations_performance_segment.h"

#include "app/shell/kit/action_item.h"
#include "app/staff/operations/operations_kit.h"
#include "app/staff/operations/operations_playbooks_segment.h"
#include "app/staff/operations/operations_recovery_segment.h"
#include "app/staff/operations/runtime_services_dialog.h"
#include "app/staff/operations/staff_operations_tab.h"
#include "tests/staff/staff_tools_harness.h"
#include "tests/support/await.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Drives OperationsPerformanceSegment against a StaffToolsHarness store and a shared
// OperationsViewState, checking how long its lists get, which texts it picks from the store's
// figures, and that the runtime-details flag lives in the view state rather than in the segment.
// The fixture's show() throws away any earlier segment, builds a new one over the same state, puts
// it in the harness page's scroll column, refreshes it, and waits until the reminders are no
// longer pending, so its callers see a fully drawn body. Tests about the pending phase build the
// segment by hand instead. Parameterised suites reuse the fixture for catalogue-health and
// readiness cases.
class PerformanceTest : public ::testing::Test {
protected:
    // If a dialog is still on top, it is dismissed, and settle() lets the dismissal run before the
    // harness is destroyed, so no dialog outlives the test.
    ~PerformanceTest() override
    {
        if (DialogCard* open = h.app->topDialog())
            open->finish(DialogCard::kDismissed);
        settle();
    }

    // Deleting the earlier segment first makes a second call rebuild the body from nothing while
    // keeping the same state pointer; that is how these tests model a switch away and back. On the
    // first call the QPointer is null and the delete does nothing.
    OperationsPerformanceSegment* show()
    {
        delete segment;
        segment = new OperationsPerformanceSegment(*h.store, state);
        static_cast<ScreenPage*>(h.page())->scrollColumn()->addWidget(segment);
        VelmoraScope::of(segment);
        segment->refresh();
        QApplication::processEvents();
        // Reminders arrive on a later turn than the first draw, so this polls until they are in.
        // It uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
        // that return void.
        EXPECT_TRUE(waitUntil([this] { return !segment->remindersPending(); }));
        return segment;
    }

    // Changed figures reach an already drawn segment only through the store's notification, and
    // settle() lets the redraw it triggers finish.
    void notifyAndSettle()
    {
        h.store->notify();
        settle();
    }

    StaffToolsHarness h;
    // Held by the fixture and handed to every segment it builds, so the flag outlives each rebuild
    // in show().
    std::shared_ptr<OperationsViewState> state = std::make_shared<OperationsViewState>();
    // The QPointer goes null if the segment is destroyed elsewhere, so the delete in show() never
    // reaches a dangling pointer.
    QPointer<OperationsPerformanceSegment> segment;
};

TEST_F(PerformanceTest, NineErrorsListEightNewestFirstWhileTheNoteCountsNine)
{
    for (int i = 1; i <= 9; ++i) {
        AppErrorRecord error;
        error.id = QStringLiteral("app-error-%1").arg(i);
        error.title = QStringLiteral("Error %1").arg(i);
        error.source = QStringLiteral("loader");
        error.roleLabel = QStringLiteral("staff");
        // The ninth record is a Warning, yet the note below still counts nine, so the count covers
        // warnings as well as errors.
        error.severity = i == 9 ? QStringLiteral("Warning") : QStringLiteral("Error");
        // Offsets run from -599 s for i = 1 to -591 s for i = 9, so a higher i is a newer error.
        error.occurredAt = h.clock.now().addSecs(-600 + i);
        h.store->appErrors.prepend(error); // newest first
    }
    show();
    EXPECT_EQ(
        segment->runtimeIssuesNote()->body(), QStringLiteral("9 recent runtime issues are ready for staff review."));
    // While the details flag is off, only the note is built and no error rows exist.
    EXPECT_TRUE(segment->errorRows().isEmpty());
    EXPECT_EQ(segment->detailsButton()->text(), QStringLiteral("View details"));

    // The click writes the shared state's flag and redraws the segment with the rows and the other
    // button text.
    segment->detailsButton()->click();
    EXPECT_TRUE(state->runtimeDetails);
    EXPECT_EQ(segment->detailsButton()->text(), QStringLiteral("Hide details"));
    const QList<OpsRow*> rows = segment->errorRows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.first()->title(), QStringLiteral("Error 9"));
    // With eight rows shown newest first, Error 9 leads and Error 2 closes the list, so the
    // oldest, Error 1, is the one dropped.
    EXPECT_EQ(rows.last()->title(), QStringLiteral("Error 2"));
    // No actor address: the role stands in.
    EXPECT_TRUE(rows.first()->subtitle().startsWith(QStringLiteral("loader · staff\n")));

    // The flag is the tab's: a body built again after a segment switch keeps it.
    show();
    // The rebuilt segment reads the flag from the same state and starts with the rows already
    // shown.
    EXPECT_EQ(segment->errorRows().size(), 8);
    EXPECT_EQ(segment->detailsButton()->text(), QStringLiteral("Hide details"));
}

TEST_F(PerformanceTest, NoErrorsWithDetailsShownGiveTheStandInText)
{
    // The flag is set before the segment exists, so the first draw already takes the details path
    // with no errors to list.
    state->runtimeDetails = true;
    show();
    EXPECT_EQ(
        segment->runtimeIssuesNote()->body(), QStringLiteral("No recent live-session runtime issues were captured."));
    EXPECT_TRUE(segment->errorsEmptyText()->isVisibleTo(segment));
}

// name becomes the test-name suffix, loaded puts a successful sync five minutes back, failed sets
// a catalogue error, and text is the expected note body.
struct CatalogueCase {
    const char* name;
    bool loaded;
    bool failed;
    QString text;
};

class CatalogueHealth : public PerformanceTest, public ::testing::WithParamInterface<CatalogueCase> { };

TEST_P(CatalogueHealth, NoteFollowsTheLastLoads)
{
    const CatalogueCase& c = GetParam();
    if (c.loaded)
        h.store->catalogLoadedAt = h.clock.now().addSecs(-5 * 60);
    if (c.failed)
        h.store->catalogError = QStringLiteral("Catalogue read failed");
    show();
    EXPECT_EQ(segment->catalogueHealthNote()->body(), c.text);
}

// The third case sets both a load time and an error; its expected text shows the warning taking
// precedence over the earlier success.
INSTANTIATE_TEST_SUITE_P(Staff, CatalogueHealth,
    ::testing::Values(CatalogueCase { "neverLoaded", false, false,
                          QStringLiteral("No active sync warning. Waiting for the next successful catalogue sync in "
                                         "this session.") },
        CatalogueCase { "loaded", true, false, QStringLiteral("Healthy. Last live catalogue sync 5m ago.") },
        CatalogueCase { "errorAfterSuccess", true, true,
            QStringLiteral("A live catalogue sync warning is active and needs review.") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PerformanceTest, SourceRatesAreRoundedToWholePercents)
{
    const auto lead = [&](const QString& source, const QString& status) {
        LeadRecord record;
        // Ids take the current list size, so the six leads get lead-0 to lead-5 and never repeat.
        record.id = QStringLiteral("lead-%1").arg(h.store->leads.size());
        record.source = source;
        record.status = status;
        h.store->leads.append(record);
    };
    for (const char* status : { "Converted", "New", "Qualified" })
        lead(QStringLiteral("Instagram"), QString::fromLatin1(status));
    for (const char* status : { "Converted", "Converted", "Lost" })
        lead(QStringLiteral("Walk-in"), QString::fromLatin1(status));
    show();
    QMap<QString, QString> rates;
    // Row order is not checked here, so each rate is looked up by source title.
    for (OpsRow* row : segment->sourceRows())
        rates.insert(row->title(), static_cast<QLabel*>(row->trailing())->text());
    // Instagram: 1 converted of 3 is 33.3 %, shown as 33%; Walk-in: 2 of 3 is 66.7 %, shown as
    // 67%, so rates round to the nearest whole percent instead of truncating.
    EXPECT_EQ(rates.value(QStringLiteral("Instagram")), QStringLiteral("33%"));
    EXPECT_EQ(rates.value(QStringLiteral("Walk-in")), QStringLiteral("67%"));
    EXPECT_FALSE(segment->sourcesEmptyText()->isVisibleTo(segment));
}

TEST_F(PerformanceTest, ThirtyOneRemindersListTheThirtyDueFirst)
{
    auto student = std::make_shared<StudentRecord>(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"),
        QString(), QStringLiteral("Ghana"), QStringLiteral("September 2026"));
    // Added latest first, so the list's order is the sort's doing.
    for (int i = 31; i >= 1; --i) {
        StudentApplicationCase applicationCase;
        applicationCase.id = QStringLiteral("case-%1").arg(i);
        applicationCase.universityName = QStringLiteral("Uni %1").arg(i);
        // Case i is due i hours from now, so Uni 1 is the earliest deadline and Uni 31 the latest.
        applicationCase.deadline = h.clock.now().addSecs(i * 3600);
        student->applicationCases.append(applicationCase);
    }
    h.store->students.append(student);
    show();
    const QList<OpsRow*> rows = segment->reminderRows();
    ASSERT_EQ(rows.size(), 30);
    EXPECT_TRUE(rows.first()->subtitle().startsWith(QStringLiteral("Amara Obi · Uni 1 has")));
    // Sorting by deadline and keeping 30 rows means Uni 31, the latest deadline and the first one
    // added, is the one left out.
    EXPECT_TRUE(rows.last()->subtitle().startsWith(QStringLiteral("Amara Obi · Uni 30 has")));
    EXPECT_FALSE(segment->remindersEmptyText()->isVisibleTo(segment));
}

TEST_F(PerformanceTest, RemindersFollowTheFirstDrawWithTheNewestFigures)
{
    auto student = std::make_shared<StudentRecord>(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"),
        QString(), QStringLiteral("Ghana"), QStringLiteral("September 2026"));
    const auto addCase = [&](int i) {
        StudentApplicationCase applicationCase;
        applicationCase.id = QStringLiteral("case-%1").arg(i);
        applicationCase.universityName = QStringLiteral("Uni %1").arg(i);
        applicationCase.deadline = h.clock.now().addSecs(i * 3600);
        student->applicationCases.append(applicationCase);
    };
    for (int i = 1; i <= 3; ++i)
        addCase(i);
    h.store->students.append(student);

    // Built by hand rather than with show(), so the checks below run before the reminders have
    // been drawn.
    segment = new OperationsPerformanceSegment(*h.store, state);
    static_cast<ScreenPage*>(h.page())->scrollColumn()->addWidget(segment);
    VelmoraScope::of(segment);
    segment->refresh();
    // Neither rows nor the empty text stand in for the reminders before they come.
    EXPECT_TRUE(segment->remindersPending());
    EXPECT_TRUE(segment->reminderRows().isEmpty());
    EXPECT_FALSE(segment->remindersEmptyText()->isVisibleTo(segment));

    // A case added while the reminders are still pending needs only another refresh; the four rows
    // that follow show that the pending draw reads the figures of its own turn.
    addCase(4);
    segment->refresh();
    ASSERT_TRUE(waitUntil([this] { return !segment->remindersPending(); }));
    const QList<OpsRow*> rows = segment->reminderRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows.last()->subtitle().startsWith(QStringLiteral("Amara Obi · Uni 4 has")));
    EXPECT_TRUE(rows.last()->isVisibleTo(segment));
    EXPECT_FALSE(segment->remindersEmptyText()->isVisibleTo(segment));

    // Once drawn, a refresh replaces the rows in the same turn.
    student->applicationCases.removeLast();
    segment->refresh();
    // No wait here: once the reminders are drawn, refresh rebuilds them right away.
    EXPECT_EQ(segment->reminderRows().size(), 3);
}

// The top of the segment comes with the first draw and the sections below it on later
// turns, each with the figures of its own turn, until all seven stand in their order.
TEST_F(PerformanceTest, SectionsBelowTheTopFollowInOrderWithTheNewestFigures)
{
    const auto lead = [&](const QString& source) {
        LeadRecord record;
        record.id = QStringLiteral("lead-%1").arg(h.store->leads.size());
        record.source = source;
        h.store->leads.append(record);
    };
    lead(QStringLiteral("Website"));

    segment = new OperationsPerformanceSegment(*h.store, state);
    static_cast<ScreenPage*>(h.page())->scrollColumn()->addWidget(segment);
    VelmoraScope::of(segment);
    segment->refresh();
    QLayout* column = segment->layout();
    // The segment's column always holds seven sections, but after the first refresh only the top
    // one is visible.
    ASSERT_EQ(column->count(), 7);
    EXPECT_TRUE(column->itemAt(0)->widget()->isVisibleTo(segment));
    for (int i = 1; i < column->count(); ++i)
        EXPECT_FALSE(column->itemAt(i)->widget()->isVisibleTo(segment)) << "section " << i;
    EXPECT_TRUE(segment->funnelCards().isEmpty());
    EXPECT_TRUE(segment->sourceRows().isEmpty());

    // A change before the lower sections are drawn shows in them without a refresh.
    lead(QStringLiteral("Instagram"));
    // The wait covers the reminders, and the extra settle lets the remaining sections finish
    // drawing.
    ASSERT_TRUE(waitUntil([this] { return !segment->remindersPending(); }));
    settle();
    QStringList sources;
    for (OpsRow* row : segment->sourceRows())
        sources.append(row->title());
    // Sorted because only the set of sources is under test, not their order.
    sources.sort();
    EXPECT_EQ(sources, QStringList({ QStringLiteral("Instagram"), QStringLiteral("Website") }));
    // The expected funnel comes from the store's own snapshot, so the test checks the cards
    // against the store, not against fixed numbers.
    const QList<FunnelRow> funnel = h.store->salesFunnelSnapshot();
    ASSERT_EQ(segment->funnelCards().size(), funnel.size());
    EXPECT_EQ(segment->funnelCards().first().value(1), QString::number(funnel.first().count));
    // Starting at -1 lets the first section sit at y = 0; each later section must begin below the
    // previous bottom, which proves they are in order and do not overlap.
    int bottom = -1;
    for (int i = 0; i < column->count(); ++i) {
        const QWidget* section = column->itemAt(i)->widget();
        EXPECT_TRUE(section->isVisibleTo(segment)) << "section " << i;
        EXPECT_GT(section->y(), bottom) << "section " << i;
        bottom = section->geometry().bottom();
    }
}

TEST_F(PerformanceTest, NoRemindersGiveTheEmptyText)
{
    show();
    EXPECT_TRUE(segment->reminderRows().isEmpty());
    EXPECT_TRUE(segment->remindersEmptyText()->isVisibleTo(segment));
}

// signedIn is the account to sign in, mfaRequired feeds the runtime config, manageRuntime is the
// expected button visibility, and mfaTitle is the expected title of the second readiness note.
struct ReadinessCase {
    const char* name;
    QString signedIn;
    bool mfaRequired;
    bool manageRuntime;
    QString mfaTitle;
};

class Readiness : public PerformanceTest, public ::testing::WithParamInterface<ReadinessCase> { };

TEST_P(Readiness, ManageRuntimeAndTheMfaNoteFollowTheSession)
{
    const ReadinessCase& c = GetParam();
    h.signIn(c.signedIn);
    h.store->runtimeServiceConfig.staffMfaRequired = c.mfaRequired;
    show();
    EXPECT_EQ(segment->manageRuntimeButton()->isVisibleTo(segment), c.manageRuntime);
    // Notes are checked by position: 0 is push delivery, 1 is MFA, and 3 is backups; note 2 is not
    // checked here.
    EXPECT_EQ(segment->readinessNotes().at(1)->title(), c.mfaTitle);
    EXPECT_EQ(segment->readinessNotes().at(0)->title(), QStringLiteral("Device push delivery is disabled"));
    EXPECT_EQ(
        segment->readinessNotes().at(3)->title(), QStringLiteral("Scheduled backups are waiting for the first run"));
}

// The colleague gets no manage button, while the main admin does, each paired with the MFA setting
// it is given.
INSTANTIATE_TEST_SUITE_P(Staff, Readiness,
    ::testing::Values(
        ReadinessCase { "staffWithMfa", kColleague, true, false, QStringLiteral("Staff MFA enforcement is active") },
        ReadinessCase {
            "adminWithoutMfa", kMainAdmin, false, true, QStringLiteral("Staff MFA enforcement is available") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PerformanceTest, ManageRuntimeOpensTheRuntimeDialogAndNotesFollowTheStore)
{
    h.signIn(kMainAdmin);
    show();
    segment->manageRuntimeButton()->click();
    // qobject_cast yields null until the top dialog is a RuntimeServicesDialog, so the wait ends
    // only when that dialog is up.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RuntimeServicesDialog*>(h.app->topDialog()) != nullptr; }));
    h.app->topDialog()->finish(DialogCard::kDismissed);
    settle();

    h.store->runtimeServiceConfig.pushDeliveryEnabled = true;
    PlatformBackupRecord backup;
    backup.filePath = QStringLiteral("backups/nightly.json");
    backup.generatedAt = h.clock.now();
    // One backup record is enough to move the backup note from waiting to live.
    h.store->systemBackups.append(backup);
    // The notes change only after the store notifies, which the segment handles on this turn.
    notifyAndSettle();
    EXPECT_EQ(segment->readinessNotes().at(0)->title(), QStringLiteral("Device push delivery is live"));
    EXPECT_EQ(segment->readinessNotes().at(3)->title(), QStringLiteral("Scheduled backups are live"));
}

// In the tab: the three bodies come from the workspace's seams, and the details flag
// outlives a switch to another segment and back.
TEST_F(PerformanceTest, TabShowsTheBodiesAndKeepsTheDetailsFlagAcrossSegments)
{
    h.signIn(kColleague);
    auto* tab = new StaffOperationsTab(*h.store, kColleague, false);
    static_cast<ScreenPage*>(h.page())->scrollColumn()->addWidget(tab);
    settle();
    // Bodies are fetched by segment name, and the cast fails to null if the Performance body is
    // some other type.
    auto* body = qobject_cast<OperationsPerformanceSegment*>(tab->segmentBody(QStringLiteral("Performance")));
    ASSERT_NE(body, nullptr);
    // The click sets the flag in the tab's own view state, which the body shares.
    body->detailsButton()->click();
    tab->selectSegment(QStringLiteral("Leads"));
    settle();
    tab->selectSegment(QStringLiteral("Performance"));
    settle();
    EXPECT_TRUE(tab->viewState()->runtimeDetails);
    EXPECT_EQ(body->detailsButton()->text(), QStringLiteral("Hide details"));
    // The tab is opened for the colleague, so the runtime button stays hidden, as in the readiness
    // case.
    EXPECT_FALSE(body->manageRuntimeButton()->isVisibleTo(body));
    // Two switches with one settle between them; afterwards both bodies exist with their own
    // types.
    tab->selectSegment(QStringLiteral("Playbooks"));
    tab->selectSegment(QStringLiteral("Recovery"));
    settle();
    EXPECT_NE(qobject_cast<OperationsPlaybooksSegment*>(tab->segmentBody(QStringLiteral("Playbooks"))), nullptr);
    EXPECT_NE(qobject_cast<OperationsRecoverySegment*>(tab->segmentBody(QStringLiteral("Recovery"))), nullptr);
}

} // namespace
} // namespace velmora::test
