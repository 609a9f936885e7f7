/*
 * Tests how the store restores, activates and ends sessions. It covers the role derived from the
 * address, the order of start-up loads, staff presence on sign-in, sign-out and quit, and the
 * second-factor gate that keeps staff data out until proved. SessionLifecycleTest runs on the
 * embedded services with real accounts. ScriptedSessionTest uses the scripted authentication,
 * where a test sets the user and claims directly. Fault hooks on the database and gates on the
 * services hold or fail single accesses, so a test can look at the store part-way through a
 * restore or a sign-out.
 */
#include "tests/store/session_fixture.h"
#include "tests/store/store_test_data.h"
#include "tests/support/await.h"
#include "tests/support/people.h"
#include "tests/support/scripted_authentication.h"

#include <algorithm>
#include <functional>

namespace velmora::test {
namespace {

// Stored records that only a staff session loads.
void seedStaffData(DocumentDatabase& db)
{
    // One student and one lead. holdsStaffData looks for exactly these two lists.
    await(db.doc(QStringLiteral("students/ben@example.com")).set({{"name", "Ben Okoro"}, {"email", "ben@example.com"}}));
    await(db.doc(QStringLiteral("leads/lead-1")).set({{"name", "Priya"}, {"lastUpdated", Value(QDateTime::currentDateTimeUtc())}}));
}

class SessionLifecycleTest : public SessionTest {
protected:
    void seed() { seedStaffData(*db); }
    // A runtime document with staffMfaRequired set turns the second-factor gate on for staff
    // sessions.
    void requireSecondFactor() { writeDocument(kRuntimePath, {{"pushDeliveryEnabled", true}, {"staffMfaRequired", true}}); }
    bool holdsStaffData() const { return !store->students.isEmpty() || !store->leads.isEmpty(); }
};

struct RoleCase {
    const char* name;
    const char* email;
    std::optional<UserRole> role;
};

class SessionRole : public SessionTest, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(SessionRole, FollowsTheAddressOnly)
{
    const QString email = QString::fromUtf8(GetParam().email);
    addAccount(email, QStringLiteral("Someone"));
    signInAtService(email);
    await(store->restoreSession());
    EXPECT_TRUE(store->sessionReady);
    EXPECT_EQ(store->currentRole, GetParam().role);
    EXPECT_EQ(store->currentUserEmail, email);
    // A restore records session_restored as its newest analytics event.
    ASSERT_FALSE(store->analyticsEvents.isEmpty());
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("session_restored"));
    EXPECT_EQ(store->analyticsEvents.first().label, QStringLiteral("Session restored"));
}

const RoleCase kRoles[] = {
    {"StaffDomain", "rowan@velmora.test", UserRole::staff},
    {"OtherDomain", "ana@example.com", UserRole::student},
    {"StaffDomainAsSubdomain", "ana@mail.velmora.test", UserRole::student},
    {"StaffDomainAsPrefix", "ana@velmora.test.example.com", UserRole::student},
};

INSTANTIATE_TEST_SUITE_P(Store, SessionRole, ::testing::ValuesIn(kRoles),
                         [](const auto& info) { return std::string(info.param.name); });

// With no user at the service, a restore still ends ready and signed out, and it announces the
// change at least once.
TEST_F(SessionLifecycleTest, NobodyAtTheServiceEndsSignedOut)
{
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->restoreSession());
    EXPECT_TRUE(store->sessionReady);
    EXPECT_FALSE(store->currentRole);
    EXPECT_FALSE(store->currentUserEmail);
    EXPECT_GE(changed.count(), 1);
}

// No one is signed in by this constructor. Each test sets auth->user itself before restoring.
class ScriptedSessionTest : public StoreTest {
protected:
    ScriptedSessionTest()
    {
        auto scripted = std::make_unique<ScriptedAuthentication>();
        auth = scripted.get();
        services.add<Authentication>(QStringLiteral("authentication"), std::move(scripted));
    }
    ScriptedAuthentication* auth = nullptr;
};

