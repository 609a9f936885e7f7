/*
 * Table-driven tests of the server's write rules, in three parameterised suites that share the
 * Caller fixtures and the writeOf and studentBooking helpers. FieldRuleTable gives fieldRulesBind
 * and fieldChangesAllowed a caller, a slash-split path, the stored document (or null) and the
 * whole document a write would leave, and expects the case's verdict. BatchRuleTable passes whole
 * lists of WriteOperation to batchAllowed, so a booking and its ledger move are judged together.
 * PlaceWriteTable gives placeWriteAllowed one write, the document stored at its path and a stub
 * lookup of events, and expects students alone to be judged by stored places.
 */
#include "server/event_places.h"
#include "server/field_rules.h"
#include "server/request_decoding.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::test {
namespace {

using server::Caller;

const Caller kStudent { Caller::Kind::Student, "ada@example.com" };
const Caller kOrdinaryStaff { Caller::Kind::Staff, "sam@velmora.example", true };
// kAdministrator and kAdministratorAtGate share kind and email and differ only in the third
// argument, so MainAdminReassignsAStudent (allowed) and MainAdminAtGateReassignsAStudent (refused)
// isolate that one flag.
const Caller kAdministrator { Caller::Kind::Staff, "boss@velmora.example", true, true };
const Caller kAdministratorAtGate { Caller::Kind::Staff, "boss@velmora.example", false, true };

// One field-rule case: name becomes the test name, stored is the document before the write
// (nullopt for none, passed on as a null pointer) and result is the whole document the write would
// leave. allowed defaults to false, so cases that omit it expect a refusal.
struct FieldCase {
    const char* name;
    Caller caller;
    QString path;
    std::optional<ValueMap> stored;
    ValueMap result;
    bool allowed = false;
};

// Builds one applicationCases entry with a single Passport checklist item; only offerStatus and
// the item's status vary, so two entries differ only where a case means them to.
ValueMap caseEntry(const char* offerStatus, const char* checklistStatus = "Pending")
{
    return { { "id", "u1-msc" }, { "stage", "Planning" }, { "offerStatus", offerStatus },
        { "depositStatus", "Not started" }, { "casStatus", "Not started" }, { "visaStatus", "Planning" },
        { "documentChecklist",
            Value::list({ Value::map({ { "label", "Passport" }, { "status", checklistStatus } }) }) } };
}

// Takes the document by value and returns the edited copy, so shared fixtures such as discovery
// stay the same for every case that starts from them.
ValueMap with(ValueMap document, const char* field, const char* value)
{
    document.insert(field, value);
    return document;
}

// One staffCalendars entry holding a single slot; staffName just repeats the email.
ValueMap calendarEntry(const char* staffEmail, const char* slot)
{
    return { { "staffEmail", staffEmail }, { "staffName", staffEmail }, { "slots", Value::list({ slot }) } };
}

// Builds the field-rule cases from shared stored documents: discovery is a student record,
// withCase a record holding one open case, scheduled a booked consultation, samEntry a staff
// directory entry and calendars a two-entry availability list.
std::vector<FieldCase> fieldCases()
{
    const QString ada = QStringLiteral("students/ada@example.com");
    const QString log = ada + QStringLiteral("/communicationLog/c1");
    const ValueMap discovery { { "name", "Ada" }, { "applicationStage", "Discovery" },
        { "accommodationStatus", "In progress" }, { "assignedCounselor", "sam@velmora.example" } };
    const ValueMap withCase { { "applicationCases", Value::list({ caseEntry("Awaiting submission") }) } };
    const ValueMap scheduled { { "studentEmail", "ada@example.com" }, { "status", "Scheduled" },
        { "timeSlot", "Mon 10:00" } };
    const QString sam = QStringLiteral("staff/sam@velmora.example");
    // One fixed timestamp for samEntry's lastAssignedAt; ordinary staff may carry it back
    // unchanged but not move it (StaffMovesOwnLastAssignment), while MainAdminRecordsAnAssignment
    // moves it to another timestamp and is allowed.
    const Value assigned(Timestamp { 1'600'000'000'000'000 });
    const ValueMap samEntry { { "name", "Sam" }, { "lastAssignedAt", assigned } };
    const ValueMap calendars { { "staffCalendars",
        Value::list({ calendarEntry("boss@velmora.example", "Tue 09:00"),
            calendarEntry("sam@velmora.example", "Wed 14:00") }) } };
    // Allowed cases pair with refused ones that change a single thing: StudentPicksAccommodation
    // moves accommodationStatus to "Options selected" and passes, while
    // StudentSetsAccommodationInProgress writes "Booked" and fails; StudentMovesTheLedgerByOne
    // goes from 4 to 5 and passes, while 4 to 0 or 4 to -996 fail. A nullopt stored document makes
    // a first write, as in StudentsFirstSaveWritesTheNewRecord against
    // StudentsFirstSaveCarriesAVisa.
    return {
        // A student's own record: what the student's own operations write.
        { "StudentEditsOwnProfile", kStudent, ada, discovery,
            { { "name", "Ada L" }, { "applicationStage", "Discovery" }, { "accommodationStatus", "In progress" },
                { "assignedCounselor", "sam@velmora.example" } },
            true },
        { "StudentRequestsApplications", kStudent, ada, discovery,
            with(discovery, "applicationStage", "Application planning"), true },
        { "StudentPicksAccommodation", kStudent, ada, discovery,
            with(discovery, "accommodationStatus", "Options selected"), true },
        { "StudentsFirstSaveWritesTheNewRecord", kStudent, ada, std::nullopt,
            { { "assignedCounselor", "Unassigned" }, { "applicationStage", "Discovery" },
                { "visaStatus", "Not started" }, { "staffCourseRecommendations", ValueList {} },
                { "role", "student" } },
            true },
        { "StudentsSaveFillsAbsentFieldsWithTheirStart", kStudent, ada, ValueMap { { "name", "Ada" } },
            { { "name", "Ada" }, { "visaStatus", "Not started" }, { "jobSupportStatus", "Not started" } }, true },
        { "StudentsRequestOpensACase", kStudent, ada, ValueMap {}, withCase, true },
        { "StudentsUploadMarksACaseDocumentReceived", kStudent, ada, withCase,
            { { "applicationCases", Value::list({ caseEntry("Awaiting submission", "Received") }) } }, true },
        // ... and what staff manage.
        { "StudentAssignsOwnCounsellor", kStudent, ada, discovery,
            with(discovery, "assignedCounselor", "boss@velmora.example") },
        { "StudentDropsOwnCounsellor", kStudent, ada, discovery, ValueMap { { "name", "Ada" } } },
        { "StudentSetsOwnVisaStatus", kStudent, ada, discovery, with(discovery, "visaStatus", "Approved") },
        { "StudentJumpsOwnStage", kStudent, ada, discovery, with(discovery, "applicationStage", "Offer received") },
        { "StudentMovesStageBack", kStudent, ada, ValueMap { { "applicationStage", "Application planning" } },
            { { "applicationStage", "Discovery" } } },
        { "StudentSetsAccommodationInProgress", kStudent, ada, ValueMap {}, { { "accommodationStatus", "Booked" } } },
        { "StudentAddsOwnRecommendation", kStudent, ada, ValueMap {},
            { { "staffCourseRecommendations", Value::list({ Value::map({ { "courseSlug", "msc" } }) }) } } },
        { "StudentsFirstSaveCarriesAVisa", kStudent, ada, std::nullopt, { { "visaStatus", "Approved" } } },
        { "StudentOpensACaseWithAnOffer", kStudent, ada, ValueMap {},
            { { "applicationCases", Value::list({ caseEntry("Unconditional offer") }) } } },
        { "StudentMovesOwnCasesOffer", kStudent, ada, withCase,
            { { "applicationCases", Value::list({ caseEntry("Unconditional offer") }) } } },
        { "StudentSlipsAnOfferInBesideTheCase", kStudent, ada, withCase,
            { { "applicationCases",
                Value::list({ caseEntry("Awaiting submission"), caseEntry("Unconditional offer") }) } } },
        { "StudentRemovesOwnCase", kStudent, ada, withCase, { { "applicationCases", ValueList {} } } },
        { "StudentChangesOwnRole", kStudent, ada, ValueMap {}, { { "role", "staff" } } },
        // Consultations.
        { "StudentBooksAConsultation", kStudent, "consultations/k1", std::nullopt,
            { { "studentEmail", "ada@example.com" }, { "topic", "Visa" }, { "status", "Scheduled" } }, true },
        { "StudentReschedulesAConsultation", kStudent, "consultations/k1", scheduled,
            { { "studentEmail", "ada@example.com" }, { "status", "Scheduled" }, { "timeSlot", "Tue 10:00" } }, true },
        { "StudentCancelsAConsultation", kStudent, "consultations/k1", scheduled,
            { { "studentEmail", "ada@example.com" }, { "status", "Cancelled" }, { "timeSlot", "Mon 10:00" } }, true },
        { "StudentBooksAConfirmedConsultation", kStudent, "consultations/k1", std::nullopt,
            { { "studentEmail", "ada@example.com" }, { "status", "Confirmed" } } },
        { "StudentBooksAnAssignedConsultation", kStudent, "consultations/k1", std::nullopt,
            { { "studentEmail", "ada@example.com" }, { "status", "Scheduled" },
                { "assignedStaffEmail", "sam@velmora.example" } } },
        { "StudentCompletesAConsultation", kStudent, "consultations/k1", scheduled,
            { { "studentEmail", "ada@example.com" }, { "status", "Completed" }, { "timeSlot", "Mon 10:00" } } },
        // Support cases.
        { "StudentOpensARoutedCase", kStudent, "supportCases/c1", std::nullopt,
            { { "studentEmail", "ada@example.com" }, { "status", "Open" },
                { "assignedStaffEmail", "sam@velmora.example" }, { "resolutionNote", "" } },
            true },
        { "StudentOpensAResolvedCase", kStudent, "supportCases/c1", std::nullopt,
            { { "studentEmail", "ada@example.com" }, { "status", "Resolved" } } },
        { "StudentOpensACaseWithAResolution", kStudent, "supportCases/c1", std::nullopt,
            { { "studentEmail", "ada@example.com" }, { "status", "Open" }, { "resolutionNote", "Done" } } },
        { "StudentOpensACaseAssignedToSelf", kStudent, "supportCases/c1", std::nullopt,
            { { "studentEmail", "ada@example.com" }, { "status", "Open" },
                { "assignedStaffEmail", "Ada@example.com" } } },
        // The communication log.
        { "StudentLogsAnInboundEntry", kStudent, log, std::nullopt,
            { { "studentEmail", "ada@example.com" }, { "direction", "Inbound" }, { "channel", "Portal chat" },
                { "staffEmail", "sam@velmora.example" } },
            true },
        { "StudentLogsAStaffNote", kStudent, log, std::nullopt,
            { { "studentEmail", "ada@example.com" }, { "direction", "Outbound" }, { "channel", "Internal note" },
                { "staffEmail", "sam@velmora.example" } } },
        { "StudentLogsAnEntryAboutAnother", kStudent, log, std::nullopt,
            { { "studentEmail", "bob@example.com" }, { "direction", "Inbound" }, { "channel", "Portal" } } },
        // The event ledger, the community, tasks and outboxes.
        { "StudentMovesTheLedgerByOne", kStudent, "eventPlaces/w1", ValueMap { { "bookingsMade", 4 } },
            { { "bookingsMade", 5 } }, true },
        { "StudentStartsTheLedger", kStudent, "eventPlaces/w1", std::nullopt, { { "bookingsMade", 1 } }, true },
        { "StudentEmptiesTheLedger", kStudent, "eventPlaces/w1", ValueMap { { "bookingsMade", 4 } },
            { { "bookingsMade", 0 } } },
        { "StudentWindsTheLedgerBack", kStudent, "eventPlaces/w1", ValueMap { { "bookingsMade", 4 } },
            { { "bookingsMade", -996 } } },
        { "StudentReportsAPost", kStudent, "communityPosts/p1", ValueMap { { "reportCount", 2 } },
            { { "reportCount", 3 } }, true },
        { "StudentClearsAPostsReports", kStudent, "communityPosts/p1", ValueMap { { "reportCount", 2 } },
            { { "reportCount", 0 } } },
        { "StudentPostsWithReports", kStudent, "communityPosts/p1", std::nullopt, { { "reportCount", 7 } } },
        { "StudentRefreshesADoneTask", kStudent, "staffTasks/t1", ValueMap { { "status", "Done" } },
            { { "status", "Open" }, { "priority", "High" } }, true },
        { "StudentFilesADoneTask", kStudent, "staffTasks/t1", std::nullopt, { { "status", "Done" } } },
        { "StudentQueuesAnEmail", kStudent, "outboundEmails/o1", std::nullopt, { { "status", "queued" } }, true },
        { "StudentQueuesAnEmailAlreadySent", kStudent, "outboundEmails/o1", std::nullopt, { { "status", "sent" } } },
        { "StudentQueuesAPushAlreadySent", kStudent, "outboundPushNotifications/o1", std::nullopt,
            { { "status", "sent" } } },
        // Staff who are not the main administrator.
        { "StaffChangesAStudentsStage", kOrdinaryStaff, ada, discovery,
            { { "applicationStage", "Offer received" }, { "assignedCounselor", "sam@velmora.example" } }, true },
        { "StaffReassignsAStudent", kOrdinaryStaff, ada, discovery,
            with(discovery, "assignedCounselor", "boss@velmora.example") },
        { "MainAdminReassignsAStudent", kAdministrator, ada, discovery,
            with(discovery, "assignedCounselor", "boss@velmora.example"), true },
        { "MainAdminAtGateReassignsAStudent", kAdministratorAtGate, ada, discovery,
            with(discovery, "assignedCounselor", "boss@velmora.example") },
        { "StaffSavesOwnCalendar", kOrdinaryStaff, "publicConfig/consultationAvailability", calendars,
            { { "staffCalendars",
                  Value::list({ calendarEntry("boss@velmora.example", "Tue 09:00"),
                      calendarEntry("sam@velmora.example", "Fri") }) },
                { "guidanceNote", "Bring your passport." } },
            true },
        { "StaffReplacesAnothersCalendar", kOrdinaryStaff, "publicConfig/consultationAvailability", calendars,
            { { "staffCalendars",
                Value::list({ calendarEntry("boss@velmora.example", "Sun"),
                    calendarEntry("sam@velmora.example", "Wed 14:00") }) } } },
        { "StaffDropsAnothersCalendar", kOrdinaryStaff, "publicConfig/consultationAvailability", calendars,
            { { "staffCalendars", Value::list({ calendarEntry("sam@velmora.example", "Wed 14:00") }) } } },
        { "StaffAddsACalendarForAnother", kOrdinaryStaff, "publicConfig/consultationAvailability", std::nullopt,
            { { "staffCalendars", Value::list({ calendarEntry("new@velmora.example", "Mon") }) } } },
        { "MainAdminReplacesAnothersCalendar", kAdministrator, "publicConfig/consultationAvailability", calendars,
            { { "staffCalendars", Value::list({ calendarEntry("sam@velmora.example", "Sun") }) } }, true },
        // A staff member's own directory entry.
        { "StaffSavesOwnProfile", kOrdinaryStaff, sam, samEntry,
            { { "name", "Sam" }, { "specialty", "Visas" }, { "isAvailable", false }, { "isOnline", true },
                { "lastAssignedAt", assigned }, { "role", "staff" }, { "mfaEnrolled", true } },
            true },
        { "StaffSavesOwnProfileNeverAssigned", kOrdinaryStaff, sam, std::nullopt,
            { { "name", "Sam" }, { "lastAssignedAt", Value() } }, true },
        { "StaffMovesOwnLastAssignment", kOrdinaryStaff, sam, samEntry,
            with(samEntry, "lastAssignedAt", "yesterday") },
        { "StaffGivesOwnEntryAnotherKey", kOrdinaryStaff, sam, samEntry,
            { { "name", "Sam" }, { "lastAssignedAt", assigned }, { "mainAdministrator", true } } },
        { "MainAdminAtGateRecordsAnAssignment", kAdministratorAtGate, "staff/boss@velmora.example", std::nullopt,
            { { "lastAssignedAt", assigned } } },
        { "MainAdminRecordsAnAssignment", kAdministrator, sam, samEntry,
            { { "name", "Sam" }, { "lastAssignedAt", Value(Timestamp { 1'700'000'000'000'000 }) } }, true },
    };
}

// Parameterised fixture; each FieldCase becomes one test.
class FieldRuleTable : public ::testing::TestWithParam<FieldCase> { };

TEST_P(FieldRuleTable, JudgesWhatTheWriteLeaves)
{
    const FieldCase& c = GetParam();
    const QStringList path = c.path.split(u'/');
    // Every case runs with the second-factor requirement switched on.
    const bool secondFactorRequired = true;
    // A refused case must be one where the field rules bind; an allowed case may fall outside
    // them, so this fails only when a case expects a refusal on a path the rules do not govern.
    EXPECT_TRUE(server::fieldRulesBind(c.caller, path, secondFactorRequired) || c.allowed);
    // The optional stored document goes by pointer, null for a first write.
    EXPECT_EQ(
        server::fieldChangesAllowed(c.caller, path, c.stored ? &*c.stored : nullptr, c.result, secondFactorRequired),
        c.allowed);
}

// Each test is named after its case, so case names must be unique and usable as gtest names.
INSTANTIATE_TEST_SUITE_P(Server, FieldRuleTable, ::testing::ValuesIn(fieldCases()),
    [](const auto& info) { return std::string(info.param.name); });

QString studentBooking(const QString& eventId)
{
    return QStringLiteral("eventBookings/") + eventId + u'-'
        + QString::fromLatin1(QCryptographicHash::hash("ada@example.com", QCryptographicHash::Sha256).toHex());
}

// Builds a WriteOperation whose document comes from the slash-split path; data and precondition
// default to empty, so a plain Delete needs only kind and path.
WriteOperation writeOf(
    WriteOperation::Kind kind, const QString& path, ValueMap data = {}, Precondition precondition = {})
{
    WriteOperation out;
    out.kind = kind;
    out.document = server::documentAt(path.split(u'/'));
    out.data = std::move(data);
    out.precondition = std::move(precondition);
    return out;
}

// One batch case: every write in the list is judged together by batchAllowed; allowed defaults to
// false.
struct BatchCase {
    const char* name;
    Caller caller;
    std::vector<WriteOperation> writes;
    bool allowed = false;
};

// up and down step the ledger by one either way as increments; asRead holds the stored ledger to a
// count of 3, and Precondition::absent() is used where the first place is taken.
std::vector<BatchCase> batchCases()
{
    using K = WriteOperation::Kind;
    const ValueMap up { { "bookingsMade", Value::increment(qint64(1)) } };
    const ValueMap down { { "bookingsMade", Value::increment(qint64(-1)) } };
    const ValueMap booked { { "eventId", "w1" } };
    const Precondition asRead { Precondition::Kind::Unchanged, { { "bookingsMade", 3 } } };
    // A student's booking Set must come with a Merge of up on the same event's ledger under a
    // precondition, and a Delete with down; the booking alone, the ledger alone, a missing
    // precondition, another event's ledger, a booking naming w2 under w1's path, a plain count, a
    // step of -1000 and a Merge into a booking are each refused. Staff may delete a booking alone.
    return {
        { "StudentBooksAPlace", kStudent,
            { writeOf(K::Set, studentBooking("w1"), booked), writeOf(K::Merge, "eventPlaces/w1", up, asRead) }, true },
        { "StudentBooksTheFirstPlace", kStudent,
            { writeOf(K::Set, studentBooking("w1"), booked),
                writeOf(K::Merge, "eventPlaces/w1", up, Precondition::absent()) },
            true },
        { "StudentReleasesAPlace", kStudent,
            { writeOf(K::Delete, studentBooking("w1")), writeOf(K::Merge, "eventPlaces/w1", down) }, true },
        { "StudentBooksWithoutTheLedger", kStudent, { writeOf(K::Set, studentBooking("w1"), booked) } },
        { "StudentBooksWithoutAPrecondition", kStudent,
            { writeOf(K::Set, studentBooking("w1"), booked), writeOf(K::Merge, "eventPlaces/w1", up) } },
        { "StudentBooksMovingAnotherEventsLedger", kStudent,
            { writeOf(K::Set, studentBooking("w1"), booked), writeOf(K::Merge, "eventPlaces/w2", up, asRead) } },
        { "StudentBooksUnderAnotherEventsId", kStudent,
            { writeOf(K::Set, studentBooking("w1"), { { "eventId", "w2" } }),
                writeOf(K::Merge, "eventPlaces/w1", up, asRead) } },
        { "StudentReleasesWithoutTheLedger", kStudent, { writeOf(K::Delete, studentBooking("w1")) } },
        { "StudentMovesTheLedgerAlone", kStudent, { writeOf(K::Merge, "eventPlaces/w1", up, asRead) } },
        { "StudentMovesTheLedgerBackAlone", kStudent, { writeOf(K::Merge, "eventPlaces/w1", down) } },
        { "StudentSetsTheLedger", kStudent,
            { writeOf(K::Delete, studentBooking("w1")),
                writeOf(K::Merge, "eventPlaces/w1", { { "bookingsMade", 0 } }) } },
        { "StudentWindsTheLedgerBack", kStudent,
            { writeOf(K::Delete, studentBooking("w1")),
                writeOf(K::Merge, "eventPlaces/w1", { { "bookingsMade", Value::increment(qint64(-1000)) } }) } },
        { "StudentMergesIntoABooking", kStudent, { writeOf(K::Merge, studentBooking("w1"), booked) } },
        { "StaffWritesBookingsAsTheyNeed", kOrdinaryStaff, { writeOf(K::Delete, studentBooking("w1")) }, true },
    };
}

// Parameterised fixture; each BatchCase becomes one test.
class BatchRuleTable : public ::testing::TestWithParam<BatchCase> { };

TEST_P(BatchRuleTable, JudgesTheBatchAsAWhole)
{
    EXPECT_EQ(server::batchAllowed(GetParam().caller, GetParam().writes), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Server, BatchRuleTable, ::testing::ValuesIn(batchCases()),
    [](const auto& info) { return std::string(info.param.name); });

// One place-write case: a single write, the document stored at its path and the expected verdict.
struct PlaceCase {
    const char* name;
    Caller caller;
    WriteOperation write;
    // The document at the write's path before it; none when absent.
    std::optional<ValueMap> stored;
    bool allowed = false;
};

// Builds cases for placeWriteAllowed, judged against the events stub in the test below: w1 has a
// capacity of 4, w2 none, and nothing else is stored.
std::vector<PlaceCase> placeCases()
{
    using K = WriteOperation::Kind;
    const ValueMap up { { "bookingsMade", Value::increment(qint64(1)) } };
    const ValueMap down { { "bookingsMade", Value::increment(qint64(-1)) } };
    const ValueMap booked { { "eventId", "w1" } };
    // A read of 3 plus one place makes 4, exactly w1's capacity, so cases using asRead on w1 fit.
    const Precondition asRead { Precondition::Kind::Unchanged, { { "bookingsMade", 3 } } };
    // A move made against an earlier read is judged against that read, which its
    // precondition holds the stored ledger to.
    const auto readAs = [](Value count) { return Precondition { Precondition::Kind::Unchanged, { { "bookingsMade", count } } }; };
    // Worked against w1's capacity of 4: readAs(4) would make 5 and readAs(9) 10, both refused;
    // readAs(1.0) is a double and is refused though 1.0 + 1 fits.
    // StudentTakesAPlaceItReadFreeAfterAnotherTookIt stores 4 yet passes because its precondition
    // read 3. A booking may be Set only where none is stored and deleted only where one is; a
    // Create over a stored booking is refused too.
    return {
        { "StudentBooksWhereNoneOfHersIsStored", kStudent, writeOf(K::Set, studentBooking("w1"), booked), std::nullopt,
            true },
        { "StudentBooksOverHerStoredBooking", kStudent, writeOf(K::Set, studentBooking("w1"), booked), booked },
        { "StudentCreatesOverHerStoredBooking", kStudent, writeOf(K::Create, studentBooking("w1"), booked), booked },
        { "StudentReleasesHerStoredBooking", kStudent, writeOf(K::Delete, studentBooking("w1")), booked, true },
        { "StudentReleasesABookingNotStored", kStudent, writeOf(K::Delete, studentBooking("w1")), std::nullopt },
        { "StudentTakesAPlaceBelowCapacity", kStudent, writeOf(K::Merge, "eventPlaces/w1", up, asRead),
            ValueMap { { "bookingsMade", 3 } }, true },
        { "StudentTakesTheFirstPlace", kStudent, writeOf(K::Merge, "eventPlaces/w1", up, Precondition::absent()),
            std::nullopt, true },
        { "StudentTakesAPlaceOfAFullEvent", kStudent, writeOf(K::Merge, "eventPlaces/w1", up, readAs(4)),
            ValueMap { { "bookingsMade", 4 } } },
        { "StudentTakesAPlacePastCapacity", kStudent, writeOf(K::Merge, "eventPlaces/w1", up, readAs(9)),
            ValueMap { { "bookingsMade", 9 } } },
        { "StudentTakesAPlaceOfALedgerThatDoesNotCount", kStudent, writeOf(K::Merge, "eventPlaces/w1", up, readAs(1.0)),
            ValueMap { { "bookingsMade", 1.0 } } },
        { "StudentTakesAPlaceOfAnEventNotStored", kStudent, writeOf(K::Merge, "eventPlaces/w9", up, asRead),
            ValueMap { { "bookingsMade", 0 } } },
        { "StudentTakesAPlaceOfAnEventWithoutCapacity", kStudent, writeOf(K::Merge, "eventPlaces/w2", up, asRead),
            ValueMap { { "bookingsMade", 0 } } },
        { "StudentTakesAPlaceItReadFreeAfterAnotherTookIt", kStudent, writeOf(K::Merge, "eventPlaces/w1", up, asRead),
            ValueMap { { "bookingsMade", 4 } }, true },
        { "StudentGivesAPlaceBack", kStudent, writeOf(K::Merge, "eventPlaces/w1", down),
            ValueMap { { "bookingsMade", 4 } }, true },
        { "StaffWritesBookingsAsTheyNeed", kOrdinaryStaff, writeOf(K::Set, studentBooking("w1"), booked), booked, true },
    };
}

// Parameterised fixture; each PlaceCase becomes one test.
class PlaceWriteTable : public ::testing::TestWithParam<PlaceCase> { };

TEST_P(PlaceWriteTable, JudgesWhatTheWriteFindsStored)
{
    // Event w1 has four places; w2 is stored without a capacity; no other is stored.
    const server::StoredDocumentAt events = [](const QStringList& path) -> std::optional<ValueMap> {
        if (path == QStringList { "events", "w1" })
            return ValueMap { { "title", "Visa night" }, { "capacity", 4 } };
        if (path == QStringList { "events", "w2" })
            return ValueMap { { "title", "Open day" } };
        // Any other path, events/w9 included, reads as absent.
        return std::nullopt;
    };
    const PlaceCase& c = GetParam();
    // Only the student caller is judged by stored places here; the staff case expects false for
    // its booking path.
    EXPECT_EQ(server::judgedByStoredPlaces(c.caller, c.write.document.segments()), c.caller == kStudent);
    // The stored document goes by pointer, null when absent, with the events stub as the lookup
    // for stored events.
    EXPECT_EQ(server::placeWriteAllowed(c.caller, c.write, c.stored ? &*c.stored : nullptr, events), c.allowed);
}

// Each test is named after its case, so case names must be unique.
INSTANTIATE_TEST_SUITE_P(Server, PlaceWriteTable, ::testing::ValuesIn(placeCases()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
