/*
 * Checks how the casework record types read from and write to stored key-value maps. Each test
 * builds a record with fromMap and compares its fields with defaults tied to the fixture's fixed
 * reading time. Many tests then write the record back with toMap to check which keys appear and in
 * what order. Because default dates come from readingTime(), the expected createdAt, lastUpdated
 * and follow-up values hold only under the fixture's frozen clock. A table-driven test at the end
 * checks that each mistyped value makes the read throw an error naming the stored key.
 */
#include "app/records/analytics_event_record.h"
#include "app/records/consultation_record.h"
#include "app/records/incident_record.h"
#include "app/records/lead_record.h"
#include "app/records/referral_record.h"
#include "app/records/staff_advisor.h"
#include "app/records/staff_task.h"
#include "app/records/support_case.h"
#include "tests/records/record_test_support.h"

namespace velmora {
namespace {

using test::expectReadError;
using test::storedStamp;
using test::storedTime;

// Inherits the frozen clock from FixedTimeRecordTest, so readingTime() is the instant that every
// read in a test treats as now.
class CaseworkRecords : public test::FixedTimeRecordTest {
protected:
    // Default due date for leads and tasks, 48 × 3600 = 172800 seconds after the reading time, so
    // a read at 09:00 expects 09:00 two days later.
    static QDateTime inTwoDays() { return readingTime().addSecs(48 * 3600); }
};

TEST_F(CaseworkRecords, EmptySupportCaseReadsOpenAdmissionsWithNineKeys)
{
    // An empty map still yields a complete case: texts are empty, category and status get fixed
    // defaults, and createdAt falls back to the reading time.
    const SupportCase c = SupportCase::fromMap("ana-example-org-1", {});
    EXPECT_EQ(c.category, QStringLiteral("Admissions"));
    EXPECT_EQ(c.status, QStringLiteral("Open"));
    EXPECT_EQ(c.createdAt, readingTime());
    EXPECT_EQ(c.targetResponseAt, std::nullopt);
    EXPECT_EQ(c.updatedAt, std::nullopt);
    EXPECT_TRUE(c.studentEmail.isEmpty() && c.summary.isEmpty() && c.resolutionNote.isEmpty());
    // Exactly nine keys, in this order; the id is passed apart from the map and is not written,
    // and unset optional dates add no keys.
    EXPECT_EQ(c.toMap().keys(), QStringList({"studentEmail", "studentName", "category", "summary", "assignedStaffName",
                                             "assignedStaffEmail", "status", "createdAt", "resolutionNote"}));
}

// Optional dates of a support case are left out when unset, while an analytics event
// always writes its optional duration, as null when there is none. On reading, an
// explicit null counts as absent.
TEST_F(CaseworkRecords, OptionalDatesLeftOutVersusExplicitNulls)
{
    // A null createdAt is treated like an absent one and takes the reading time, while null
    // optional dates stay unset.
    const SupportCase nulls =
        SupportCase::fromMap("c1", {{"targetResponseAt", nullptr}, {"updatedAt", nullptr}, {"createdAt", nullptr}});
    EXPECT_EQ(nulls.targetResponseAt, std::nullopt);
    EXPECT_EQ(nulls.updatedAt, std::nullopt);
    EXPECT_EQ(nulls.createdAt, readingTime());
    const ValueMap unsetWritten = nulls.toMap();
    EXPECT_FALSE(unsetWritten.contains("targetResponseAt"));
    EXPECT_FALSE(unsetWritten.contains("updatedAt"));

    SupportCase privacy = nulls;
    privacy.targetResponseAt = storedTime();
    ValueMap written = privacy.toMap();
    // A set optional date is appended after the nine fixed keys, so it becomes the last key.
    EXPECT_EQ(written.keys().last(), QStringLiteral("targetResponseAt"));
    EXPECT_EQ(written.value("targetResponseAt"), storedStamp());
    EXPECT_FALSE(written.contains("updatedAt"));

    privacy.updatedAt = readingTime();
    written = privacy.toMap();
    // mid(8) starts at resolutionNote, the ninth fixed key, so the two set dates follow it in this
    // order.
    EXPECT_EQ(written.keys().mid(8), QStringList({"resolutionNote", "targetResponseAt", "updatedAt"}));
    // The written timestamps parse back to the same instants, which shows the date round trip
    // loses nothing.
    const SupportCase again = SupportCase::fromMap("c1", written);
    EXPECT_EQ(again.targetResponseAt, storedTime());
    EXPECT_EQ(again.updatedAt, readingTime());

    // The same null reads as no duration, yet toMap still writes the key, holding a null value.
    const ValueMap event = AnalyticsEventRecord::fromMap("a1", {{"durationMs", nullptr}}).toMap();
    ASSERT_TRUE(event.contains("durationMs"));
    EXPECT_TRUE(event.value("durationMs").isNull());

    // A null lastSeenAt and an absent lastAssignedAt both read as unset.
    const StaffAdvisor advisor = StaffAdvisor::fromMap("x@velmora.example", {{"lastSeenAt", nullptr}});
    EXPECT_EQ(advisor.lastSeenAt, std::nullopt);
    EXPECT_EQ(advisor.lastAssignedAt, std::nullopt);
}

TEST_F(CaseworkRecords, StatusChangeReplacesOnlyStatusNoteAndUpdateTime)
{
    const SupportCase open = SupportCase::fromMap(
        "c1", {{"studentEmail", "ana@example.org"}, {"category", "Visa"}, {"targetResponseAt", storedStamp()}});
    // withStatusChange returns a changed copy; every field except status, note and updatedAt
    // carries over, and the source keeps status Open.
    const SupportCase resolved = open.withStatusChange("Resolved", "Sent the checklist.", readingTime());
    EXPECT_EQ(resolved.status, QStringLiteral("Resolved"));
    EXPECT_EQ(resolved.resolutionNote, QStringLiteral("Sent the checklist."));
    EXPECT_EQ(resolved.updatedAt, readingTime());
    EXPECT_EQ(resolved.id, open.id);
    EXPECT_EQ(resolved.category, QStringLiteral("Visa"));
    EXPECT_EQ(resolved.targetResponseAt, storedTime());
    EXPECT_EQ(open.status, QStringLiteral("Open"));
}

TEST_F(CaseworkRecords, ConsultationDefaultsToScheduledAndBooksWithServerTime)
{
    // The stored createdAt is read, but toBookingMap replaces it with a server-timestamp marker,
    // so the booking time comes from the server.
    const ConsultationRecord c =
        ConsultationRecord::fromMap("consultation-1", {{"topic", "Visa"}, {"createdAt", storedStamp()}});
    EXPECT_EQ(c.status, QStringLiteral("Scheduled"));
    const ValueMap booking = c.toBookingMap();
    // The seven booking keys in write order; status is written as the default Scheduled.
    EXPECT_EQ(booking.keys(),
              QStringList({"studentEmail", "studentName", "topic", "timeSlot", "notes", "status", "createdAt"}));
    EXPECT_TRUE(booking.value("createdAt").isServerTimestamp());
}

TEST_F(CaseworkRecords, AdvisorNameAndEmailFallBackToTheDocumentId)
{
    struct Case {
        const char* id;
        ValueMap stored;
        const char* name;
        const char* email;
    };
    // Rows trace the fallbacks. With no name keys, the name is the id up to '@', or the whole id
    // when there is none. displayName is used only when name is absent, and an empty name is kept.
    // A null name counts as absent, so 'a@b' gives 'a'. The email is the id unless one is stored.
    const Case cases[] = {
        {"Mia.Lee@Velmora.example", {}, "Mia.Lee", "Mia.Lee@Velmora.example"},
        {"no-at-sign", {}, "no-at-sign", "no-at-sign"},
        {"a@b", {{"displayName", "Mia Lee"}}, "Mia Lee", "a@b"},
        {"a@b", {{"name", "Mia"}, {"displayName", "Mia Lee"}}, "Mia", "a@b"},
        {"a@b", {{"name", ""}, {"displayName", "Mia Lee"}}, "", "a@b"},
        {"a@b", {{"name", nullptr}, {"email", "mia@b"}}, "a", "mia@b"},
    };
    for (const Case& c : cases) {
        const StaffAdvisor a = StaffAdvisor::fromMap(c.id, c.stored);
        // Several rows share the id 'a@b', so a failure message alone may not identify the row.
        EXPECT_EQ(a.name, QString::fromUtf8(c.name)) << c.id;
        EXPECT_EQ(a.email, QString::fromUtf8(c.email)) << c.id;
    }
    // With nothing stored, the advisor defaults to Admissions, available and offline.
    const StaffAdvisor defaults = StaffAdvisor::fromMap("a@b", {});
    EXPECT_EQ(defaults.specialty, QStringLiteral("Admissions"));
    EXPECT_TRUE(defaults.isAvailable);
    EXPECT_FALSE(defaults.isOnline);
}

TEST_F(CaseworkRecords, EmptyLeadTaskAndIncidentReadWithTheirDefaults)
{
    const LeadRecord lead = LeadRecord::fromMap("lead-1", {});
    EXPECT_EQ(lead.source, QStringLiteral("Website"));
    EXPECT_EQ(lead.status, QStringLiteral("New"));
    // The follow-up date defaults to two days after the read, while createdAt and lastUpdated take
    // the reading time itself.
    EXPECT_EQ(lead.followUpDate, inTwoDays());
    EXPECT_EQ(lead.createdAt, readingTime());
    EXPECT_EQ(lead.lastUpdated, readingTime());
    EXPECT_EQ(lead.toMap().keys(),
              QStringList({"name", "email", "phone", "source", "status", "followUpDate", "counselorOwnerEmail",
                           "counselorOwnerName", "studyInterest", "notes", "createdAt", "lastUpdated"}));

    const StaffTaskEntry task = StaffTaskEntry::fromMap("task-1", {});
    EXPECT_EQ(task.status, QStringLiteral("Open"));
    EXPECT_EQ(task.priority, QStringLiteral("Medium"));
    EXPECT_FALSE(task.automated);
    EXPECT_EQ(task.deadline, inTwoDays());
    EXPECT_EQ(task.createdAt, readingTime());
    // Only the count of written task keys, fifteen, is pinned here, not their names or order.
    EXPECT_EQ(task.toMap().size(), 15);

    const IncidentRecord incident = IncidentRecord::fromMap("incident-1", {});
    EXPECT_EQ(incident.type, QStringLiteral("Other"));
    EXPECT_EQ(incident.status, QStringLiteral("Open"));
    EXPECT_EQ(incident.toMap().keys(), QStringList({"title", "type", "status", "targetArea", "detail", "reportedBy",
                                                    "assignedToEmail", "assignedToName", "createdAt", "lastUpdated"}));

    // ReferralRecord::fromMap takes no id, and a stored lastUpdated does not feed createdAt, which
    // still falls back to the reading time.
    const ReferralRecord referral = ReferralRecord::fromMap({{"referrerName", "Ana"}, {"lastUpdated", storedStamp()}});
    EXPECT_EQ(referral.status, QStringLiteral("New"));
    EXPECT_EQ(referral.createdAt, readingTime());
}

TEST_F(CaseworkRecords, WrittenRecordsReadBackTheSame)
{
    // All twelve lead keys are given, mostly with non-default values such as a lowercase status,
    // so equality after fromMap and toMap shows that stored text passes through without
    // normalising.
    const ValueMap leadMap{{"name", "Ana"},          {"email", "ana@example.org"},
                           {"phone", "+44 7700"},    {"source", "Event"},
                           {"status", "converted"},  {"followUpDate", storedStamp()},
                           {"counselorOwnerEmail", "mia@b"}, {"counselorOwnerName", "Mia"},
                           {"studyInterest", "Law"}, {"notes", ""},
                           {"createdAt", storedStamp()}, {"lastUpdated", storedStamp()}};
    EXPECT_EQ(LeadRecord::fromMap("lead-2", leadMap).toMap(), leadMap);

    // The automated flag is set through the stored key, and the deadline comes from the stored
    // stamp rather than the two-day default.
    StaffTaskEntry task = StaffTaskEntry::fromMap("task-case-1-documents", {{"automated", true}, {"deadline", storedStamp()}});
    EXPECT_TRUE(task.automated);
    // Reading the written map again must write the same map, so toMap output is stable under
    // another read.
    EXPECT_EQ(StaffTaskEntry::fromMap(task.id, task.toMap()).toMap(), task.toMap());
}

TEST_F(CaseworkRecords, MistypedValuesFailTheRead)
{
    struct Case {
        const char* name;
        // Each read is wrapped in a callable so that expectReadError can run it, catch the error
        // and compare the key it names.
        std::function<void()> read;
        QString key;
    };
    // Rows put text where a date or flag belongs and numbers or lists where text belongs; each
    // must fail and name exactly the stored key, including displayName and the id-less referral
    // reader.
    const Case cases[] = {
        {"case target as text", [] { SupportCase::fromMap("c", {{"targetResponseAt", "tomorrow"}}); },
         "targetResponseAt"},
        {"case status as number", [] { SupportCase::fromMap("c", {{"status", 1}}); }, "status"},
        {"consultation slot as number", [] { ConsultationRecord::fromMap("c", {{"timeSlot", 10}}); }, "timeSlot"},
        {"advisor online as text", [] { StaffAdvisor::fromMap("a@b", {{"isOnline", "true"}}); }, "isOnline"},
        {"advisor display name as number", [] { StaffAdvisor::fromMap("a@b", {{"displayName", 3}}); }, "displayName"},
        {"advisor last seen as number", [] { StaffAdvisor::fromMap("a@b", {{"lastSeenAt", 1700000000}}); },
         "lastSeenAt"},
        {"lead follow-up as text", [] { LeadRecord::fromMap("l", {{"followUpDate", "Friday"}}); }, "followUpDate"},
        {"task automated as number", [] { StaffTaskEntry::fromMap("t", {{"automated", 1}}); }, "automated"},
        {"incident type as list", [] { IncidentRecord::fromMap("i", {{"type", Value::list({})}}); }, "type"},
        {"referral last update as text", [] { ReferralRecord::fromMap({{"lastUpdated", "yesterday"}}); },
         "lastUpdated"},
        {"referral referrer name as number", [] { ReferralRecord::fromMap({{"referrerName", 7}}); }, "referrerName"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the row name, since all rows run in one test.
        SCOPED_TRACE(c.name);
        expectReadError(c.read, c.key);
    }
}

} // namespace
} // namespace velmora
