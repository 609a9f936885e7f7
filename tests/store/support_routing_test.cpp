/*
 * Tests how the store picks an advisor for a new support case and what that choice leaves behind.
 * RoutingTest signs Ana in as a student and installs deployment settings that carry a fallback
 * advisor. candidate, caseFor and giveCases build directory entries and cases in memory, linked by
 * an email derived from the advisor's name. Each RoutingTable row sets the directory, optional
 * extra state, the assignment mode and the pointer lastAssignedStaffEmail, then compares the email
 * assignAdvisorForCategory returns. The remaining tests open cases through
 * createSupportCaseAndSync and read the stored documents: pointer movement, who may write routing
 * documents, response targets, status updates and the student's case list.
 */
#include "tests/store/store_fixture.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "app/records/date_format.h"

#include "platform/database/document_database.h"

#include <functional>

namespace velmora::test {
namespace {

// Expected on every case routed with an empty directory when no staff member is signed in.
const QString kFallbackAdvisor = QStringLiteral("desk@velmora.test");

// The usual store test settings with only the fallback advisor added.
Settings routingSettings()
{
    Settings settings = storeTestSettings();
    settings.fallbackAdvisorEmail = kFallbackAdvisor;
    return settings;
}

StaffAdvisor candidate(const char* name, const char* specialty = "Admissions", bool online = true,
    bool available = true, std::optional<QDateTime> lastAssignedAt = std::nullopt)
{
    StaffAdvisor entry;
    entry.name = QString::fromUtf8(name);
    entry.email = entry.name.toLower() + QStringLiteral("@velmora.test");
    entry.specialty = QString::fromUtf8(specialty);
    entry.isOnline = online;
    entry.isAvailable = available;
    entry.lastAssignedAt = lastAssignedAt;
    return entry;
}

SupportCase caseFor(const QString& advisorEmail, const char* status = "Open")
{
    // Shared by every call in the test program, so ids stay unique even when one test builds many
    // cases.
    static int serial = 0;
    SupportCase supportCase;
    supportCase.id = QStringLiteral("case-%1").arg(++serial);
    // A student other than Ana, so these cases never show up among Ana's own.
    supportCase.studentEmail = QStringLiteral("someone@example.com");
    supportCase.assignedStaffEmail = advisorEmail;
    supportCase.status = QString::fromUtf8(status);
    return supportCase;
}

class RoutingTest : public StoreTest {
public:
    using StoreTest::signIn;

    // A student session by default: with the backend nobody signed out opens a case.
    RoutingTest() { signIn(UserRole::student, kAna); }

    // Clears the session in memory only; nothing on the backend is touched.
    void signOut()
    {
        store->currentRole.reset();
        store->currentUserEmail.reset();
    }

    // A member, so it is constructed before the constructor body signs in, and the routing
    // settings are in place before any case is opened.
    ScopedDeploymentSettings routing { routingSettings() };

    // Builds the address the same way candidate does, so the cases count against that candidate;
    // they are appended in memory only.
    void giveCases(const char* name, int count, const char* status = "Open")
    {
        for (int i = 0; i < count; ++i)
            store->supportCases.append(
                caseFor(QString::fromUtf8(name).toLower() + QStringLiteral("@velmora.test"), status));
    }

