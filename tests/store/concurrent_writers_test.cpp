// Two desktops writing one database at once: each race is played out in a chosen
// order by stopping one desktop's call until the other's steps are done.

#include "tests/platform/remote/either_database.h"
#include "tests/store/gated_database.h"
#include "tests/store/store_fixture.h"
#include "tests/support/people.h"
#include "tests/support/scripted_authentication.h"
#include "tests/support/server_sessions.h"

#include "app/records/record_ids.h"
#include "app/records/text_format.h"

#include "platform/core/service_error.h"
#include "platform/storage/embedded_file_storage.h"

#include <functional>
#include <string>

namespace velmora::test {
namespace {

using Access = GatedDatabase::Access;

// One desktop: its own store, its own way into the shared database, its own files;
// with the shared backend, its own session, which its sign-in starts on the server.
struct Desktop {
    ServiceRegistry services;
    GatedDatabase* db = nullptr;
    TempDataDir files;
    TempDataDir sessionDir;
    std::shared_ptr<RemoteSession> session;
    std::unique_ptr<VelmoraStore> store;

    void signIn(UserRole role, const QString& email)
    {
        if (session)
            signInOnServer(*session, email);
        store->currentRole = role;
        store->currentUserEmail = email;
        store->sessionReady = true;
    }
};

// What the task failed with, or "" when it succeeded.
template <typename T>
std::string raceFailure(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class TwoDesktops : public ::testing::TestWithParam<DatabaseKind> {
protected:
    TwoDesktops()
    {
        for (Desktop* desktop : { &a, &b }) {
            if (GetParam() == DatabaseKind::Remote)
                desktop->session = std::make_shared<RemoteSession>(desktop->sessionDir.path());
            auto gated = std::make_unique<GatedDatabase>(maker.open(0, desktop->session));
            desktop->db = gated.get();
            desktop->services.add<DocumentDatabase>(QStringLiteral("database"), std::move(gated));
            auto storage = std::make_unique<EmbeddedFileStorage>(desktop->files.path());
            await(storage->open());
            desktop->services.add<FileStorage>(QStringLiteral("storage"), std::move(storage));
            // A student's deletion also disables their sign-in account.
            desktop->services.add<Authentication>(
                QStringLiteral("authentication"), std::make_unique<ScriptedAuthentication>());
            desktop->store = std::make_unique<VelmoraStore>(true, &desktop->services);
        }
    }

    ~TwoDesktops() override
    {
        settle();
        a.store.reset();
        b.store.reset();
        settle();
    }

    // The database as the main administrator reads and writes it.
    DocumentDatabase& stored() { return *administrator; }
    DocumentSnapshot storedDocument(const QString& path) { return await(stored().doc(path).get()); }
    QuerySnapshot storedCollection(const QString& path) { return await(stored().collection(path).get()); }

    // The student stored by desktop a and loaded by desktop b, both signed in as them.
    void studentOnBoth(const QString& email)
    {
        a.signIn(UserRole::student, email);
        b.signIn(UserRole::student, email);
        await(a.store->saveStudentToCloud(a.store->ensureStudent(email, { QStringLiteral("Ana Diaz"), {}, {}, {} })));
        await(b.store->loadStudentFromCloud(email));
    }

    FixedClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc()) };
    ScopedClock scopedClock { clock };
    ScopedDeploymentSettings scopedSettings { officeSettings() };
    DatabaseMaker maker { GetParam() };
    std::unique_ptr<DocumentDatabase> administrator = maker.open();
    Desktop a, b;
};

INSTANTIATE_TEST_SUITE_P(Embedded, TwoDesktops, ::testing::Values(DatabaseKind::Embedded));
INSTANTIATE_TEST_SUITE_P(Remote, TwoDesktops, ::testing::Values(DatabaseKind::Remote));

EventWebinarRecord raceEvent(qint64 capacity)
{
    EventWebinarRecord event;
    event.id = QStringLiteral("event-1");
    event.title = QStringLiteral("Visa night");
    event.category = QStringLiteral("Visa briefing");
    event.startsAt = QDateTime(QDate(2026, 4, 9), QTime(18, 0), QTimeZone::utc());
    event.capacity = capacity;
    return event;
}

TEST_P(TwoDesktops, TheLastPlaceOfAnEventIsBookedOnce)
{
    for (Desktop* desktop : { &a, &b })
        desktop->store->events = { raceEvent(1) };
    a.signIn(UserRole::student, kAna);
    b.signIn(UserRole::student, kBen);
    a.store->ensureStudent(kAna);
    b.store->ensureStudent(kBen);

    // Ana's desktop has counted the last place free when Ben's books it.
    const auto anaWrites = a.db->stopNext(Access::Write, QStringLiteral("eventBookings"));
    QCoro::Task<> anaBooks = a.store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna);
    ASSERT_TRUE(waitUntil([&] { return anaWrites->reached(); }));
    await(b.store->toggleEventBookingAndSync(QStringLiteral("event-1"), kBen));
    anaWrites->open();

