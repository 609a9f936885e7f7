/*
 * Tests the store's student activity: communication log entries, capped notification and
 * live-update lists, the preference switches that decide whether a notification is added at all,
 * push queueing, inbox read and delete operations, inbox queries and broadcast filtering. The
 * ActivityTest fixture signs in as the student kAna. Its helpers create or fetch her record, add a
 * numbered notification, and count queued push documents. Most tests run against the fixture's
 * database, whose fault injection makes chosen writes or reads fail; the offline tests use
 * makeOfflineStore, where every operation stays in memory. The two parameterized suites list each
 * case with the outcome it must produce.
 */
#include "tests/store/store_fixture.h"
#include "tests/support/people.h"

#include "platform/database/document_database.h"

#include <functional>

namespace velmora::test {
namespace {

// Ana's own session: the operations act for the signed-in student or for staff only.
class ActivityTest : public StoreTest {
protected:
    // Every operation in these tests then runs as the student kAna, so the calls below act on her
    // own record.
    ActivityTest() { signIn(UserRole::student, kAna); }

    // Returns the existing record when there is one, as the repeated calls in
    // StoredNotificationsKeepTheNewest24 show; otherwise it creates one named "Ana" with the other
    // fields empty.
    StudentRecord& ana() { return store->ensureStudent(kAna, {QStringLiteral("Ana"), {}, {}, {}}); }

    // The notification's title is n as text, so ordering and capping can be checked by title. The
    // task is returned unawaited, and the caller must await it.
    QCoro::Task<> notifyAna(int n, const QString& kind = QStringLiteral("Application"))
    {
        return store->addStudentNotificationAndSync(QStringLiteral("Detail"), kind, kAna, QString::number(n));
    }

    // Each queued push is one document in this collection, so its size is the number of push
    // requests the store made.
    qsizetype pushRequests()
    {
        return await(db->collection(QStringLiteral("outboundPushNotifications")).get()).size();
    }
};

// Entries are filed under the student and listed newest first. The first entry's padded,
// mixed-case address is stored as kAna, which shows the student email is trimmed and lowercased.
TEST_F(ActivityTest, CommunicationLogEntryIsKeptFirstAndWrittenWhole)
{
    await(store->addCommunicationLogAndSync(QStringLiteral("Portal"), QStringLiteral("Inbound"), kAna,
                                            QStringLiteral("Ana"), QStringLiteral(" Ana@Example.com "),
                                            QStringLiteral("Ana"), QStringLiteral("First")));
    // Moving the fake clock on one second gives the second entry a later time, so "Second" must
    // come before "First".
    clock.advanceMillis(1000);
    await(store->addCommunicationLogAndSync(QStringLiteral("Internal note"), QStringLiteral("Outbound"),
                                            QStringLiteral("advisor@velmora.test"), QStringLiteral("Advisor"), kAna,
                                            QStringLiteral("Ana"), QStringLiteral("Second"),
                                            QStringLiteral("Call back")));

    // at() throws when kAna has no log at all, so a missing list fails the test right here.
    const QList<CommunicationLogEntry>& log = store->communicationLogByStudent.at(kAna);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].summary, QStringLiteral("Second"));
    EXPECT_TRUE(log[0].id.startsWith(QStringLiteral("comm-")));
    EXPECT_EQ(log[1].studentEmail, kAna);
    EXPECT_NE(log[0].id, log[1].id);

    // The entry is stored as its own document under the student's communicationLog subcollection,
    // keyed by its id. Reading it back through fromMap and toMap gives the in-memory entry, so
    // every field was written.
    const ValueMap stored = readDocument(kAnaDoc + QStringLiteral("/communicationLog/") + log[0].id);
    EXPECT_EQ(CommunicationLogEntry::fromMap(log[0].id, stored).toMap(), log[0].toMap());
    EXPECT_EQ(stored.value(QStringLiteral("nextStep")), Value("Call back"));
    // No student record is needed for a log entry.
    EXPECT_EQ(store->findStudent(kAna), nullptr);
}

