/*
 * Tests the store's cloud loaders against a fixture database: how many documents each loader
 * keeps, the order it returns them in, how per-student reloads merge, which roles may load what,
 * how routing settings are read, and what gets reported when documents or queries fail. Each test
 * writes documents through the fixture's database, awaits one loader on the store, then checks the
 * store's lists, its appErrors, or its changed signal. LoaderTest signs in as staff first and can
 * write many timestamped documents in one batch.
 */
#include "tests/store/store_fixture.h"

#include "platform/database/document_database.h"

#include <functional>

namespace velmora::test {
namespace {

// Returns a timestamp m minutes after a fixed UTC instant, so a larger m is always newer and
// results do not depend on the real clock; minute(3) is 08:03 UTC on that date.
Value minute(int m)
{
    return Value(QDateTime(QDate(2026, 1, 10), QTime(8, 0), QTimeZone::utc()).addSecs(60 * m));
}

// A staff session past the gate, unless a test signs in otherwise: the staff lists load
// for nobody else.
class LoaderTest : public StoreTest {
protected:
    LoaderTest() { signIn(UserRole::staff, QStringLiteral("advisor@velmora.test")); }

    // Writes count documents "<prefix>-<n>" with the field set to minute n, in one batch.
    void storeMany(const QString& collection, const QString& field, int count, ValueMap extra = {})
    {
        // All documents go into one batch that is committed once, after the loop.
        WriteBatch batch = db->batch();
        for (int n = 0; n < count; ++n) {
            // Each document starts from a fresh copy of extra, so only the timestamp field differs
            // between documents.
            ValueMap data = extra;
            data.insert(field, minute(n));
            // Ids are padded to at least three digits, so collection "auditTrail" with n = 5 gives
            // "auditTrail-005", and the ids sort in the same order as their timestamps.
            batch.set(db->collection(collection).doc(QStringLiteral("%1-%2").arg(collection).arg(n, 3, 10, QChar(u'0'))),
                      std::move(data));
        }
        // The commit is awaited so every document exists before the test runs a loader.
        await(batch.commit());
    }
};

// One row per loader: the collection and timestamp field to fill, how many documents to store, and
// how many the loader is expected to keep. It also holds callbacks that start the loader and read
// the size of the store list it fills.
struct LimitCase {
    const char* name;
    QString collection;
    QString field;
    int stored;
    int kept;
    std::function<QCoro::Task<>(VelmoraStore&)> load;
    std::function<qsizetype(const VelmoraStore&)> size;
};

class LoaderLimits : public LoaderTest, public ::testing::WithParamInterface<LimitCase> {};

// Only the size is checked here; which documents survive the cap is checked in the audit trail
// test below.
TEST_P(LoaderLimits, KeepTheNewestUpToTheLimit)
{
    const LimitCase& c = GetParam();
    storeMany(c.collection, c.field, c.stored);
    signIn(UserRole::staff, QStringLiteral("advisor@velmora.test"));
    await(c.load(*store));
    EXPECT_EQ(c.size(*store), c.kept);
}

// The limits are 200, 60, 240, 60 and 20, and each row stores a few documents past its limit. The
// incidents row stores 70 and expects all 70, so that loader applies no cap at that size. The list
// name differs from the collection for analytics ("appAnalytics") and backups ("systemBackups").
// Test names come from each row's name field.
INSTANTIATE_TEST_SUITE_P(
    Store, LoaderLimits,
    ::testing::Values(
        LimitCase{"auditTrail", QStringLiteral("auditTrail"), QStringLiteral("createdAt"), 205, 200,
                  [](VelmoraStore& s) { return s.loadAuditTrailFromCloud(); },
                  [](const VelmoraStore& s) { return s.auditTrail.size(); }},
        LimitCase{"appErrors", QStringLiteral("appErrors"), QStringLiteral("occurredAt"), 65, 60,
                  [](VelmoraStore& s) { return s.loadAppErrorsFromCloud(); },
                  [](const VelmoraStore& s) { return s.appErrors.size(); }},
        LimitCase{"analytics", QStringLiteral("appAnalytics"), QStringLiteral("occurredAt"), 245, 240,
                  [](VelmoraStore& s) { return s.loadAnalyticsEventsFromCloud(); },
                  [](const VelmoraStore& s) { return s.analyticsEvents.size(); }},
        LimitCase{"broadcasts", QStringLiteral("broadcasts"), QStringLiteral("createdAt"), 63, 60,
                  [](VelmoraStore& s) { return s.loadBroadcastsFromCloud(); },
                  [](const VelmoraStore& s) { return s.broadcasts.size(); }},
        LimitCase{"backups", QStringLiteral("systemBackups"), QStringLiteral("generatedAt"), 23, 20,
                  [](VelmoraStore& s) { return s.loadSystemBackupsFromCloud(); },
                  [](const VelmoraStore& s) { return s.systemBackups.size(); }},
        LimitCase{"incidentsUnbounded", QStringLiteral("incidents"), QStringLiteral("createdAt"), 70, 70,
                  [](VelmoraStore& s) { return s.loadIncidentsFromCloud(); },
                  [](const VelmoraStore& s) { return s.incidents.size(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Of 205 entries at minutes 0 to 204, the kept 200 run newest first from auditTrail-204 down to
// auditTrail-005, so the five oldest are dropped. A local append then gives 201 entries: the list
// is not trimmed back to 200 until the next load.
TEST_F(LoaderTest, AuditTrailShowsTheNewestAndGrowsUntilTheNextLoad)
{
    storeMany(QStringLiteral("auditTrail"), QStringLiteral("createdAt"), 205);
    signIn(UserRole::staff, QStringLiteral("advisor@velmora.test"));
    await(store->loadAuditTrailFromCloud());
    EXPECT_EQ(store->auditTrail.first().id, QStringLiteral("auditTrail-204"));
    EXPECT_EQ(store->auditTrail.last().id, QStringLiteral("auditTrail-005"));
    await(store->appendAuditTrailAndSync(QStringLiteral("Created lead"), QString(), QString(), QStringLiteral("Lead")));
    EXPECT_EQ(store->auditTrail.size(), 201);
}

TEST_F(LoaderTest, OrdersOfTheUnboundedLists)
{
    // Stored out of order on purpose: ids run opposite to the times.
    for (int n = 0; n < 3; ++n) {
        // n = 0 gives id "9" at minute 0 and n = 2 gives id "7" at minute 2. Ordering by id would
        // therefore reverse ordering by time.
        const QString id = QString::number(9 - n);
        writeDocument(QStringLiteral("staffTasks/task-") + id, {{QStringLiteral("deadline"), minute(n)}});
        writeDocument(QStringLiteral("events/event-") + id, {{QStringLiteral("startsAt"), minute(n)}});
        writeDocument(QStringLiteral("leads/lead-") + id, {{QStringLiteral("lastUpdated"), minute(n)}});
    }
    await(store->loadStaffTasksFromCloud());
    await(store->loadEventsFromCloud());
    await(store->loadLeadsFromCloud());
    // Tasks and events are expected in ascending time order and leads in descending order, so each
    // loader orders by its own field.
    EXPECT_EQ(store->staffTasks.first().id, QStringLiteral("task-9")); // earliest deadline
    EXPECT_EQ(store->events.first().id, QStringLiteral("event-9"));    // earliest start
    EXPECT_EQ(store->events.last().id, QStringLiteral("event-7"));
    EXPECT_EQ(store->leads.first().id, QStringLiteral("lead-7")); // latest update
}

// Names are compared by character code, not case-insensitively, so every capitalised name sorts
// before every lowercase one. Document ids use the lowercased name.
TEST_F(LoaderTest, StaffDirectorySortsByCharacterCode)
{
    for (const char* name : {"bob", "Zed", "alice", "Amy"})
        writeDocument(QStringLiteral("staff/%1@velmora.test").arg(QString::fromLatin1(name).toLower()),
                      {{QStringLiteral("name"), QString::fromLatin1(name)}});
    await(store->loadStaffAdvisorsFromCloud());
    QStringList names;
    for (const StaffAdvisor& advisor : store->staffAdvisors)
        names << advisor.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Amy"), QStringLiteral("Zed"), QStringLiteral("alice"),
                                  QStringLiteral("bob")}));
    // The lookup is expected to ignore the leading space and the upper case, and to fall back to
    // "Unassigned" for an address not in the directory.
    EXPECT_EQ(store->visibleStaffName(QStringLiteral(" ZED@velmora.test")), QStringLiteral("Zed"));
    EXPECT_EQ(store->visibleStaffName(QStringLiteral("nobody@velmora.test")), QStringLiteral("Unassigned"));

    // The directory's name labels audit entries of staff addresses.
    signIn(UserRole::staff, QStringLiteral("amy@velmora.test"));
    await(store->appendAuditTrailAndSync(QStringLiteral("Created lead"), QString(), QString(), QStringLiteral("Lead")));
    // The new entry comes first in the list, and its actor is labelled with the directory name
    // rather than the address.
    EXPECT_EQ(store->auditTrail.first().actorLabel, QStringLiteral("Amy"));
}

TEST_F(LoaderTest, PerStudentReloadsReplaceOnlyThatStudentsEntries)
{
    // Writes one consultation with the given id as its topic and no status field.
    const auto consultation = [&](const QString& id, const QString& email, int m) {
        writeDocument(QStringLiteral("consultations/") + id,
                      {{QStringLiteral("studentEmail"), email}, {QStringLiteral("topic"), id}, {QStringLiteral("createdAt"), minute(m)}});
    };
    consultation(QStringLiteral("c1"), QStringLiteral("ana@example.com"), 1);
    consultation(QStringLiteral("c2"), QStringLiteral("ana@example.com"), 2);
    consultation(QStringLiteral("c3"), QStringLiteral("ben@example.com"), 3);
    // Ben's consultation is loaded first. Ana's two loads, one with a padded mixed-case address,
    // must leave Ben's entry in place and must not duplicate Ana's.
    await(store->loadConsultationsForStudentFromCloud(QStringLiteral("ben@example.com")));
    await(store->loadConsultationsForStudentFromCloud(QStringLiteral(" Ana@Example.com")));
    await(store->loadConsultationsForStudentFromCloud(QStringLiteral("ana@example.com")));
    QStringList ids;
    for (const ConsultationRecord& c : store->consultations)
        ids << c.id;
    // The merged list is newest first across both students: c3 (minute 3) comes before c2 and c1.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("c3"), QStringLiteral("c2"), QStringLiteral("c1")}));
    // c3 was stored without a status, so "Scheduled" is what the record reads as when the field is
    // absent.
    EXPECT_EQ(store->consultations.first().status, QStringLiteral("Scheduled"));

    writeDocument(QStringLiteral("supportCases/s1"),
                  {{QStringLiteral("studentEmail"), QStringLiteral("ana@example.com")}, {QStringLiteral("createdAt"), minute(1)}});
    // Loading the same student twice replaces that student's cases, so the single stored case
    // appears once.
    await(store->loadSupportCasesForStudentFromCloud(QStringLiteral("ana@example.com")));
    await(store->loadSupportCasesForStudentFromCloud(QStringLiteral("ana@example.com")));
    EXPECT_EQ(store->supportCases.size(), 1);
}

TEST_F(LoaderTest, StudentSessionsLoadOnlyTheirOwnReferrals)
{
    writeDocument(QStringLiteral("referrals/r1"),
                  {{QStringLiteral("referrerEmail"), QStringLiteral("ana@example.com")}, {QStringLiteral("createdAt"), minute(1)}});
    writeDocument(QStringLiteral("referrals/r2"),
                  {{QStringLiteral("referrerEmail"), QStringLiteral("ben@example.com")}, {QStringLiteral("createdAt"), minute(2)}});
    // The padded, mixed-case address must still match the stored lowercase referrerEmail.
    signIn(UserRole::student, QStringLiteral(" Ana@Example.com"));
    await(store->loadReferralsFromCloud());
    ASSERT_EQ(store->referrals.size(), 1);
    EXPECT_EQ(store->referrals.first().referrerEmail, QStringLiteral("ana@example.com"));

    signIn(UserRole::staff, QStringLiteral("advisor@velmora.test"));
    await(store->loadReferralsFromCloud());
    // A staff load returns every referral, newest first, so r2 (minute 2) comes first.
    ASSERT_EQ(store->referrals.size(), 2);
    EXPECT_EQ(store->referrals.first().referrerEmail, QStringLiteral("ben@example.com")); // newest first
}

// A stored settings document and the mode and last-assigned pointer expected after loading it.
struct RoutingCase {
    const char* name;
    ValueMap stored;
    SupportAssignmentMode mode;
    std::optional<QString> pointer;
};

class RoutingSettings : public LoaderTest, public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(RoutingSettings, Read)
{
    // Non-default starting values, so a case that changes nothing can be recognised by these
    // values surviving the load.
    store->supportAssignmentMode = SupportAssignmentMode::workloadBased;
    store->lastAssignedStaffEmail = QStringLiteral("before@velmora.test");
    writeDocument(QStringLiteral("settings/supportRouting"), GetParam().stored);
    await(store->loadSupportRoutingConfig());
    EXPECT_EQ(store->supportAssignmentMode, GetParam().mode);
    EXPECT_EQ(store->lastAssignedStaffEmail, GetParam().pointer);
}

// The mode text is trimmed and matched without regard to case, but "round-robin" with a hyphen
// does not match and gives workloadBased. A document with no pointer field clears the pointer to
// nullopt. A non-text mode changes nothing, not even a valid text pointer. A non-text pointer
// keeps its old value while a valid mode is still applied.
INSTANTIATE_TEST_SUITE_P(
    Store, RoutingSettings,
    ::testing::Values(
        RoutingCase{"roundRobinAnyCase",
                    {{QStringLiteral("assignmentMode"), QStringLiteral(" RoundRobin ")},
                     {QStringLiteral("lastAssignedStaffEmail"), QStringLiteral("amy@velmora.test")}},
                    SupportAssignmentMode::roundRobin, QStringLiteral("amy@velmora.test")},
        RoutingCase{"hyphenIsWorkloadBased",
                    {{QStringLiteral("assignmentMode"), QStringLiteral("round-robin")}},
                    SupportAssignmentMode::workloadBased, std::nullopt},
        RoutingCase{"nonTextModeChangesNothing",
                    {{QStringLiteral("assignmentMode"), 1}, {QStringLiteral("lastAssignedStaffEmail"), QStringLiteral("x")}},
                    SupportAssignmentMode::workloadBased, QStringLiteral("before@velmora.test")},
        RoutingCase{"nonTextPointerKeepsItAfterTheMode",
                    {{QStringLiteral("assignmentMode"), QStringLiteral("roundrobin")},
                     {QStringLiteral("lastAssignedStaffEmail"), 7}},
                    SupportAssignmentMode::roundRobin, QStringLiteral("before@velmora.test")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, UnreadableDocumentsOfOneLoadMakeOneReportNamingTheFirst)
{
    // Newest first, the second and the third documents are unreadable.
    writeDocument(QStringLiteral("incidents/i0"), {{QStringLiteral("title"), QStringLiteral("first")}, {QStringLiteral("createdAt"), minute(4)}});
    // A numeric title makes i1 unreadable; in i2 a boolean status does the same.
    writeDocument(QStringLiteral("incidents/i1"), {{QStringLiteral("title"), 5}, {QStringLiteral("createdAt"), minute(3)}});
    writeDocument(QStringLiteral("incidents/i2"), {{QStringLiteral("status"), true}, {QStringLiteral("createdAt"), minute(2)}});
    writeDocument(QStringLiteral("incidents/i3"), {{QStringLiteral("title"), QStringLiteral("fourth")}, {QStringLiteral("createdAt"), minute(1)}});
    // Unreadable documents are skipped without throwing, and i0 and i3 are kept in newest-first
    // order.
    EXPECT_NO_THROW(await(store->loadIncidentsFromCloud()));
    QStringList ids;
    for (const IncidentRecord& incident : store->incidents)
        ids << incident.id;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("i0"), QStringLiteral("i3")}));

    // The two unreadable documents yield one report. It names i1, the first in newest-first order,
    // and carries the count "2" as text; its detail ends by noting the one document it does not
    // name. The report is also written to the appErrors collection.
    ASSERT_EQ(store->appErrors.size(), 1);
    const AppErrorRecord& report = store->appErrors.first();
    EXPECT_EQ(report.source, QStringLiteral("loadIncidentsFromCloud"));
    EXPECT_EQ(report.context.value(QStringLiteral("documentId")), QStringLiteral("i1"));
    EXPECT_EQ(report.context.value(QStringLiteral("unreadDocuments")), QStringLiteral("2"));
    EXPECT_TRUE(report.detail.startsWith(QStringLiteral("incidents/i1 does not read as its record: "))) << report.detail.toStdString();
    EXPECT_TRUE(report.detail.endsWith(QStringLiteral(" (1 more left out)"))) << report.detail.toStdString();
    EXPECT_EQ(await(db->collection(QStringLiteral("appErrors")).get()).size(), 1);

    // A load that leaves nothing out reports nothing.
    await(store->loadLeadsFromCloud());
    EXPECT_EQ(store->appErrors.size(), 1);
}

// A failing query in an ordinary loader keeps the existing list and reports nothing. The appErrors
// loader adds a local report of its own failure, and the test expects the appErrors collection to
// stay empty.
TEST_F(LoaderTest, FailingQueriesKeepTheListsAndOnlyTheErrorLoaderReports)
{
    signIn(UserRole::staff, QStringLiteral("advisor@velmora.test"));
    store->leads = {LeadRecord::fromMap(QStringLiteral("kept"), {})};
    db->faults().failReads(QStringLiteral("leads"));
    await(store->loadLeadsFromCloud());
    ASSERT_EQ(store->leads.size(), 1);
    EXPECT_TRUE(store->appErrors.isEmpty());

    db->faults().failReads(QStringLiteral("appErrors"));
    EXPECT_NO_THROW(await(store->loadAppErrorsFromCloud()));
    ASSERT_EQ(store->appErrors.size(), 1);
    EXPECT_EQ(store->appErrors.first().source, QStringLiteral("loadAppErrorsFromCloud"));
    EXPECT_EQ(store->appErrors.first().title, QStringLiteral("Failed to load runtime error reports"));
    EXPECT_TRUE(await(db->collection(QStringLiteral("appErrors")).get()).isEmpty());
}

// A student session runs two staff-only loaders, and the lists stay empty with no changed signal
// on this store. The offline store keeps its leads and does not throw. The spy watches only the
// first store.
TEST_F(LoaderTest, StaffOnlyLoadersAndMissingBackendChangeNothing)
{
    storeMany(QStringLiteral("appAnalytics"), QStringLiteral("occurredAt"), 3);
    storeMany(QStringLiteral("systemBackups"), QStringLiteral("generatedAt"), 3);
    signIn(UserRole::student, QStringLiteral("ana@example.com"));
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->loadAnalyticsEventsFromCloud());
    await(store->loadSystemBackupsFromCloud());
    EXPECT_TRUE(store->analyticsEvents.isEmpty());
    EXPECT_TRUE(store->systemBackups.isEmpty());

    auto offline = makeOfflineStore();
    offline->leads = {LeadRecord::fromMap(QStringLiteral("kept"), {})};
    await(offline->loadLeadsFromCloud());
    await(offline->loadSupportRoutingConfig());
    EXPECT_EQ(offline->leads.size(), 1);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(LoaderTest, ConsultationAvailabilityIsReplacedOnlyByAStoredDocument)
{
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->loadConsultationAvailabilityFromCloud());
    // With no document stored, the availability has five slots and the load still emits changed
    // once.
    EXPECT_EQ(store->consultationAvailability.availableSlots().size(), 5);
    EXPECT_EQ(changed.count(), 1);

    writeDocument(QStringLiteral("publicConfig/consultationAvailability"),
                  {{QStringLiteral("availableSlots"), Value::list({QStringLiteral("Monday 10:00")})},
                   {QStringLiteral("guidanceNote"), QStringLiteral("Bring your passport.")}});
    await(store->loadConsultationAvailabilityFromCloud());
    // A stored document replaces both the slot list and the guidance note.
    EXPECT_EQ(store->consultationAvailability.availableSlots(), QStringList{QStringLiteral("Monday 10:00")});
    EXPECT_EQ(store->consultationAvailability.guidanceNote, QStringLiteral("Bring your passport."));
}

} // namespace
} // namespace velmora::test
