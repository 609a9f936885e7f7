// Two desktops changing one student: each reads the student, then one acts, then the
// other acts from its copy, which does not hold the first change. Both changes are
// stored, and the second desktop shows what is stored.

#include "tests/store/store_test_data.h"
#include "tests/store/two_desktops.h"
#include "tests/support/people.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

namespace velmora::test::two_desktop_saves {

using Access = GatedDatabase::Access;

// Ana herself and two staff advisors; rows and tests sign these in on either desktop before
// acting.
const Person kStudent { UserRole::student, kAna };
const Person kAdvisorRowan { UserRole::staff, kOfficeRowan };
const Person kAdvisorAmy { UserRole::staff, kOfficeAmy };

// Builds a university with exactly one course, so u.courses.first() in choose and request always
// names that course.
University university(const QString& id, const QString& name, const QString& courseName)
{
    University u;
    u.id = id;
    u.name = name;
    u.courses = { course(courseName) };
    return u;
}

// A function-local static, built once on first call; the references handed out by uom() and ucl(),
// and captured by choose and request, stay valid for the whole run.
const QList<University>& catalogue()
{
    static const QList<University> universities {
        university(QStringLiteral("uom"), QStringLiteral("Manchester"), QStringLiteral("MSc Data Science")),
        university(QStringLiteral("ucl"), QStringLiteral("UCL"), QStringLiteral("MSc Urban Planning")),
    };
    return universities;
}

// Index 0 is Manchester ("uom") and index 1 is UCL ("ucl"), in the order the catalogue lists them.
const University& uom() { return catalogue()[0]; }
const University& ucl() { return catalogue()[1]; }

// An event with room for 10; the title embeds the id, so event("event-1") is titled "Visa night
// event-1".
EventWebinarRecord event(const QString& id)
{
    EventWebinarRecord e;
    e.id = id;
    e.title = QStringLiteral("Visa night ") + id;
    e.category = QStringLiteral("Visa briefing");
    e.startsAt = QDateTime(QDate(2026, 4, 9), QTime(18, 0), QTimeZone::utc());
    e.capacity = 10;
    return e;
}

// A partner room listing in Manchester; only the id and the title differ between listings, and
// selectListing derives the title from the id.
AccommodationListing partnerListing(const QString& id, const QString& title)
{
    AccommodationListing listing;
    listing.id = id;
    listing.title = title;
    listing.city = QStringLiteral("Manchester");
    listing.price = QStringLiteral("GBP 180/week");
    listing.listingUrl = QStringLiteral("https://partner.example/") + id;
    return listing;
}

// Returns the key of the entry at position index in the default arrival checklist, so
// checklistItem(0) and checklistItem(1) name two different tasks; index must be below the
// checklist's size for std::next to stay in range.
QString checklistItem(int index)
{
    const auto items = StudentRecord::defaultArrivalChecklistStatus();
    return std::next(items.begin(), index)->first;
}

// Reads Ana the way the signed-in person's desktop does.
void read(Desktop& desktop)
{
    // Staff desktops load every student and student desktops load only Ana, as each role's screen
    // does; the tests treat the result as the desktop's fresh view of what is stored.
    if (desktop.store->currentRole == UserRole::staff)
        await(desktop.store->loadStudentsFromCloud());
    else
        await(desktop.store->loadStudentFromCloud(kAna));
}

// Throws instead of returning null, so a desktop without Ana fails the test with a message rather
// than crashing on a null record.
const StudentRecord& ana(const Desktop& desktop)
{
    const StudentRecord* record = desktop.store->findStudent(kAna);
    if (!record)
        throw std::runtime_error("the desktop holds no record of Ana");
    return *record;
}

class TwoDesktopStudentSavesBase : public TwoDesktopsBase {
protected:
    explicit TwoDesktopStudentSavesBase(DatabaseKind kind)
        : TwoDesktopsBase(kind)
    {
        // Both desktops start with the same catalogue and the same two events in memory, so every
        // row can name uom, ucl, event-1 and event-2 on either desktop.
        for (Desktop* desktop : { &a, &b }) {
            desktop->store->universities = catalogue();
            desktop->store->events = { event(QStringLiteral("event-1")), event(QStringLiteral("event-2")) };
        }
        // The same two events are also stored, so what is stored matches what each desktop shows
        // until a test changes it.
        storeEvents({ event(QStringLiteral("event-1")), event(QStringLiteral("event-2")) });
    }

    // Ana signed in on desktop a, her record made there and stored.
    void anaStoredOnA()
    {
        // Ana's record starts with the name Ana Diaz and three empty fields; storing it here gives
        // every test a stored document before any desktop reads it.
        a.signIn(kStudent);
        await(a.store->saveStudentToCloud(a.store->ensureStudent(kAna, { QStringLiteral("Ana Diaz"), {}, {}, {} })));
    }