TEST_F(ScriptedSessionTest, RestoredUserWithoutAnAddressEndsSignedOut)
{
    // A service user with an empty address cannot be given a role. The restore ends signed out,
    // loads no students and records no analytics event.
    auth->user = AuthUser{QStringLiteral("uid-1"), QString(), QStringLiteral("Phone User"), false};
    await(store->restoreSession());
    EXPECT_TRUE(store->sessionReady);
    EXPECT_FALSE(store->currentRole);
    EXPECT_FALSE(store->currentUserEmail);
    EXPECT_TRUE(store->students.isEmpty());
    EXPECT_TRUE(store->analyticsEvents.isEmpty());
}

TEST_F(SessionLifecycleTest, WithoutBackendBootstrapEndsSignedOutAndTouchesNoService)
{
    addAccount(kRowan, QStringLiteral("Rowan"));
    signInAtService(kRowan);
    requireSecondFactor();
    // Every read, every write and both service gates are held, so any access made by an offline
    // bootstrap would show up as reached or waiting.
    const auto read = db->faults().hold(DatabaseAccess::Read, QString());
    const auto write = db->faults().hold(DatabaseAccess::Write, QString());
    auth->gate().hold();
    push->gate().hold();

    // A store built with false runs without a backend. staffMfaRequired keeps its default of false
    // because the runtime document is never read.
    VelmoraStore offline(false, &services);
    await(offline.bootstrap());
    EXPECT_TRUE(offline.sessionReady);
    EXPECT_FALSE(offline.currentRole);
    EXPECT_FALSE(offline.currentUserEmail);
    EXPECT_FALSE(offline.runtimeServiceConfig.staffMfaRequired);
    EXPECT_TRUE(offline.appErrors.isEmpty());
    EXPECT_FALSE(read->reached());
    EXPECT_FALSE(write->reached());
    EXPECT_EQ(auth->gate().waitingCalls(), 0);
    EXPECT_EQ(push->gate().waitingCalls(), 0);
    // The holds are released so that nothing stays parked after the test.
    read->release();
    write->release();
    auth->gate().release();
    push->gate().release();
}

TEST_F(SessionLifecycleTest, AFailingLoadIsLoggedAndTheOthersStillLand)
{
    writeDocument(QStringLiteral("events/open-day"), {{"title", "Open day"}});
    writeDocument(QStringLiteral("staff/ada@velmora.test"), {{"name", "Ada"}});
    addAccount(kAna);
    signInAtService(kAna);
    // Only the student's own record read fails. Events and staff advisors still load, the session
    // still becomes ready, and the student ends up with the default record named New Student.
    db->faults().failReads(QStringLiteral("students/ana@example.com"));

    await(store->restoreSession());
    EXPECT_EQ(store->currentRole, UserRole::student);
    EXPECT_TRUE(store->sessionReady);
    EXPECT_EQ(store->events.size(), 1);
    EXPECT_EQ(store->staffAdvisors.size(), 1);
    ASSERT_NE(store->findStudent(kAna), nullptr);
    EXPECT_EQ(store->findStudent(kAna)->name, QStringLiteral("New Student"));
    // The failure appears as exactly one debug line, with its error code in brackets.
    EXPECT_EQ(debugLines, QStringList{QStringLiteral("Session bootstrap failed for student session data: [unavailable] "
                                                     "The document database is unavailable.")});
    // Only logged: not captured, not shown.
    EXPECT_TRUE(store->appErrors.isEmpty());
}

