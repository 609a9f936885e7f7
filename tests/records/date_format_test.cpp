#include "app/records/date_format.h"

#include "platform/core/clock.h"
#include "platform/core/value.h"
#include "tests/records/record_test_support.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace velmora {
namespace {

using namespace std::chrono_literals;

using test::kLondon;

QDateTime london(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), kLondon);
}

TEST(DateFormat, CalendarDateAndClockTime)
{
    EXPECT_EQ(formatCalendarDate(london(2026, 3, 7, 23, 59)), QStringLiteral("7 Mar 2026"));
    EXPECT_EQ(formatCalendarDate(london(2025, 12, 31)), QStringLiteral("31 Dec 2025"));
    // The date is read in the time's own zone: 23:30 UTC is already the next day in
    // London summer time.
    const QDateTime utc(QDate(2026, 6, 30), QTime(23, 30), QTimeZone::utc());
    EXPECT_EQ(formatCalendarDate(utc), QStringLiteral("30 Jun 2026"));
    EXPECT_EQ(formatCalendarDate(utc.toTimeZone(kLondon)), QStringLiteral("1 Jul 2026"));

    const std::pair<QTime, const char*> clock[] = {
        { QTime(0, 5), "12:05 AM" },
        { QTime(11, 59), "11:59 AM" },
        { QTime(12, 0), "12:00 PM" },
        { QTime(13, 30), "1:30 PM" },
        { QTime(23, 1), "11:01 PM" },
    };
    for (const auto& [time, expected] : clock)
        EXPECT_EQ(formatClockTime(QDateTime(QDate(2026, 1, 1), time, kLondon)), QString::fromUtf8(expected));
}

