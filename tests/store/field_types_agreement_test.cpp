// The server's table of field types against the desktop's readers: for every typed
// field of every document kind, a document holding that field with a value of each
// type readsWithoutError exactly when the table gives the value that field's type.

#include "server/field_types.h"

#include "tests/store/store_fixture.h"
#include "tests/support/people.h"

#include "app/records/accommodation_listing.h"
#include "app/records/analytics_event_record.h"
#include "app/records/app_error_record.h"
#include "app/records/audit_trail_entry.h"
#include "app/records/broadcast_message.h"
#include "app/records/community_post.h"
#include "app/records/consultation_availability.h"
#include "app/records/consultation_record.h"
#include "app/records/course.h"
#include "app/records/event_webinar_record.h"
#include "app/records/incident_record.h"
#include "app/records/job_listing.h"
#include "app/records/lead_record.h"
#include "app/records/platform_backup_record.h"
#include "app/records/record_reading.h"
#include "app/records/referral_record.h"
#include "app/records/runtime_service_config.h"
#include "app/records/staff_advisor.h"
#include "app/records/staff_task.h"
#include "app/records/student_subcollections.h"
#include "app/records/support_case.h"
#include "app/records/testimonial_entry.h"

#include <functional>
#include <map>

namespace velmora::test {
namespace {

using server::FieldType;
using server::TypedField;

// Reads a stored document of one kind as the desktop's loader of that kind does.
using KindReader = std::function<void(const ValueMap&)>;

// Builds the reader for record types whose fromMap takes an id before the map; every document gets
// the same fixed id, and the built record is thrown away, because only whether the call throws is
// looked at.
template <typename Record> KindReader readerWithId()
{
    return [](const ValueMap& map) { Record::fromMap(QStringLiteral("id-1"), map); };
}

// Builds the reader for record types whose fromMap takes the map alone; the result is discarded,
// as in readerWithId.
template <typename Record> KindReader readerWithoutId()
{
    return [](const ValueMap& map) { Record::fromMap(map); };
}

const std::map<std::string_view, KindReader>& kindReaders()
{
    static const std::map<std::string_view, KindReader> readers {
        { "students/*/directMessages/*", readerWithoutId<DirectMessage>() },
        { "students/*/communicationLog/*", readerWithId<CommunicationLogEntry>() },
        { "students/*/chats/*", readerWithoutId<ChatMessage>() },
        { "students/*/staffDocuments/*", readerWithId<SharedDocument>() },
        { "students/*/staffNotes/*", readerWithId<StaffNoteEntry>() },
        { "supportCases/*", readerWithId<SupportCase>() },
        { "consultations/*", readerWithId<ConsultationRecord>() },
        { "referrals/*", readerWithoutId<ReferralRecord>() },
        { "staffTasks/*", readerWithId<StaffTaskEntry>() },
        { "communityPosts/*", readerWithId<CommunityPost>() },
        { "auditTrail/*", readerWithId<AuditTrailEntry>() },
        { "appAnalytics/*", readerWithId<AnalyticsEventRecord>() },
        { "appErrors/*", readerWithId<AppErrorRecord>() },
        { "leads/*", readerWithId<LeadRecord>() },
        { "incidents/*", readerWithId<IncidentRecord>() },
        { "systemBackups/*", readerWithoutId<PlatformBackupRecord>() },
        { "staff/*", readerWithId<StaffAdvisor>() },
        { "universities/*/courses/*", readerWithoutId<Course>() },
        { "accommodations/*", readerWithId<AccommodationListing>() },
        { "jobs/*", readerWithId<JobListing>() },
        { "events/*", readerWithId<EventWebinarRecord>() },
        { "testimonials/*", readerWithId<TestimonialEntry>() },
        { "broadcasts/*", readerWithoutId<BroadcastMessage>() },
        { "publicConfig/consultationAvailability", readerWithoutId<ConsultationAvailabilityConfig>() },
        { "publicConfig/runtimeServices", readerWithoutId<RuntimeServiceConfig>() },
        // The routing settings have no record: their loader readsWithoutError the two fields so.
        { "settings/supportRouting",
            [](const ValueMap& map) {
                // Both results are dropped: the reader passes exactly when neither call throws
                // RecordReadError.
                records::readText(map, QStringLiteral("assignmentMode"));
                records::readOptionalText(map, QStringLiteral("lastAssignedStaffEmail"));
            } },
    };
    return readers;
}

// One value of every type a hostile client can store.
const std::vector<std::pair<const char*, Value>>& valuesOfEveryType()
{
    // The name of each pair only labels failure messages. A whole double and a fractional double
    // are listed apart from the integer, so a reader that takes one numeric form but not another
    // is caught against the table's verdict for each.
    static const std::vector<std::pair<const char*, Value>> values {
        { "text", Value(QStringLiteral("1")) },
        { "flag", Value(true) },
        { "integer", Value(qint64(3)) },
        { "wholeDouble", Value(2.0) },
        { "fraction", Value(2.5) },
        { "timestamp", Value(QDateTime(QDate(2026, 2, 1), QTime(9, 0), QTimeZone::utc())) },
        { "listOfTexts", Value::list({ QStringLiteral("a") }) },
        { "listOfNumbers", Value::list({ 3 }) },
        { "listOfMaps", Value::list({ Value::map({ { QStringLiteral("k"), 3 } }) }) },
        { "map", Value::map({ { QStringLiteral("k"), 3 } }) },
    };
    return values;
}

// The value at the place a table field names: "a.b", "a[].b" (in a list's one map
// entry), "a{}.b" (in a map's one map value).
Value placedAt(std::string_view field, const Value& value)
{
    // An empty rest of the path means the value itself goes here, which ends the recursion.
    if (field.empty())
        return value;
    // "[]" wraps the rest in a one-element list, so the reader meets the value inside a list
    // entry.
    if (field.starts_with("[]"))
        return Value::list({ placedAt(field.substr(2), value) });
    // "{}" wraps the rest in a one-entry map under the key "k", standing for any key of a keyed
    // map.
    if (field.starts_with("{}"))
        return Value::map({ { QStringLiteral("k"), placedAt(field.substr(2), value) } });
    // A dot only separates segments; it is dropped before the next name is read.
    if (field.starts_with('.'))
        field.remove_prefix(1);
    // The name runs up to the next separator or to the end. For "a[].b", end is 1, so the key is
    // "a" and "[].b" is placed beneath it, giving {a: [{b: value}]}; "a{}.b" gives {a: {k: {b:
    // value}}}.
    const size_t end = std::min(field.find_first_of(".[{"), field.size());
    return Value::map({ { QString::fromLatin1(field.data(), qsizetype(end)), placedAt(field.substr(end), value) } });
}

ValueMap documentHolding(const TypedField& row, const Value& value)
{
    // Each table field begins with a name, so the outermost value built is a map, and the document
    // holds that one field and nothing else.
    return placedAt(row.field, value).toMap();
}

// Only RecordReadError counts as a refusal; any other exception escapes and fails the test instead
// of counting as a rejected type.
bool readsWithoutError(const KindReader& reader, const ValueMap& document)
{
    try {
        reader(document);
        return true;
    } catch (const records::RecordReadError&) {
        return false;
    }
}

// For each row and each sample value, the reader must accept exactly when server::hasType says the
// value has the row's type, so a reader that is looser or stricter than the table both fail.
TEST(FieldTypesAgreement, EveryRecordReaderTakesExactlyItsFieldsTypes)
{
    int checked = 0;
    for (const TypedField& row : server::typedFields()) {
        // Student documents are read by the store, not a record reader; the fixture test below
        // covers those rows.
        if (row.kind == "students/*")
            continue;
        const auto reader = kindReaders().find(row.kind);
        // ASSERT stops at the first kind without a reader, so every other row of the table must be
        // given one.
        ASSERT_NE(reader, kindReaders().end()) << "no reader for " << row.kind;
        for (const auto& [name, value] : valuesOfEveryType()) {
            EXPECT_EQ(readsWithoutError(reader->second, documentHolding(row, value)), server::hasType(value, row.type))
                << row.kind << " " << row.field << " holding " << name;
            ++checked;
        }
    }
    // Guards against an empty table or one holding only student rows, which would otherwise pass
    // without checking anything.
    EXPECT_GT(checked, 0);
}

class StudentFieldTypes : public StoreTest {
protected:
    // A signed-in student session, so the store loads the student's own document from the
    // database.
    StudentFieldTypes() { signIn(UserRole::student, kAna); }
};

// A student's document is read by the store, which lays it over the loaded record.
TEST_F(StudentFieldTypes, TheStudentReaderTakesExactlyItsFieldsTypes)
{
    // Creates the in-memory record that each loaded document is laid over.
    store->ensureStudent(kAna, { QStringLiteral("Ana"), QStringLiteral("0700"), QStringLiteral("Kenya"),
                                   QStringLiteral("September 2026") });
    int checked = 0;
    for (const TypedField& row : server::typedFields()) {
        if (row.kind != "students/*")
            continue;
        for (const auto& [name, value] : valuesOfEveryType()) {
            // Each write replaces the whole document with one holding only the field under test,
            // so earlier values don't carry over between iterations.
            writeDocument(kAnaDoc, documentHolding(row, value));
            bool read = true;
            try {
                // await rethrows a RecordReadError raised inside the load; as above, any other
                // exception escapes and fails the test.
                await(store->loadStudentFromCloud(kAna));
            } catch (const records::RecordReadError&) {
                read = false;
            }
            // Same agreement as the first test: the load succeeds exactly when hasType accepts the
            // value for the row's type.
            EXPECT_EQ(read, server::hasType(value, row.type)) << row.field << " holding " << name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

} // namespace
} // namespace velmora::test