// Start-up loads in two stages. The shared loads run together, and the role's own loads begin only
// when every shared load has finished. Releasing broadcasts alone is not enough.
TEST_F(SessionLifecycleTest, TheRoleGroupStartsWhenTheWholeSharedGroupHasFinished)
{
    addAccount(kAna);
    signInAtService(kAna);
    const auto broadcasts = db->faults().hold(DatabaseAccess::Read, QStringLiteral("broadcasts"));
    const auto testimonials = db->faults().hold(DatabaseAccess::Read, QStringLiteral("testimonials"));
    const auto ownRecord = db->faults().hold(DatabaseAccess::Read, QStringLiteral("students"));

    QCoro::Task<> restore = store->restoreSession();
    EXPECT_TRUE(waitUntil([&] { return broadcasts->reached() && testimonials->reached(); }));
    // Both shared loads are under way together; the role is set, no student load yet.
    EXPECT_TRUE(broadcasts->reached());
    EXPECT_TRUE(testimonials->reached());
    // The role is already set while the shared group is still waiting.
    EXPECT_EQ(store->currentRole, UserRole::student);
    EXPECT_FALSE(store->sessionReady);
    EXPECT_FALSE(ownRecord->reached());
    EXPECT_EQ(store->findStudent(kAna), nullptr);

    broadcasts->release();
    // Pending events run here, and the student read must still not have started because
    // testimonials is held.
    settle();
    EXPECT_FALSE(ownRecord->reached());

    testimonials->release();
    EXPECT_TRUE(waitUntil([&] { return ownRecord->reached(); }));
    EXPECT_NE(store->findStudent(kAna), nullptr);
    ownRecord->release();
    await(std::move(restore));
    EXPECT_TRUE(store->sessionReady);
}

// A staff account with no display name is stored and shown as Velmora Staff, in both name and
// displayName.
TEST_F(SessionLifecycleTest, StaffWithoutADisplayNameIsRecordedAsVelmoraStaff)
{
    addAccount(kRowan);
    signInAtService(kRowan);
    await(store->restoreSession());
    const ValueMap doc = readDocument(kRowanDoc);
    EXPECT_EQ(doc.value("name"), Value("Velmora Staff"));
    EXPECT_EQ(doc.value("displayName"), Value("Velmora Staff"));
    ASSERT_TRUE(store->staffAdvisorByEmail(kRowan));
    EXPECT_EQ(store->visibleStaffName(kRowan), QStringLiteral("Velmora Staff"));
}

// Presence is written to the staff document and mirrored in the store's advisor entry: true after
// the restore, false after sign-out.
TEST_F(SessionLifecycleTest, StaffIsOnlineDuringTheSessionAndOfflineAfterSignOut)
{
    addAccount(kRowan, QStringLiteral("Rowan Hale"));
    signInAtService(kRowan);
    await(store->restoreSession());
    EXPECT_EQ(readDocument(kRowanDoc).value("isOnline"), Value(true));
    ASSERT_TRUE(store->staffAdvisorByEmail(kRowan));
    EXPECT_TRUE(store->staffAdvisorByEmail(kRowan)->isOnline);

    await(store->signOut());
    EXPECT_EQ(readDocument(kRowanDoc).value("isOnline"), Value(false));
    EXPECT_FALSE(store->staffAdvisorByEmail(kRowan)->isOnline);
}

// Sign-out still ends the session and clears the staff data when the presence write fails. The
// failure is recorded in appErrors with the staff address, so the record was written before the
// address was cleared.
TEST_F(SessionLifecycleTest, SignOutEndsTheSessionWhenThePresenceWriteFails)
{
    addAccount(kRowan, QStringLiteral("Rowan Hale"));
    signInAtService(kRowan);
    seed();
    await(store->restoreSession());
    ASSERT_TRUE(holdsStaffData());

    db->faults().failWrites(QStringLiteral("staff"));
    await(store->signOut());
    EXPECT_FALSE(store->currentRole);
    EXPECT_FALSE(store->currentUserEmail);
    EXPECT_TRUE(store->sessionReady);
    EXPECT_FALSE(auth->currentUser());
    EXPECT_FALSE(holdsStaffData());
    // The failure was recorded for the team while the address was still known.
    const QuerySnapshot errors = await(db->collection(QStringLiteral("appErrors")).get());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.docs[0].data.value("title"), Value("Staff presence update failed"));
    EXPECT_EQ(errors.docs[0].data.value("actorEmail"), Value(kRowan));
}