    // Reads Ana's raw document as the administrator, through neither desktop, so a check on it
    // sees only what was written.
    ValueMap storedAna() { return await(administrator->doc(kAnaDoc).get()).data; }
};

using Step = std::function<QCoro::Task<>(VelmoraStore&)>;

// One row: what is stored before both desktops read Ana (written by `seeder`), who
// sits at each desktop, what each does, and what must hold afterwards both of what
// is stored and of what the second desktop shows.
struct TwoDesktopCase {
    // Becomes the test name suffix, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char* name;
    Person first;
    // Runs on the first desktop after both desktops have read Ana.
    Step firstDoes;
    Person second;
    // Runs on the second desktop once the first step is fully stored, from a copy read before it.
    Step secondDoes;
    // Run twice: on the second desktop's copy right after its step, and on the first desktop's
    // copy after a reload.
    std::function<void(const StudentRecord&)> check;
    // Empty by default, meaning nothing beyond Ana's initial record is stored before the desktops
    // read.
    Step seed = {};
    // Defaults to Ana; a staff seeder's desktop loads the student list before seeding.
    Person seeder = kStudent;
};

// Finds Ana's case by its universityId, not by the case id; throws naming the university when
// there is none, so a check on a missing case fails with a message.
const StudentApplicationCase& caseOf(const StudentRecord& s, const QString& universityId)
{
    const auto found = std::find_if(s.applicationCases.begin(), s.applicationCases.end(),
        [&](const StudentApplicationCase& c) { return c.universityId == universityId; });
    if (found == s.applicationCases.end())
        throw std::runtime_error("no case for " + universityId.toStdString());
    return *found;
}

// Collects each entry's title and sorts them, so a comparison ignores stored order: {"From Rowan",
// "From Amy"} becomes {"From Amy", "From Rowan"}.
QStringList titles(const auto& entries)
{
    QStringList out;
    for (const auto& entry : entries)
        out.append(entry.title);
    out.sort();
    return out;
}

// Copies any container of QString into a sorted list, so set comparisons do not depend on order.
QStringList sorted(const auto& set)
{
    QStringList out(set.begin(), set.end());
    out.sort();
    return out;
}

Step choose(const University& u)
{
    // Captures the university by reference; the reference outlives the step because uom() and
    // ucl() return elements of the static catalogue.
    return [&u](VelmoraStore& store) { return store.saveCourseSelectionAndSync(u.courses.first(), kAna, u); };
}

Step request(const University& u)
{
    // Chooses the university's only course and then requests that one university, so every request
    // made through this step is for a university with a chosen course.
    return [&u](VelmoraStore& store) -> QCoro::Task<> {
        co_await store.saveCourseSelectionAndSync(u.courses.first(), kAna, u);
        records::OrderedSet<QString> requested;
        requested.insert(u.id);
        co_await store.submitApplicationRequestsAndSync(kAna, requested);
    };
}

// Ana's inbox full: 24 notifications, "Earlier 0" the oldest.
QCoro::Task<> fillAnasInbox(VelmoraStore& store)
{
    // Adds 24 notifications titled Earlier 0 to Earlier 23, one save each, so Earlier 23 is the
    // last added and Earlier 0 the first.
    for (int i = 0; i < 24; ++i) {
        const std::string title = "Earlier " + std::to_string(i);
        co_await store.addStudentNotificationAndSync(
            QStringLiteral("An earlier word."), QStringLiteral("General"), kAna, QString::fromStdString(title));
    }
}

Step notifyAna(const char* title)
{
    // title is captured as a pointer, so it must outlive the step; every caller passes a string
    // literal, which lives for the whole program.
    return [title](VelmoraStore& store) {
        return store.addStudentNotificationAndSync(
            QStringLiteral("A word from your advisor."), QStringLiteral("General"), kAna, QString::fromUtf8(title));
    };
}

StudentApplicationCase caseDue(const char* id, QDate deadline)
{
    StudentApplicationCase c;
    c.id = QString::fromUtf8(id);
    // id, universityId and universityName are all the given string, so caseOf(s, "may") finds the
    // case built by caseDue("may", ...); the deadline is noon UTC on the given day.
    c.universityId = c.id;
    c.universityName = c.id;
    c.deadline = QDateTime(deadline, QTime(12, 0), QTimeZone::utc());
    return c;
}

Step selectListing(const char* id)
{
    // Toggles the listing in Ana's accommodation choice, so the same step selects it on first use
    // and deselects it on the next.
    return [id](VelmoraStore& store) {
        return store.toggleAccommodationSelectionAndSync(
            partnerListing(QString::fromUtf8(id), QStringLiteral("Room ") + QString::fromUtf8(id)), kAna);
    };
}

Step addPushDevice(const char* token)
{
    return [token](VelmoraStore& store) {
        // Changes the desktop's own copy of Ana in place and saves the whole record, while the
        // other steps each call a named change method; the row using it needs the second desktop's
        // whole-record save to keep the first desktop's device.
        StudentRecord& ana = store.studentByEmail(kAna);
        PushSubscriptionRecord device;
        device.token = QString::fromUtf8(token);
        device.platform = QStringLiteral("macos");
        // Both timestamps take a single reading of the clock, so they are equal.
        device.createdAt = device.updatedAt = Clock::current().now();
        ana.pushSubscriptions.append(device);
        return store.saveStudentToCloud(ana);
    };
}

// The case card's five fields as the desktop shows them, one of them changed.
Step updateCaseCard(std::function<void(VelmoraStore::StudentCaseUpdate&)> change)
{
    return [change](VelmoraStore& store) {
        const StudentRecord& ana = store.studentByEmail(kAna);
        // Copies all five fields from this desktop's current copy, so on a stale desktop the four
        // untouched fields carry old values; AnAdvisorChangesOnlyJobsOnACardLoadedEarlier checks
        // that those old values do not overwrite a newer one.
        VelmoraStore::StudentCaseUpdate update { ana.accommodationStatus, ana.applicationStage,
            ana.assignedCounselor, ana.jobSupportStatus, ana.visaStatus };
        change(update);
        return store.updateStudentCaseAndSync(kAna, update);
    };
}

std::vector<TwoDesktopCase> twoDesktopCases()
{
    // In each row the desktops touch different parts of Ana's record or append to the same list,
    // so both changes can be kept.
    return {
        { "TwoAdvisorsEachAddANotification", kAdvisorRowan, notifyAna("From Rowan"), kAdvisorAmy,
            notifyAna("From Amy"),
            [](const StudentRecord& s) {
                // titles sorts, so this passes whichever advisor's notification was stored first.
                EXPECT_EQ(titles(s.notifications), (QStringList { "From Amy", "From Rowan" }));
            } },
        { "TheStudentMarksAllReadWhileAnAdvisorAddsOne", kStudent,
            [](VelmoraStore& store) { return store.markAllStudentNotificationsReadAndSync(kAna); }, kAdvisorRowan,
            notifyAna("From Rowan"),
            [](const StudentRecord& s) {
                // The seed has Amy add Welcome before the desktops read; Ana marks all read from a
                // copy holding only Welcome, so Rowan's later one must stay unread.
                ASSERT_EQ(titles(s.notifications), (QStringList { "From Rowan", "Welcome" }));
                // A notification is read exactly when it is Welcome: true for Welcome, false for
                // From Rowan.
                for (const StudentNotificationEntry& n : s.notifications)
                    EXPECT_EQ(n.isRead, n.title == QLatin1String("Welcome")) << n.title.toStdString();
            },
            notifyAna("Welcome"), kAdvisorAmy },
        { "AnAdvisorMovesACaseOnWhileTheStudentRequestsAnother", kAdvisorRowan,
            [](VelmoraStore& store) {
                // The seed requested Manchester, so Rowan's copy holds the uom case to move.
                StudentApplicationCase moved = caseOf(store.studentByEmail(kAna), QStringLiteral("uom"));
                moved.stage = QStringLiteral("Submitted");
                return store.updateApplicationCaseAndSync(kAna, moved);
            },
            kStudent, request(ucl()),
            [](const StudentRecord& s) {
                // Ana's desktop still held uom at its earlier stage when it requested UCL, yet uom
                // must keep Rowan's stage while the new ucl case starts at Planning.
                EXPECT_EQ(caseOf(s, QStringLiteral("uom")).stage, QStringLiteral("Submitted"));
                EXPECT_EQ(caseOf(s, QStringLiteral("ucl")).stage, QStringLiteral("Planning"));
                EXPECT_EQ(sorted(s.applicationRequestUniversityIds), (QStringList { "ucl", "uom" }));
            },
            request(uom()) },
        { "TheStudentRequestsOneUniversityOnEachDesktop", kStudent, request(uom()), kStudent, request(ucl()),
            [](const StudentRecord& s) {
                // Each request also chooses a course, so each university gains a request, a case
                // and a chosen course: two of each.
                EXPECT_EQ(sorted(s.applicationRequestUniversityIds), (QStringList { "ucl", "uom" }));
                EXPECT_EQ(s.applicationCases.size(), 2);
                EXPECT_EQ(s.selectedCourseByUniversity.size(), 2);
            } },
        { "TheStudentBooksOneEventOnEachDesktop", kStudent,
            [](VelmoraStore& store) { return store.toggleEventBookingAndSync(QStringLiteral("event-1"), kAna); },
            kStudent,
            [](VelmoraStore& store) { return store.toggleEventBookingAndSync(QStringLiteral("event-2"), kAna); },
            [](const StudentRecord& s) {
                EXPECT_EQ(sorted(s.bookedEventIds), (QStringList { "event-1", "event-2" }));
            } },
        { "TheStudentTurnsOneAlertOffOnEachDesktop", kStudent,
            [](VelmoraStore& store) {
                // Copies the whole profile from this desktop and changes one flag.
                NotificationPreferenceProfile preferences = store.studentByEmail(kAna).notificationPreferences;
                preferences.consultationAlerts = false;
                return store.updateStudentNotificationPreferencesAndSync(kAna, preferences);
            },
            kStudent,
            [](VelmoraStore& store) {
                // The second desktop's copy still has consultationAlerts on; the check demands
                // both flags end off while offerAlerts, untouched on both desktops, stays on.
                NotificationPreferenceProfile preferences = store.studentByEmail(kAna).notificationPreferences;
                preferences.documentAlerts = false;
                return store.updateStudentNotificationPreferencesAndSync(kAna, preferences);
            },
            [](const StudentRecord& s) {
                EXPECT_FALSE(s.notificationPreferences.consultationAlerts);
                EXPECT_FALSE(s.notificationPreferences.documentAlerts);
                EXPECT_TRUE(s.notificationPreferences.offerAlerts);
            } },
        // Stored in the order they were added, read earliest deadline first.
        { "AnOfferOnACaseStoredOutOfDeadlineOrderSurvivesAVisaChange", kAdvisorRowan,
            [](VelmoraStore& store) {
                // The case is built from scratch, not copied from the desktop, and carries only
                // the offer; the check needs that offer to survive Amy's later save of the case
                // card.
                StudentApplicationCase may = caseDue("may", QDate(2026, 5, 1));
                may.offerStatus = QStringLiteral("Offer received");
                return store.updateApplicationCaseAndSync(kAna, may);
            },
            kAdvisorAmy,
            updateCaseCard([](VelmoraStore::StudentCaseUpdate& u) { u.visaStatus = QStringLiteral("Applied"); }),
            [](const StudentRecord& s) {
                EXPECT_EQ(caseOf(s, QStringLiteral("may")).offerStatus, QStringLiteral("Offer received"));
                EXPECT_EQ(s.visaStatus, QStringLiteral("Applied"));
            },
            [](VelmoraStore& store) -> QCoro::Task<> {
                // june is added first although its deadline is later, so the stored order is the
                // reverse of deadline order.
                const StudentApplicationCase june = caseDue("june", QDate(2026, 6, 1));
                const StudentApplicationCase may = caseDue("may", QDate(2026, 5, 1));
                co_await store.updateApplicationCaseAndSync(kAna, june);
                co_await store.updateApplicationCaseAndSync(kAna, may);
            },
            kAdvisorRowan },
        { "AnAdvisorChangesOnlyJobsOnACardLoadedEarlier", kAdvisorAmy,
            updateCaseCard(
                [](VelmoraStore::StudentCaseUpdate& u) { u.accommodationStatus = QStringLiteral("In progress"); }),
            kAdvisorRowan,
            updateCaseCard([](VelmoraStore::StudentCaseUpdate& u) { u.jobSupportStatus = QStringLiteral("CV review"); }),
            [](const StudentRecord& s) {
                // Rowan's card was read before Amy's save, so his update still carries the old
                // accommodation status; the check demands that only the field he changed is
                // applied.
                EXPECT_EQ(s.accommodationStatus, QStringLiteral("In progress"));
                EXPECT_EQ(s.jobSupportStatus, QStringLiteral("CV review"));
                // Each case-card save adds one live update, so the two saves leave two with the
                // same title, and neither may be lost.
                EXPECT_EQ(titles(s.liveUpdates), (QStringList { "Case updated by staff", "Case updated by staff" }));
            } },
        { "TheStudentShortlistsOneUniversityOnEachDesktop", kStudent,
            [](VelmoraStore& store) { return store.toggleShortlistAndSync(kAna, QStringLiteral("uom")); }, kStudent,
            [](VelmoraStore& store) { return store.toggleShortlistAndSync(kAna, QStringLiteral("ucl")); },
            [](const StudentRecord& s) {
                // Each desktop stars a different university; the stale second toggle must not drop
                // the first desktop's star.
                EXPECT_EQ(sorted(s.shortlistedUniversityIds), (QStringList { "ucl", "uom" }));
            } },
        { "TheStudentChoosesOneCourseOnEachDesktop", kStudent, choose(uom()), kStudent, choose(ucl()),
            [](const StudentRecord& s) {
                // Choosing a course also stars its university, as the check on
                // shortlistedUniversityIds demands.
                EXPECT_EQ(s.selectedCourseByUniversity.size(), 2);
                EXPECT_EQ(sorted(s.shortlistedUniversityIds), (QStringList { "ucl", "uom" }));
            } },
        { "ACourseChosenOnAUniversityUnshortlistedElsewhereKeepsItShortlisted", kStudent,
            [](VelmoraStore& store) { return store.toggleShortlistAndSync(kAna, QStringLiteral("uom")); }, kStudent,
            choose(uom()),
            [](const StudentRecord& s) {
                // The seed starred Manchester, the first desktop unstarred it, and the second,
                // still showing it starred, chose its course; the choice brings the star back,
                // leaving exactly uom.
                EXPECT_EQ(sorted(s.shortlistedUniversityIds), (QStringList { "uom" }));
                EXPECT_TRUE(s.selectedCourseByUniversity.contains(QStringLiteral("uom")));
            },
            [](VelmoraStore& store) { return store.toggleShortlistAndSync(kAna, QStringLiteral("uom")); } },
        { "TwoAdvisorsEachAddANotificationToAFullInbox", kAdvisorRowan, notifyAna("From Rowan"), kAdvisorAmy,
            notifyAna("From Amy"),
            [](const StudentRecord& s) {
                // The seed filled the inbox to 24; after two more the count is still 24, so two
                // older ones were dropped while both new ones were kept.
                EXPECT_EQ(s.notifications.size(), 24);
                EXPECT_TRUE(titles(s.notifications).contains(QStringLiteral("From Rowan")));
                EXPECT_TRUE(titles(s.notifications).contains(QStringLiteral("From Amy")));
            },
            fillAnasInbox,
            kAdvisorAmy },
        // The room Ana made is the advisor's: her oldest stays.
        { "AnAdvisorAddsToAFullInboxAfterTheStudentDeletedOne", kStudent,
            [](VelmoraStore& store) {
                // Earlier 23 is the last notification the seed added, and the seed ensures this
                // desktop holds it.
                const QList<StudentNotificationEntry>& notes = store.studentByEmail(kAna).notifications;
                const auto newest = std::find_if(notes.begin(), notes.end(),
                    [](const StudentNotificationEntry& n) { return n.title == QLatin1String("Earlier 23"); });
                return store.deleteStudentNotificationAndSync(newest->id, kAna);
            },
            kAdvisorRowan, notifyAna("From Rowan"),
            [](const StudentRecord& s) {
                // 24, less 1 deleted, plus 1 added makes 24, so nothing has to be dropped and
                // Earlier 0, the oldest, stays.
                EXPECT_EQ(s.notifications.size(), 24);
                EXPECT_TRUE(titles(s.notifications).contains(QStringLiteral("Earlier 0")));
                EXPECT_TRUE(titles(s.notifications).contains(QStringLiteral("From Rowan")));
                EXPECT_FALSE(titles(s.notifications).contains(QStringLiteral("Earlier 23")));
            },
            fillAnasInbox,
            kAdvisorAmy },
        // The first desktop sends Manchester to staff; the second still shows it only
        // starred and unstars it: a requested university keeps its star and its course.
        { "AStaleDesktopUnstarsARequestedUniversity", kStudent, request(uom()), kStudent,
            [](VelmoraStore& store) { return store.toggleShortlistAndSync(kAna, QStringLiteral("uom")); },
            [](const StudentRecord& s) {
                // The seed chose Manchester's course; the first desktop requested it, and the
                // second, showing it only starred, unstarred it.
                EXPECT_EQ(sorted(s.applicationRequestUniversityIds), (QStringList { "uom" }));
                EXPECT_EQ(sorted(s.shortlistedUniversityIds), (QStringList { "uom" }));
                EXPECT_EQ(s.selectedCourseByUniversity.value(QStringLiteral("uom")), uom().courses.first().slug());
            },
            choose(uom()) },
        // The second desktop still shows the course chosen when the student chooses it
        // again there: the choice is stored again.
        { "ACourseChosenAgainAfterAnotherDesktopUnstarredItIsStored", kStudent,
            [](VelmoraStore& store) { return store.toggleShortlistAndSync(kAna, QStringLiteral("uom")); }, kStudent,
            choose(uom()),
            [](const StudentRecord& s) {
                // The seed chose the course, the first desktop unstarred Manchester, and the
                // second, still showing the choice, chose it again; both the star and the course
                // must be stored.
                EXPECT_EQ(sorted(s.shortlistedUniversityIds), (QStringList { "uom" }));
                EXPECT_EQ(s.selectedCourseByUniversity.value(QStringLiteral("uom")), uom().courses.first().slug());
            },
            choose(uom()) },
        // The second desktop still shows Manchester chosen, unstarred on the first, and
        // sends it to staff: the request is for the course it shows, stored with it.
        { "ARequestFromAStaleDesktopStoresTheCourseItShows", kStudent,
            [](VelmoraStore& store) { return store.toggleShortlistAndSync(kAna, QStringLiteral("uom")); }, kStudent,
            [](VelmoraStore& store) {
                // Requests Manchester without choosing a course, relying on the course this stale
                // desktop still shows from the seed.
                records::OrderedSet<QString> requested;
                requested.insert(QStringLiteral("uom"));
                return store.submitApplicationRequestsAndSync(kAna, requested);
            },
            [](const StudentRecord& s) {
                EXPECT_EQ(sorted(s.applicationRequestUniversityIds), (QStringList { "uom" }));
                EXPECT_EQ(sorted(s.shortlistedUniversityIds), (QStringList { "uom" }));
                EXPECT_EQ(s.selectedCourseByUniversity.value(QStringLiteral("uom")), uom().courses.first().slug());
                // Exactly one case, for the course the stale desktop showed.
                ASSERT_EQ(s.applicationCases.size(), 1);
                EXPECT_EQ(s.applicationCases.first().courseSlug, uom().courses.first().slug());
            },
            choose(uom()) },
        // Ana's desktop still shows Manchester's case, deleted by staff, when she asks for
        // UCL: the request brings the case back as new.
        { "ARequestFromAStaleDesktopBringsBackACaseStaffDeleted", kAdvisorRowan,
            [](VelmoraStore& store) {
                // The seed requested Manchester and chose UCL's course, so the uom case exists for
                // Rowan to delete.
                return store.deleteApplicationCaseAndSync(caseOf(store.studentByEmail(kAna), QStringLiteral("uom")).id, kAna);
            },
            kStudent,
            [](VelmoraStore& store) {
                records::OrderedSet<QString> requested;
                requested.insert(QStringLiteral("ucl"));
                return store.submitApplicationRequestsAndSync(kAna, requested);
            },
            [](const StudentRecord& s) {
                // The case returns as new, so its stage is Planning again, beside the new ucl
                // case.
                EXPECT_EQ(caseOf(s, QStringLiteral("uom")).stage, QStringLiteral("Planning"));
                EXPECT_EQ(caseOf(s, QStringLiteral("ucl")).stage, QStringLiteral("Planning"));
                EXPECT_EQ(s.applicationCases.size(), 2);
            },
            [](VelmoraStore& store) -> QCoro::Task<> {
                // Named so that each std::function, which owns the lambda whose captures the
                // coroutine uses, lives until its task has finished.
                const Step first = request(uom());
                const Step second = choose(ucl());
                co_await first(store);
                co_await second(store);
            } },
        // Rowan's desktop does not show Amy's word when he adds his: his is stored last,
        // so it is the newest, and a full inbox drops older ones before it.
        { "ANotificationAddedFromAStaleDesktopIsTheNewest", kAdvisorAmy, notifyAna("From Amy"), kAdvisorRowan,
            notifyAna("From Rowan"),
            [](const StudentRecord& s) {
                QStringList inOrder;
                for (const StudentNotificationEntry& n : s.notifications)
                    inOrder.append(n.title);
                // Newest first: Rowan saved last from a copy without Amy's notification, yet his
                // comes first and Amy's follows it.
                EXPECT_EQ(inOrder, (QStringList { "From Rowan", "From Amy", "Welcome" }));
            },
            notifyAna("Welcome"), kAdvisorAmy },
        { "TheStudentSelectsOnePartnerListingOnEachDesktop", kStudent, selectListing("amber-1"), kStudent,
            selectListing("amber-2"),
            [](const StudentRecord& s) {
                // Each selection stores the listing itself as well as its id, so both lists hold
                // two.
                EXPECT_EQ(sorted(s.selectedAccommodationIds), (QStringList { "amber-1", "amber-2" }));
                EXPECT_EQ(s.selectedPartnerListings.size(), 2);
            } },
        // The second desktop shows only the first listing and removes it: the status
        // follows the list as stored, which holds the listing chosen elsewhere.
        { "AListingRemovedOnAStaleDesktopKeepsTheStatusOfTheOneChosenElsewhere", kStudent, selectListing("amber-2"),
            kStudent, selectListing("amber-1"),
            [](const StudentRecord& s) {
                // The seed selected amber-1, the first desktop added amber-2, and the second,
                // showing only amber-1, removed it; amber-2 alone remains, so the status stays
                // Options selected rather than following the second desktop's empty view.
                EXPECT_EQ(sorted(s.selectedAccommodationIds), (QStringList { "amber-2" }));
                EXPECT_EQ(s.accommodationStatus, QStringLiteral("Options selected"));
            },
            selectListing("amber-1") },
        { "TheStudentSendsOneListingForReviewOnEachDesktop", kStudent,
            [](VelmoraStore& store) {
                // The seed selected both listings, so each desktop can send one for review.
                return store.submitAccommodationRequestsAndSync({ QStringLiteral("amber-1") }, kAna);
            },
            kStudent,
            [](VelmoraStore& store) {
                return store.submitAccommodationRequestsAndSync({ QStringLiteral("amber-2") }, kAna);
            },
            [](const StudentRecord& s) {
                EXPECT_EQ(sorted(s.accommodationRequestListingIds), (QStringList { "amber-1", "amber-2" }));
            },
            [](VelmoraStore& store) -> QCoro::Task<> {
                const Step first = selectListing("amber-1");
                const Step second = selectListing("amber-2");
                co_await first(store);
                co_await second(store);
            } },
        { "TheStudentUploadsOneDocumentOnEachDesktop", kStudent,
            [](VelmoraStore& store) {
                return store.uploadDocumentAndSync(
                    QByteArray("passport"), QStringLiteral("Passport"), QStringLiteral("passport.pdf"), kAna);
            },
            kStudent,
            [](VelmoraStore& store) {
                return store.uploadDocumentAndSync(QByteArray("cv"), QStringLiteral("CV"), QStringLiteral("cv.pdf"), kAna);
            },
            [](const StudentRecord& s) {
                // uploadedDocuments is keyed by the document label, Passport and CV here.
                EXPECT_TRUE(s.uploadedDocuments.contains(QStringLiteral("Passport")));
                EXPECT_TRUE(s.uploadedDocuments.contains(QStringLiteral("CV")));
            } },
        { "TwoAdvisorsEachAddALiveUpdate", kAdvisorRowan,
            [](VelmoraStore& store) {
                return store.addStudentLiveUpdateAndSync(QStringLiteral("Call booked."), kAna, QStringLiteral("From Rowan"));
            },
            kAdvisorAmy,
            [](VelmoraStore& store) {
                return store.addStudentLiveUpdateAndSync(QStringLiteral("CV read."), kAna, QStringLiteral("From Amy"));
            },
            [](const StudentRecord& s) {
                // Sorted, so this passes whichever advisor's live update was stored first.
                EXPECT_EQ(titles(s.liveUpdates), (QStringList { "From Amy", "From Rowan" }));
            } },
        { "TwoAdvisorsEachRecommendACourse", kAdvisorRowan,
            [](VelmoraStore& store) {
                return store.addStaffCourseRecommendationsAndSync(
                    uom().courses, QStringLiteral("Strong fit."), kAna, uom());
            },
            kAdvisorAmy,
            [](VelmoraStore& store) {
                return store.addStaffCourseRecommendationsAndSync(
                    ucl().courses, QStringLiteral("Worth a look."), kAna, ucl());
            },
            [](const StudentRecord& s) {
                // Collects each recommendation's universityId and sorts them, so one
                // recommendation from each advisor shows as ucl and uom.
                QStringList universities;
                for (const StaffCourseRecommendation& r : s.staffCourseRecommendations)
                    universities.append(r.universityId);
                universities.sort();
                EXPECT_EQ(universities, (QStringList { "ucl", "uom" }));
            } },
        { "TheStudentRegistersOneDeviceForPushOnEachDesktop", kStudent, addPushDevice("token-1"), kStudent,
            addPushDevice("token-2"),
            [](const StudentRecord& s) {
                // Sorted, so this passes whichever device was stored first.
                QStringList tokens;
                for (const PushSubscriptionRecord& device : s.pushSubscriptions)
                    tokens.append(device.token);
                tokens.sort();
                EXPECT_EQ(tokens, (QStringList { "token-1", "token-2" }));
            } },
        { "TheStudentTicksOneArrivalTaskOnEachDesktop", kStudent,
            [](VelmoraStore& store) { return store.toggleArrivalChecklistTaskAndSync(kAna, checklistItem(0)); },
            kStudent,
            [](VelmoraStore& store) { return store.toggleArrivalChecklistTaskAndSync(kAna, checklistItem(1)); },
            [](const StudentRecord& s) {
                // value() gives false for a missing key, so this fails if either tick was dropped.
                EXPECT_EQ(s.arrivalChecklist.value(checklistItem(0)), true);
                EXPECT_EQ(s.arrivalChecklist.value(checklistItem(1)), true);
            } },
        { "TheStudentChangesOneBudgetFigureOnEachDesktop", kStudent,
            [](VelmoraStore& store) {
                // Each desktop changes a different figure on a copied planner; both figures must
                // survive.
                BudgetPlannerProfile planner = store.studentByEmail(kAna).budgetPlanner;
                planner.tuitionFee = 21000;
                return store.updateStudentBudgetPlannerAndSync(kAna, planner);
            },
            kStudent,
            [](VelmoraStore& store) {
                BudgetPlannerProfile planner = store.studentByEmail(kAna).budgetPlanner;
                planner.notes = QStringLiteral("Ask about bursaries");
                return store.updateStudentBudgetPlannerAndSync(kAna, planner);
            },
            [](const StudentRecord& s) {
                EXPECT_EQ(s.budgetPlanner.tuitionFee, 21000);
                EXPECT_EQ(s.budgetPlanner.notes, QStringLiteral("Ask about bursaries"));
            } },
    };
}

// Two desktops on a backend of each kind, a row of the test's table each.
template <typename Row>
class TwoDesktopRows : public TwoDesktopStudentSavesBase,
                       public ::testing::TestWithParam<std::tuple<DatabaseKind, Row>> {
protected:
    // The backend kind is the first half of the parameter tuple; each test reads the row from the
    // second half with std::get<1>.
    TwoDesktopRows()
        : TwoDesktopStudentSavesBase(std::get<0>(this->GetParam()))
    {
    }
};

// The table's rows crossed with both backend kinds.
class TwoDesktopStudentSaves : public TwoDesktopRows<TwoDesktopCase> { };

TEST_P(TwoDesktopStudentSaves, KeepBothChanges)
{
    const TwoDesktopCase& c = std::get<1>(GetParam());
    anaStoredOnA();
    // A seed runs on the first desktop before either desktop reads, so both copies hold it.
    if (c.seed) {
        a.signIn(c.seeder);
        // A staff seeder's desktop loads the student list first, so the seed step can find Ana.
        if (c.seeder.role == UserRole::staff)
            read(a);
        await(c.seed(*a.store));
    }
    // Both desktops sign in and read before either acts; this is what leaves the second desktop's
    // copy stale once the first acts.
    a.signIn(c.first);
    b.signIn(c.second);
    read(a);
    read(b);

    // Run one after the other: the first step is fully stored before the second starts, so the
    // second works from a copy that lacks the first change.
    await(c.firstDoes(*a.store));
    await(c.secondDoes(*b.store));

    {
        // Checked before any reload, so this is the second desktop's copy straight after its own
        // save.
        SCOPED_TRACE("the second desktop");
        c.check(ana(b));
    }
    {
        SCOPED_TRACE("stored");
        // The first desktop reloads, so its copy now holds what is stored.
        read(a);
        c.check(ana(a));
    }
}

// gtest appends this to the suite name; the row name alone suffices because the Embedded and
// Remote prefixes already tell the backends apart.
std::string caseName(const ::testing::TestParamInfo<std::tuple<DatabaseKind, TwoDesktopCase>>& info)
{
    return std::get<1>(info.param).name;
}

// Every row runs once on each backend kind.
INSTANTIATE_TEST_SUITE_P(Embedded, TwoDesktopStudentSaves,
    ::testing::Combine(::testing::Values(DatabaseKind::Embedded), ::testing::ValuesIn(twoDesktopCases())), caseName);
INSTANTIATE_TEST_SUITE_P(Remote, TwoDesktopStudentSaves,
    ::testing::Combine(::testing::Values(DatabaseKind::Remote), ::testing::ValuesIn(twoDesktopCases())), caseName);

// Races of one desktop's own save with a read or another desktop's write.
class StudentSaveRaces : public TwoDesktopStudentSavesBase, public ::testing::TestWithParam<DatabaseKind> {
protected:
    // Each test builds its own race, so the only parameter is the backend kind.
    StudentSaveRaces()
        : TwoDesktopStudentSavesBase(GetParam())
    {
    }
};

INSTANTIATE_TEST_SUITE_P(Embedded, StudentSaveRaces, ::testing::Values(DatabaseKind::Embedded));
INSTANTIATE_TEST_SUITE_P(Remote, StudentSaveRaces, ::testing::Values(DatabaseKind::Remote));

TEST_P(StudentSaveRaces, AStaffReloadDuringASaveLeavesTheNextSaveItsOwnChangesOnly)
{
    anaStoredOnA();
    a.signIn(kAdvisorRowan);
    b.signIn(kAdvisorAmy);
    read(a);
    read(b);

    // Rowan's notification is on its way when his list reloads; Amy then moves the
    // visa status on.
    const auto rowanWrites = a.db->stopNext(Access::Write, kAnaDoc);
    // Started but not awaited, so the notification save is left in flight.
    QCoro::Task<> rowanNotifies = notifyAna("From Rowan")(*a.store);
    ASSERT_TRUE(waitUntil([&] { return rowanWrites->reached(); }));
    // Reloads while the save is held, so Rowan's copy predates Amy's visa change, made next.
    read(a);
    await(updateCaseCard([](VelmoraStore::StudentCaseUpdate& u) { u.visaStatus = QStringLiteral("Applied"); })(*b.store));
    rowanWrites->open();
    await(std::move(rowanNotifies));

    // A later save from Rowan's desktop, whose copy still shows the old visa status; the check
    // demands that it not write that status back.
    await(a.store->addStudentLiveUpdateAndSync(QStringLiteral("Call booked."), kAna, QStringLiteral("From Rowan")));

    // Read through Amy's desktop after a reload, so these are the stored values.
    const StudentRecord stored = [&] {
        read(b);
        return ana(b);
    }();
    EXPECT_EQ(stored.visaStatus, QStringLiteral("Applied"));
    EXPECT_TRUE(titles(stored.notifications).contains(QStringLiteral("From Rowan")));
    EXPECT_TRUE(titles(stored.liveUpdates).contains(QStringLiteral("From Rowan")));
}

TEST_P(StudentSaveRaces, AFirstSignInKeepsAStudentStoredMeanwhile)
{
    a.signIn(kStudent);
    b.signIn(kStudent);
    // Makes a local record only, with nothing stored yet, as a first sign-in has before its load.
    a.store->ensureStudent(kAna);

    // Ana's first desktop found nothing stored and is writing its placeholder when her
    // other desktop stores her profile and a notification.
    const auto placeholderWritten = a.db->stopNext(Access::Write, kAnaDoc);
    // The load finds nothing stored and goes on to write a placeholder, which is held here.
    QCoro::Task<> firstLoad = a.store->loadStudentFromCloud(kAna);
    ASSERT_TRUE(waitUntil([&] { return placeholderWritten->reached(); }));
    // Meanwhile the other desktop stores a full profile, marks notifications read and stars
    // Manchester, in three separate saves.
    StudentRecord& elsewhere = b.store->ensureStudent(kAna, { QStringLiteral("Ana Diaz"), {}, {}, {} });
    elsewhere.countryOfOrigin = QStringLiteral("Chile");
    await(b.store->saveStudentToCloud(elsewhere));
    await(b.store->markAllStudentNotificationsReadAndSync(kAna));
    await(b.store->toggleShortlistAndSync(kAna, QStringLiteral("uom")));
    placeholderWritten->open();
    await(std::move(firstLoad));

    // The held placeholder write must not replace any of those three saves, and the first desktop
    // must end up showing the stored country.
    const ValueMap stored = storedAna();
    EXPECT_EQ(stored.value(QStringLiteral("name")), Value(QStringLiteral("Ana Diaz")));
    EXPECT_EQ(stored.value(QStringLiteral("countryOfOrigin")), Value(QStringLiteral("Chile")));
    EXPECT_EQ(stored.value(QStringLiteral("shortlistedUniversityIds")), Value::list({ QStringLiteral("uom") }));
    EXPECT_EQ(ana(a).countryOfOrigin, QStringLiteral("Chile"));
}

TEST_P(StudentSaveRaces, ANotificationDeletedOnOneDesktopStaysDeletedWhenAnotherMarksItRead)
{
    anaStoredOnA();
    a.signIn(kAdvisorRowan);
    read(a);
    // Rowan adds Welcome, so Ana has exactly one notification for both of her desktops to see.
    await(notifyAna("Welcome")(*a.store));
    a.signIn(kStudent);
    b.signIn(kStudent);
    read(a);
    read(b);
    ASSERT_EQ(ana(a).notifications.size(), 1);
    const QString welcome = ana(a).notifications.first().id;

    // One desktop deletes it; the other, still showing it, marks it read, which must not restore
    // it.
    await(a.store->deleteStudentNotificationAndSync(welcome, kAna));
    await(b.store->markStudentNotificationReadAndSync(welcome, kAna));

    EXPECT_EQ(titles(ana(b).notifications), QStringList()) << "the desktop that marked it read";
    read(a);
    EXPECT_EQ(titles(ana(a).notifications), QStringList()) << "stored";
}

TEST_P(StudentSaveRaces, AReloadDuringASaveShowsWhatTheSaveStored)
{
    anaStoredOnA();
    // Choosing stars Manchester and selects its course; the unstar below must remove both.
    await(choose(uom())(*a.store));

    const auto removalWritten = a.db->stopNext(Access::Write, kAnaDoc);
    QCoro::Task<> removes = a.store->toggleShortlistAndSync(kAna, QStringLiteral("uom"));
    ASSERT_TRUE(waitUntil([&] { return removalWritten->reached(); }));
    // The reload starts while the unstar's write is held, so it can read the document before that
    // write lands; the desktop must still end up showing what the save stored.
    QCoro::Task<> reloads = a.store->loadStudentFromCloud(kAna);
    removalWritten->open();
    await(std::move(removes));
    await(std::move(reloads));

    EXPECT_TRUE(ana(a).shortlistedUniversityIds.isEmpty());
    EXPECT_TRUE(ana(a).selectedCourseByUniversity.isEmpty());
    // Stored as an empty list.
    EXPECT_EQ(storedAna().value(QStringLiteral("shortlistedUniversityIds")), Value(ValueList()));
}

TEST_P(StudentSaveRaces, ACaseDeletedByOneAdvisorIsNotBroughtBackByAnotherFromAStaleScreen)
{
    anaStoredOnA();
    await(request(uom())(*a.store));
    a.signIn(kAdvisorRowan);
    b.signIn(kAdvisorAmy);
    read(a);
    read(b);

    // Rowan's delete is stored; Amy's copy still holds the case.
    await(a.store->deleteApplicationCaseAndSync(caseOf(ana(a), QStringLiteral("uom")).id, kAna));
    StudentApplicationCase moved = caseOf(ana(b), QStringLiteral("uom"));
    moved.stage = QStringLiteral("Submitted");
    // Amy's update of a case no longer stored must be refused with std::runtime_error rather than
    // recreate the case.
    EXPECT_THROW(await(b.store->updateApplicationCaseAndSync(kAna, moved)), std::runtime_error);

    // After the refusal, Amy's desktop must drop the case too.
    EXPECT_TRUE(ana(b).applicationCases.isEmpty()) << "shown to the advisor who moved it";
    read(a);
    EXPECT_TRUE(ana(a).applicationCases.isEmpty()) << "stored";
}

TEST_P(StudentSaveRaces, AnUpdateOfACaseDeletedMeanwhileSaysSoAndAnnouncesNothing)
{
    anaStoredOnA();
    await(request(uom())(*a.store));
    a.signIn(kAdvisorRowan);
    b.signIn(kAdvisorAmy);
    read(a);
    read(b);

    // Amy's offer is on its way when Rowan deletes the case.
    StudentApplicationCase offer = caseOf(ana(b), QStringLiteral("uom"));
    offer.offerStatus = QStringLiteral("Offer received");
    const auto amyWrites = b.db->stopNext(Access::Write, kAnaDoc);
    // Amy's update is left in flight while Rowan's delete is stored.
    QCoro::Task<> amyUpdates = b.store->updateApplicationCaseAndSync(kAna, offer);
    ASSERT_TRUE(waitUntil([&] { return amyWrites->reached(); }));
    await(a.store->deleteApplicationCaseAndSync(offer.id, kAna));
    amyWrites->open();
    try {
        await(std::move(amyUpdates));
        ADD_FAILURE() << "the update reported success";
    } catch (const std::exception& e) {
        // The exact sentence the advisor is shown.
        EXPECT_STREQ(e.what(), "This application case was deleted by someone else meanwhile, so your change was not saved.");
    }

    read(a);
    EXPECT_TRUE(ana(a).applicationCases.isEmpty()) << "stored";
    // The refused update must leave no notification, no live update and no offer email for Ana,
    // checked by title and by template kind.
    for (const StudentNotificationEntry& notification : ana(a).notifications)
        EXPECT_NE(notification.title, QStringLiteral("Application update"));
    for (const StudentUpdateEntry& update : ana(a).liveUpdates)
        EXPECT_NE(update.title, QStringLiteral("Application progress updated"));
    // Reads every stored outbound email as the administrator.
    for (const DocumentSnapshot& email : await(administrator->collection(QStringLiteral("outboundEmails")).get()))
        EXPECT_NE(email.data.value(QStringLiteral("templateKind")), Value(QStringLiteral("offer_received")));
}

TEST_P(StudentSaveRaces, ACaseDeletedByStaffComesBackAtTheStudentsNextRequest)
{
    anaStoredOnA();
    await(request(uom())(*a.store));
    b.signIn(kAdvisorRowan);
    read(b);
    StudentApplicationCase moved = caseOf(ana(b), QStringLiteral("uom"));
    moved.stage = QStringLiteral("Submitted");
    // Rowan moves the case to Submitted and then deletes it; Ana's desktop sees neither.
    await(b.store->updateApplicationCaseAndSync(kAna, moved));
    await(b.store->deleteApplicationCaseAndSync(moved.id, kAna));

    // Ana's desktop still shows the case when she asks for another university.
    await(request(ucl())(*a.store));

    read(b);
    // The request brings uom back as new, at Planning rather than Rowan's Submitted, both in
    // storage and on Ana's desktop.
    EXPECT_EQ(caseOf(ana(b), QStringLiteral("uom")).stage, QStringLiteral("Planning")) << "stored";
    EXPECT_EQ(caseOf(ana(a), QStringLiteral("uom")).stage, QStringLiteral("Planning")) << "shown to Ana";
}

// Rowan deletes a case while his own change to it is on its way: the case stays deleted,
// and he is not told that someone else deleted it.
TEST_P(StudentSaveRaces, AnAdvisorWhoDeletesACaseWhileHisChangeToItIsSavedIsNotToldSomeoneElseDid)
{
    anaStoredOnA();
    await(request(uom())(*a.store));
    b.signIn(kAdvisorRowan);
    read(b);

    StudentApplicationCase moved = caseOf(ana(b), QStringLiteral("uom"));
    moved.stage = QStringLiteral("Submitted");
    const auto rowanWrites = b.db->stopNext(Access::Write, kAnaDoc);
    // The update is held in flight, and the delete is started from the same desktop while it is.
    QCoro::Task<> update = b.store->updateApplicationCaseAndSync(kAna, moved);
    ASSERT_TRUE(waitUntil([&] { return rowanWrites->reached(); }));
    QCoro::Task<> deletion = b.store->deleteApplicationCaseAndSync(moved.id, kAna);
    rowanWrites->open();
    // Neither may throw: the only one who deleted the case is Rowan himself, whose update was in
    // flight.
    EXPECT_NO_THROW(await(std::move(update)));
    EXPECT_NO_THROW(await(std::move(deletion)));

    // Amy's fresh read shows that the delete won.
    a.signIn(kAdvisorAmy);
    read(a);
    EXPECT_TRUE(ana(a).applicationCases.isEmpty()) << "stored";
}

// Rowan deleted Manchester's case; Ana's next request brought it back. Once his desktop
// shows it again, his change to it is stored.
TEST_P(StudentSaveRaces, ACaseARequestBroughtBackIsChangedByTheAdvisorWhoDeletedIt)
{
    anaStoredOnA();
    await(request(uom())(*a.store));
    b.signIn(kAdvisorRowan);
    read(b);
    // Rowan deletes the case; Ana's next request, for UCL, brings uom back.
    await(b.store->deleteApplicationCaseAndSync(caseOf(ana(b), QStringLiteral("uom")).id, kAna));
    await(request(ucl())(*a.store));

    // Once reloaded, Rowan's copy holds the returned case, and his change to it must be stored.
    read(b);
    StudentApplicationCase moved = caseOf(ana(b), QStringLiteral("uom"));
    moved.stage = QStringLiteral("Submitted");
    await(b.store->updateApplicationCaseAndSync(kAna, moved));

    read(a);
    EXPECT_EQ(caseOf(ana(a), QStringLiteral("uom")).stage, QStringLiteral("Submitted")) << "stored";
}

// Ana asked for Manchester on one desktop and Rowan moved its case on; her other desktop,
// which shows neither, asks for Manchester again. The case stays as Rowan left it.
TEST_P(StudentSaveRaces, ARequestFromAStaleDesktopLeavesTheCaseAsStaffMovedIt)
{
    anaStoredOnA();
    b.signIn(kStudent);
    // The second desktop reads Ana and chooses Manchester's course, then reads nothing more; the
    // first desktop then reads that choice and requests Manchester.
    read(b);
    await(choose(uom())(*b.store));
    read(a);
    await(request(uom())(*a.store));
    a.signIn(kAdvisorRowan);
    read(a);
    StudentApplicationCase moved = caseOf(ana(a), QStringLiteral("uom"));
    moved.stage = QStringLiteral("Submitted");
    await(a.store->updateApplicationCaseAndSync(kAna, moved));

    records::OrderedSet<QString> requested;
    requested.insert(QStringLiteral("uom"));
    // The stale desktop asks for Manchester again; this must not throw, reset the case or add a
    // second one.
    EXPECT_NO_THROW(await(b.store->submitApplicationRequestsAndSync(kAna, requested)));

    // After its own request, the second desktop shows Rowan's stage.
    EXPECT_EQ(caseOf(ana(b), QStringLiteral("uom")).stage, QStringLiteral("Submitted")) << "shown to Ana";
    read(a);
    ASSERT_EQ(ana(a).applicationCases.size(), 1);
    EXPECT_EQ(caseOf(ana(a), QStringLiteral("uom")).stage, QStringLiteral("Submitted")) << "stored";
}

// Ana sends Manchester to staff while her marketing switch is still being saved on the
// same desktop, after another desktop unstarred it: the save in flight shows what is
// stored, and the request still stores the course it was made for.
TEST_P(StudentSaveRaces, ARequestMadeWhileASaveIsOnItsWayStoresItsCourse)
{
    anaStoredOnA();
    // Manchester is chosen and starred on the first desktop, then unstarred from the second.
    await(choose(uom())(*a.store));
    b.signIn(kStudent);
    read(b);
    await(b.store->toggleShortlistAndSync(kAna, QStringLiteral("uom")));

    const auto marketingWrites = a.db->stopNext(Access::Write, kAnaDoc);
    // The marketing save is held in flight, and the request is made on the same desktop while it
    // is.
    QCoro::Task<> marketing = a.store->updateStudentMarketingPreferenceAndSync(kAna, true);
    ASSERT_TRUE(waitUntil([&] { return marketingWrites->reached(); }));
    records::OrderedSet<QString> requested;
    requested.insert(QStringLiteral("uom"));
    QCoro::Task<> request = a.store->submitApplicationRequestsAndSync(kAna, requested);
    marketingWrites->open();
    await(std::move(marketing));
    await(std::move(request));

    read(b);
    // Read from the second desktop after a reload: the request, the course and a single case for
    // that course are stored.
    EXPECT_EQ(sorted(ana(b).applicationRequestUniversityIds), (QStringList { "uom" }));
    EXPECT_EQ(ana(b).selectedCourseByUniversity.value(QStringLiteral("uom")), uom().courses.first().slug());
    ASSERT_EQ(ana(b).applicationCases.size(), 1);
    EXPECT_EQ(ana(b).applicationCases.first().courseSlug, uom().courses.first().slug());
}

// Ana's page still shows the event as it was loaded when staff fill it or delete it: the
// server refuses the place, and she reads why in the words of the event.
TEST_P(StudentSaveRaces, BookingAnEventChangedOrDeletedMeanwhileSaysWhy)
{
    // The embedded backend does not take part in this test, as the skip message says.
    if (GetParam() == DatabaseKind::Embedded)
        GTEST_SKIP() << "only the shared backend judges a booking by the stored event";
    anaStoredOnA();
    read(a);
    // Capacity 0 makes event-1 full and event-2 is removed from storage, while the desktop's
    // copies of both, loaded earlier, are unchanged.
    EventWebinarRecord full = event(QStringLiteral("event-1"));
    full.capacity = 0;
    storeEvents({ full });
    await(administrator->doc(QStringLiteral("events/event-2")).remove());

    // Each event id paired with the exact sentence that its refused booking must carry.
    const struct {
        const char* eventId;
        const char* sentence;
    } rows[] = {
        { "event-1", "This event is already full. Please check back later." },
        { "event-2", "Event not found." },
    };
    // Both bookings must throw; reaching ADD_FAILURE means that a booking went through.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.eventId);
        try {
            await(a.store->toggleEventBookingAndSync(QString::fromLatin1(row.eventId), kAna));
            ADD_FAILURE() << "booked";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), row.sentence);
        }
    }
    read(a);
    // Neither refused booking may leave an id booked.
    EXPECT_TRUE(ana(a).bookedEventIds.isEmpty());
}