TEST_F(ActivityTest, FailingLogWriteFailsTheCallAndKeepsTheEntry)
{
    // Writes under this path prefix fail, while the student's own document stays writable.
    db->faults().failWrites(kAnaDoc + QStringLiteral("/communicationLog"));
    EXPECT_THROW(await(store->addCommunicationLogAndSync(QStringLiteral("Portal"), QStringLiteral("Inbound"), kAna,
                                                         QStringLiteral("Ana"), kAna, QStringLiteral("Ana"),
                                                         QStringLiteral("Kept"))),
                 ServiceError);
    // The entry was added in memory before the write, and the failed write does not remove it
    // again.
    EXPECT_EQ(store->communicationLogByStudent.at(kAna).size(), 1);
}

// After 25 adds titled 0 to 24, the 24 notifications run from "24" down to "1", so "0" was
// dropped. The 12 live updates run from "24" down to "13". When a list is full, the oldest entry
// is dropped.
TEST_F(ActivityTest, NotificationsKeepTheNewest24AndLiveUpdatesTheNewest12)
{
    auto offline = makeOfflineStore();
    for (int i = 0; i < 25; ++i) {
        await(offline->addStudentNotificationAndSync(QStringLiteral("d"), QStringLiteral("General"), kAna,
                                                     QString::number(i)));
        // Unlike the AndSync form, this call returns nothing to await.
        offline->addStudentLiveUpdate(QStringLiteral("d"), kAna, QString::number(i));
    }
    // No ana() call was made here, so the first add created the record.
    const StudentRecord& student = *offline->findStudent(kAna);
    ASSERT_EQ(student.notifications.size(), 24);
    EXPECT_EQ(student.notifications.first().title, QStringLiteral("24"));
    EXPECT_EQ(student.notifications.last().title, QStringLiteral("1"));
    ASSERT_EQ(student.liveUpdates.size(), 12);
    EXPECT_EQ(student.liveUpdates.first().title, QStringLiteral("24"));
    EXPECT_EQ(student.liveUpdates.last().title, QStringLiteral("13"));
    // The clock does not move inside the loop, yet the ids still differ, so they do not depend on
    // the time alone.
    EXPECT_TRUE(student.liveUpdates.first().id.startsWith(QStringLiteral("live-update-")));
    EXPECT_NE(student.liveUpdates[0].id, student.liveUpdates[1].id);
}

// With a backend the newest 24 are kept of what is stored, and shown once stored.
TEST_F(ActivityTest, StoredNotificationsKeepTheNewest24)
{
    // Creates the record before the adds, so the notifications go to her stored document.
    ana();
    for (int i = 0; i < 25; ++i)
        await(notifyAna(i));

    ASSERT_EQ(ana().notifications.size(), 24);
    EXPECT_EQ(ana().notifications.last().title, QStringLiteral("1"));
    // The stored list is cut to 24 as well, not only the list in memory.
    const Value stored = readDocument(QStringLiteral("students/") + kAna).value(QStringLiteral("notifications"));
    ASSERT_TRUE(stored.isList());
    EXPECT_EQ(stored.toList().size(), 24u);
}

// One notification kind, a change to the student's preference profile, and whether the
// notification should then be added.
struct GateCase {
    const char* name;
    QString kind;
    // Runs on the student's profile before the add, so it can turn off any switch.
    std::function<void(NotificationPreferenceProfile&)> preferences;
    // When true, the test expects one entry, one changed signal, one save and one push request.
    // When false, it expects none of these.
    bool added;
};

class NotificationGate : public ActivityTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(NotificationGate, PreferencesDecideWhetherAnythingHappens)
{
    const GateCase& c = GetParam();
    StudentRecord& student = ana();
    c.preferences(student.notificationPreferences);
    // Push is turned on at every level (the student's switch, one subscription and the service
    // config), so the count of push requests depends only on the preference gate.
    student.notificationPreferences.pushEnabled = true;
    student.pushSubscriptions = {PushSubscriptionRecord{}};
    store->runtimeServiceConfig.pushDeliveryEnabled = true;
    // Counts the store's changed emissions from here on.
    QSignalSpy changed(store.get(), &VelmoraStore::changed);

