// Every store operation a student's screens run, in a student session signed in for
// real: once on the embedded services, and once on the shared backend, whose servers
// judge each call by the access rules. A rule that refuses what a student legitimately
// does fails here, and so does a side record whose refusal the store only captures.

#include "tests/store/signed_in_desktop.h"
#include "tests/store/store_test_data.h"
#include "tests/support/people.h"

#include "app/records/community_group.h"
#include "app/records/seed_catalogue.h"
#include "app/records/testimonial_entry.h"
#include "app/records/university.h"


#include <functional>

namespace velmora::test {
namespace {

// Ana's desktop is opened first, arrange then stores staff data through the administrator
// connection, and Ana registers through the store. studentOperations builds an ordered list of
// named operations, each taking the store and returning a task. The first test runs them one after
// another on that one session, so later operations see what earlier ones stored. After each
// operation it waits for pending work, fails on a thrown exception or on a newly captured app
// error other than the deliberate one, and stops if the role is no longer student. The
// administrator then reads back what the whole run stored, while the second test bootstraps the
// store with nobody signed in and checks what each start-up read loaded.
const QString kSessionSlot = QStringLiteral("Tuesday, 2:00 PM · Amy");

// Built fresh on each call, so every operation that uses it gets the same id and the same
// one-course list; that course is the one CourseChoices saves as Ana's selection.
University sessionUniversity()
{
    University university;
    university.id = QStringLiteral("uom");
    university.name = QStringLiteral("University of Manchester");
    university.courses = { course(QStringLiteral("MSc Data Science"), { QStringLiteral("Transcript") }) };
    return university;
}

// The same id is stored by arrange and placed in the store's events by EventBooking, so the
// booking names an event the backend holds; the second test expects exactly this id back from the
// events load.
EventWebinarRecord sessionEvent()
{
    EventWebinarRecord event;
    event.id = QStringLiteral("visa-night");
    event.title = QStringLiteral("Visa night");
    event.category = QStringLiteral("Visa briefing");
    event.startsAt = QDateTime(QDate(2026, 4, 9), QTime(18, 0), QTimeZone::utc());
    event.capacity = 20;
    return event;
}

// Another student's post, stored by arrange; CommunityPosts reports it by this id, and the final
// check expects the stored copy's reportCount to be 1.
CommunityPost postByBen()
{
    CommunityPost post;
    post.id = QStringLiteral("origin-ghana-1");
    post.groupId = QStringLiteral("origin-ghana");
    post.authorEmail = kBen;
    post.text = QStringLiteral("Anyone flying from Accra in September?");
    return post;
}

// Same group id as Ben's post, so Ana's own post goes to the group the board already holds.
const CommunityGroup kSessionGroup { QStringLiteral("origin-ghana"), QStringLiteral("Students from Ghana"), {},
    QStringLiteral("origin") };

// One desktop of Ana's: the store over the document database and the sign-in service
// of one kind, which share her session when they are the shared backend's.
class StudentSession : public SignedInDesktopTest {
protected:
    // Runs before any test body, so the administrator connection and the store exist by the time
    // arrange is called.
    StudentSession() { openDesktop(); }