// One on/off control of Ana's, clicked twice on one desktop while the first click's save
// is on its way: the screen shows it as it was, and so must what is stored.
struct QuickToggle {
    const char* name;
    // One click, which flips the control from what this desktop shows.
    Step click;
    // Reads the control's state from a record, so the same test can check the screen and storage.
    std::function<bool(const StudentRecord&)> isOn;
};

std::vector<QuickToggle> quickToggles()
{
    return {
        { "AShortlistStar", [](VelmoraStore& store) { return store.toggleShortlistAndSync(kAna, QStringLiteral("uom")); },
            [](const StudentRecord& s) { return s.shortlistedUniversityIds.contains(QStringLiteral("uom")); } },
        { "AnAccommodationChoice", selectListing("amber-1"),
            [](const StudentRecord& s) { return s.selectedAccommodationIds.contains(QStringLiteral("amber-1")); } },
        { "TheMarketingSwitch",
            [](VelmoraStore& store) {
                // Sends the opposite of what this desktop shows, so two clicks bring the value
                // back to where it started.
                return store.updateStudentMarketingPreferenceAndSync(kAna, !store.studentByEmail(kAna).marketingOptIn);
            },
            [](const StudentRecord& s) { return s.marketingOptIn; } },
        { "AnArrivalTask",
            [](VelmoraStore& store) { return store.toggleArrivalChecklistTaskAndSync(kAna, checklistItem(0)); },
            [](const StudentRecord& s) { return s.arrivalChecklist.value(checklistItem(0)); } },
    };
}