    await(store->addStudentNotificationAndSync(QStringLiteral("Detail"), c.kind, kAna, QStringLiteral("Title")));

    EXPECT_EQ(student.notifications.size(), c.added ? 1 : 0);
    EXPECT_EQ(changed.size(), c.added ? 1 : 0);
    // No document means no save was made, so a blocked notification writes nothing at all.
    EXPECT_EQ(documentExists(kAnaDoc), c.added);
    EXPECT_EQ(pushRequests(), c.added ? 1 : 0);
}

// Each kind is blocked by its own switch. "Application" follows offerAlerts, an unrelated switch
// does not block "Documents", and "General" is added even with every category switch off.
INSTANTIATE_TEST_SUITE_P(
    Store, NotificationGate,
    ::testing::Values(
        GateCase{"documentsOff", "Documents", [](auto& p) { p.documentAlerts = false; }, false},
        GateCase{"consultationOff", "Consultation", [](auto& p) { p.consultationAlerts = false; }, false},
        GateCase{"applicationFollowsOffers", "Application", [](auto& p) { p.offerAlerts = false; }, false},
        GateCase{"supportOff", "Support", [](auto& p) { p.supportReplyAlerts = false; }, false},
        GateCase{"broadcastOff", "Broadcast", [](auto& p) { p.broadcastAlerts = false; }, false},
        GateCase{"otherSwitchOff", "Documents", [](auto& p) { p.offerAlerts = false; }, true},
        GateCase{"generalAlwaysWanted", "General",
                 [](auto& p) {
                     // Resets to the default profile first, so only the five category switches
                     // differ from it.
                     p = NotificationPreferenceProfile{};
                     p.consultationAlerts = p.documentAlerts = p.offerAlerts = p.supportReplyAlerts =
                         p.broadcastAlerts = false;
                 },
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// pushDeliveryEnabled is left as the fixture sets it, not switched on. The notification is still
// added, but no push is queued.
TEST_F(ActivityTest, WithPushDeliveryOffTheNotificationStillAppears)
{
    StudentRecord& student = ana();
    student.notificationPreferences.pushEnabled = true;
    student.pushSubscriptions = {PushSubscriptionRecord{}};
    await(notifyAna(1));
    EXPECT_EQ(student.notifications.size(), 1);
    EXPECT_EQ(pushRequests(), 0);
}

// The save fails, so the call throws after the entry was added in memory. No push is queued, so
// the push write comes only after a successful save.
TEST_F(ActivityTest, FailingSaveFailsTheNotificationAndQueuesNoPush)
{
    StudentRecord& student = ana();
    student.notificationPreferences.pushEnabled = true;
    student.pushSubscriptions = {PushSubscriptionRecord{}};
    store->runtimeServiceConfig.pushDeliveryEnabled = true;
    db->faults().failWrites(kAnaDoc);
    EXPECT_THROW(await(notifyAna(1)), ServiceError);
    EXPECT_EQ(student.notifications.size(), 1);
    EXPECT_EQ(pushRequests(), 0);
}

// A failing push write does not fail the call. It becomes an error record instead, and the
// notification stays.
TEST_F(ActivityTest, FailingPushQueueBecomesAnErrorRecord)
{
    StudentRecord& student = ana();
    student.notificationPreferences.pushEnabled = true;
    student.pushSubscriptions = {PushSubscriptionRecord{}};
    store->runtimeServiceConfig.pushDeliveryEnabled = true;
    db->faults().failWrites(QStringLiteral("outboundPushNotifications"));

    // The upper-case address still reaches Ana's record, so the student lookup ignores case.
    await(store->addStudentNotificationAndSync(QStringLiteral("Detail"), QStringLiteral("Support"),
                                               QStringLiteral("ANA@example.com"), QStringLiteral("Reply")));

    // Exactly one error record is made for the one failed push write.
    ASSERT_EQ(store->appErrors.size(), 1);
    const AppErrorRecord& error = store->appErrors.first();
    EXPECT_EQ(error.title, QStringLiteral("Push queue write failed"));
    EXPECT_EQ(error.source, QStringLiteral("addStudentNotificationAndSync"));
    // The context keeps the address as the caller spelled it, not the lookup form.
    EXPECT_EQ(error.context.value(QStringLiteral("studentEmail")), QStringLiteral("ANA@example.com"));
    EXPECT_EQ(error.context.value(QStringLiteral("kind")), QStringLiteral("Support"));
    EXPECT_EQ(error.context.value(QStringLiteral("title")), QStringLiteral("Reply"));
    EXPECT_EQ(student.notifications.size(), 1);
}

// An inbox change, the entries it starts from, and whether it changes anything.
struct InboxCase {
    const char* name;
    // Returns the store operation's task, which the test awaits.
    std::function<QCoro::Task<>(VelmoraStore&)> change;
    // Whether a changed signal and a save of the student document are expected.
    bool changes;
    // Checked against the record after the change.
    std::function<bool(const StudentRecord&)> expected;
};

class InboxChange : public ActivityTest, public ::testing::WithParamInterface<InboxCase> {
protected:
    // Two unread notifications and live updates "n1", "n2" and "u1", "u2".
    void fill(StudentRecord& student)
    {
        // Appending n2 and then n1 puts n2 at index 0 and n1 at index 1; the same holds for u2 and
        // u1. The case predicates index on this order.
        for (const char* id : {"n2", "n1"}) {
            StudentNotificationEntry entry;
            entry.id = QString::fromUtf8(id);
            student.notifications.append(entry);
        }
        for (const char* id : {"u2", "u1"}) {
            StudentUpdateEntry entry;
            entry.id = QString::fromUtf8(id);
            student.liveUpdates.append(entry);
        }
    }
};

// A change emits exactly one changed signal and saves the document. A call that changes nothing
// does neither.
TEST_P(InboxChange, NotifiesAndSavesOnlyWhenSomethingChanged)
{
    const InboxCase& c = GetParam();
    StudentRecord& student = ana();
    fill(student);
    QSignalSpy changed(store.get(), &VelmoraStore::changed);

    await(c.change(*store));

    EXPECT_EQ(changed.size(), c.changes ? 1 : 0);
    EXPECT_EQ(documentExists(kAnaDoc), c.changes);
    EXPECT_TRUE(c.expected(student));
}

// An unknown id changes nothing. An id from the other list ("u1" given to the notification delete,
// "n1" to the live-update delete) is unknown too, because each list is searched on its own.
INSTANTIATE_TEST_SUITE_P(
    Store, InboxChange,
    ::testing::Values(
        InboxCase{"markOneNotification",
                  [](VelmoraStore& s) { return s.markStudentNotificationReadAndSync(QStringLiteral("n1"), kAna); },
                  true, [](const StudentRecord& r) { return r.notifications[1].isRead && !r.notifications[0].isRead; }},
        InboxCase{"markUnknownNotification",
                  [](VelmoraStore& s) { return s.markStudentNotificationReadAndSync(QStringLiteral("x"), kAna); },
                  false, [](const StudentRecord& r) { return !r.notifications[0].isRead; }},
        InboxCase{"markOneLiveUpdate",
                  [](VelmoraStore& s) { return s.markStudentLiveUpdateReadAndSync(QStringLiteral("u2"), kAna); },
                  true, [](const StudentRecord& r) { return r.liveUpdates[0].isRead && !r.liveUpdates[1].isRead; }},
        InboxCase{"markAllNotifications",
                  [](VelmoraStore& s) { return s.markAllStudentNotificationsReadAndSync(kAna); }, true,
                  [](const StudentRecord& r) { return r.notifications[0].isRead && r.notifications[1].isRead; }},
        InboxCase{"markAllLiveUpdates", [](VelmoraStore& s) { return s.markAllStudentLiveUpdatesReadAndSync(kAna); },
                  true, [](const StudentRecord& r) { return r.liveUpdates[0].isRead && r.liveUpdates[1].isRead; }},
        InboxCase{"deleteNotification",
                  [](VelmoraStore& s) { return s.deleteStudentNotificationAndSync(QStringLiteral("n2"), kAna); },
                  true, [](const StudentRecord& r) { return r.notifications.size() == 1 && r.notifications[0].id == "n1"; }},
        InboxCase{"deleteUnknownNotification",
                  [](VelmoraStore& s) { return s.deleteStudentNotificationAndSync(QStringLiteral("u1"), kAna); },
                  false, [](const StudentRecord& r) { return r.notifications.size() == 2; }},
        InboxCase{"deleteLiveUpdate",
                  [](VelmoraStore& s) { return s.deleteStudentLiveUpdateAndSync(QStringLiteral("u1"), kAna); },
                  true, [](const StudentRecord& r) { return r.liveUpdates.size() == 1; }},
        InboxCase{"deleteUnknownLiveUpdate",
                  [](VelmoraStore& s) { return s.deleteStudentLiveUpdateAndSync(QStringLiteral("n1"), kAna); },
                  false, [](const StudentRecord& r) { return r.liveUpdates.size() == 2; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Marking all entries of lists that are already read emits nothing and saves nothing, while
// marking one entry emits and saves even if it was already read.
TEST_F(ActivityTest, MarkingAllOfAnAllReadListChangesNothing)
{
    StudentRecord& student = ana();
    StudentNotificationEntry read;
    read.id = QStringLiteral("n1");
    read.isRead = true;
    student.notifications = {read};
    StudentUpdateEntry readUpdate;
    readUpdate.id = QStringLiteral("u1");
    readUpdate.isRead = true;
    student.liveUpdates = {readUpdate};
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->markAllStudentNotificationsReadAndSync(kAna));
    await(store->markAllStudentLiveUpdatesReadAndSync(kAna));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(documentExists(kAnaDoc));
    // Marking one entry that is already read still counts as a change.
    await(store->markStudentNotificationReadAndSync(QStringLiteral("n1"), kAna));
    // Only the single-entry mark raised the count, from 0 to 1.
    EXPECT_EQ(changed.size(), 1);
}

// Entries on 3, 9 and 5 February come back as 9, 5, 3. The address with a leading space and
// capitals still finds Ana. With only day 9 read, the unread count is 2.
TEST_F(ActivityTest, InboxQueriesSortNewestFirstAndNeverInsert)
{
    StudentRecord& student = ana();
    for (int day : {3, 9, 5}) {
        StudentNotificationEntry entry;
        entry.id = QString::number(day);
        entry.createdAt = QDateTime(QDate(2026, 2, day), QTime(9, 0), QTimeZone::utc());
        entry.isRead = day == 9;
        student.notifications.append(entry);
    }
    const auto sorted = store->notificationsForStudent(QStringLiteral(" ANA@example.com"));
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted[0].id, QStringLiteral("9"));
    EXPECT_EQ(sorted[2].id, QStringLiteral("3"));
    EXPECT_EQ(store->unreadNotificationCount(kAna), 2);

    // Queries about an unknown student return empty results and neither create a record nor emit
    // changed.
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    EXPECT_TRUE(store->notificationsForStudent(QStringLiteral("new@example.com")).isEmpty());
    EXPECT_EQ(store->unreadLiveUpdateCount(QStringLiteral("new@example.com")), 0);
    EXPECT_EQ(store->findStudent(QStringLiteral("new@example.com")), nullptr);
    EXPECT_EQ(changed.size(), 0);
}

// Without a backend, each AndSync call changes memory and completes. Ids made locally can be used
// to mark and delete entries.
TEST_F(ActivityTest, WithoutBackendEveryOperationIsLocal)
{
    auto offline = makeOfflineStore();
    await(offline->addCommunicationLogAndSync(QStringLiteral("Portal"), QStringLiteral("Inbound"), kAna,
                                              QStringLiteral("Ana"), kAna, QStringLiteral("Ana"),
                                              QStringLiteral("Local")));
    await(offline->addStudentNotificationAndSync(QStringLiteral("d"), QStringLiteral("Support"), kAna,
                                                 QStringLiteral("t")));
    await(offline->addStudentLiveUpdateAndSync(QStringLiteral("d"), kAna, QStringLiteral("t")));
    const QString id = offline->findStudent(kAna)->notifications.first().id;
    await(offline->markStudentNotificationReadAndSync(id, kAna));
    await(offline->deleteStudentLiveUpdateAndSync(offline->findStudent(kAna)->liveUpdates.first().id, kAna));
    EXPECT_TRUE(offline->findStudent(kAna)->notifications.first().isRead);
    EXPECT_TRUE(offline->findStudent(kAna)->liveUpdates.isEmpty());
    EXPECT_EQ(offline->communicationLogByStudent.at(kAna).size(), 1);
}

// Builds a broadcast with the three filters. createdAt is 09:00 UTC on the given day of February
// 2026, so the day alone sets the order.
BroadcastMessage broadcast(const QString& title, const QString& stage, const QString& country,
                           const QString& intake, bool pinned = false, int day = 1)
{
    BroadcastMessage message;
    message.title = title;
    message.stageFilter = stage;
    message.countryFilter = country;
    message.intakeFilter = intake;
    message.pinned = pinned;
    message.createdAt = QDateTime(QDate(2026, 2, day), QTime(9, 0), QTimeZone::utc());
    return message;
}

// Keeps the order of the input, so one comparison checks both which broadcasts match and in what
// order.
QStringList titles(const QList<BroadcastMessage>& messages)
{
    QStringList out;
    for (const BroadcastMessage& m : messages)
        out.append(m.title);
    return out;
}

// Ana's stage is padded and lower case, and filters still match after trimming and ignoring case.
// "September" matches the intake "September 2026" but "January" does not. A blank intake filter
// matches, and lower-case "all" neither acts as a wildcard nor matches her stage. With equal times
// and no pins, the result keeps the list's order.
TEST_F(ActivityTest, BroadcastFiltersMatchTheStudent)
{
    StudentRecord& student = ana();
    student.applicationStage = QStringLiteral(" discovery ");
    student.countryOfOrigin = QStringLiteral("Kenya");
    student.intake = QStringLiteral("September 2026");
    const QString all = QStringLiteral("All");
    store->broadcasts = {
        broadcast("stage", " Discovery", all, all),
        broadcast("otherStage", "Offer", all, all),
        broadcast("country", all, "kenya ", all),
        broadcast("otherCountry", all, "Ghana", all),
        broadcast("month", all, all, "September"),
        broadcast("otherMonth", all, all, "January"),
        broadcast("blankIntake", all, all, "   "),
        // Only "All" exactly is the wildcard.
        broadcast("lowerAll", "all", all, all),
    };
    EXPECT_EQ(titles(store->broadcastsForStudent(kAna)), (QStringList{"stage", "country", "month", "blankIntake"}));
}

// Pinned broadcasts come first, then each group runs newest first. So "new" (day 9) comes after
// "pinnedOld" (day 2) even though it is newer.
TEST_F(ActivityTest, PinnedBroadcastsComeFirstNewestFirst)
{
    ana();
    const QString all = QStringLiteral("All");
    store->broadcasts = {broadcast("old", all, all, all, false, 1), broadcast("pinnedOld", all, all, all, true, 2),
                         broadcast("new", all, all, all, false, 9), broadcast("pinnedNew", all, all, all, true, 5)};
    EXPECT_EQ(titles(store->broadcastsForStudent(kAna)), (QStringList{"pinnedNew", "pinnedOld", "new", "old"}));
}

} // namespace
} // namespace velmora::test
