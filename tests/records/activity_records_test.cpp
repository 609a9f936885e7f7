/*
 * Tests how four activity records (audit entry, app error, analytics event and platform backup)
 * are read from value maps and written back. A fixture fixes the clock, so a missing date reads as
 * readingTime() and a written date can be compared with storedStamp(). The tests cover defaults
 * for empty maps, which titles fall back, context values read as texts in stored order, whole
 * numbers cut towards zero, mistyped values failing with the offending key named, the key order of
 * writers, and round trips that change nothing.
 */
#include "app/records/analytics_event_record.h"
#include "app/records/app_error_record.h"
#include "app/records/audit_trail_entry.h"
#include "app/records/platform_backup_record.h"
#include "tests/records/record_test_support.h"

namespace velmora {
namespace {

using records::OrderedMap;
using test::expectReadError;
using test::storedStamp;
using test::storedTime;

// The fixed-time fixture makes readingTime() and storedTime() predictable values to compare
// against.
class ActivityRecords : public test::FixedTimeRecordTest {};

TEST_F(ActivityRecords, EmptyMapsReadAsDefaults)
{
    // The id comes from the argument rather than the map, and the absent date falls back to the
    // reading time.
    const auto audit = AuditTrailEntry::fromMap(QStringLiteral("audit-1"), {});
    EXPECT_EQ(audit.id, QStringLiteral("audit-1"));
    for (const QString& text :
         {audit.actorEmail, audit.actorLabel, audit.action, audit.targetType, audit.targetLabel, audit.detail})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(audit.createdAt, readingTime());

    const auto error = AppErrorRecord::fromMap(QStringLiteral("app-error-1"), {});
    EXPECT_EQ(error.title, QStringLiteral("App error"));
    EXPECT_EQ(error.source, QStringLiteral("unknown"));
    EXPECT_EQ(error.severity, QStringLiteral("Error"));
    EXPECT_EQ(error.roleLabel, QStringLiteral("unknown"));
    EXPECT_TRUE(error.detail.isEmpty() && error.stackTrace.isEmpty() && error.actorEmail.isEmpty());
    EXPECT_EQ(error.occurredAt, readingTime());
    EXPECT_TRUE(error.context.isEmpty());

    const auto event = AnalyticsEventRecord::fromMap(QStringLiteral("analytics-1"), {});
    EXPECT_EQ(event.type, QStringLiteral("unknown"));
    EXPECT_EQ(event.category, QStringLiteral("General"));
    EXPECT_EQ(event.roleLabel, QStringLiteral("unknown"));
    EXPECT_EQ(event.durationMs, std::nullopt);
    EXPECT_EQ(event.occurredAt, readingTime());
    EXPECT_TRUE(event.context.isEmpty());

    // The backup record takes no id, only the map.
    const auto backup = PlatformBackupRecord::fromMap({});
    EXPECT_TRUE(backup.filePath.isEmpty());
    EXPECT_EQ(backup.status, QStringLiteral("Unknown"));
    EXPECT_EQ(backup.generatedAt, readingTime());
    EXPECT_EQ(backup.sizeBytes, 0);
}

TEST_F(ActivityRecords, OnlyAnAbsentOrNullTitleFallsBack)
{
    // An empty title is kept as it is, and padded text is not trimmed; only null or a missing key
    // gives "App error".
    EXPECT_EQ(AppErrorRecord::fromMap({}, {{QStringLiteral("title"), ""}}).title, QString());
    EXPECT_EQ(AppErrorRecord::fromMap({}, {{QStringLiteral("title"), nullptr}}).title, QStringLiteral("App error"));
    EXPECT_EQ(AppErrorRecord::fromMap({}, {{QStringLiteral("title"), "  Upload failed "}}).title,
              QStringLiteral("  Upload failed "));
}

TEST_F(ActivityRecords, ContextValuesReadAsTextsInStoredOrder)
{
    // Mixed value kinds in an order that is not sorted, to show both how each becomes text and
    // that zeta stays before alpha.
    const ValueMap stored{
        {QStringLiteral("context"),
         Value::map({{"zeta", 2}, {"alpha", true}, {"missing", nullptr}, {"ratio", 2.0}, {"screen", "Home"}})},
    };
    // Each value becomes text: 2 gives "2", true gives "true", null gives "null", and 2.0 keeps
    // its decimal as "2.0".
    const OrderedMap<QString, QString> expected{
        {"zeta", "2"}, {"alpha", "true"}, {"missing", "null"}, {"ratio", "2.0"}, {"screen", "Home"}};
    const auto error = AppErrorRecord::fromMap({}, stored);
    const auto event = AnalyticsEventRecord::fromMap({}, stored);
    EXPECT_EQ(error.context, expected);
    EXPECT_EQ(event.context, expected);

    // Written back as the same texts in the same order.
    const Value written = event.toMap().value(QStringLiteral("context"));
    EXPECT_EQ(written,
              Value::map({{"zeta", "2"}, {"alpha", "true"}, {"missing", "null"}, {"ratio", "2.0"}, {"screen", "Home"}}));
    EXPECT_EQ(error.toMap().value(QStringLiteral("context")), written);
}

TEST_F(ActivityRecords, WholeNumbersAreCutTowardsZero)
{
    auto duration = [](Value v) {
        return AnalyticsEventRecord::fromMap({}, {{QStringLiteral("durationMs"), std::move(v)}}).durationMs;
    };
    // Cut towards zero: 1532.7 gives 1532 and -7.9 gives -7, not -8 as rounding down would.
    EXPECT_EQ(duration(1532.7), 1532);
    EXPECT_EQ(duration(-7.9), -7);
    EXPECT_EQ(duration(40), 40);
    // A null duration reads as no value, unlike the other numbers, which fall back to zero.
    EXPECT_EQ(duration(nullptr), std::nullopt);
    EXPECT_EQ(PlatformBackupRecord::fromMap({{QStringLiteral("sizeBytes"), 2048.99}}).sizeBytes, 2048);
}

TEST_F(ActivityRecords, MistypedValuesFailTheRead)
{
    struct Case {
        const char* name;
        std::function<void()> read;
        QString key;
    };
    // Each read sits in a lambda so expectReadError can run it and check that the error names the
    // key given.
    const Case cases[] = {
        {"size as text", [] { PlatformBackupRecord::fromMap({{QStringLiteral("sizeBytes"), "2048"}}); }, "sizeBytes"},
        {"summary not a map",
         [] { PlatformBackupRecord::fromMap({{QStringLiteral("summary"), Value::list({"a"})}}); }, "summary"},
        {"duration as text", [] { AnalyticsEventRecord::fromMap({}, {{QStringLiteral("durationMs"), "12"}}); },
         "durationMs"},
        {"duration not finite",
         [] { AnalyticsEventRecord::fromMap({}, {{QStringLiteral("durationMs"), 1e300}}); }, "durationMs"},
        {"context as text", [] { AppErrorRecord::fromMap({}, {{QStringLiteral("context"), "x=1"}}); }, "context"},
        {"date as text", [] { AuditTrailEntry::fromMap({}, {{QStringLiteral("createdAt"), "2025-01-01"}}); },
         "createdAt"},
        {"text as number", [] { AuditTrailEntry::fromMap({}, {{QStringLiteral("action"), 3}}); }, "action"},
        {"severity as flag", [] { AppErrorRecord::fromMap({}, {{QStringLiteral("severity"), true}}); }, "severity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectReadError(c.read, c.key);
    }
}

TEST_F(ActivityRecords, WritersGiveTheStoredKeysInOrder)
{
    // The fields in declaration order: id, actor email, actor label, action, target type, target
    // label, detail, creation time.
    AuditTrailEntry audit{"audit-9-booked", "ana@example.org", "Ana", "Booked consultation", "Consultation",
                          "Visa help",     "Booked a slot.",  storedTime()};
    const ValueMap auditMap = audit.toMap();
    // The id is not written among the keys, since fromMap takes it separately.
    EXPECT_EQ(auditMap.keys(), QStringList({"actorEmail", "actorLabel", "action", "targetType", "targetLabel", "detail",
                                            "createdAt"}));
    EXPECT_EQ(auditMap.value("createdAt"), storedStamp());

    AppErrorRecord error;
    error.occurredAt = storedTime();
    EXPECT_EQ(error.toMap().keys(), QStringList({"title", "source", "severity", "detail", "stackTrace", "actorEmail",
                                                 "roleLabel", "occurredAt", "context"}));

    AnalyticsEventRecord event;
    event.occurredAt = storedTime();
    const ValueMap eventMap = event.toMap();
    EXPECT_EQ(eventMap.keys(), QStringList({"type", "category", "label", "actorEmail", "roleLabel", "occurredAt",
                                            "durationMs", "context"}));
    // A missing duration is written as an explicit null, not left out of the map.
    ASSERT_TRUE(eventMap.contains("durationMs"));
    EXPECT_TRUE(eventMap.value("durationMs").isNull());
    event.durationMs = 1532;
    EXPECT_EQ(event.toMap().value("durationMs"), Value(1532));
}

TEST_F(ActivityRecords, WrittenRecordsReadBackUnchanged)
{
    // A full event; reading its written map and writing it again must give the same map.
    AnalyticsEventRecord event{"analytics-1", "consultation_booked", "Consultation", "Booked", "ana@example.org",
                               "student",     storedTime(),          250,            {{"slot", "Mon 10:00"}}};
    const auto again = AnalyticsEventRecord::fromMap(event.id, event.toMap());
    EXPECT_EQ(again.toMap(), event.toMap());
    EXPECT_EQ(again.occurredAt, storedTime());

    // An empty actor email and a context with "b" before "a" check that empty texts and stored
    // order survive the round trip.
    AppErrorRecord error{"app-error-1", "Upload failed", "uploadDocument", "Warning", "boom", "#0 main",
                         "",            "guest",         storedTime(),     {{"b", "1"}, {"a", "2"}}};
    EXPECT_EQ(AppErrorRecord::fromMap(error.id, error.toMap()).toMap(), error.toMap());
}

} // namespace
} // namespace velmora