class QuickSecondClicks : public TwoDesktopRows<QuickToggle> { };

TEST_P(QuickSecondClicks, StoreWhatTheScreenShows)
{
    const QuickToggle& toggle = std::get<1>(GetParam());
    anaStoredOnA();
    read(a);
    const bool before = toggle.isOn(ana(a));

    // The first click's write is held, so the second click happens while the first is in flight.
    const auto firstWrite = a.db->stopNext(Access::Write, kAnaDoc);
    QCoro::Task<> first = toggle.click(*a.store);
    ASSERT_TRUE(waitUntil([&] { return firstWrite->reached(); }));
    QCoro::Task<> second = toggle.click(*a.store);
    firstWrite->open();
    await(std::move(first));
    await(std::move(second));

    // Two clicks from the same start must leave the control as it was, on screen and after a
    // reload.
    EXPECT_EQ(toggle.isOn(ana(a)), before) << "shown";
    read(a);
    EXPECT_EQ(toggle.isOn(ana(a)), before) << "after a reload";
}

// One on/off control clicked, the answer to its save lost on the way though the change
// was stored, then clicked back: what the screen shows is stored.
class ClicksAfterALostAnswer : public TwoDesktopRows<QuickToggle> { };

TEST_P(ClicksAfterALostAnswer, StoreTheSecondClick)
{
    const QuickToggle& toggle = std::get<1>(GetParam());
    a.signIn(kStudent);
    b.signIn(kStudent);
    // The same start as anaStoredOnA, but with both desktops signed in as Ana.
    await(a.store->saveStudentToCloud(a.store->ensureStudent(kAna, { QStringLiteral("Ana Diaz"), {}, {}, {} })));
    read(a);
    const bool before = toggle.isOn(ana(a));

    // The answer to the next write of Ana's document is lost: the click throws ServiceError,
    // although, as the next check demands, its change is stored.
    a.db->loseNextAnswer(kAnaDoc);
    EXPECT_THROW(await(toggle.click(*a.store)), ServiceError);
    read(b);
    ASSERT_EQ(toggle.isOn(ana(b)), !before) << "the first click is stored";

    // A second click on the same desktop must undo the first: the row passes only if both the
    // screen and storage end at the starting value.
    await(toggle.click(*a.store));

    EXPECT_EQ(toggle.isOn(ana(a)), before) << "shown";
    read(b);
    EXPECT_EQ(toggle.isOn(ana(b)), before) << "stored";
}