    // Opens a case for Ana, Visa unless the caller names another category.
    QCoro::Task<SupportCase> openCase(QString category = QStringLiteral("Visa"))
    {
        return store->createSupportCaseAndSync(std::move(category), QStringLiteral("Live detail"),
            QStringLiteral("Live title"), QStringLiteral("Note detail"), QStringLiteral("Note title"), kAna,
            QStringLiteral("Summary"));
    }
};

// arrange may be nullptr; pointer becomes lastAssignedStaffEmail; expected is the email the
// routing must return.
struct RoutingRow {
    const char* name;
    QList<StaffAdvisor> directory;
    std::function<void(RoutingTest&)> arrange;
    SupportAssignmentMode mode;
    std::optional<QString> pointer;
    const char* category;
    const char* expected;
};

class RoutingTable : public RoutingTest, public ::testing::WithParamInterface<RoutingRow> { };

TEST_P(RoutingTable, PicksTheAdvisor)
{
    // The directory goes in first and arrange runs next, so its sign-in or cases see that
    // directory; mode and pointer are set last and cannot be overwritten by it.
    const RoutingRow& row = GetParam();
    store->staffAdvisors = row.directory;
    if (row.arrange)
        row.arrange(*this);
    store->supportAssignmentMode = row.mode;
    store->lastAssignedStaffEmail = row.pointer;

    EXPECT_EQ(store->assignAdvisorForCategory(QString::fromUtf8(row.category)).email, QString::fromUtf8(row.expected));
}

// Used as a past lastAssignedAt and as a base for case timestamps.
const QDateTime kYesterday(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
constexpr auto kWorkload = SupportAssignmentMode::workloadBased;
constexpr auto kRoundRobin = SupportAssignmentMode::roundRobin;

INSTANTIATE_TEST_SUITE_P(Routing, RoutingTable,
    ::testing::Values(
        // Specialty compared trimmed and lower-cased: the Visa advisor with no cases is
        // not a candidate for an admissions case.
        RoutingRow { "SpecialtyTrimmedNarrowsTheCandidates",
            { candidate("Amy"), candidate("Ben", "Visa"), candidate("Cara") },
            [](RoutingTest& t) {
                // Amy 1 and Cara 2 open cases; Ben, with none, is left out by specialty, so Amy
                // wins with the fewest.
                t.giveCases("Amy", 1);
                t.giveCases("Cara", 2);
            },
            kWorkload, std::nullopt, " admissions ", "amy@velmora.test" },
        RoutingRow { "NoSpecialtyMatchConsidersEveryoneOnline",
            { candidate("Amy"), candidate("Ben", "Visa"), candidate("Cara") },
            [](RoutingTest& t) {
                // Accommodation matches nobody's specialty, so all three online advisors compete
                // and Ben, with 0 cases, beats Amy's 1 and Cara's 2.
                t.giveCases("Amy", 1);
                t.giveCases("Cara", 2);
            },
            kWorkload, std::nullopt, "Accommodation", "ben@velmora.test" },
        RoutingRow { "FewerActiveCasesFirst", { candidate("Amy"), candidate("Ben") },
            [](RoutingTest& t) {
                // Ben has 1 active case against Amy's 2.
                t.giveCases("Amy", 2);
                t.giveCases("Ben", 1);
            },
            kWorkload, std::nullopt, "Admissions", "ben@velmora.test" },
        RoutingRow { "NeverAssignedBeforeAssignedYesterday",
            { candidate("Amy", "Admissions", true, true, kYesterday), candidate("Ben") },
            [](RoutingTest& t) {
                // Equal at one case each, so the tie goes to Ben, who has never been assigned,
                // over Amy, assigned yesterday.
                t.giveCases("Amy", 1);
                t.giveCases("Ben", 1);
            },
            kWorkload, std::nullopt, "Admissions", "ben@velmora.test" },
        RoutingRow { "CapitalsSortBeforeSmallLetters", { candidate("ben"), candidate("Zoe") }, nullptr, kWorkload,
            std::nullopt, "Admissions", "zoe@velmora.test" },
        RoutingRow { "ClosedCasesInAnyCaseAreNotCounted", { candidate("Amy"), candidate("Ben") },
            [](RoutingTest& t) {
                // Of Amy's four cases only the last is open, whatever the spacing or case of the
                // others' statuses, so she has 1 against Ben's 2.
                t.giveCases("Amy", 1, " RESOLVED ");
                t.giveCases("Amy", 1, "Completed");
                t.giveCases("Amy", 1, "closed");
                t.giveCases("Amy", 1);
                t.giveCases("Ben", 2);
            },
            kWorkload, std::nullopt, "Admissions", "amy@velmora.test" },
        RoutingRow { "RoundRobinTakesTheOneAfterThePointer", { candidate("Cara"), candidate("Amy"), candidate("Ben") },
            nullptr, kRoundRobin, QStringLiteral("ben@velmora.test"), "Admissions", "cara@velmora.test" },
        RoutingRow { "RoundRobinWrapsAround", { candidate("Amy"), candidate("Ben"), candidate("Cara") }, nullptr,
            kRoundRobin, QStringLiteral("cara@velmora.test"), "Admissions", "amy@velmora.test" },
        RoutingRow { "UnknownPointerGivesTheFirstByName", { candidate("Ben"), candidate("Amy") }, nullptr, kRoundRobin,
            QStringLiteral("gone@velmora.test"), "Admissions", "amy@velmora.test" },
        RoutingRow { "NobodyOnlineGivesTheFirstEntryEvenUnavailable",
            { candidate("Amy", "Visa", false, false), candidate("Ben", "Admissions", false) }, nullptr, kWorkload,
            std::nullopt, "Admissions", "amy@velmora.test" },
        RoutingRow { "EmptyDirectorySignedOutGivesTheFallbackSetting", {}, [](RoutingTest& t) { t.signOut(); },
            kWorkload, std::nullopt, "Visa", "desk@velmora.test" },
        RoutingRow { "EmptyDirectoryInAStudentSessionGivesTheFallbackSetting", {},
            [](RoutingTest& t) { t.signIn(UserRole::student, kAna); }, kWorkload, std::nullopt, "Visa",
            "desk@velmora.test" },
        RoutingRow { "EmptyDirectoryInAStaffSessionGivesTheStaffMember", {},
            [](RoutingTest& t) { t.signIn(UserRole::staff, QStringLiteral("lee@velmora.test")); }, kWorkload,
            std::nullopt, "Visa", "lee@velmora.test" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutingTest, ActiveCasesCountTrimmedAnyCaseAndOpenOnly)
{
    store->supportCases = { caseFor(QStringLiteral(" Amy@Velmora.test ")), caseFor(QStringLiteral("amy@velmora.test")),
        caseFor(QStringLiteral("amy@velmora.test"), "Resolved"), caseFor(QStringLiteral("ben@velmora.test")) };
    // Both Amy cases match despite spaces and capitals on either side, the Resolved one is left
    // out, giving 2; an unknown address gives 0.
    EXPECT_EQ(store->activeCasesForAdvisor(QStringLiteral("AMY@velmora.test ")), 2);
    EXPECT_EQ(store->activeCasesForAdvisor(QStringLiteral("nobody@velmora.test")), 0);
}

TEST_F(RoutingTest, FallbackAdvisorIsNotAddedAndBecomesThePointer)
{
    // The directory is empty, so the case goes to the fallback advisor.
    const SupportCase opened = await(openCase());

    EXPECT_EQ(opened.assignedStaffName, QStringLiteral("Velmora Advisor"));
    EXPECT_EQ(opened.assignedStaffEmail, kFallbackAdvisor);
    EXPECT_TRUE(store->staffAdvisors.isEmpty());
    EXPECT_EQ(store->lastAssignedStaffEmail, kFallbackAdvisor);
}

TEST_F(RoutingTest, CasesOpenedBackToBackRotateBeforeAnythingIsStored)
{
    store->staffAdvisors = { candidate("Amy"), candidate("Ben"), candidate("Cara") };
    store->supportAssignmentMode = SupportAssignmentMode::roundRobin;
    // Holds every write to supportCases until released, so both cases are opened while nothing is
    // stored yet.
    auto hold = db->faults().hold(DatabaseAccess::Write, QStringLiteral("supportCases"));

    SupportCase first;
    SupportCase second;
    const auto openBoth = [&]() -> QCoro::Task<> {
        auto a = openCase();
        auto b = openCase();
        first = co_await std::move(a);
        second = co_await std::move(b);
    };
    auto both = openBoth();
    // Both routings have already happened before any write completes: the first went to Amy with
    // no pointer set, and the second, seeing Amy as the pointer, went to Ben.
    EXPECT_EQ(store->lastAssignedStaffEmail, QStringLiteral("ben@velmora.test"));
    hold->release();
    await(std::move(both));

    EXPECT_EQ(first.assignedStaffEmail, QStringLiteral("amy@velmora.test"));
    EXPECT_EQ(second.assignedStaffEmail, QStringLiteral("ben@velmora.test"));
}

TEST_F(RoutingTest, OverridesAndTheSharedInboxLeaveThePointerAlone)
{
    store->staffAdvisors = { candidate("Amy") };
    store->lastAssignedStaffEmail = QStringLiteral("amy@velmora.test");
    // The last argument true sends the case to the shared inbox: no advisor email, the team name
    // given, and the pointer unchanged.
    const SupportCase shared = await(store->createSupportCaseAndSync(QStringLiteral("Staff chat"), QStringLiteral("d"),
        QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("t"), kAna, QStringLiteral("s"), QString(),
        QStringLiteral("Velmora Team"), true));
    EXPECT_EQ(shared.assignedStaffEmail, QString());
    EXPECT_EQ(shared.assignedStaffName, QStringLiteral("Velmora Team"));
    EXPECT_EQ(store->lastAssignedStaffEmail, QStringLiteral("amy@velmora.test"));

    store->lastAssignedStaffEmail.reset();
    // An override names who gets the case; the routed advisor still moves the pointer.
    const SupportCase overridden = await(store->createSupportCaseAndSync(QStringLiteral("Visa"), QStringLiteral("d"),
        QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("t"), kAna, QStringLiteral("s"),
        QStringLiteral("lee@velmora.test"), QStringLiteral("Lee")));
    EXPECT_EQ(overridden.assignedStaffEmail, QStringLiteral("lee@velmora.test"));
    EXPECT_EQ(overridden.assignedStaffName, QStringLiteral("Lee"));
    EXPECT_EQ(store->lastAssignedStaffEmail, QStringLiteral("amy@velmora.test"));
}

TEST_F(RoutingTest, OnlyTheMainAdministratorWritesRoutingAndAdvisorDocuments)
{
    store->staffAdvisors = { candidate("Amy") };
    writeDocument(QStringLiteral("staff/amy@velmora.test"), { { QStringLiteral("name"), QStringLiteral("Amy") } });

    // Ana as a student, then lee as staff: each routes locally and moves the pointer, yet neither
    // one writes the routing document or Amy's lastAssignedAt.
    for (const QString& who : { kAna, QStringLiteral("lee@velmora.test") }) {
        signIn(isStaffEmail(who) ? UserRole::staff : UserRole::student, who);
        store->lastAssignedStaffEmail.reset();
        await(openCase());
        settle();
        EXPECT_EQ(store->lastAssignedStaffEmail, QStringLiteral("amy@velmora.test")) << who.toStdString();
        EXPECT_FALSE(documentExists(QStringLiteral("settings/supportRouting"))) << who.toStdString();
        EXPECT_FALSE(readDocument(QStringLiteral("staff/amy@velmora.test")).contains(QStringLiteral("lastAssignedAt")));
    }
    // Refused for lee, the last one signed in, and the mode held in memory stays workload-based.
    EXPECT_THROW(await(store->updateSupportAssignmentMode(SupportAssignmentMode::roundRobin)), std::runtime_error);
    EXPECT_EQ(store->supportAssignmentMode, SupportAssignmentMode::workloadBased);

    signIn(UserRole::staff, QStringLiteral("admin@velmora.test"));
    await(openCase());
    // Polled, because these writes finish after openCase has returned.
    ASSERT_TRUE(waitUntil([&] { return documentExists(QStringLiteral("settings/supportRouting")); }));
    ASSERT_TRUE(waitUntil([&] {
        return readDocument(QStringLiteral("staff/amy@velmora.test")).contains(QStringLiteral("lastAssignedAt"));
    }));
    EXPECT_EQ(readDocument(QStringLiteral("settings/supportRouting")).value(QStringLiteral("lastAssignedStaffEmail")),
        Value(QStringLiteral("amy@velmora.test")));

    await(store->updateSupportAssignmentMode(SupportAssignmentMode::roundRobin));
    EXPECT_EQ(readDocument(QStringLiteral("settings/supportRouting")).value(QStringLiteral("assignmentMode")),
        Value(QStringLiteral("roundRobin")));
}

// ---- Cases -----------------------------------------------------------------------------

TEST_F(RoutingTest, PrivacyCaseOpenedOnTheLastOfJanuaryIsDueAtTheEndOfFebruary)
{
    // A month after 31 January is 28 February in 2026, since February has no 31st; the time of day
    // 14:45 is kept.
    clock.set(QDateTime(QDate(2026, 1, 31), QTime(14, 45), QTimeZone::utc()));
    // Given with spaces and mixed case, yet still treated as the privacy category, so a target
    // date is set.
    const SupportCase privacy = await(openCase(QStringLiteral(" privacy & DATA rights")));
    ASSERT_TRUE(privacy.targetResponseAt);
    // The store gives the target in local time, hence toLocalTime on the expected value.
    EXPECT_EQ(*privacy.targetResponseAt, QDateTime(QDate(2026, 2, 28), QTime(14, 45), QTimeZone::utc()).toLocalTime());
    EXPECT_TRUE(
        readDocument(QStringLiteral("supportCases/") + privacy.id).contains(QStringLiteral("targetResponseAt")));

    const SupportCase visa = await(openCase());
    // A Visa case has no target, and its stored document has no such field either.
    EXPECT_FALSE(visa.targetResponseAt);
    EXPECT_FALSE(readDocument(QStringLiteral("supportCases/") + visa.id).contains(QStringLiteral("targetResponseAt")));
    EXPECT_NE(privacy.id, visa.id);
    EXPECT_TRUE(visa.id.startsWith(QStringLiteral("ana-example-com-"))) << visa.id.toStdString();
}

TEST_F(RoutingTest, StatusMessageCarriesTheTargetDateOnlyWhileOpen)
{
    store->staffAdvisors = { candidate("Amy") };
    // Opened as Ana with Amy as the only advisor, so Amy holds the case and her name appears in
    // the messages.
    const SupportCase privacy = await(openCase(QStringLiteral("Privacy & data rights")));
    signIn(UserRole::staff, QStringLiteral("amy@velmora.test"));
    const StudentRecord& ana = *store->findStudent(kAna);

    await(store->updateSupportCaseStatus(privacy.id, QStringLiteral("In review")));
    // The newest live update is first in the list.
    EXPECT_EQ(ana.liveUpdates.first().title, QStringLiteral("Privacy request updated"));
    EXPECT_EQ(ana.liveUpdates.first().detail,
        QStringLiteral("Your privacy or data request is now marked as In review with Amy. Target response date: ")
            + formatCalendarDate(*privacy.targetResponseAt) + u'.');
    EXPECT_EQ(readDocument(QStringLiteral("supportCases/") + privacy.id).value(QStringLiteral("status")),
        Value(QStringLiteral("In review")));

    // Completed closes the case, so the date is left off the detail and the audit detail uses the
    // status in lower case.
    await(store->updateSupportCaseStatus(privacy.id, QStringLiteral("Completed")));
    EXPECT_EQ(ana.liveUpdates.first().detail,
        QStringLiteral("Your privacy or data request is now marked as Completed with Amy."));
    EXPECT_EQ(
        store->auditTrail.first().detail, QStringLiteral("Privacy & data rights support is now completed with Amy."));
}

TEST_F(RoutingTest, SettingTheSameStatusAgainDoesNothing)
{
    const SupportCase opened = await(openCase());
    signIn(UserRole::staff, QStringLiteral("amy@velmora.test"));
    await(store->updateSupportCaseStatus(opened.id, QStringLiteral("In progress")));
    const StudentRecord& ana = *store->findStudent(kAna);
    const qsizetype updates = ana.liveUpdates.size();
    const qsizetype audits = store->auditTrail.size();

    QSignalSpy changes(store.get(), &VelmoraStore::changed);
    // Differs only in spacing and capitals, so it counts as the current status: no changed signal,
    // no new update or audit, and the stored text keeps its first form.
    await(store->updateSupportCaseStatus(opened.id, QStringLiteral(" in PROGRESS ")));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(ana.liveUpdates.size(), updates);
    EXPECT_EQ(store->auditTrail.size(), audits);
    EXPECT_EQ(store->supportCases.first().status, QStringLiteral("In progress"));
}

TEST_F(RoutingTest, StatusChangesAreForStaffOnly)
{
    const SupportCase opened = await(openCase());
    signIn(UserRole::student, kAna);
    // Ana is a student again, so the change is refused and the case stays Open.
    EXPECT_THROW(await(store->updateSupportCaseStatus(opened.id, QStringLiteral("Closed"))), std::runtime_error);
    EXPECT_EQ(store->supportCases.first().status, QStringLiteral("Open"));
}

TEST_F(RoutingTest, FailingStudentSaveLeavesTheCaseStored)
{
    // The next five writes to students fail; the case document is already stored when the student
    // save fails, and it stays stored.
    db->faults().failWrites(QStringLiteral("students"), 5);
    EXPECT_THROW(await(openCase()), ServiceError);
    ASSERT_EQ(store->supportCases.size(), 1);
    EXPECT_TRUE(documentExists(QStringLiteral("supportCases/") + store->supportCases.first().id));
}

TEST_F(RoutingTest, StudentCasesListExactAddressLatestActivityFirst)
{
    SupportCase older = caseFor(QStringLiteral("a@velmora.test"));
    older.studentEmail = kAna;
    older.createdAt = kYesterday;
    older.updatedAt = kYesterday.addDays(1);
    SupportCase newer = caseFor(QStringLiteral("a@velmora.test"));
    newer.studentEmail = kAna;
    newer.createdAt = kYesterday.addSecs(3600);
    // A copy of newer, same id included, differing only in the capitals of the address; it is left
    // out because matching is exact.
    SupportCase capitals = newer;
    capitals.studentEmail = QStringLiteral("Ana@example.com");
    store->supportCases = { newer, older, capitals };

    const QList<SupportCase> listed = store->supportCasesForStudent(kAna);
    ASSERT_EQ(listed.size(), 2);
    // older's latest activity is its update a day after kYesterday, later than newer's creation an
    // hour after it, so older comes first.
    EXPECT_EQ(listed[0].id, older.id);
    EXPECT_EQ(listed[1].id, newer.id);
}

} // namespace
} // namespace velmora::test