    EXPECT_EQ(raceFailure(std::move(anaBooks)), "This event is already full. Please check back later.");
    EXPECT_EQ(storedCollection(QStringLiteral("eventBookings")).size(), 1);
    EXPECT_FALSE(a.store->isBookedIntoEvent(QStringLiteral("event-1"), kAna));
    EXPECT_TRUE(b.store->isBookedIntoEvent(QStringLiteral("event-1"), kBen));
}

TEST_P(TwoDesktops, ABookingWhoseSessionEndedHoldsNoPlace)
{
    a.store->events = { raceEvent(5) };
    a.signIn(UserRole::student, kAna);
    a.store->ensureStudent(kAna);

    const auto placeWritten = a.db->stopNext(Access::Write, QStringLiteral("eventBookings"));
    QCoro::Task<> anaBooks = a.store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna);
    ASSERT_TRUE(waitUntil([&] { return placeWritten->reached(); }));
    await(a.store->signOut());
    placeWritten->open();
    await(std::move(anaBooks));

    EXPECT_TRUE(storedCollection(QStringLiteral("eventBookings")).isEmpty());
}

TEST_P(TwoDesktops, DeletingAStudentRemovesBookingsMadeOnAnotherDesktop)
{
    // The administrator's desktop holds Ana as she was before her own desktop booked.
    a.signIn(UserRole::staff, kOfficeAdmin);
    a.store->students.append(std::make_shared<StudentRecord>(
        QStringLiteral("Ana Diaz"), kAna, QString(), QStringLiteral("Not set"), QStringLiteral("Upcoming intake")));
    b.store->events = { raceEvent(5) };
    b.signIn(UserRole::student, kAna);
    await(b.store->saveStudentToCloud(b.store->ensureStudent(kAna)));
    await(b.store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna));
    ASSERT_EQ(storedCollection(QStringLiteral("eventBookings")).size(), 1);

    await(a.store->deleteStudentRecordAndSync(kAna));

    EXPECT_TRUE(storedCollection(QStringLiteral("eventBookings")).isEmpty());
    EXPECT_FALSE(storedDocument(kAnaDoc).exists);
}

TEST_P(TwoDesktops, TwoCalendarSavesAtOnceKeepBothCalendars)
{
    a.signIn(UserRole::staff, kOfficeAmy);
    b.signIn(UserRole::staff, kOfficeRowan);
    QList<ConsultationSlotDefinition> amySlots = defaultConsultationSlots();
    amySlots.removeLast();

    // Amy's desktop has read the calendars when Rowan's saves his.
    const auto amyWrites = a.db->stopNext(Access::Write, QStringLiteral("publicConfig/consultationAvailability"));
    QCoro::Task<> amySaves = a.store->updateConsultationAvailabilityForStaffAndSync(
        QStringLiteral("Bring your offer letter."), amySlots, kOfficeAmy, QStringLiteral("Amy"));
    ASSERT_TRUE(waitUntil([&] { return amyWrites->reached(); }));
    await(b.store->updateConsultationAvailabilityForStaffAndSync(
        QString(), defaultConsultationSlots(), kOfficeRowan, QStringLiteral("Rowan")));
    amyWrites->open();
    await(std::move(amySaves));

    const ConsultationAvailabilityConfig saved
        = ConsultationAvailabilityConfig::fromMap(storedDocument(QStringLiteral("publicConfig/consultationAvailability")).data);
    QStringList advisors;
    for (const StaffConsultationAvailability& calendar : saved.staffCalendars)
        advisors.append(calendar.staffEmail);
    EXPECT_EQ(advisors, (QStringList { kOfficeAmy, kOfficeRowan }));
    EXPECT_EQ(saved.staffCalendars.first().weeklySlots.size(), amySlots.size());
    EXPECT_EQ(saved.guidanceNote, QStringLiteral("Bring your offer letter."));
    // Amy's desktop shows what it stored, Rowan's calendar included.
    EXPECT_EQ(a.store->consultationAvailability.staffCalendars.size(), 2);
}