TEST(DateFormat, LastSeenAgainstFixedClock)
{
    const QDateTime now = london(2026, 3, 29, 12, 0); // the day clocks go forward
    FixedClock clock(now);
    ScopedClock scoped(clock);

    EXPECT_EQ(formatLastSeen(std::nullopt), QStringLiteral("Never active"));
    const std::pair<qint64, const char*> cases[] = {
        { -3'600, "Active now" }, // in the future
        { 0, "Active now" },
        { 59, "Active now" },
        { 60, "1m ago" },
        { 59 * 60 + 59, "59m ago" },
        { 90 * 60, "1h ago" },
        { 24 * 3600 - 1, "23h ago" },
        { 25 * 3600, "1d ago" },
        { 49 * 3600, "2d ago" },
    };
    for (const auto& [secondsAgo, expected] : cases)
        EXPECT_EQ(formatLastSeen(now.addSecs(-secondsAgo)), QString::fromUtf8(expected)) << secondsAgo;
    // Elapsed time, not wall-clock difference: 11 hours across the change are 11 hours.
    EXPECT_EQ(formatLastSeen(QDateTime(QDate(2026, 3, 29), QTime(0, 0), QTimeZone::utc())), QStringLiteral("11h ago"));
}

TEST(DateFormat, DurationLabel)
{
    EXPECT_EQ(formatDurationLabel(std::nullopt), QStringLiteral("Awaiting first reply"));
    const std::pair<std::chrono::milliseconds, const char*> cases[] = {
        { 0ms, "0m" },
        { 59s, "0m" },
        { 59min, "59m" },
        { 60min, "1h" },
        { 2h, "2h" },
        { 3h + 20min + 59s, "3h 20m" },
        { 23h + 59min, "23h 59m" },
        { 24h, "1d" },
        { 47h + 59min, "1d" },
        { 72h, "3d" },
    };
    for (const auto& [duration, expected] : cases)
        EXPECT_EQ(formatDurationLabel(duration), QString::fromUtf8(expected)) << duration.count();
}

TEST(DateFormat, AddCalendarMonthsClampsToMonthEnd)
{
    const std::pair<QDateTime, QDateTime> cases[] = {
        { london(2025, 1, 31, 10, 15), london(2025, 2, 28, 10, 15) },
        { london(2024, 1, 31, 10, 15), london(2024, 2, 29, 10, 15) },
        { london(2025, 12, 15, 8, 0), london(2026, 1, 15, 8, 0) },
        { london(2025, 3, 31, 23, 59, 59, 999), london(2025, 4, 30, 23, 59, 59, 999) },
        { london(2025, 8, 31), london(2025, 9, 30) },
        // Local time of day is kept across the change to summer time.
        { london(2026, 3, 10, 9, 30), london(2026, 4, 10, 9, 30) },
    };
    for (const auto& [from, expected] : cases) {
        const QDateTime result = addCalendarMonths(from);
        EXPECT_EQ(result, expected) << from.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(result.time(), from.time());
    }
}

// The process's local zone for the length of a test.
class ScopedLocalZone {
public:
    explicit ScopedLocalZone(const QByteArray& zone)
        : had_(qEnvironmentVariableIsSet("TZ"))
        , old_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedLocalZone()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    QByteArray old_;
};

TEST(DateFormat, StoredInstantsShowLocalDatesAndTimesAcrossDaylightSavingChanges)
{
    const ScopedLocalZone zone("Europe/London");
    struct Row {
        const char* name;
        QDateTime utc;
        const char* date;
        const char* clock;
    };
    const Row rows[] = {
        { "BeforeClocksGoForward", QDateTime(QDate(2026, 3, 29), QTime(0, 59), QTimeZone::utc()), "29 Mar 2026",
            "12:59 AM" },
        { "AfterClocksGoForward", QDateTime(QDate(2026, 3, 29), QTime(1, 0), QTimeZone::utc()), "29 Mar 2026",
            "2:00 AM" },
        { "SummerLateEveningIsTheNextDay", QDateTime(QDate(2026, 6, 30), QTime(23, 30), QTimeZone::utc()), "1 Jul 2026",
            "12:30 AM" },
        { "FirstOfTheRepeatedHour", QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc()), "25 Oct 2026",
            "1:30 AM" },
        { "SecondOfTheRepeatedHour", QDateTime(QDate(2026, 10, 25), QTime(1, 30), QTimeZone::utc()), "25 Oct 2026",
            "1:30 AM" },
        { "WinterMidnight", QDateTime(QDate(2026, 12, 31), QTime(23, 59), QTimeZone::utc()), "31 Dec 2026",
            "11:59 PM" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Timestamp stored = Timestamp::fromDateTime(row.utc);
        const QDateTime instant = stored.toDateTime();
        // Records keep the instant itself; only the helpers turn it into local time.
        EXPECT_EQ(instant.timeSpec(), Qt::UTC);
        EXPECT_EQ(instant, row.utc);
        EXPECT_EQ(formatCalendarDate(instant), QString::fromUtf8(row.date));
        EXPECT_EQ(formatClockTime(instant), QString::fromUtf8(row.clock));
        // What a local time of the same instant shows, as records held them before.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(stored.millis()).toLocalTime();
        EXPECT_EQ(formatCalendarDate(local), formatCalendarDate(instant));
        EXPECT_EQ(formatClockTime(local), formatClockTime(instant));
        EXPECT_EQ(addCalendarMonths(instant), addCalendarMonths(local));
    }
    // A month on from a winter instant keeps the local time of day into summer time.
    const QDateTime march(QDate(2026, 3, 10), QTime(9, 30), QTimeZone::utc());
    EXPECT_EQ(formatClockTime(addCalendarMonths(march)), QStringLiteral("9:30 AM"));
    EXPECT_EQ(formatCalendarDate(addCalendarMonths(march)), QStringLiteral("10 Apr 2026"));
}

// Instants made in the session are UTC like those read from the database, so comparing
// and ordering them never goes through the system's zone rules; only showing them does.
TEST(DateFormat, TheSystemClockReadsUtcInstants)
{
    EXPECT_EQ(Clock::system().now().timeSpec(), Qt::UTC);
}

// The zone times are shown in follows the process's zone when it changes.
TEST(DateFormat, ShownTimesFollowAChangeOfTheLocalZone)
{
    // Of the Qt::UTC kind, as instants read from the database are.
    const QDateTime instant = Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc()))
                                  .toDateTime();
    const std::pair<const char*, const char*> zones[] = {
        { "Asia/Tokyo", "9:00 PM" },
        { "America/New_York", "7:00 AM" },
        { "Asia/Tokyo", "9:00 PM" },
        { "UTC", "12:00 PM" },
    };
    for (const auto& [zone, clock] : zones) {
        const ScopedLocalZone local(zone);
        EXPECT_EQ(formatClockTime(instant), QString::fromLatin1(clock)) << zone;
    }
}

TEST(DateFormat, DaysInMonth)
{
    EXPECT_EQ(daysInMonth(2025, 2), 28);
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(daysInMonth(2025, 4), 30);
    EXPECT_EQ(daysInMonth(2025, 12), 31);
    EXPECT_EQ(daysInMonth(2025, 0), 0);
    EXPECT_EQ(daysInMonth(2025, 13), 0);
}

} // namespace
} // namespace velmora
