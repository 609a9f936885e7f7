// Work that outlives its session: loads and operations still waiting when the session
// ends apply nothing and notify nobody once their answer arrives.

#include "tests/store/session_fixture.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "platform/database/database_faults.h"
#include "platform/database/document_database.h"

#include <functional>

namespace velmora::test {
namespace {

Value minutesAgo(const QDateTime& now, int minutes)
{
    return Value(now.addSecs(-60 * minutes));
}

class SessionScopeTest : public SessionTest {
protected:
    // One record of every list the rows below load, so that each load has something
    // to bring when nobody signs out.
    void seedStaffLists()
    {
        // All seeded timestamps come from one reading of the fixture clock, so their order is
        // fixed. For example, the staff task's deadline at one minute before now is later than a
        // lead's stamp at three minutes before now.
        const QDateTime now = clock.now();
        writeDocument(
            QStringLiteral("students/ben@example.com"), { { "name", "Ben Okoro" }, { "email", "ben@example.com" } });
        writeDocument(QStringLiteral("students/ben@example.com/staffNotes/n1"),
            { { "note", "Call back" }, { "createdAt", minutesAgo(now, 5) } });
        writeDocument(QStringLiteral("students/ben@example.com/communicationLog/c1"),
            { { "summary", "Phoned" }, { "occurredAt", minutesAgo(now, 5) } });
        writeDocument(QStringLiteral("leads/l1"), { { "name", "Priya" }, { "lastUpdated", minutesAgo(now, 3) } });
        writeDocument(
            QStringLiteral("incidents/i1"), { { "title", "Lost laptop" }, { "createdAt", minutesAgo(now, 3) } });
        writeDocument(
            QStringLiteral("auditTrail/a1"), { { "action", "Created lead" }, { "createdAt", minutesAgo(now, 3) } });
        writeDocument(QStringLiteral("supportCases/s1"),
            { { "studentEmail", "ben@example.com" }, { "createdAt", minutesAgo(now, 3) } });
        writeDocument(QStringLiteral("referrals/r1"),
            { { "referrerEmail", "ben@example.com" }, { "createdAt", minutesAgo(now, 3) } });
        writeDocument(QStringLiteral("staffTasks/t1"), { { "title", "Call Ben" }, { "deadline", minutesAgo(now, 1) } });
    }

