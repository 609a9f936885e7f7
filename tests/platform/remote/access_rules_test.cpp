/*
 * Checks the server's access rules through tables of cases run by GoogleTest parameterised tests.
 * Each RuleCase gives a caller, an operation, a slash-separated path and optional written data,
 * stored data and query filters. The document test turns it into an AccessRequest and compares
 * accessAllowed with the expected verdict. ObjectRuleCase does the same for file-object paths
 * through objectAccessAllowed. A last test checks which calls needsStoredDocument says must be
 * judged with the stored document loaded. Every case also carries the second-factor setting, so
 * one caller can be tested both ways.
 */
#include "server/access_rules.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::test {
namespace {

using server::AccessRequest;
using server::Caller;
using server::Operation;

// A value-initialised Caller stands for a signed-out caller. The tables allow it only public
// reads: the catalogue, testimonials, runtime settings and community posts filtered to visible
// ones.
const Caller kSignedOut {};
// The student whose own records the tables test. Bob's address appears only as data, never as a
// caller.
const Caller kAda { Caller::Kind::Student, "ada@example.com" };
const Caller kStaffPastGate { Caller::Kind::Staff, "sam@velmora.example", true };
// Same kind and address as kStaffPastGate; only the third initializer differs. The tables refuse
// this caller staff data such as leads and student records unless the case turns the second-factor
// setting off. It still reaches its own staff profile and its own appErrors entry.
const Caller kStaffAtGate { Caller::Kind::Staff, "sam@velmora.example", false };
// The fourth initializer set marks the one caller the tables let write runtime settings, delete a
// student record, remove a student's folder and upload accommodation images. The at-gate copy
// below is refused the same calls.
const Caller kMainAdmin { Caller::Kind::Staff, "boss@velmora.example", true, true };
const Caller kMainAdminAtGate { Caller::Kind::Staff, "boss@velmora.example", false, true };

// Gives the lowercase hex SHA-256 of the address bytes exactly as passed: 64 characters,
// case-sensitive. The booking and task ids below embed it, so an id names its student without
// containing the address.
QString hashOf(const char* address)
{
    return QString::fromLatin1(QCryptographicHash::hash(address, QCryptographicHash::Sha256).toHex());
}

// Cases are built by aggregate initialisation in this field order. The table lines therefore fill
// written, stored and filters with {} placeholders when they only need to set allowed.
struct RuleCase {
    const char* name;
    Caller caller;
    Operation operation;
    QString path;
    // Left out, this is nullopt and reaches the request as a null pointer. An explicit ValueMap {}
    // is present but empty and gives a non-null pointer, as in MainAdminWritesAnUnknownCollection.
    std::optional<ValueMap> written = {};
    // Stands for the document already at the path. Supplying it on a Create makes the case an
    // overwrite, which every such case in the table expects to be refused.
    std::optional<ValueMap> stored = {};
    // An empty list means an unfiltered query. StudentQueriesAllCases is refused for that reason,
    // while the same query with adaFilter is allowed.
    std::vector<QueryFilter> filters = {};
    // Defaults to refused, so a denial case can stop after its path or data.
    bool allowed = false;
    // The runtime setting that asks staff for a second factor.
    bool secondFactorRequired = true;
};

// Ada's and Bob's cases are used both as written data, to test who a new record names, and as
// stored data, to test whose existing record a student is changing.
const ValueMap kAdaCase { { "studentEmail", "ada@example.com" }, { "status", "Open" } };
const ValueMap kBobCase { { "studentEmail", "bob@example.com" }, { "status", "Open" } };

// Built fresh on each call; ValuesIn copies the returned vector into the suite's parameters.
std::vector<RuleCase> ruleCases()
{
    // A booking id is the event id, a dash and the student's address hash, for example
    // "webinar-1-" followed by 64 hex digits. StudentBooksPlaceForAnother swaps in Bob's hash and
    // is refused.
    const QString adaBooking = QStringLiteral("webinar-1-") + hashOf("ada@example.com");
    // A document task id puts the student's hash between "task-case-1-" and "-documents".
    // StudentReadsALegacyTask uses the shape without a hash and is refused.
    const QString adaTask = QStringLiteral("task-case-1-") + hashOf("ada@example.com") + QStringLiteral("-documents");
    // With these four fields the write to Ada's task is allowed. StudentWritesANonAutomatedTask
    // sends only the address and automated=false and is refused.
    const ValueMap adaTaskData { { "studentEmail", "ada@example.com" }, { "createdByEmail", "ada@example.com" },
        { "automated", true }, { "status", "Open" } };
    // The flags are hidden=false and pinned=false. The same post sent already pinned is refused.
    const ValueMap adaPost { { "authorEmail", "ada@example.com" }, { "isHidden", false }, { "isPinned", false },
        { "text", "Hello" } };
    // As written data on a Create with no stored entry this is allowed. With staffAudit as the
    // stored document the same write counts as an overwrite and is refused.
    const ValueMap ownAudit { { "actorEmail", "ada@example.com" }, { "action", "Booked event" } };
    const ValueMap staffAudit { { "actorEmail", "sam@velmora.example" }, { "action", "Signed in" } };
    // A query filter on the student's own address. The supportCases cases allow a student's query
    // only with this filter, not with none or with Bob's address.
    const std::vector<QueryFilter> adaFilter { { "studentEmail", "ada@example.com" } };
    // Callers that are not staff past the gate may query community posts only with this filter;
    // without it, signed-out, student and at-gate staff queries are all refused.
    const std::vector<QueryFilter> visible { { "isHidden", false } };
    // Beyond ownership, several cases turn on the shape of the written data. On eventPlaces a
    // student may only step bookingsMade by an increment: adding capacity or writing a plain 0 is
    // refused. A student may report a post with reportCount and updatedAt but not set isHidden. A
    // student's update to a consultation needs a stored document naming them and may not change
    // studentEmail or assignedStaffEmail.
    return {
        // The student's own record and what is filed under it.
        { "StudentReadsOwnRecord", kAda, Operation::Read, "students/ada@example.com", {}, {}, {}, true },
        { "StudentReadsAnotherRecord", kAda, Operation::Read, "students/bob@example.com" },
        { "StudentMergesOwnRecord", kAda, Operation::Update, "students/ada@example.com", ValueMap { { "phone", "1" } },
            {}, {}, true },
        { "StudentMergesAnotherRecord", kAda, Operation::Update, "students/bob@example.com",
            ValueMap { { "phone", "1" } } },
        { "StudentListsStudents", kAda, Operation::Query, "students" },
        { "StudentDeletesOwnRecord", kAda, Operation::Delete, "students/ada@example.com" },
        { "StudentQueriesOwnMessages", kAda, Operation::Query, "students/ada@example.com/directMessages", {}, {}, {},
            true },
        { "StudentQueriesAnothersMessages", kAda, Operation::Query, "students/bob@example.com/directMessages" },
        { "StudentSendsOwnMessage", kAda, Operation::Create, "students/ada@example.com/directMessages/m1",
            ValueMap { { "senderEmail", "ada@example.com" }, { "fromStaff", false }, { "text", "Hi" } }, {}, {}, true },
        { "StudentSendsMessageAsStaff", kAda, Operation::Create, "students/ada@example.com/directMessages/m1",
            ValueMap { { "senderEmail", "ada@example.com" }, { "fromStaff", true }, { "text", "Hi" } } },
        { "StudentSendsMessageInAnothersName", kAda, Operation::Create, "students/ada@example.com/directMessages/m1",
            ValueMap { { "senderEmail", "bob@example.com" }, { "fromStaff", false } } },
        { "StudentReadsOwnStaffNotes", kAda, Operation::Query, "students/ada@example.com/staffNotes" },
        { "StudentSharesStaffDocument", kAda, Operation::Create, "students/ada@example.com/staffDocuments/d1",
            ValueMap { { "fileName", "a.pdf" } } },
        { "StudentLogsOwnCommunication", kAda, Operation::Create, "students/ada@example.com/communicationLog/l1",
            ValueMap { { "channel", "Portal" } }, {}, {}, true },
        // Records that name their student in a field.
        { "StudentQueriesOwnCases", kAda, Operation::Query, "supportCases", {}, {}, adaFilter, true },
        { "StudentQueriesAllCases", kAda, Operation::Query, "supportCases" },
        { "StudentQueriesAnothersCases", kAda, Operation::Query, "supportCases", {}, {},
            { { "studentEmail", "bob@example.com" } } },
        { "StudentReadsACaseById", kAda, Operation::Read, "supportCases/c1" },
        { "StudentOpensOwnCase", kAda, Operation::Create, "supportCases/c1", kAdaCase, {}, {}, true },
        { "StudentOpensCaseForAnother", kAda, Operation::Create, "supportCases/c1", kBobCase },
        { "StudentOverwritesAnothersCase", kAda, Operation::Create, "supportCases/c1", kAdaCase, kBobCase },
        { "StudentChangesOwnCaseStatus", kAda, Operation::Update, "supportCases/c1",
            ValueMap { { "status", "Closed" } }, kAdaCase },
        { "StudentCancelsOwnConsultation", kAda, Operation::Update, "consultations/k1",
            ValueMap { { "status", "Cancelled" }, { "updatedAt", Value::serverTimestamp() } }, kAdaCase, {}, true },
        { "StudentCancelsAnothersConsultation", kAda, Operation::Update, "consultations/k1",
            ValueMap { { "status", "Cancelled" } }, kBobCase },
        { "StudentClaimsAnothersConsultation", kAda, Operation::Update, "consultations/k1",
            ValueMap { { "studentEmail", "ada@example.com" } }, kBobCase },
        { "StudentAssignsOwnConsultation", kAda, Operation::Update, "consultations/k1",
            ValueMap { { "assignedStaffEmail", "sam@velmora.example" } }, kAdaCase },
        { "StudentMergesIntoMissingConsultation", kAda, Operation::Update, "consultations/k1",
            ValueMap { { "status", "Cancelled" } } },
        { "StudentQueriesOwnReferrals", kAda, Operation::Query, "referrals", {}, {},
            { { "referrerEmail", "ada@example.com" } }, true },
        { "StudentBooksOwnPlace", kAda, Operation::Create, "eventBookings/" + adaBooking,
            ValueMap { { "eventId", "webinar-1" } }, {}, {}, true },
        { "StudentBooksPlaceForAnother", kAda, Operation::Create,
            "eventBookings/webinar-1-" + hashOf("bob@example.com"), ValueMap { { "eventId", "webinar-1" } } },
        { "StudentReleasesOwnPlace", kAda, Operation::Delete, "eventBookings/" + adaBooking, {}, {}, {}, true },
        { "StudentCountsBookings", kAda, Operation::Query, "eventBookings", {}, {}, {}, true },
        { "SignedOutCountsBookings", kSignedOut, Operation::Query, "eventBookings" },
        { "StudentReadsPlaceLedger", kAda, Operation::Read, "eventPlaces/webinar-1", {}, {}, {}, true },
        { "StudentMovesPlaceLedger", kAda, Operation::Update, "eventPlaces/webinar-1",
            ValueMap { { "bookingsMade", Value::increment(qint64(1)) } }, {}, {}, true },
        { "StudentWritesMoreThanTheLedgersCount", kAda, Operation::Update, "eventPlaces/webinar-1",
            ValueMap { { "bookingsMade", Value::increment(qint64(1)) }, { "capacity", 500 } } },
        { "StudentReplacesPlaceLedger", kAda, Operation::Create, "eventPlaces/webinar-1",
            ValueMap { { "bookingsMade", 0 } } },
        { "StudentStartsPlaceLedgerByAStep", kAda, Operation::Create, "eventPlaces/webinar-1",
            ValueMap { { "bookingsMade", Value::increment(qint64(1)) } }, {}, {}, true },
        { "SignedOutStartsPlaceLedger", kSignedOut, Operation::Create, "eventPlaces/webinar-1",
            ValueMap { { "bookingsMade", Value::increment(qint64(1)) } } },
        { "StudentDeletesPlaceLedger", kAda, Operation::Delete, "eventPlaces/webinar-1" },
        { "SignedOutMovesPlaceLedger", kSignedOut, Operation::Update, "eventPlaces/webinar-1",
            ValueMap { { "bookingsMade", Value::increment(qint64(1)) } } },
        { "StudentWritesOwnDocumentTask", kAda, Operation::Update, "staffTasks/" + adaTask, adaTaskData, {}, {}, true },
        { "StudentWritesTaskAboutAnother", kAda, Operation::Update,
            "staffTasks/task-case-1-" + hashOf("bob@example.com") + "-documents", adaTaskData },
        { "StudentReadsALegacyTask", kAda, Operation::Read, "staffTasks/task-case-1-documents" },
        { "StudentWritesANonAutomatedTask", kAda, Operation::Update, "staffTasks/" + adaTask,
            ValueMap { { "studentEmail", "ada@example.com" }, { "automated", false } } },
        // The community.
        { "StudentReadsVisiblePosts", kAda, Operation::Query, "communityPosts", {}, {}, visible, true },
        { "StudentReadsHiddenPostsToo", kAda, Operation::Query, "communityPosts" },
        { "StaffReadsEveryPost", kStaffPastGate, Operation::Query, "communityPosts", {}, {}, {}, true },
        { "SignedOutReadsVisiblePosts", kSignedOut, Operation::Query, "communityPosts", {}, {}, visible, true },
        { "SignedOutReadsHiddenPostsToo", kSignedOut, Operation::Query, "communityPosts" },
        { "StaffAtGateReadsHiddenPosts", kStaffAtGate, Operation::Query, "communityPosts" },
        { "StudentPostsInOwnName", kAda, Operation::Create, "communityPosts/p1", adaPost, {}, {}, true },
        { "StudentPostsAlreadyPinned", kAda, Operation::Create, "communityPosts/p1",
            ValueMap { { "authorEmail", "ada@example.com" }, { "isHidden", false }, { "isPinned", true } } },
        { "StudentReportsAPost", kAda, Operation::Update, "communityPosts/p1",
            ValueMap { { "reportCount", 2 }, { "updatedAt", Value::serverTimestamp() } }, {}, {}, true },
        { "StudentUnhidesAPost", kAda, Operation::Update, "communityPosts/p1", ValueMap { { "isHidden", false } } },
        // Side records in the caller's own name.
        { "StudentAuditsInOwnName", kAda, Operation::Create, "auditTrail/a1", ownAudit, {}, {}, true },
        { "StudentAuditsInAnothersName", kAda, Operation::Create, "auditTrail/a1",
            ValueMap { { "actorEmail", "sam@velmora.example" } } },
        { "StudentOverwritesAnAuditEntry", kAda, Operation::Create, "auditTrail/a1", ownAudit, staffAudit },
        { "StudentReadsAuditTrail", kAda, Operation::Query, "auditTrail" },
        { "SignedOutAudits", kSignedOut, Operation::Create, "auditTrail/a1", ValueMap { { "actorEmail", "" } } },
        { "StaffAtGateRecordsOwnError", kStaffAtGate, Operation::Update, "appErrors/e1",
            ValueMap { { "actorEmail", "sam@velmora.example" } }, {}, {}, true },
        { "StaffAtGateRecordsErrorForAnother", kStaffAtGate, Operation::Update, "appErrors/e1",
            ValueMap { { "actorEmail", "ada@example.com" } } },
        { "StudentQueuesOwnWelcome", kAda, Operation::Create, "outboundEmails/o1",
            ValueMap { { "toEmail", "ada@example.com" }, { "createdBy", "ada@example.com" } }, {}, {}, true },
        { "StudentQueuesMailToAnother", kAda, Operation::Create, "outboundEmails/o1",
            ValueMap { { "toEmail", "bob@example.com" }, { "createdBy", "ada@example.com" } } },
        { "StudentQueuesPushToAnother", kAda, Operation::Create, "outboundPushNotifications/o1",
            ValueMap { { "recipientEmail", "bob@example.com" }, { "createdBy", "ada@example.com" } } },
        // Staff data.
        { "StudentReadsLeads", kAda, Operation::Query, "leads" },
        { "StudentReadsAnIncident", kAda, Operation::Read, "incidents/i1" },
        { "StudentWritesATask", kAda, Operation::Create, "staffTasks/t1", ValueMap { { "title", "x" } } },
        { "StaffReadsLeads", kStaffPastGate, Operation::Query, "leads", {}, {}, {}, true },
        { "StaffAtGateReadsLeads", kStaffAtGate, Operation::Query, "leads" },
        { "StaffWithoutFactorWhenNotRequired", kStaffAtGate, Operation::Query, "leads", {}, {}, {}, true, false },
        { "StaffAtGateReadsStudents", kStaffAtGate, Operation::Read, "students/ada@example.com" },
        { "StaffReadsAnyStudent", kStaffPastGate, Operation::Read, "students/ada@example.com", {}, {}, {}, true },
        { "StaffAtGateMergesOwnProfile", kStaffAtGate, Operation::Update, "staff/sam@velmora.example",
            ValueMap { { "isOnline", true } }, {}, {}, true },
        { "StaffAtGateMergesAnotherProfile", kStaffAtGate, Operation::Update, "staff/boss@velmora.example",
            ValueMap { { "isOnline", true } } },
        { "StudentReadsStaffDirectory", kAda, Operation::Query, "staff", {}, {}, {}, true },
        { "SignedOutReadsStaffDirectory", kSignedOut, Operation::Query, "staff" },
        { "StudentEditsStaffProfile", kAda, Operation::Update, "staff/sam@velmora.example",
            ValueMap { { "name", "x" } } },
        // The catalogue, public configuration and the main administrator's settings.
        { "SignedOutReadsCatalogue", kSignedOut, Operation::Query, "universities/u1/courses", {}, {}, {}, true },
        { "SignedOutReadsSuccessStories", kSignedOut, Operation::Query, "testimonials", {}, {}, {}, true },
        { "SignedOutReadsRuntimeSettings", kSignedOut, Operation::Read, "publicConfig/runtimeServices", {}, {}, {},
            true },
        { "StudentEditsCatalogue", kAda, Operation::Update, "universities/u1", ValueMap { { "name", "x" } } },
        { "StaffEditsCatalogue", kStaffPastGate, Operation::Update, "universities/u1", ValueMap { { "name", "x" } }, {},
            {}, true },
        { "StudentWritesRuntimeSettings", kAda, Operation::Update, "publicConfig/runtimeServices",
            ValueMap { { "staffMfaRequired", false } } },
        { "StaffWritesRuntimeSettings", kStaffPastGate, Operation::Update, "publicConfig/runtimeServices",
            ValueMap { { "staffMfaRequired", false } } },
        { "MainAdminWritesRuntimeSettings", kMainAdmin, Operation::Update, "publicConfig/runtimeServices",
            ValueMap { { "staffMfaRequired", false } }, {}, {}, true },
        { "MainAdminAtGateWritesRuntimeSettings", kMainAdminAtGate, Operation::Update, "publicConfig/runtimeServices",
            ValueMap { { "staffMfaRequired", false } } },
        { "StaffWritesRouting", kStaffPastGate, Operation::Update, "settings/supportRouting",
            ValueMap { { "mode", "x" } } },
        { "MainAdminDeletesAStudent", kMainAdmin, Operation::Delete, "students/ada@example.com", {}, {}, {}, true },
        { "StaffDeletesAStudent", kStaffPastGate, Operation::Delete, "students/ada@example.com" },
        // Paths no rule names.
        { "MainAdminWritesAnUnknownCollection", kMainAdmin, Operation::Create, "records/r1", ValueMap {} },
        { "StudentReadsAnUnknownNesting", kAda, Operation::Read, "students/ada@example.com/other/x" },
    };
}

// Holds no state; it only binds RuleCase as the parameter type for TEST_P.
class AccessRuleTable : public ::testing::TestWithParam<RuleCase> { };

TEST_P(AccessRuleTable, DecidesTheCall)
{
    // GetParam returns a reference to the parameter held by the suite for the whole test, so the
    // pointers into its optionals and filter vector stay valid through the call.
    const RuleCase& c = GetParam();
    AccessRequest request;
    request.operation = c.operation;
    request.path = c.path.split(u'/');
    // A null pointer marks a missing document or payload. A present but empty map still yields a
    // pointer.
    request.written = c.written ? &*c.written : nullptr;
    request.stored = c.stored ? &*c.stored : nullptr;
    // Always non-null; an unfiltered query points at an empty vector.
    request.filters = &c.filters;
    // EXPECT_EQ rather than ASSERT_EQ, so a wrong verdict is reported under the case's name
    // without stopping other cases.
    EXPECT_EQ(server::accessAllowed(c.caller, request, c.secondFactorRequired), c.allowed);
}

// The generator names each instance after the case. GoogleTest needs these names unique within the
// suite and made of letters, digits and underscores. The same name may appear in both tables
// because the suites differ.
INSTANTIATE_TEST_SUITE_P(Server, AccessRuleTable, ::testing::ValuesIn(ruleCases()),
    [](const auto& info) { return std::string(info.param.name); });

// Object cases have no data or filters. Field order is again positional, with the same defaults:
// refused, second factor required.
struct ObjectRuleCase {
    const char* name;
    Caller caller;
    server::ObjectOperation operation;
    QString path;
    bool allowed = false;
    bool secondFactorRequired = true;
};

// Object paths use snake_case folder names such as staff_documents and direct_messages, unlike the
// document paths.
std::vector<ObjectRuleCase> objectRuleCases()
{
    using O = server::ObjectOperation;
    // A copy of kStaffPastGate under a name that stresses the fourth flag is unset.
    const Caller kStaffNotAdmin = kStaffPastGate;
    return {
        // A student's own folders.
        { "StudentUploadsOwnDocument", kAda, O::Write, "students/ada@example.com/documents/cv.pdf", true },
        { "StudentOpensOwnDocument", kAda, O::Read, "students/ada@example.com/documents/cv.pdf", true },
        { "StudentDeletesOwnDocument", kAda, O::Delete, "students/ada@example.com/documents/cv.pdf" },
        { "StudentOpensOwnSharedDocument", kAda, O::Read, "students/ada@example.com/staff_documents/offer.pdf", true },
        { "StudentReplacesOwnSharedDocument", kAda, O::Write, "students/ada@example.com/staff_documents/offer.pdf" },
        { "StudentAttachesToOwnMessage", kAda, O::Write, "students/ada@example.com/direct_messages/a.png", true },
        { "StudentRemovesOwnAttachment", kAda, O::Delete, "students/ada@example.com/direct_messages/a.png", true },
        { "StudentRemovesOwnFolder", kAda, O::DeleteFolder, "students/ada@example.com" },
        { "StudentStoresBesideOwnFolders", kAda, O::Write, "students/ada@example.com/notes.txt" },
        { "StudentStoresAtOwnFolderPath", kAda, O::Write, "students/ada@example.com" },
        // Another student's.
        { "StudentOpensAnothersDocument", kAda, O::Read, "students/bob@example.com/documents/cv.pdf" },
        { "StudentUploadsIntoAnothersFolder", kAda, O::Write, "students/bob@example.com/documents/cv.pdf" },
        { "StudentOpensAnothersAttachment", kAda, O::Read, "students/bob@example.com/direct_messages/a.png" },
        { "StudentRemovesAnothersAttachment", kAda, O::Delete, "students/bob@example.com/direct_messages/a.png" },
        { "StudentOpensAnothersSharedDocument", kAda, O::Read, "students/bob@example.com/staff_documents/o.pdf" },
        { "StudentWhoseAddressBeginsTheOther", kAda, O::Read, "students/ada@example.com.au/documents/cv.pdf" },
        // Staff.
        { "StaffUploadsForAStudent", kStaffNotAdmin, O::Write, "students/bob@example.com/documents/cv.pdf", true },
        { "StaffSharesADocument", kStaffNotAdmin, O::Write, "students/bob@example.com/staff_documents/o.pdf", true },
        { "StaffOpensAnAttachment", kStaffNotAdmin, O::Read, "students/bob@example.com/direct_messages/a.png", true },
        { "StaffRemovesOwnAttachment", kStaffNotAdmin, O::Delete, "students/bob@example.com/direct_messages/a.png",
            true },
        { "StaffDeletesAStudentsDocument", kStaffNotAdmin, O::Delete, "students/bob@example.com/documents/cv.pdf" },
        { "StaffRemovesAStudentsFolder", kStaffNotAdmin, O::DeleteFolder, "students/bob@example.com" },
        { "StaffAtGateOpensAStudentsDocument", kStaffAtGate, O::Read, "students/bob@example.com/documents/cv.pdf" },
        { "StaffWithoutFactorWhenNotRequired", kStaffAtGate, O::Read, "students/bob@example.com/documents/cv.pdf", true,
            false },
        { "MainAdminDeletesAStudentsDocument", kMainAdmin, O::Delete, "students/bob@example.com/documents/cv.pdf",
            true },
        { "MainAdminRemovesAStudentsFolder", kMainAdmin, O::DeleteFolder, "students/bob@example.com", true },
        { "MainAdminAtGateRemovesAStudentsFolder", kMainAdminAtGate, O::DeleteFolder, "students/bob@example.com" },
        { "MainAdminRemovesADocumentsFolder", kMainAdmin, O::DeleteFolder, "students/bob@example.com/documents" },
        { "MainAdminDeletesAStudentsFolderAsAnObject", kMainAdmin, O::Delete, "students/bob@example.com" },
        // The catalogue's images.
        { "SignedOutOpensAUniversityImage", kSignedOut, O::Read, "catalog/universities/logo.png", true },
        { "SignedOutOpensAnAccommodationImage", kSignedOut, O::Read, "catalog/accommodations/hall.png", true },
        { "StaffAtGateOpensAUniversityImage", kStaffAtGate, O::Read, "catalog/universities/logo.png", true },
        { "SignedOutUploadsAUniversityImage", kSignedOut, O::Write, "catalog/universities/logo.png" },
        { "StudentUploadsAUniversityImage", kAda, O::Write, "catalog/universities/logo.png" },
        { "StaffUploadsAUniversityImage", kStaffNotAdmin, O::Write, "catalog/universities/logo.png", true },
        { "StaffAtGateUploadsAUniversityImage", kStaffAtGate, O::Write, "catalog/universities/logo.png" },
        { "StaffUploadsAnAccommodationImage", kStaffNotAdmin, O::Write, "catalog/accommodations/hall.png" },
        { "MainAdminUploadsAnAccommodationImage", kMainAdmin, O::Write, "catalog/accommodations/hall.png", true },
        { "MainAdminRemovesTheCatalogue", kMainAdmin, O::DeleteFolder, "catalog/universities" },
        // Everything else.
        { "SignedOutOpensAStudentsDocument", kSignedOut, O::Read, "students/ada@example.com/documents/cv.pdf" },
        { "MainAdminOpensAnUnknownFolder", kMainAdmin, O::Read, "backups/nightly.tar" },
        { "MainAdminUploadsIntoAnUnknownCatalogueFolder", kMainAdmin, O::Write, "catalog/jobs/x.png" },
        { "MainAdminUploadsADeeperCatalogueImage", kMainAdmin, O::Write, "catalog/universities/u1/x.png" },
    };
}

// Holds no state; it only binds ObjectRuleCase as the parameter type.
class ObjectRuleTable : public ::testing::TestWithParam<ObjectRuleCase> { };

TEST_P(ObjectRuleTable, DecidesTheCall)
{
    const ObjectRuleCase& c = GetParam();
    // The path is split on '/' as in the document test, so "catalog/universities/u1/x.png" has
    // four segments and is refused where three are expected.
    EXPECT_EQ(
        server::objectAccessAllowed(c.caller, c.operation, c.path.split(u'/'), c.secondFactorRequired), c.allowed);
}

// Uses the same naming scheme and the same uniqueness requirement as the document suite.
INSTANTIATE_TEST_SUITE_P(Server, ObjectRuleTable, ::testing::ValuesIn(objectRuleCases()),
    [](const auto& info) { return std::string(info.param.name); });

// needsStoredDocument tells the caller of accessAllowed when the verdict depends on the document
// already at the path, so the stored data must be loaded before judging.
TEST(AccessRuleStoredDocument, IsAskedForWhereAStudentsWriteIsJudgedByAField)
{
    // A student's consultation update is judged by the stored studentEmail, so the document must
    // be fetched.
    EXPECT_TRUE(server::needsStoredDocument(kAda, Operation::Update, { "consultations", "k1" }));
    // A student's audit entry needs the stored entry so an existing record cannot be overwritten.
    EXPECT_TRUE(server::needsStoredDocument(kAda, Operation::Create, { "auditTrail", "a1" }));
    // At-gate staff writing their own appErrors entry also need the stored document.
    EXPECT_TRUE(server::needsStoredDocument(kStaffAtGate, Operation::Update, { "appErrors", "e1" }));
    // A student's own record is judged by the path alone.
    EXPECT_FALSE(server::needsStoredDocument(kAda, Operation::Update, { "students", "ada@example.com" }));
    // The same consultation update needs no stored document once the caller is staff past the
    // gate.
    EXPECT_FALSE(server::needsStoredDocument(kStaffPastGate, Operation::Update, { "consultations", "k1" }));
    // Queries have no single document to fetch.
    EXPECT_FALSE(server::needsStoredDocument(kAda, Operation::Query, { "consultations" }));
}

} // namespace
} // namespace velmora::test