TEST_F(SessionLifecycleTest, QuittingWithoutSignOutTakesStaffOffline)
{
    addAccount(kRowan, QStringLiteral("Rowan Hale"));
    signInAtService(kRowan);
    await(store->restoreSession());
    ASSERT_EQ(readDocument(kRowanDoc).value("isOnline"), Value(true));

    // markOfflineForQuit takes the staff member offline without ending the session: the address
    // and the service user both stay.
    await(store->markOfflineForQuit());
    // A second desktop routing cases sees the staff member gone; the session itself is
    // kept for the next start.
    VelmoraStore router(true, &services);
    await(router.loadStaffAdvisorsFromCloud());
    ASSERT_TRUE(router.staffAdvisorByEmail(kRowan));
    EXPECT_FALSE(router.staffAdvisorByEmail(kRowan)->isOnline);
    EXPECT_EQ(store->currentUserEmail, kRowan);
    EXPECT_TRUE(auth->currentUser());

    // Best effort: a failed write is recorded, never thrown.
    db->faults().failWrites(QStringLiteral("staff"));
    // With staff writes refused, the call still returns. One record titled Staff presence update
    // failed is written instead.
    await(store->markOfflineForQuit());
    const QuerySnapshot errors = await(db->collection(QStringLiteral("appErrors")).get());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.docs[0].data.value("title"), Value("Staff presence update failed"));
}

// The main administrator is signed in but held at the second-factor gate. Each guarded operation
// must refuse with its own text and write nothing. The student preference call is refused because
// the session is not that student's own account.
TEST_F(SessionLifecycleTest, AMainAdministratorHeldAtTheGateChangesNothing)
{
    requireSecondFactor();
    writeDocument(kAnaDoc, { { "name", "Ana Lima" }, { "email", kAna } });
    addAccount(kAdmin, QStringLiteral("Admin"));
    signInAtService(kAdmin);
    await(store->restoreSession());
    ASSERT_EQ(store->currentRole, UserRole::staff);
    ASSERT_FALSE(store->mfaSatisfied);

    // Turning the gate off is one of the refused operations, so the stored value must still read
    // true afterwards.
    RuntimeServiceConfig withoutFactor = store->runtimeServiceConfig;
    withoutFactor.staffMfaRequired = false;
    StaffTaskEntry task;
    task.id = QStringLiteral("task-1");
    using Operation = std::function<QCoro::Task<>()>;
    const std::pair<const char*, Operation> operations[] = {
        { "Only the main administrator can change the runtime service settings.",
            [&] { return store->updateRuntimeServiceConfigAndSync(withoutFactor); } },
        { "Only the main administrator can change how support cases are routed.",
            [&] { return store->updateSupportAssignmentMode(SupportAssignmentMode::roundRobin); } },
        { "Only the main administrator can manage advisors.",
            [&] { return store->upsertAdvisorAdminAndSync(kAmy, true, QStringLiteral("Amy"), std::nullopt, {}); } },
        { "Only Velmora staff can do this.", [&] { return store->upsertStaffTaskAndSync(task); } },
        { "Only Velmora staff can moderate community posts.",
            [&] { return store->moderateCommunityPostAndSync(QStringLiteral("p1"), true); } },
        { "Sign in to your own student account to continue.",
            [&] { return store->updateStudentMarketingPreferenceAndSync(kAna, true); } },
    };
    for (const auto& [message, operation] : operations) {
        SCOPED_TRACE(message);
        try {
            await(operation());
            ADD_FAILURE() << "ran at the gate";
        } catch (const std::runtime_error& refusal) {
            EXPECT_STREQ(refusal.what(), message);
        }
    }
    EXPECT_EQ(readDocument(kRuntimePath).value("staffMfaRequired"), Value(true));
    EXPECT_TRUE(store->runtimeServiceConfig.staffMfaRequired);
    EXPECT_FALSE(documentExists(QStringLiteral("staffTasks/task-1")));
    EXPECT_FALSE(documentExists(QStringLiteral("staff/amy@velmora.test")));
    EXPECT_FALSE(readDocument(kAnaDoc).contains("marketingOptIn"));
}

