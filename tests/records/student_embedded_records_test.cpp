/*
 * Tests the records kept inside or under a student's data: notification preferences, the budget
 * planner, push subscriptions, notifications and live updates, application cases with their
 * checklists, recommendations, shared documents, staff notes, communication logs and messages. A
 * table of stored forms drives one loop that reads each map and writes it back, checking that both
 * keys and values come out unchanged. Other tests cover the defaults written for empty maps, null
 * handled as absent, wrong types failing with the key named, lenient amount parsing, ids made up
 * for entries stored without one, and small helpers such as fundingGap, markedRead and
 * completedDocuments.
 */
#include "app/records/application_case.h"
#include "app/records/budget_planner.h"
#include "app/records/coerce_double.h"
#include "app/records/notification_preferences.h"
#include "app/records/push_subscription.h"
#include "app/records/record_ids.h"
#include "app/records/record_reading.h"
#include "app/records/student_notification.h"
#include "app/records/student_subcollections.h"
#include "tests/records/record_test_support.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace velmora {
namespace {

using test::expectReadError;
using test::storedStamp;
using test::storedTime;

// Each TEST_F here runs with the clock fixed at readingTime(), which is the time any absent date
// takes.
class StudentRecords : public test::FixedTimeRecordTest {};

// ---- Stored forms of every record: keys in order, and a stored map read and written
// back unchanged.

struct StoredForm {
    const char* name;
    ValueMap stored; // every key, in stored order
    // Reads the map into the record and writes it straight back, so one lambda per record type
    // lets a single loop check them all.
    std::function<ValueMap(const ValueMap&)> readAndWrite;
};

// Stored values often differ from the defaults (emailEnabled false, pushEnabled true, platform
// "macos", enabled false), so a key that quietly fell back to its default would show up as a
// difference.
std::vector<StoredForm> storedForms()
{
    // SharedDocument, StaffNoteEntry and CommunicationLogEntry take their id as a separate
    // argument and do not write it; StudentNotificationEntry, StudentUpdateEntry and
    // StudentApplicationCase store "id" as an ordinary key.
    return {
        {"NotificationPreferenceProfile",
         {{"emailEnabled", false},
          {"pushEnabled", true},
          {"consultationAlerts", false},
          {"documentAlerts", true},
          {"offerAlerts", false},
          {"supportReplyAlerts", true},
          {"broadcastAlerts", false}},
         [](const ValueMap& m) { return NotificationPreferenceProfile::fromMap(m).toMap(); }},
        {"BudgetPlannerProfile",
         {{"tuitionFee", 18500.5},
          {"livingCost", 9000.0},
          {"depositAmount", 2000.0},
          {"visaCost", 490.0},
          {"scholarshipTarget", 1000.0},
          {"monthlyBudget", 850.0},
          {"accommodationBudget", 600.0},
          {"notes", "Parents help"}},
         [](const ValueMap& m) { return BudgetPlannerProfile::fromMap(m).toMap(); }},
        {"PushSubscriptionRecord",
         {{"token", "tok-1"},
          {"platform", "macos"},
          {"createdAt", storedStamp()},
          {"updatedAt", storedStamp()},
          {"enabled", false}},
         [](const ValueMap& m) { return PushSubscriptionRecord::fromMap(m).toMap(); }},
        {"StudentNotificationEntry",
         {{"id", "notification-1"},
          {"title", "Offer"},
          {"detail", ""},
          {"createdAt", storedStamp()},
          {"kind", "Application"},
          {"isRead", true}},
         [](const ValueMap& m) { return StudentNotificationEntry::fromMap(m).toMap(); }},
        {"StudentUpdateEntry",
         {{"id", "live-update-1"},
          {"title", "Case opened"},
          {"detail", ""},
          {"timestamp", storedStamp()},
          {"isRead", false}},
         [](const ValueMap& m) { return StudentUpdateEntry::fromMap(m).toMap(); }},
        {"ApplicationChecklistItem",
         {{"label", "Passport"}, {"status", "Received"}, {"note", ""}},
         [](const ValueMap& m) { return ApplicationChecklistItem::fromMap(m).toMap(); }},
        {"StudentApplicationCase",
         {{"id", "case-1"},
          {"universityId", "uni-1"},
          {"universityName", "Leeds"},
          {"courseSlug", "llb-law"},
          {"courseName", "LLB Law"},
          {"stage", "Submitted"},
          {"offerStatus", "Submitted"},
          {"depositStatus", "Awaiting payment"},
          {"casStatus", "Requested"},
          {"visaStatus", "Planning"},
          {"deadline", storedStamp()},
          {"lastUpdated", storedStamp()},
          {"documentChecklist",
           Value::list({Value::map({{"label", "Passport"}, {"status", "Pending"}, {"note", "scan"}})})},
          {"statusNote", "On track"}},
         [](const ValueMap& m) { return StudentApplicationCase::fromMap(m).toMap(); }},
        {"StaffCourseRecommendation",
         {{"universityId", "uni-1"},
          {"universityName", "Leeds"},
          {"courseSlug", "llb-law"},
          {"courseName", "LLB Law"},
          {"recommendedByEmail", "ann@velmora.test"},
          {"recommendedByName", "Ann"},
          {"note", ""},
          {"createdAt", storedStamp()}},
         [](const ValueMap& m) { return StaffCourseRecommendation::fromMap(m).toMap(); }},
        {"SharedDocument",
         {{"title", "Offer letter"},
          {"fileName", "offer.pdf"},
          {"uploadedBy", "ann@velmora.test"},
          {"uploadedAt", storedStamp()}},
         [](const ValueMap& m) { return SharedDocument::fromMap(QStringLiteral("staff-doc-1"), m).toMap(); }},
        {"StaffNoteEntry",
         {{"authorEmail", "ann@velmora.test"}, {"authorName", "Ann"}, {"note", "Called"}, {"createdAt", storedStamp()}},
         [](const ValueMap& m) { return StaffNoteEntry::fromMap(QStringLiteral("note-1"), m).toMap(); }},
        {"CommunicationLogEntry",
         {{"channel", "Email"},
          {"direction", "Outbound"},
          {"summary", "Sent offer"},
          {"staffEmail", "ann@velmora.test"},
          {"staffName", "Ann"},
          {"occurredAt", storedStamp()},
          {"studentEmail", "ada@mail.test"},
          {"studentName", "Ada"},
          {"leadId", ""},
          {"nextStep", "Wait"}},
         [](const ValueMap& m) { return CommunicationLogEntry::fromMap(QStringLiteral("comm-1"), m).toMap(); }},
    };
}

TEST_F(StudentRecords, StoredFormsRoundTripInKeyOrder)
{
    for (const StoredForm& form : storedForms()) {
        const ValueMap written = form.readAndWrite(form.stored);
        // Keys are compared on their own first, so a change in order is reported apart from a
        // change in value.
        EXPECT_EQ(written.keys(), form.stored.keys()) << form.name;
        EXPECT_EQ(written, form.stored) << form.name << "\n" << written;
    }
}

TEST_F(StudentRecords, EmptyMapsWriteEveryKeyWithDefaults)
{
    // Absent dates are written as the reading time, so the expected maps use this value for them.
    const Value now(readingTime());
    // Every key is written even when the map is empty; each has its own default, with email on and
    // push off.
    EXPECT_EQ(NotificationPreferenceProfile::fromMap({}).toMap(),
              (ValueMap{{"emailEnabled", true},
                        {"pushEnabled", false},
                        {"consultationAlerts", true},
                        {"documentAlerts", true},
                        {"offerAlerts", true},
                        {"supportReplyAlerts", true},
                        {"broadcastAlerts", true}}));
    // Amounts default to the double 0.0, not the integer 0.
    EXPECT_EQ(BudgetPlannerProfile::fromMap({}).toMap(),
              (ValueMap{{"tuitionFee", 0.0},
                        {"livingCost", 0.0},
                        {"depositAmount", 0.0},
                        {"visaCost", 0.0},
                        {"scholarshipTarget", 0.0},
                        {"monthlyBudget", 0.0},
                        {"accommodationBudget", 0.0},
                        {"notes", ""}}));
    // With nothing stored, a subscription has platform "unknown", is enabled, and has both dates
    // at the reading time.
    EXPECT_EQ(PushSubscriptionRecord::fromMap({}).toMap(),
              (ValueMap{{"token", ""}, {"platform", "unknown"}, {"createdAt", now}, {"updatedAt", now}, {"enabled", true}}));
    EXPECT_EQ(ApplicationChecklistItem::fromMap({}).toMap(),
              (ValueMap{{"label", ""}, {"status", "Pending"}, {"note", ""}}));
    // recommendedByName falls back to a fixed staff label while the other texts fall back to
    // empty.
    EXPECT_EQ(StaffCourseRecommendation::fromMap({}).toMap(),
              (ValueMap{{"universityId", ""},
                        {"universityName", ""},
                        {"courseSlug", ""},
                        {"courseName", ""},
                        {"recommendedByEmail", ""},
                        {"recommendedByName", "Velmora staff"},
                        {"note", ""},
                        {"createdAt", now}}));
    EXPECT_EQ(SharedDocument::fromMap(QStringLiteral("staff-doc-9"), {}).toMap(),
              (ValueMap{{"title", "Document"}, {"fileName", ""}, {"uploadedBy", ""}, {"uploadedAt", now}}));
    // The id comes from the argument, not from the map.
    EXPECT_EQ(SharedDocument::fromMap(QStringLiteral("staff-doc-9"), {}).id, QStringLiteral("staff-doc-9"));
    EXPECT_EQ(StaffNoteEntry::fromMap(QStringLiteral("note-9"), {}).toMap(),
              (ValueMap{{"authorEmail", ""}, {"authorName", "Velmora Staff"}, {"note", ""}, {"createdAt", now}}));
    // Only summary and occurredAt are given; channel and direction fall back to "Portal" and
    // "Internal", and the other texts to empty.
    const auto comm = CommunicationLogEntry::fromMap(QStringLiteral("comm-9"),
                                                     {{"summary", "Called"}, {"occurredAt", storedStamp()}});
    EXPECT_EQ(comm.toMap(),
              (ValueMap{{"channel", "Portal"},
                        {"direction", "Internal"},
                        {"summary", "Called"},
                        {"staffEmail", ""},
                        {"staffName", ""},
                        {"occurredAt", storedStamp()},
                        {"studentEmail", ""},
                        {"studentName", ""},
                        {"leadId", ""},
                        {"nextStep", ""}}));
}

TEST_F(StudentRecords, NullReadsLikeAnAbsentKey)
{
    // Null takes the same fallback as an absent key: emailEnabled stays on and pushEnabled stays
    // off.
    const auto prefs = NotificationPreferenceProfile::fromMap({{"emailEnabled", nullptr}, {"pushEnabled", nullptr}});
    EXPECT_TRUE(prefs.emailEnabled);
    EXPECT_FALSE(prefs.pushEnabled);
    EXPECT_EQ(ApplicationChecklistItem::fromMap({{"status", nullptr}}).status, QStringLiteral("Pending"));
    EXPECT_EQ(PushSubscriptionRecord::fromMap({{"createdAt", nullptr}}).createdAt, readingTime());
    // An empty text is a given value, not an absent one.
    EXPECT_EQ(ApplicationChecklistItem::fromMap({{"status", ""}}).status, QString());
}

TEST_F(StudentRecords, MistypedKeysFailNamingTheKey)
{
    // Each case stores only the mistyped key, and the read must still fail on it although every
    // other key is absent. Numbers are not accepted as dates ("timestamp" 1700000000, "occurredAt"
    // 0), and neither are texts.
    const struct {
        const char* key;
        std::function<void(const ValueMap&)> read;
        Value wrong;
    } cases[] = {
        {"offerAlerts", [](const ValueMap& m) { NotificationPreferenceProfile::fromMap(m); }, "yes"},
        {"notes", [](const ValueMap& m) { BudgetPlannerProfile::fromMap(m); }, 5},
        {"enabled", [](const ValueMap& m) { PushSubscriptionRecord::fromMap(m); }, 1},
        {"createdAt", [](const ValueMap& m) { PushSubscriptionRecord::fromMap(m); }, "2025-01-01"},
        {"kind", [](const ValueMap& m) { StudentNotificationEntry::fromMap(m); }, true},
        {"id", [](const ValueMap& m) { StudentNotificationEntry::fromMap(m); }, 7},
        {"timestamp", [](const ValueMap& m) { StudentUpdateEntry::fromMap(m); }, 1700000000},
        {"deadline", [](const ValueMap& m) { StudentApplicationCase::fromMap(m); }, "soon"},
        {"documentChecklist", [](const ValueMap& m) { StudentApplicationCase::fromMap(m); }, "Passport"},
        {"status", [](const ValueMap& m) { ApplicationChecklistItem::fromMap(m); }, 2.0},
        {"recommendedByName", [](const ValueMap& m) { StaffCourseRecommendation::fromMap(m); }, false},
        {"title", [](const ValueMap& m) { SharedDocument::fromMap({}, m); }, 3},
        {"authorName", [](const ValueMap& m) { StaffNoteEntry::fromMap({}, m); }, Value::list({})},
        {"occurredAt", [](const ValueMap& m) { CommunicationLogEntry::fromMap({}, m); }, 0},
        {"fromStaff", [](const ValueMap& m) { DirectMessage::fromMap(m); }, "true"},
        {"sender", [](const ValueMap& m) { ChatMessage::fromMap(m); }, 42},
    };
    for (const auto& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        // The one-key map is built inside the lambda so that the read runs inside
        // expectReadError's try block.
        expectReadError([&] { c.read(ValueMap{{key, c.wrong}}); }, key);
    }
}

// ---- Notification preferences and budget planner

TEST_F(StudentRecords, AllowsKindFollowsTheMatchingSwitch)
{
    NotificationPreferenceProfile p;
    // With every kind switch off, exactly the five listed kinds are blocked.
    p.consultationAlerts = p.documentAlerts = p.offerAlerts = p.supportReplyAlerts = p.broadcastAlerts = false;
    p.emailEnabled = p.pushEnabled = true;
    for (const char* kind : {"Consultation", "Documents", "Application", "Support", "Broadcast"})
        EXPECT_FALSE(p.allowsKind(QString::fromUtf8(kind))) << kind;
    // Kind matching is case-sensitive and an unknown kind is allowed, so "consultation",
    // "SUPPORT", "General" and the empty text all pass.
    for (const char* kind : {"consultation", "General", "", "SUPPORT"})
        EXPECT_TRUE(p.allowsKind(QString::fromUtf8(kind))) << kind;

    // A default profile has every kind switch on, so turning off supportReplyAlerts alone blocks
    // only "Support".
    NotificationPreferenceProfile on;
    on.supportReplyAlerts = false;
    EXPECT_FALSE(on.allowsKind(QStringLiteral("Support")));
    EXPECT_TRUE(on.allowsKind(QStringLiteral("Broadcast")));
}

TEST(CoerceDouble, AmountsNeverFail)
{
    // coerceDouble never throws, and in these cases it gives a finite result. A currency sign,
    // thousands commas, blanks and even a minus sign are dropped, so "-40" reads as 40. Two
    // points, a text with no digits, bools, null, lists, a digit string too long for a double and
    // non-finite doubles all give 0.
    const struct {
        const char* name;
        Value input;
        double expected;
    } cases[] = {
        {"pound sign", "£950.50", 950.5},
        {"thousands comma", "1,200", 1200},
        {"minus sign dropped", "-40", 40},
        {"blanks", "  12 ", 12},
        {"bool", true, 0},
        {"null", nullptr, 0},
        {"two points", "1.2.3", 0},
        {"only a point", ".", 0},
        {"nothing left", "GBP", 0},
        {"empty", "", 0},
        {"leading point", ".5", 0.5},
        {"trailing point", "5.", 5},
        {"integer", 3, 3.0},
        {"double", 2.25, 2.25},
        {"list", Value::list({1, 2}), 0},
        {"too long for a double", QString(400, u'9'), 0},
        {"infinite double", std::numeric_limits<double>::infinity(), 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        const double got = coerceDouble(c.input);
        EXPECT_TRUE(std::isfinite(got)) << c.name;
        EXPECT_DOUBLE_EQ(got, c.expected) << c.name;
    }
    // A sign, a comma and decimals together: "£1,250.75" becomes 1250.75.
    EXPECT_DOUBLE_EQ(coerceDouble(QStringLiteral("£1,250.75")), 1250.75);
}

TEST_F(StudentRecords, BudgetAmountsReadAsDoublesWhateverTheyHold)
{
    // Amount keys go through the lenient conversion, so a text with a currency sign reads as 9000
    // and a bool or a map reads as 0, whereas the text key "notes" still fails on a number.
    const auto budget = BudgetPlannerProfile::fromMap(
        {{"tuitionFee", 15000}, {"livingCost", "£9,000"}, {"depositAmount", true}, {"visaCost", Value::map({})}});
    EXPECT_DOUBLE_EQ(budget.tuitionFee, 15000);
    EXPECT_DOUBLE_EQ(budget.livingCost, 9000);
    EXPECT_DOUBLE_EQ(budget.depositAmount, 0);
    const ValueMap written = budget.toMap();
    // An integer amount is written back as a double.
    EXPECT_TRUE(written.value("tuitionFee").isDouble());
    EXPECT_EQ(written.value("tuitionFee"), Value(15000.0));
}

TEST(BudgetPlanner, FundingGapAndAnyData)
{
    // fundingGap here is tuition 10000 + living 5000 + deposit 1000 + visa 500 - scholarship 2500
    // = 14000. The very large monthly and accommodation budgets are not counted.
    BudgetPlannerProfile b;
    b.tuitionFee = 10000;
    b.livingCost = 5000;
    b.depositAmount = 1000;
    b.visaCost = 500;
    b.monthlyBudget = 99999;
    b.accommodationBudget = 99999;
    b.scholarshipTarget = 2500;
    EXPECT_DOUBLE_EQ(b.fundingGap(), 14000);
    // A scholarship larger than the costs gives 0, not a negative gap.
    b.scholarshipTarget = 20000;
    EXPECT_DOUBLE_EQ(b.fundingGap(), 0);

    BudgetPlannerProfile empty;
    EXPECT_FALSE(empty.hasAnyData());
    // Blank notes and a negative amount do not count as data; real text in notes does, and so does
    // a positive amount such as monthlyBudget 1.
    empty.notes = QStringLiteral("   ");
    EXPECT_FALSE(empty.hasAnyData());
    empty.visaCost = -5;
    EXPECT_FALSE(empty.hasAnyData());
    empty.notes = QStringLiteral("Ask about bursaries");
    EXPECT_TRUE(empty.hasAnyData());
    BudgetPlannerProfile monthly;
    monthly.monthlyBudget = 1;
    EXPECT_TRUE(monthly.hasAnyData());
}

// ---- Push subscriptions

TEST_F(StudentRecords, RefreshingASubscription)
{
    // platform is absent and reads as "unknown"; enabled is stored as false.
    const auto stored =
        PushSubscriptionRecord::fromMap({{"token", "tok"}, {"createdAt", storedStamp()}, {"enabled", false}});
    EXPECT_EQ(stored.platform, QStringLiteral("unknown"));
    const QDateTime later = readingTime().addSecs(60);
    // The refreshed copy keeps the token and createdAt, is enabled again, reports "macos" as its
    // platform, and takes the given time as updatedAt.
    const auto refreshed = stored.refreshed(later);
    EXPECT_EQ(refreshed.token, QStringLiteral("tok"));
    EXPECT_EQ(refreshed.platform, QStringLiteral("macos"));
    EXPECT_TRUE(refreshed.enabled);
    EXPECT_EQ(refreshed.createdAt, storedTime());
    EXPECT_EQ(refreshed.updatedAt, later);
}

// ---- Notifications and live updates

TEST_F(StudentRecords, NotificationWithOnlyATitle)
{
    // Only a title is stored: kind falls back to "General", createdAt to the reading time, and an
    // id is made up with the "notification-" prefix.
    const auto n = StudentNotificationEntry::fromMap({{"title", "Welcome"}});
    EXPECT_EQ(n.title, QStringLiteral("Welcome"));
    EXPECT_EQ(n.kind, QStringLiteral("General"));
    EXPECT_FALSE(n.isRead);
    EXPECT_EQ(n.createdAt, readingTime());
    EXPECT_TRUE(n.detail.isEmpty());
    EXPECT_TRUE(n.id.startsWith(QStringLiteral("notification-"))) << n.id.toStdString();
}

TEST_F(StudentRecords, EntriesStoredWithoutIdsGetDistinctIds)
{
    QSet<QString> ids;
    // An absent, empty, null or blank id all count as missing, and each read makes up a new id
    // even for identical maps, so five reads give five different ids.
    for (const ValueMap& stored :
         {ValueMap{{"title", "A"}}, ValueMap{{"title", "A"}}, ValueMap{{"id", ""}, {"title", "A"}},
          ValueMap{{"id", nullptr}, {"title", "A"}}, ValueMap{{"id", "  "}, {"title", "A"}}})
        ids.insert(StudentNotificationEntry::fromMap(stored).id);
    EXPECT_EQ(ids.size(), 5);

    // Two live updates with the same time and title, both stored without an id.
    const ValueMap twin{{"timestamp", Value(storedTime().addSecs(7))}, {"title", "Twin"}};
    const QString first = StudentUpdateEntry::fromMap(twin).id;
    const QString second = StudentUpdateEntry::fromMap(twin).id;
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.startsWith(first)) << second.toStdString();

    // A stored id is kept as it is, even when two entries share it.
    EXPECT_EQ(StudentNotificationEntry::fromMap({{"id", "notification-5"}}).id, QStringLiteral("notification-5"));
    EXPECT_EQ(StudentNotificationEntry::fromMap({{"id", "notification-5"}}).id, QStringLiteral("notification-5"));
}

TEST_F(StudentRecords, LiveUpdateIdFromTimestampAndTitle)
{
    const QDateTime at = storedTime().addSecs(3600);
    const auto update = StudentUpdateEntry::fromMap({{"timestamp", Value(at)}, {"title", "Visa approved"}});
    // The id is "live-update-", then the time in microseconds (milliseconds times 1000), then
    // stableTextHash of the title, so the same time and title give the same id.
    const QString expected = QStringLiteral("live-update-%1-%2")
                                 .arg(at.toMSecsSinceEpoch() * 1000)
                                 .arg(records::stableTextHash(QStringLiteral("Visa approved")));
    EXPECT_EQ(update.id, expected);
    // liveUpdateId builds the same id from the same time and title, so an id can be worked out
    // without reading the entry.
    EXPECT_EQ(update.id, records::liveUpdateId(at, QStringLiteral("Visa approved")));
    EXPECT_EQ(update.toMap().value("id"), Value(expected));
    EXPECT_EQ(update.timestamp, at);
    EXPECT_FALSE(update.isRead);
    // Different texts give different hashes.
    EXPECT_NE(records::stableTextHash(QStringLiteral("a")), records::stableTextHash(QStringLiteral("b")));
}

TEST_F(StudentRecords, MarkingReadKeepsEverythingElse)
{
    const auto n = StudentNotificationEntry::fromMap(
        {{"id", "n-1"}, {"title", "T"}, {"detail", "D"}, {"createdAt", storedStamp()}, {"kind", "Support"}});
    // markedRead returns a changed copy; the original n stays unread.
    const auto read = n.markedRead();
    EXPECT_TRUE(read.isRead);
    EXPECT_FALSE(n.isRead);
    ValueMap expected = n.toMap();
    // The copy differs from the original only in isRead.
    expected.insert("isRead", true);
    EXPECT_EQ(read.toMap(), expected);
    // Marking an entry that is already read changes nothing.
    EXPECT_EQ(read.markedRead().toMap(), read.toMap());

    const auto u = StudentUpdateEntry::fromMap({{"id", "u-1"}, {"title", "T"}, {"timestamp", storedStamp()}});
    EXPECT_TRUE(u.markedRead().isRead);
    EXPECT_EQ(u.markedRead().markedRead().toMap(), u.markedRead().toMap());
    // A live update keeps its id when it is marked read.
    EXPECT_EQ(u.markedRead().id, QStringLiteral("u-1"));
}

// ---- Application cases and recommendations

TEST_F(StudentRecords, CaseWithOnlyItsIdentity)
{
    // Only identity keys are stored: stage defaults to "Planning", the four statuses to "Not
    // started", and the deadline to 30 days after the reading time (2592000 s = 30 x 86400).
    const auto c = StudentApplicationCase::fromMap({{"id", "case-1"}, {"universityId", "uni-1"}, {"courseSlug", "llb"}});
    EXPECT_EQ(c.stage, QStringLiteral("Planning"));
    for (const QString& status : {c.offerStatus, c.depositStatus, c.casStatus, c.visaStatus})
        EXPECT_EQ(status, QStringLiteral("Not started"));
    EXPECT_TRUE(c.documentChecklist.isEmpty());
    EXPECT_TRUE(c.statusNote.isEmpty());
    EXPECT_EQ(c.deadline, readingTime().addSecs(2592000));
    EXPECT_EQ(c.lastUpdated, readingTime());
}

TEST_F(StudentRecords, ChecklistSkipsNonMapsAndKeepsOrder)
{
    // The bare text "Passport" is skipped without failing the read, unlike a documentChecklist
    // that is itself a text, which fails the read.
    const auto c = StudentApplicationCase::fromMap(
        {{"documentChecklist",
          Value::list({"Passport", Value::map({{"label", "Transcript"}}), Value::map({{"label", "CV"}})})}});
    ASSERT_EQ(c.documentChecklist.size(), 2);
    EXPECT_EQ(c.documentChecklist[0].label, QStringLiteral("Transcript"));
    EXPECT_EQ(c.documentChecklist[1].label, QStringLiteral("CV"));
    // Items take their own defaults, so the status is "Pending".
    EXPECT_EQ(c.documentChecklist[1].status, QStringLiteral("Pending"));
}

TEST(StudentApplicationCase, CompletedDocumentsAndCopies)
{
    // A default-constructed case with no fixed clock, built by hand; offerStatus still starts as
    // "Not started".
    StudentApplicationCase c;
    c.id = QStringLiteral("case-1");
    c.deadline = QDateTime(QDate(2026, 6, 1), QTime(12, 0));
    c.statusNote = QStringLiteral("Keep going");
    // completedDocuments counts only the exact statuses "Received" and "Accepted", so lower-case
    // "received" and "Needs update" are left out, giving 2.
    for (const char* status : {"Received", "Accepted", "received", "Needs update"})
        c.documentChecklist.append({QStringLiteral("Doc"), QString::fromUtf8(status), {}});
    EXPECT_EQ(c.completedDocuments(), 2);

    // The copy holds its own checklist, so accepting item 3 there raises its count to 3 while the
    // original stays at 2.
    StudentApplicationCase copy = c;
    copy.offerStatus = QStringLiteral("Offer received");
    copy.documentChecklist[3].status = QStringLiteral("Accepted");
    EXPECT_EQ(copy.deadline, c.deadline);
    EXPECT_EQ(copy.statusNote, c.statusNote);
    EXPECT_EQ(copy.completedDocuments(), 3);
    EXPECT_EQ(c.completedDocuments(), 2);
    EXPECT_EQ(c.offerStatus, QStringLiteral("Not started"));
}

// ---- Sub-collection records

TEST_F(StudentRecords, DirectMessagesAndChats)
{
    // Null attachment fields read as empty texts, fromStaff defaults to false, and createdAt to
    // the reading time.
    const auto m = DirectMessage::fromMap(
        {{"senderEmail", "ada@mail.test"}, {"text", ""}, {"attachmentName", nullptr}, {"attachmentFileName", nullptr}});
    EXPECT_TRUE(m.attachmentName.isEmpty() && m.attachmentFileName.isEmpty());
    EXPECT_FALSE(m.fromStaff);
    EXPECT_EQ(m.createdAt, readingTime());
    EXPECT_TRUE(DirectMessage::fromMap({{"fromStaff", true}}).fromStaff);

    const auto chat = ChatMessage::fromMap({{"sender", "ada"}, {"text", "hi"}, {"createdAt", storedStamp()}});
    EXPECT_EQ(chat.sender, QStringLiteral("ada"));
    EXPECT_EQ(chat.createdAt, storedTime());
    // A chat message with no createdAt also takes the reading time.
    EXPECT_EQ(ChatMessage::fromMap({}).createdAt, readingTime());
}

// ---- Ids made from the time

TEST_F(StudentRecords, TimeIdsNeverRepeat)
{
    // Each call returns more than the previous one even though the fixed clock does not move, and
    // none is earlier than the clock's time, so ids made from these values do not repeat.
    const qint64 a = records::uniqueTimeMillis();
    const qint64 b = records::uniqueTimeMillis();
    EXPECT_GE(a, readingTime().toMSecsSinceEpoch());
    EXPECT_GT(b, a);
    const qint64 c = records::uniqueTimeMicros();
    EXPECT_GT(records::uniqueTimeMicros(), c);
}

} // namespace
} // namespace velmora