// The control's name becomes the test name suffix.
std::string toggleName(const ::testing::TestParamInfo<std::tuple<DatabaseKind, QuickToggle>>& info)
{
    return std::get<1>(info.param).name;
}

// Every control runs once on each backend kind, in both suites.
INSTANTIATE_TEST_SUITE_P(Embedded, QuickSecondClicks,
    ::testing::Combine(::testing::Values(DatabaseKind::Embedded), ::testing::ValuesIn(quickToggles())), toggleName);
INSTANTIATE_TEST_SUITE_P(Remote, QuickSecondClicks,
    ::testing::Combine(::testing::Values(DatabaseKind::Remote), ::testing::ValuesIn(quickToggles())), toggleName);

INSTANTIATE_TEST_SUITE_P(Embedded, ClicksAfterALostAnswer,
    ::testing::Combine(::testing::Values(DatabaseKind::Embedded), ::testing::ValuesIn(quickToggles())), toggleName);
INSTANTIATE_TEST_SUITE_P(Remote, ClicksAfterALostAnswer,
    ::testing::Combine(::testing::Values(DatabaseKind::Remote), ::testing::ValuesIn(quickToggles())), toggleName);

// Rowan moves Manchester's case on, and back to its stored stage while the first move
// is still being saved; meanwhile Amy leaves the case alone or deletes it. The second
// move is stored behind the first, or he is told the case is gone.
// Awaits an operation: the sentence it was refused with, if it was.
std::optional<std::string> finish(QCoro::Task<> operation)
{
    // Only std::exception and its subclasses are caught; anything else propagates and fails the
    // test.
    try {
        await(std::move(operation));
    } catch (const std::exception& refused) {
        return std::string(refused.what());
    }
    return std::nullopt;
}