TEST_F(SessionLifecycleTest, SignOutEndsTheSessionWhenTheServiceSignOutFails)
{
    addAccount(kAna);
    signInAtService(kAna);
    await(store->restoreSession());
    // Only the service's signOut fails, with a network code. The store's session still ends and
    // its student list is cleared.
    auth->gate().failNext(QStringLiteral("network-request-failed"), QStringLiteral("offline"), QStringLiteral("signOut"));
    await(store->signOut());
    EXPECT_FALSE(store->currentRole);
    EXPECT_TRUE(store->students.isEmpty());
}

// With the gate on and no proved factor, the staff role is set and the session becomes ready. No
// students, leads or advisors load, and the staff document records false.
TEST_F(SessionLifecycleTest, UnprovedSecondFactorLoadsNoStaffData)
{
    requireSecondFactor();
    seed();
    addAccount(kRowan, QStringLiteral("Rowan Hale"));
    signInAtService(kRowan);
    await(store->restoreSession());
    EXPECT_EQ(store->currentRole, UserRole::staff);
    EXPECT_TRUE(store->sessionReady);
    EXPECT_TRUE(store->runtimeServiceConfig.staffMfaRequired);
    EXPECT_FALSE(store->mfaSatisfied);
    EXPECT_FALSE(holdsStaffData());
    EXPECT_TRUE(store->staffAdvisors.isEmpty());
    EXPECT_EQ(readDocument(kRowanDoc).value("mfaSatisfied"), Value(false));
}

TEST_F(SessionLifecycleTest, ProvedSecondFactorLoadsTheStaffGroup)
{
    requireSecondFactor();
    seed();
    addAccount(kRowan, QStringLiteral("Rowan Hale"));
    // A real enrolment and a password-plus-code sign-in give the token a second-factor claim. The
    // restore then finds the flag proved and loads the staff group.
    const QString key = enrolAuthenticator(kRowan);
    signInWithSecondFactor(kRowan, key);
    await(store->restoreSession());
    EXPECT_TRUE(store->mfaSatisfied);
    EXPECT_TRUE(holdsStaffData());
    EXPECT_NE(store->findStudent(QStringLiteral("ben@example.com")), nullptr);
    EXPECT_EQ(readDocument(kRowanDoc).value("mfaSatisfied"), Value(true));
}

// A factor proved after the restore by a refresh loads the staff group at that point, without a
// new restore.
TEST_F(ScriptedSessionTest, AFactorProvedAfterTheGateLoadsTheStaffGroup)
{
    writeDocument(kRuntimePath, {{"pushDeliveryEnabled", true}, {"staffMfaRequired", true}});
    seedStaffData(*db);
    auth->user = AuthUser{QStringLiteral("uid-rowan"), kRowan, QStringLiteral("Rowan"), true};
    await(store->restoreSession());
    EXPECT_FALSE(store->mfaSatisfied);
    EXPECT_TRUE(store->students.isEmpty());

    auth->claims = {{"firebase", Value::map({{"sign_in_second_factor", "totp"}})}};
    await(store->refreshCurrentStaffSecurityState());
    EXPECT_TRUE(store->mfaSatisfied);
    EXPECT_FALSE(store->leads.isEmpty());
    EXPECT_NE(store->findStudent(QStringLiteral("ben@example.com")), nullptr);
    EXPECT_FALSE(store->leads.isEmpty());
}