TEST_P(TwoDesktops, ReportsOfAPostAddUp)
{
    CommunityPost post;
    post.id = QStringLiteral("origin-ghana-1");
    post.groupId = QStringLiteral("origin-ghana");
    post.authorEmail = kAmara;
    post.text = QStringLiteral("Anyone flying from Accra in September?");
    post.reportCount = 2;
    await(stored().doc(QStringLiteral("communityPosts/origin-ghana-1")).set(post.toMap()));
    a.signIn(UserRole::student, kAna);
    b.signIn(UserRole::student, kBen);
    for (Desktop* desktop : { &a, &b }) {
        desktop->store->communityPosts = { post };
        await(desktop->store->reportCommunityPostAndSync(post.id));
    }
    EXPECT_EQ(storedDocument(QStringLiteral("communityPosts/origin-ghana-1"))[QStringLiteral("reportCount")], Value(4));
}

// A record whose id is made from the clock, and how that id is formed from the time.
struct ClockIdCase {
    const char* name;
    QString collection;
    std::function<QString(qint64 millis)> idAt;
    std::function<QCoro::Task<>(VelmoraStore&)> create;
    // The id the desktop holds the new record under.
    std::function<QString(const VelmoraStore&)> heldId;
};

const CommunityGroup kRaceGroup { QStringLiteral("origin-ghana"), QStringLiteral("Students from Ghana"), {},
    QStringLiteral("origin") };

std::vector<ClockIdCase> clockIdCases()
{
    return {
        { "CommunityPost", QStringLiteral("communityPosts"),
            [](qint64 ms) { return QStringLiteral("origin-ghana-%1").arg(ms); },
            [](VelmoraStore& store) -> QCoro::Task<> {
                co_await store.createCommunityPostAndSync(kRaceGroup, kAna, QStringLiteral("Hello from Kumasi"));
            },
            [](const VelmoraStore& store) { return store.communityPosts.first().id; } },
        { "SupportCase", QStringLiteral("supportCases"),
            [](qint64 ms) { return slugify(kAna) + QStringLiteral("-%1").arg(ms); },
            [](VelmoraStore& store) -> QCoro::Task<> {
                co_await store.createSupportCaseAndSync(QStringLiteral("General"), QStringLiteral("Case opened."),
                    QStringLiteral("Case opened"), QStringLiteral("We have your question."), QStringLiteral("Case"),
                    kAna, QStringLiteral("A question about fees"), std::nullopt, std::nullopt, true);
            },
            [](const VelmoraStore& store) { return store.supportCases.first().id; } },
        { "AuditEntry", QStringLiteral("auditTrail"),
            [](qint64 ms) { return QStringLiteral("audit-%1-checked-fees").arg(ms); },
            [](VelmoraStore& store) -> QCoro::Task<> {
                co_await store.appendAuditTrailAndSync(QStringLiteral("Checked fees"), QStringLiteral("Fees checked."),
                    QStringLiteral("Ana"), QStringLiteral("Student"));
            },
            [](const VelmoraStore& store) { return store.auditTrail.first().id; } },
    };
}

TEST_P(TwoDesktops, AClockIdTakenElsewhereIsMadeAgainInTheSameForm)
{
    a.signIn(UserRole::student, kAna);
    a.store->ensureStudent(kAna).communityOptIn = true;
    const ValueMap elsewhere { { QStringLiteral("madeBy"), QStringLiteral("another desktop") } };
    for (const ClockIdCase& c : clockIdCases()) {
        SCOPED_TRACE(c.name);
        // The next id this desktop makes is already stored by another desktop.
        const qint64 next = records::uniqueTimeMillis() + 1;
        await(stored().collection(c.collection).doc(c.idAt(next)).set(elsewhere));
        await(c.create(*a.store));
        EXPECT_EQ(storedDocument(c.collection + u'/' + c.idAt(next)).data, elsewhere);
        EXPECT_TRUE(storedDocument(c.collection + u'/' + c.idAt(next + 1)).exists);
        EXPECT_EQ(c.heldId(*a.store), c.idAt(next + 1));
    }
}

TEST_P(TwoDesktops, AClockIdTakenOnEveryTryFailsTheOperation)
{
    a.signIn(UserRole::student, kAna);
    a.store->ensureStudent(kAna).communityOptIn = true;
    const qint64 next = records::uniqueTimeMillis() + 1;
    for (qint64 ms = next; ms < next + 5; ++ms)
        await(stored().doc(QStringLiteral("communityPosts/origin-ghana-%1").arg(ms)).set({ { "madeBy", "elsewhere" } }));
    try {
        await(a.store->createCommunityPostAndSync(kRaceGroup, kAna, QStringLiteral("Hello from Kumasi")));
        ADD_FAILURE() << "stored a post over another desktop's";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("already-exists"));
    }
    EXPECT_EQ(storedCollection(QStringLiteral("communityPosts")).size(), 5);
}