    // The account is added and signed in at the service before the store's own signIn takes the
    // staff role, and the tests below keep that order.
    void staffSignedIn()
    {
        addAccount(kRowan, QStringLiteral("Rowan Hale"));
        signInAtService(kRowan);
        signIn(UserRole::staff, kRowan);
    }
};

// One row of the held-load table. The load starts one of the store's cloud loads, and holds
// reports whether any record that load brings has reached the store.
struct HeldLoad {
    const char* name;
    const char* path; // the first read of the load, held until after the sign-out
    std::function<QCoro::Task<>(VelmoraStore&)> load;
    std::function<bool(const VelmoraStore&)> holds;
};

class HeldLoads : public SessionScopeTest, public ::testing::WithParamInterface<HeldLoad> { };

TEST_P(HeldLoads, ApplyNothingAfterSignOut)
{
    // The read at path is held so the load is truly in flight when the session ends. The spy is
    // made only after signOut, so the sign-out's own notifications are not counted, and any change
    // afterwards means the late answer was applied.
    const HeldLoad& c = GetParam();
    seedStaffLists();
    staffSignedIn();

    const auto read = db->faults().hold(DatabaseAccess::Read, QString::fromUtf8(c.path));
    QCoro::Task<> load = c.load(*store);
    // ASSERT stops the test if the held read is never reached, instead of signing out before the
    // load is waiting.
    ASSERT_TRUE(waitUntil([&] { return read->reached(); }));
    await(store->signOut());
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    read->release();
    await(std::move(load));
    settle();
    EXPECT_FALSE(c.holds(*store));
    EXPECT_EQ(changed.count(), 0);

    // The same load in a session that lasts brings the records.
    signIn(UserRole::staff, kRowan);
    await(c.load(*store));
    EXPECT_TRUE(c.holds(*store));
}

// Rows are named by their name field. StudentNotes holds a later read of the students load, under
// Ben's record, so that the list read before it must not be applied either. OneStudentsCases holds
// the supportCases read of the single-student load.
INSTANTIATE_TEST_SUITE_P(Store, HeldLoads,
    ::testing::Values(HeldLoad { "Students", "students", [](VelmoraStore& s) { return s.loadStudentsFromCloud(); },
                          [](const VelmoraStore& s) {
                              // The students row fails if any of the three collections gets an
                              // entry, so applying only the notes or only the log is caught too.
                              return !s.students.isEmpty() || !s.staffNotesByStudent.empty()
                                  || !s.communicationLogByStudent.empty();
                          } },
        HeldLoad { "StudentNotes", "students/ben@example.com/staffNotes",
            [](VelmoraStore& s) { return s.loadStudentsFromCloud(); },
            [](const VelmoraStore& s) { return !s.students.isEmpty() || !s.staffNotesByStudent.empty(); } },
        HeldLoad { "Leads", "leads", [](VelmoraStore& s) { return s.loadLeadsFromCloud(); },
            [](const VelmoraStore& s) { return !s.leads.isEmpty(); } },
        HeldLoad { "Incidents", "incidents", [](VelmoraStore& s) { return s.loadIncidentsFromCloud(); },
            [](const VelmoraStore& s) { return !s.incidents.isEmpty(); } },
        HeldLoad { "AuditTrail", "auditTrail", [](VelmoraStore& s) { return s.loadAuditTrailFromCloud(); },
            [](const VelmoraStore& s) { return !s.auditTrail.isEmpty(); } },
        HeldLoad { "SupportCases", "supportCases", [](VelmoraStore& s) { return s.loadSupportCasesFromCloud(); },
            [](const VelmoraStore& s) { return !s.supportCases.isEmpty(); } },
        HeldLoad { "OneStudentsCases", "supportCases",
            [](VelmoraStore& s) { return s.loadSupportCasesForStudentFromCloud(QStringLiteral("ben@example.com")); },
            [](const VelmoraStore& s) { return !s.supportCases.isEmpty(); } },
        HeldLoad { "Referrals", "referrals", [](VelmoraStore& s) { return s.loadReferralsFromCloud(); },
            [](const VelmoraStore& s) { return !s.referrals.isEmpty(); } },
        HeldLoad { "StaffTasks", "staffTasks", [](VelmoraStore& s) { return s.loadStaffTasksFromCloud(); },
            [](const VelmoraStore& s) { return !s.staffTasks.isEmpty(); } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionScopeTest, ACatalogueReadUnderTheStaffViewIsNotPublishedAfterSignOut)
{
    University draft;
    draft.id = QStringLiteral("u-draft");
    draft.name = QStringLiteral("Draft University");
    draft.isPublished = false;
    // The draft is unpublished, so only the staff view's read returns it. That is why the visitor
    // reload in the next test finds nothing.
    writeDocument(QStringLiteral("universities/u-draft"), draft.toMap());
    staffSignedIn();

    const auto read = db->faults().hold(DatabaseAccess::Read, QStringLiteral("universities"));
    QCoro::Task<> load = store->ensureCatalogLoaded();
    ASSERT_TRUE(waitUntil([&] { return read->reached(); }));
    await(store->signOut());
    // signOut clears catalogLoading at once, while the held read has still not answered.
    EXPECT_FALSE(store->catalogLoading);
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    read->release();
    await(std::move(load));
    settle();
    // An empty list, catalogLive still false and no changed signal together show that the staff
    // read's answer was dropped whole.
    EXPECT_TRUE(store->universities.isEmpty());
    EXPECT_FALSE(store->catalogLive);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SessionScopeTest, SignOutDropsACatalogueLoadedUnderTheStaffView)
{
    University draft;
    draft.id = QStringLiteral("u-draft");
    draft.name = QStringLiteral("Draft University");
    draft.isPublished = false;
    writeDocument(QStringLiteral("universities/u-draft"), draft.toMap());
    staffSignedIn();
    await(store->ensureCatalogLoaded());
    // The staff view sees the unpublished draft, so there is something for the sign-out to drop.
    ASSERT_EQ(store->universities.size(), 1);

    await(store->signOut());
    EXPECT_TRUE(store->universities.isEmpty());
    EXPECT_FALSE(store->catalogLive);
    // A visitor's load reads the published records only.
    await(store->ensureCatalogLoaded());
    EXPECT_TRUE(store->universities.isEmpty());
}

TEST_F(SessionScopeTest, PushEnableHeldAtThePermissionRequestAppliesNothingAfterSignOut)
{
    // Push delivery is turned on in the runtime config so that enabling goes on to call the push
    // service, where the gate holds it.
    writeDocument(QStringLiteral("publicConfig/runtimeServices"), { { "pushDeliveryEnabled", true } });
    addAccount(kAna);
    signInAtService(kAna);
    // The session is restored from the service sign-in rather than set with signIn. The ASSERT
    // confirms it came back as a student.
    await(store->restoreSession());
    ASSERT_EQ(store->currentRole, UserRole::student);
    const QString studentPath = QStringLiteral("students/ana@example.com");
    // The document is captured before the enable starts. Comparing field values afterwards also
    // treats a field that was absent and stays absent as unchanged.
    const ValueMap before = readDocument(studentPath);

    push->gate().hold();
    QCoro::Task<> enable = store->enablePushOnCurrentDevice();
    // waitingCalls above zero means the enable is parked at the gate, past its start but before
    // any answer.
    ASSERT_TRUE(waitUntil([&] { return push->gate().waitingCalls() > 0; }));
    await(store->signOut());
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    push->gate().release();
    // The abandoned enable must end without throwing, even though its session is gone.
    EXPECT_NO_THROW(await(std::move(enable)));
    settle();

    EXPECT_FALSE(store->currentRole);
    EXPECT_FALSE(store->currentPushToken);
    EXPECT_FALSE(store->pushStatusMessage);
    EXPECT_TRUE(store->students.isEmpty());
    EXPECT_EQ(changed.count(), 0);
    const ValueMap after = readDocument(studentPath);
    // The preferences and subscriptions in the stored document must match the earlier capture, so
    // the late answer wrote nothing to the database either.
    EXPECT_EQ(after.value(QStringLiteral("notificationPreferences")),
        before.value(QStringLiteral("notificationPreferences")));
    EXPECT_EQ(after.value(QStringLiteral("pushSubscriptions")), before.value(QStringLiteral("pushSubscriptions")));
}

TEST_F(SessionScopeTest, AStudentsOwnLoadHeldAtSignOutLeavesNoRecord)
{
    writeDocument(QStringLiteral("students/ana@example.com"), { { "name", "Ana Lima" }, { "email", kAna } });
    addAccount(kAna);
    signInAtService(kAna);
    signIn(UserRole::student, kAna);

    // Only the read of Ana's own document is held, so the load reaches it while the student
    // session is still open.
    const auto read = db->faults().hold(DatabaseAccess::Read, QStringLiteral("students/ana@example.com"));
    QCoro::Task<> load = store->loadStudentFromCloud(kAna);
    ASSERT_TRUE(waitUntil([&] { return read->reached(); }));
    await(store->signOut());
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    read->release();
    await(std::move(load));
    settle();
    EXPECT_TRUE(store->students.isEmpty());
    // The communication log map must stay empty as well as the student list.
    EXPECT_TRUE(store->communicationLogByStudent.empty());
    EXPECT_EQ(changed.count(), 0);
}

// How the work of a session ends while a save of it waits for another.
struct EndWhileQueued {
    const char* name;
    // The end function receives the owning pointer itself, so a row can destroy the store rather
    // than only sign out.
    std::function<void(std::unique_ptr<VelmoraStore>&)> end;
    // What the waiting save fails with; none when nobody is left to tell.
    const char* secondFailsWith = nullptr;
};

class SaveWaitingBehindAnother : public SessionScopeTest, public ::testing::WithParamInterface<EndWhileQueued> { };

// A second change of Ana's waits for the save of the first; the session ends meanwhile,
// so the waiting save writes nothing, whatever the first one stores, and both end: the
// second saying it was not saved.
TEST_P(SaveWaitingBehindAnother, WritesNothing)
{
    const QString studentPath = QStringLiteral("students/ana@example.com");
    writeDocument(studentPath, { { "name", "Ana Lima" }, { "email", kAna } });
    addAccount(kAna);
    signInAtService(kAna);
    signIn(UserRole::student, kAna);
    await(store->loadStudentFromCloud(kAna));

    // The first save's write to Ana's document is held. The second change is then started while
    // that write waits, so it queues behind it.
    const auto firstWrite = db->faults().hold(DatabaseAccess::Write, studentPath);
    QCoro::Task<> first = store->toggleShortlistAndSync(kAna, QStringLiteral("uom"));
    ASSERT_TRUE(waitUntil([&] { return firstWrite->reached(); }));
    QCoro::Task<> second = store->updateStudentMarketingPreferenceAndSync(kAna, true);
    // The session ends while the first write is held and the second save is still queued.
    GetParam().end(store);
    firstWrite->release();
    // The first save is awaited without a catch, so in both rows it must end without throwing.
    await(std::move(first));
    // If the second save returns normally, the row must expect no message. If it throws, the
    // message must equal the row's text exactly, and a throw in a row with no message fails the
    // comparison.
    try {
        await(std::move(second));
        EXPECT_EQ(GetParam().secondFailsWith, nullptr) << "the waiting save reported success";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), GetParam().secondFailsWith);
    }
    settle();

    // The second change sets marketingOptIn to true. Finding true here means the queued save wrote
    // after the end, while absent or false passes.
    EXPECT_NE(readDocument(studentPath).value(QStringLiteral("marketingOptIn")), Value(true));
}

// The StoreClosed row leaves secondFailsWith at its null default, so there the waiting save must
// end without throwing.
INSTANTIATE_TEST_SUITE_P(Store, SaveWaitingBehindAnother,
    ::testing::Values(
        EndWhileQueued { "SignOut", [](std::unique_ptr<VelmoraStore>& s) { await(s->signOut()); },
            "Your session ended before this change was saved." },
        // The program closes: the store goes with both saves on their way.
        EndWhileQueued { "StoreClosed", [](std::unique_ptr<VelmoraStore>& s) { s.reset(); } }),
    [](const ::testing::TestParamInfo<EndWhileQueued>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