TEST_F(SessionLifecycleTest, FailedRestoreIsCapturedAndEndsSignedOut)
{
    addAccount(kRowan, QStringLiteral("Rowan Hale"));
    signInAtService(kRowan);
    // The refused staff write makes the staff restore fail. Bootstrap records it as Session
    // restore failed from restoreSession, ends signed out, and still goes on to read the routing
    // settings.
    db->faults().failWrites(QStringLiteral("staff"));
    writeDocument(QStringLiteral("settings/supportRouting"), {{"assignmentMode", "roundRobin"}});

    await(store->bootstrap());
    EXPECT_TRUE(store->sessionReady);
    EXPECT_FALSE(store->currentRole);
    EXPECT_FALSE(store->currentUserEmail);
    ASSERT_FALSE(store->appErrors.isEmpty());
    EXPECT_EQ(store->appErrors.first().title, QStringLiteral("Session restore failed"));
    EXPECT_EQ(store->appErrors.first().source, QStringLiteral("restoreSession"));
    // Start-up goes on to the routing settings.
    EXPECT_EQ(store->supportAssignmentMode, SupportAssignmentMode::roundRobin);
}

TEST_F(SessionLifecycleTest, StudentSignsInIsActivatedAndSignsOut)
{
    writeDocument(kRuntimePath, {{"pushDeliveryEnabled", true}});
    writeDocument(QStringLiteral("broadcasts/b1"), {{"title", "Welcome"}, {"createdAt", Value(clock.now())}});
    // A new student registers at the service; the store then takes over the session.
    await(auth->createAccount(QStringLiteral("Ana@Example.com"), kPassword));
    await(store->bootstrap());

    EXPECT_EQ(store->currentRole, UserRole::student);
    EXPECT_EQ(store->currentUserEmail, kAna);
    EXPECT_TRUE(store->sessionReady);
    EXPECT_TRUE(store->runtimeServiceConfig.pushDeliveryEnabled);
    EXPECT_EQ(store->broadcasts.size(), 1);
    ASSERT_EQ(store->students.size(), 1);
    const ValueMap stored = readDocument(QStringLiteral("students/ana@example.com"));
    // A new student's record is created with the placeholders New Student and Not set.
    EXPECT_EQ(stored.value("name"), Value("New Student"));
    EXPECT_EQ(stored.value("countryOfOrigin"), Value("Not set"));
    // Activation registers this device, so the store's token equals the push service's token.
    EXPECT_EQ(store->currentPushToken, await(push->token()));

    await(store->enablePushOnCurrentDevice());
    await(store->signOut());
    EXPECT_FALSE(store->currentRole);
    EXPECT_FALSE(store->currentUserEmail);
    // Sign-out clears the push token, the push status, the student list and the analytics events.
    // The broadcasts and the stored pushEnabled switch stay.
    EXPECT_FALSE(store->currentPushToken);
    EXPECT_FALSE(store->pushStatusMessage);
    EXPECT_TRUE(store->sessionReady);
    EXPECT_FALSE(auth->currentUser());
    EXPECT_TRUE(store->students.isEmpty());
    EXPECT_TRUE(store->analyticsEvents.isEmpty());
    // Public lists stay for the chooser; the stored switch stays for the next sign-in.
    EXPECT_EQ(store->broadcasts.size(), 1);
    EXPECT_EQ(readDocument(QStringLiteral("students/ana@example.com")).value("notificationPreferences")["pushEnabled"],
              Value(true));

    // The next start finds nobody signed in.
    VelmoraStore next(true, &services);
    await(next.bootstrap());
    EXPECT_TRUE(next.sessionReady);
    EXPECT_FALSE(next.currentRole);
}