TEST_P(TwoDesktops, ASaveInFlightNeverBringsADeletedStudentBack)
{
    a.signIn(UserRole::student, kAna);
    await(a.store->saveStudentToCloud(a.store->ensureStudent(kAna)));
    b.signIn(UserRole::staff, kOfficeAdmin);
    b.store->students.append(std::make_shared<StudentRecord>(
        QStringLiteral("Ana Diaz"), kAna, QString(), QStringLiteral("Not set"), QStringLiteral("Upcoming intake")));

    const auto anaSaves = a.db->stopNext(Access::Write, kAnaDoc);
    QCoro::Task<> optIn = a.store->updateStudentMarketingPreferenceAndSync(kAna, true);
    ASSERT_TRUE(waitUntil([&] { return anaSaves->reached(); }));
    await(b.store->deleteStudentRecordAndSync(kAna));
    anaSaves->open();

    EXPECT_NE(raceFailure(std::move(optIn)), "");
    EXPECT_FALSE(storedDocument(kAnaDoc).exists);
}

// One change made on each desktop to the same student, the second from a copy that
// does not hold the first.
struct StaleCopyCase {
    const char* name;
    QString student;
    std::function<QCoro::Task<>(VelmoraStore&, const QString& email)> first;
    std::function<QCoro::Task<>(VelmoraStore&, const QString& email)> second;
    std::function<void(const ValueMap& stored)> check;
};

QString checklistItem(int index)
{
    const auto items = StudentRecord::defaultArrivalChecklistStatus();
    return std::next(items.begin(), index)->first;
}

std::vector<StaleCopyCase> staleCopyCases()
{
    return {
        { "ProfileThenMarketing", kAna,
            [](VelmoraStore& store, const QString& email) {
                return store.updateStudentProfileAndSync(
                    email, { .name = QStringLiteral("Ana Diaz Ruiz"), .intake = QStringLiteral("September 2027") });
            },
            [](VelmoraStore& store, const QString& email) {
                return store.updateStudentMarketingPreferenceAndSync(email, true);
            },
            [](const ValueMap& stored) {
                EXPECT_EQ(stored.value(QStringLiteral("name")), Value(QStringLiteral("Ana Diaz Ruiz")));
                EXPECT_EQ(stored.value(QStringLiteral("intake")), Value(QStringLiteral("September 2027")));
                EXPECT_EQ(stored.value(QStringLiteral("marketingOptIn")), Value(true));
            } },
        { "TwoChecklistItems", kBen,
            [](VelmoraStore& store, const QString& email) {
                return store.toggleArrivalChecklistTaskAndSync(email, checklistItem(0));
            },
            [](VelmoraStore& store, const QString& email) {
                return store.toggleArrivalChecklistTaskAndSync(email, checklistItem(1));
            },
            [](const ValueMap& stored) {
                const Value& checklist = stored.value(QStringLiteral("arrivalChecklist"));
                ASSERT_TRUE(checklist.isMap());
                EXPECT_EQ(checklist[checklistItem(0)], Value(true));
                EXPECT_EQ(checklist[checklistItem(1)], Value(true));
            } },
        { "CommunityThenNotificationPreferences", kAmara,
            [](VelmoraStore& store, const QString& email) {
                return store.updateCommunityPreferenceAndSync(false, QStringLiteral("AnaD"), email);
            },
            [](VelmoraStore& store, const QString& email) {
                NotificationPreferenceProfile preferences;
                preferences.emailEnabled = false;
                return store.updateStudentNotificationPreferencesAndSync(email, preferences);
            },
            [](const ValueMap& stored) {
                EXPECT_EQ(stored.value(QStringLiteral("communityNickname")), Value(QStringLiteral("AnaD")));
                const Value& preferences = stored.value(QStringLiteral("notificationPreferences"));
                ASSERT_TRUE(preferences.isMap());
                EXPECT_EQ(preferences[QStringLiteral("emailEnabled")], Value(false));
            } },
    };
}

TEST_P(TwoDesktops, ASaveFromAStaleCopyKeepsTheOtherDesktopsChange)
{
    for (const StaleCopyCase& c : staleCopyCases()) {
        SCOPED_TRACE(c.name);
        studentOnBoth(c.student);
        await(c.first(*a.store, c.student));
        await(c.second(*b.store, c.student));
        c.check(storedDocument(QStringLiteral("students/") + c.student).data);
    }
}

} // namespace
} // namespace velmora::test