// Stages in stored order, unsorted; with the single case these tests make, the list has at most
// one entry.
QStringList stages(const StudentRecord& s)
{
    QStringList out;
    for (const StudentApplicationCase& c : s.applicationCases)
        out.append(c.stage);
    return out;
}

struct MoveBack {
    const char* name;
    // Whether Amy deletes the case between Rowan's two updates.
    bool deletedMeanwhile;
};

class ACaseMovedBackWhileItsMoveIsSaved : public TwoDesktopRows<MoveBack> { };

TEST_P(ACaseMovedBackWhileItsMoveIsSaved, EndsAsTheAdvisorIsTold)
{
    const MoveBack& row = std::get<1>(GetParam());
    anaStoredOnA();
    await(request(uom())(*a.store));
    a.signIn(kAdvisorAmy);
    b.signIn(kAdvisorRowan);
    read(a);
    read(b);

    StudentApplicationCase moved = caseOf(ana(b), QStringLiteral("uom"));
    moved.stage = QStringLiteral("Submitted");
    // A copy of the moved case set back to Planning, the stage the request stored it with.
    StudentApplicationCase movedBack = moved;
    movedBack.stage = QStringLiteral("Planning");
    const auto firstWrite = b.db->stopNext(Access::Write, kAnaDoc);
    QCoro::Task<> first = b.store->updateApplicationCaseAndSync(kAna, moved);
    ASSERT_TRUE(waitUntil([&] { return firstWrite->reached(); }));
    // Amy's delete completes while Rowan's first update is still held.
    if (row.deletedMeanwhile)
        await(a.store->deleteApplicationCaseAndSync(moved.id, kAna));
    QCoro::Task<> second = b.store->updateApplicationCaseAndSync(kAna, movedBack);
    firstWrite->open();
    // Collected first, then second, so the second's outcome is judged after the first has
    // finished.
    const std::optional<std::string> firstRefused = finish(std::move(first));
    const std::optional<std::string> secondRefused = finish(std::move(second));

    const std::string gone
        = "This application case was deleted by someone else meanwhile, so your change was not saved.";
    // WhileTheCaseStays expects both updates to succeed and stages {Planning};
    // AfterAnotherAdvisorDeletedIt expects both refused with the gone sentence and no case left.
    EXPECT_EQ(firstRefused, row.deletedMeanwhile ? std::optional(gone) : std::nullopt);
    EXPECT_EQ(secondRefused, row.deletedMeanwhile ? std::optional(gone) : std::nullopt);
    const QStringList expected = row.deletedMeanwhile ? QStringList() : QStringList { QStringLiteral("Planning") };
    EXPECT_EQ(stages(ana(b)), expected) << "shown to Rowan";
    read(a);
    EXPECT_EQ(stages(ana(a)), expected) << "stored";
}

std::string moveBackName(const ::testing::TestParamInfo<std::tuple<DatabaseKind, MoveBack>>& info)
{
    return std::get<1>(info.param).name;
}

// The two rows; their names become the test name suffixes.
const MoveBack kMovesBack[] = {
    { "WhileTheCaseStays", false },
    { "AfterAnotherAdvisorDeletedIt", true },
};

INSTANTIATE_TEST_SUITE_P(Embedded, ACaseMovedBackWhileItsMoveIsSaved,
    ::testing::Combine(::testing::Values(DatabaseKind::Embedded), ::testing::ValuesIn(kMovesBack)), moveBackName);
INSTANTIATE_TEST_SUITE_P(Remote, ACaseMovedBackWhileItsMoveIsSaved,
    ::testing::Combine(::testing::Values(DatabaseKind::Remote), ::testing::ValuesIn(kMovesBack)), moveBackName);

} // namespace velmora::test::two_desktop_saves