TEST_F(SessionLifecycleTest, StaffSignsInIsActivatedAndSignsOut)
{
    seed();
    writeDocument(QStringLiteral("staffTasks/t1"), {{"title", "Call Ben"}, {"createdAt", Value(clock.now())}});
    addAccount(kRowan, QStringLiteral("Rowan Hale"));
    signInAtService(kRowan);
    await(store->bootstrap());

    EXPECT_EQ(store->currentRole, UserRole::staff);
    EXPECT_EQ(store->currentUserEmail, kRowan);
    // With no runtime document requiring the factor, the flag stays false and the staff group
    // still loads.
    EXPECT_FALSE(store->mfaSatisfied);
    EXPECT_NE(store->findStudent(QStringLiteral("ben@example.com")), nullptr);
    EXPECT_EQ(store->leads.size(), 1);
    EXPECT_EQ(store->visibleStaffName(kRowan), QStringLiteral("Rowan Hale"));
    EXPECT_EQ(readDocument(kRowanDoc).value("role"), Value("staff"));
    // securityCheckedAt in the staff document shows that activation ran the security check.
    EXPECT_TRUE(readDocument(kRowanDoc).contains("securityCheckedAt"));
    // Staff sessions never register the device for push.
    EXPECT_FALSE(store->currentPushToken);
    EXPECT_FALSE(store->foregroundMessageSubscription);

    await(store->signOut());
    EXPECT_FALSE(store->currentRole);
    EXPECT_FALSE(auth->currentUser());
    // Sign-out clears staff tasks and the audit trail as well as students and leads, and records
    // no app error.
    EXPECT_FALSE(holdsStaffData());
    EXPECT_TRUE(store->staffTasks.isEmpty());
    EXPECT_TRUE(store->auditTrail.isEmpty());
    EXPECT_TRUE(store->appErrors.isEmpty());
    EXPECT_EQ(readDocument(kRowanDoc).value("isOnline"), Value(false));
}

// The recheck proves the factor and starts the staff group. Sign-out lands while the students read
// is held. Once that read is released, nothing from it may reach the store.
TEST_F(ScriptedSessionTest, SignOutWhileTheStaffGroupReadsLeavesNothingOfIt)
{
    writeDocument(kRuntimePath, { { "pushDeliveryEnabled", true }, { "staffMfaRequired", true } });
    seedStaffData(*db);
    writeDocument(QStringLiteral("students/ben@example.com/staffNotes/n1"), { { "note", "Call back" } });
    auth->user = AuthUser { QStringLiteral("uid-rowan"), kRowan, QStringLiteral("Rowan"), true };
    await(store->restoreSession());
    ASSERT_FALSE(store->mfaSatisfied);

    // The recheck passes, the staff group starts, and "Sign out" is pressed while the
    // students are still being read.
    const auto studentsRead = db->faults().hold(DatabaseAccess::Read, QStringLiteral("students"));
    auth->claims = { { "firebase", Value::map({ { "sign_in_second_factor", "totp" } }) } };
    QCoro::Task<> recheck = store->refreshCurrentStaffSecurityState();
    ASSERT_TRUE(waitUntil([&] { return studentsRead->reached(); }));
    await(store->signOut());
    // The spy is created after sign-out, so it counts only emissions from the late read. Zero
    // means the stale load announced nothing.
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    studentsRead->release();
    await(std::move(recheck));
    settle();

    EXPECT_FALSE(store->currentRole);
    EXPECT_TRUE(store->students.isEmpty());
    EXPECT_EQ(store->findStudent(QStringLiteral("ben@example.com")), nullptr);
    EXPECT_TRUE(store->staffNotesByStudent.empty());
    EXPECT_TRUE(store->communicationLogByStudent.empty());
    EXPECT_TRUE(store->leads.isEmpty());
    EXPECT_FALSE(store->mfaSatisfied);
    EXPECT_EQ(changed.count(), 0);
}