    // What the agency's staff stored before Ana came: the settings her screens read,
    // an event, and a post of another student.
    void arrange()
    {
        // Written with the administrator's access rather than Ana's, so these records exist
        // whatever the rules let a student write.
        await(administrator->doc(kRuntimePath).set({ { "pushDeliveryEnabled", true } }));
        await(administrator->doc(QStringLiteral("events/visa-night")).set(sessionEvent().toMap()));
        await(administrator->doc(QStringLiteral("communityPosts/origin-ghana-1")).set(postByBen().toMap()));
    }
};

// Every test below runs once for each database kind.
INSTANTIATE_TEST_SUITE_P(Embedded, StudentSession, ::testing::Values(DatabaseKind::Embedded));
INSTANTIATE_TEST_SUITE_P(Remote, StudentSession, ::testing::Values(DatabaseKind::Remote));

// One operation of a student's screens, run in Ana's session.
struct StudentOperation {
    // Shown by SCOPED_TRACE, so a failure names the operation that was refused.
    const char* name;
    // Every operation has this shape; store calls that return a value are passed through
    // discarding to fit it.
    std::function<QCoro::Task<>(VelmoraStore&)> run;
};

// Turns a task with a result into one without, so calls such as createSupportCaseAndSync fit
// StudentOperation::run; co_await still rethrows a failure, so a refusal reaches the test.
template <typename T> QCoro::Task<> discarding(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Gives an empty id when Ana has no consultations instead of calling first() on an empty list.
QString firstOf(const QList<ConsultationRecord>& consultations)
{
    return consultations.isEmpty() ? QString() : consultations.first().id;
}

std::vector<StudentOperation> studentOperations()
{
    using S = VelmoraStore;
    // Order matters because the list runs on one session: SignInAgain comes first, and every later
    // operation runs on the session it reopens.
    return {
        { "SignInAgain",
            [](S& s) -> QCoro::Task<> {
                co_await s.signOut();
                co_await s.signInStudent(kAna, kPassword);
            } },
        { "LoadOwnRecords",
            [](S& s) -> QCoro::Task<> {
                co_await s.loadStudentFromCloud(kAna);
                co_await s.loadSupportCasesForStudentFromCloud(kAna);
                co_await s.loadConsultationsForStudentFromCloud(kAna);
            } },
        { "LoadWhatStudentsSee",
            [](S& s) -> QCoro::Task<> {
                co_await s.ensureCatalogLoaded();
                co_await s.ensureCommunityLoaded();
                co_await s.loadEventsFromCloud();
                co_await s.loadBroadcastsFromCloud();
                co_await s.loadTestimonialsFromCloud();
                co_await s.loadStaffAdvisorsFromCloud();
                co_await s.loadConsultationAvailabilityFromCloud();
                co_await s.loadSupportRoutingConfig();
                co_await s.loadRuntimeServiceConfigFromCloud();
            } },
        { "Profile",
            [](S& s) {
                // Only name and intake are named in the update; the other fields of the profile
                // keep their default values.
                return s.updateStudentProfileAndSync(
                    kAna, { .name = QStringLiteral("Ana Diaz Ruiz"), .intake = QStringLiteral("September 2027") });
            } },
        { "MarketingChoice", [](S& s) { return s.updateStudentMarketingPreferenceAndSync(kAna, true); } },
        { "ArrivalChecklist",
            [](S& s) {
                // Takes the first key of the default checklist, so the toggle names a task the
                // record has.
                const auto items = StudentRecord::defaultArrivalChecklistStatus();
                return s.toggleArrivalChecklistTaskAndSync(kAna, items.begin()->first);
            } },
        { "BudgetPlanner", [](S& s) { return s.updateStudentBudgetPlannerAndSync(kAna, BudgetPlannerProfile()); } },
        { "NotificationPreferences",
            [](S& s) {
                NotificationPreferenceProfile preferences;
                preferences.emailEnabled = false;
                return s.updateStudentNotificationPreferencesAndSync(kAna, preferences);
            } },
        { "CommunityChoice",
            [](S& s) { return s.updateCommunityPreferenceAndSync(true, QStringLiteral("AnaD"), kAna); } },
        { "CourseChoices",
            [](S& s) -> QCoro::Task<> {
                const University university = sessionUniversity();
                // Puts the university straight into the store's list, so the shortlist and the
                // course selection find it without a catalogue read.
                s.universities = { university };
                co_await s.toggleShortlistAndSync(kAna, university.id);
                co_await s.saveCourseSelectionAndSync(university.courses.first(), kAna, university);
            } },
        { "ApplicationRequests",
            [](S& s) -> QCoro::Task<> {
                const University university = sessionUniversity();
                // The same direct placement as in CourseChoices; the request set holds just this
                // university's id.
                s.universities = { university };
                records::OrderedSet<QString> requested;
                requested.insert(university.id);
                co_await s.submitApplicationRequestsAndSync(kAna, requested);
            } },
        { "AccommodationRequests",
            [](S& s) -> QCoro::Task<> {
                // The lookup is dereferenced, so the catalogue loaded earlier in the run must
                // already hold a listing with id acc1.
                const AccommodationListing listing = *s.accommodationById(QStringLiteral("acc1"));
                co_await s.toggleAccommodationSelectionAndSync(listing, kAna);
                records::OrderedSet<QString> requested;
                requested.insert(listing.id);
                co_await s.submitAccommodationRequestsAndSync(requested, kAna);
            } },
        { "EventBooking",
            [](S& s) -> QCoro::Task<> {
                s.events = { sessionEvent() };
                // Toggled twice: the first call books a place and the second releases it, so both
                // directions go through the rules and Ana ends unbooked.
                co_await s.toggleEventBookingAndSync(QStringLiteral("visa-night"), kAna);
                co_await s.toggleEventBookingAndSync(QStringLiteral("visa-night"), kAna);
            } },
        { "Consultations",
            [](S& s) -> QCoro::Task<> {
                // Amy, the advisor the slot strings name, is the only advisor in the store.
                s.staffAdvisors = { advisor(kOfficeAmy, QStringLiteral("Amy")) };
                co_await s.addConsultationAndSync(
                    QString(), kAna, QStringLiteral("Ana"), kSessionSlot, QStringLiteral("Visa guidance"));
                // The booking's id is read back from the store; after cancelling, it is still
                // counted as Ana's one consultation at the end.
                const QString booked = firstOf(s.consultationsForStudent(kAna));
                co_await s.rescheduleConsultationAndSync(booked, QStringLiteral("Monday, 10:00 AM · Amy"), kAna);
                co_await s.cancelConsultationAndSync(booked, kAna);
            } },
        { "SupportCase",
            [](S& s) {
                // Returns the new case, which discarding drops; it is one of the cases the final
                // count of four includes.
                return discarding(s.createSupportCaseAndSync(QStringLiteral("General"), QStringLiteral("Case opened."),
                    QStringLiteral("Case opened"), QStringLiteral("We have your question."), QStringLiteral("Case"),
                    kAna, QStringLiteral("A question about fees")));
            } },
        { "DataRightsRequest",
            [](S& s) {
                return s.submitDataRightsRequestAndSync(
                    QStringLiteral("Please correct my surname."), QStringLiteral("Record correction request"), kAna);
            } },
        { "StaffChat", [](S& s) { return discarding(s.ensureSharedStaffChatCaseAndSync(kAna)); } },
        { "DirectMessage",
            [](S& s) {
                // A short PDF header serves as the file content; the final check expects exactly
                // one message under Ana's document.
                return s.addDirectMessageAndSync(QByteArray("%PDF-1.4"), QStringLiteral("offer.pdf"),
                    QStringLiteral("Offer letter"), false, kAna, QStringLiteral("Ana"), kAna,
                    QStringLiteral("Here is my offer."));
            } },
        { "DocumentUpload",
            [](S& s) {
                return s.uploadDocumentAndSync(
                    QByteArray("%PDF-1.4"), QStringLiteral("Passport"), QStringLiteral("passport.pdf"), kAna);
            } },
        { "CommunityPosts",
            [](S& s) -> QCoro::Task<> {
                co_await s.updateCommunityPreferenceAndSync(true, QStringLiteral("AnaD"), kAna);
                co_await discarding(
                    s.createCommunityPostAndSync(kSessionGroup, kAna, QStringLiteral("Hello from Kumasi")));
                // Ben's post is added to the local board so the report finds it by id; the stored
                // copy's reportCount is checked at the end.
                s.communityPosts.append(postByBen());
                co_await s.reportCommunityPostAndSync(postByBen().id);
            } },
        { "Inbox",
            [](S& s) -> QCoro::Task<> {
                // Adds one notification before marking everything read, so the mark-read calls
                // have something to write.
                co_await s.addStudentNotificationAndSync(
                    QStringLiteral("Detail"), QStringLiteral("Support"), kAna, QStringLiteral("Title"));
                co_await s.markAllStudentNotificationsReadAndSync(kAna);
                co_await s.markAllStudentLiveUpdatesReadAndSync(kAna);
            } },
        { "SideRecords",
            [](S& s) -> QCoro::Task<> {
                // Audit, analytics, error capture and communication log are the side records the
                // existing note calls quiet: their refusals show up only as captured errors.
                co_await s.appendAuditTrailAndSync(QStringLiteral("Checked fees"), QStringLiteral("Fees checked."),
                    QStringLiteral("Ana"), QStringLiteral("Student"));
                co_await s.trackAnalyticsEventAndSync(
                    QStringLiteral("Navigation"), QStringLiteral("Fees"), QStringLiteral("screen_view"));
                // A deliberate capture with source fees; the loop in the test lets this one
                // through, and the final check expects it stored under Ana.
                co_await s.captureAppError(std::make_exception_ptr(std::runtime_error("Fees page failed")),
                    QStringLiteral("fees"), QStringLiteral("Fees"));
                co_await s.addCommunicationLogAndSync(QStringLiteral("Portal"), QStringLiteral("Outbound"), QString(),
                    QString(), kAna, QStringLiteral("Ana"), QStringLiteral("Asked about fees"));
            } },
        { "Outboxes",
            [](S& s) -> QCoro::Task<> {
                records::OrderedMap<QString, QString> context;
                context.insert(QStringLiteral("kind"), QStringLiteral("welcome"));
                co_await s.queueBrandedEmailAndSync(context, QStringLiteral("Ana"), QStringLiteral("welcome"), kAna);
                co_await s.queuePushNotificationAndSync(
                    QStringLiteral("Body"), QStringLiteral("Support"), kAna, QStringLiteral("Title"));
                // Sends again to the signed-in user, who is Ana after SignInAgain.
                co_await s.resendCurrentUserVerificationEmail();
            } },
        { "PushOnThisDevice", [](S& s) { return s.enablePushOnCurrentDevice(); } },
    };
}

// Registering through the store leaves it signed in as a student, and every operation then runs on
// that session.
TEST_P(StudentSession, EveryStudentOperationRunsInARealStudentSession)
{
    arrange();
    await(store->registerStudent(QStringLiteral("Ana Diaz"), kAna, QStringLiteral("+44 7700 900123"),
        QStringLiteral("Ghana"), QStringLiteral("September 2026"), kPassword, false));
    ASSERT_EQ(store->currentRole, UserRole::student);
    for (const StudentOperation& operation : studentOperations()) {
        SCOPED_TRACE(operation.name);
        // Taken before the operation, so only the captures that operation caused are checked.
        const qsizetype errorsBefore = store->appErrors.size();
        try {
            await(operation.run(*store));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
        // Lets pending asynchronous work finish first, so a side record that fails after the
        // operation returned is still captured before counting.
        settle();
        // Side records fail quietly: what the store captured counts as refused.
        for (qsizetype i = 0; i < store->appErrors.size() - errorsBefore; ++i) {
            // New captures sit at the front, so the first entries, as many as the list grew,
            // belong to this operation: with 1 before and 3 after, entries 0 and 1 are checked.
            const AppErrorRecord& captured = store->appErrors.at(i);
            // Only the deliberate fees capture from SideRecords is allowed through.
            if (captured.source != u"fees")
                ADD_FAILURE() << "captured in " << captured.source.toStdString() << ": "
                              << captured.detail.toStdString();
        }
        // ASSERT stops the loop, since the remaining operations would otherwise run outside a
        // student session.
        ASSERT_EQ(store->currentRole, UserRole::student) << "the session ended";
    }

    // What the operations stored, as staff read it.
    const auto ana = [&](const char* collection, const char* field) {
        // Counts the documents in a collection whose given field equals Ana's address.
        const Query query
            = administrator->collection(QString::fromLatin1(collection)).where(QString::fromLatin1(field), kAna);
        return await(query.get()).size();
    };
    EXPECT_TRUE(await(administrator->doc(kAnaDoc).get()).exists);
    // An exact count, so an operation opening one case more or one fewer than the run expects
    // fails it.
    EXPECT_EQ(ana("supportCases", "studentEmail"), 4);
    EXPECT_EQ(ana("consultations", "studentEmail"), 1);
    EXPECT_GE(ana("auditTrail", "actorEmail"), 1);
    // At least the deliberate fees capture.
    EXPECT_GE(ana("appErrors", "actorEmail"), 1);
    EXPECT_GE(ana("outboundEmails", "toEmail"), 1);
    // Direct messages live under Ana's own document and are read as its subcollection.
    EXPECT_EQ(await(administrator->collectionAt(kAnaDoc + QStringLiteral("/directMessages")).get()).size(), 1);
    // Ben's post from arrange plus the one Ana created.
    EXPECT_EQ(await(administrator->collection(QStringLiteral("communityPosts")).get()).size(), 2);
    // The single report from CommunityPosts.
    EXPECT_EQ(
        await(administrator->doc(QStringLiteral("communityPosts/origin-ghana-1")).get())[QStringLiteral("reportCount")],
        Value(1));
}

// What a desktop reads before anyone signs in on it (its start: the runtime settings,
// the testimonials, the events, the advisers' routing), and the catalogue and the board
// as the store reads them for a session without the staff view: each is answered, and
// on the shared backend too, whose servers let a caller without a session make only the
// reads the store makes without one. Loaders keep what they had when a read fails, so
// what each loaded is what shows that it was answered.
TEST_P(StudentSession, WhatAVisitorsDesktopReadsIsAnsweredBeforeAnyoneSignsIn)
{
    arrange();
    // Overwrites the post arrange stored under the same id, now with a creation time, so the board
    // still holds exactly one post.
    CommunityPost post = postByBen();
    post.createdAt = clock.now();
    await(administrator->doc(QStringLiteral("communityPosts/") + post.id).set(post.toMap()));
    TestimonialEntry story;
    story.id = QStringLiteral("testimonial-1");
    story.outcomeTitle = QStringLiteral("An offer from Manchester");
    story.createdAt = clock.now();
    await(administrator->doc(QStringLiteral("testimonials/") + story.id).set(story.toMap()));
    University university = sessionUniversity();
    // Stored published, with each course as its own document under the university keyed by slug;
    // the check expects every course back.
    university.isPublished = true;
    await(administrator->doc(QStringLiteral("universities/") + university.id).set(university.toMap()));
    for (const Course& offered : university.courses)
        await(administrator->doc(QStringLiteral("universities/%1/courses/%2").arg(university.id, offered.slug()))
                  .set(offered.toMap()));
    // The first listing and the first job of the repositories' data are stored, one of each, which
    // is why each count below is one.
    const AccommodationListing listing = accommodationRepository().first();
    await(administrator->doc(QStringLiteral("accommodations/") + listing.id).set(listing.toMap()));
    const JobListing job = jobsRepository().first();
    await(administrator->doc(QStringLiteral("jobs/") + job.id).set(job.toMap()));
    // roundRobin rather than the store's default mode, so the mode check shows this document was
    // read.
    await(administrator->doc(QStringLiteral("settings/supportRouting")).set({ { "assignmentMode", "roundRobin" } }));

    // Runs the desktop's start-up reads without signing in; the role stays empty, which the next
    // line confirms.
    await(store->bootstrap());
    ASSERT_FALSE(store->currentRole.has_value());
    await(store->ensureCatalogLoaded());
    await(store->ensureCommunityLoaded());
    // Lets reads still in flight land before anything is checked.
    settle();

    EXPECT_EQ(store->supportAssignmentMode, SupportAssignmentMode::roundRobin);
    ASSERT_EQ(store->testimonials.size(), 1);
    EXPECT_EQ(store->testimonials.first().id, story.id);
    ASSERT_EQ(store->events.size(), 1);
    EXPECT_EQ(store->events.first().id, sessionEvent().id);
    // Set only when the catalogue came from the backend.
    EXPECT_TRUE(store->catalogLive);
    ASSERT_EQ(store->universities.size(), 1);
    EXPECT_EQ(store->universities.first().courses.size(), university.courses.size());
    EXPECT_EQ(store->accommodations.size(), 1);
    EXPECT_EQ(store->jobs.size(), 1);
    ASSERT_EQ(store->communityPosts.size(), 1);
    EXPECT_EQ(store->communityPosts.first().id, post.id);
    EXPECT_FALSE(store->communityLoadFailed);
    // Any capture at all means one of the reads was refused.
    for (const AppErrorRecord& captured : store->appErrors)
        ADD_FAILURE() << "captured in " << captured.source.toStdString() << ": " << captured.detail.toStdString();
}

} // namespace
} // namespace velmora::test