// A runtime document that fails to load is captured from loadRuntimeServiceConfigFromCloud, and
// the store treats the second factor as required. Staff data is then held back until a refresh
// proves the factor.
TEST_F(ScriptedSessionTest, AnUnreadableRuntimeDocumentKeepsTheStaffBehindTheSecondFactor)
{
    // One wrongly typed key makes the whole document unreadable.
    writeDocument(kRuntimePath, { { "pushDeliveryEnabled", true }, { "staffMfaRequired", "no" } });
    seedStaffData(*db);
    auth->user = AuthUser { QStringLiteral("uid-rowan"), kRowan, QStringLiteral("Rowan"), true };

    await(store->bootstrap());
    EXPECT_EQ(store->currentRole, UserRole::staff);
    EXPECT_TRUE(store->runtimeServiceConfig.staffMfaRequired);
    EXPECT_FALSE(store->mfaSatisfied);
    EXPECT_TRUE(store->students.isEmpty());
    EXPECT_TRUE(store->leads.isEmpty());
    const auto captured = std::find_if(store->appErrors.begin(), store->appErrors.end(),
        [](const AppErrorRecord& e) { return e.source == QStringLiteral("loadRuntimeServiceConfigFromCloud"); });
    EXPECT_NE(captured, store->appErrors.end());

    auth->claims = { { "firebase", Value::map({ { "sign_in_second_factor", "totp" } }) } };
    await(store->refreshCurrentStaffSecurityState());
    EXPECT_TRUE(store->mfaSatisfied);
    EXPECT_NE(store->findStudent(QStringLiteral("ben@example.com")), nullptr);
    EXPECT_FALSE(store->leads.isEmpty());
}

// Incidents load only for a staff session that is past the gate. A student, or staff held at the
// gate, gets none, and sign-out empties the list in every case.
TEST_F(ScriptedSessionTest, IncidentsAreHeldOnlyByAStaffSessionPastTheGate)
{
    writeDocument(QStringLiteral("incidents/i1"), { { "title", "Lost laptop" }, { "createdAt", Value(clock.now()) } });
    struct Visit {
        const char* name;
        QString email;
        bool factorRequired;
        bool holdsIncidents;
    };
    const Visit visits[] = {
        { "student", kAna, false, false },
        { "staff held at the gate", kRowan, true, false },
        { "staff", kRowan, false, true },
    };
    for (const Visit& visit : visits) {
        SCOPED_TRACE(visit.name);
        // The runtime document is rewritten before each visit, and each visit bootstraps a new
        // store over the same services, so no state carries over between visits.
        writeDocument(kRuntimePath, { { "pushDeliveryEnabled", true }, { "staffMfaRequired", visit.factorRequired } });
        auth->user = AuthUser { QStringLiteral("uid"), visit.email, QStringLiteral("Someone"), true };
        VelmoraStore visitor(true, &services);
        await(visitor.bootstrap());
        EXPECT_EQ(visitor.currentUserEmail, visit.email);
        EXPECT_EQ(!visitor.incidents.isEmpty(), visit.holdsIncidents);
        await(visitor.signOut());
        EXPECT_TRUE(visitor.incidents.isEmpty());
    }
}

// When the stored switch is on, activation puts this device's token first in pushSubscriptions and
// keeps the earlier device's entry after it.
TEST_F(SessionLifecycleTest, ActivationConfirmsThisDevicesTokenWhenTheStoredSwitchIsOn)
{
    writeDocument(kRuntimePath, { { "pushDeliveryEnabled", true } });
    const Value oldDevice = Value::map(
        { { "token", "old-token" }, { "platform", "macos" }, { "createdAt", Value(clock.now().addDays(-30)) },
            { "updatedAt", Value(clock.now().addDays(-30)) }, { "enabled", true } });
    writeDocument(QStringLiteral("students/ana@example.com"),
        { { "name", "Ana Lima" }, { "email", kAna },
            { "notificationPreferences", Value::map({ { "pushEnabled", true } }) },
            { "pushSubscriptions", Value::list({ oldDevice }) } });
    addAccount(kAna);
    signInAtService(kAna);

    await(store->restoreSession());
    const QString token = await(push->token()).value_or(QString());
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(store->currentPushToken, token);
    QStringList tokens;
    const ValueMap stored = readDocument(QStringLiteral("students/ana@example.com"));
    for (const Value& subscription : stored.value(QStringLiteral("pushSubscriptions")).toList())
        tokens << subscription[QStringLiteral("token")].toText();
    EXPECT_EQ(tokens, (QStringList { token, QStringLiteral("old-token") }));
}

} // namespace
} // namespace velmora::test
