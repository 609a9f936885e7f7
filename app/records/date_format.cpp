#include "app/records/date_format.h"

#include "platform/core/clock.h"

#include <QTimeZone>

namespace velmora {

namespace {

// The zone local times are shown in, read once per value of TZ. Turning an instant
// into local time through the C library checks the system's zone file again on every
// call when TZ is unset, which costs far more than the conversion itself; Qt's zone
// keeps the rules it read.
const QTimeZone& displayZone()
{
    static QByteArray readFor;
    static QTimeZone zone;
    static bool read = false;
    const QByteArray tz = qgetenv("TZ");
    if (!read || tz != readFor) {
        readFor = tz;
        zone = QTimeZone::systemTimeZone();
        read = true;
    }
    return zone;
}

} // namespace

QDateTime shownTime(const QDateTime& time)
{
    if (time.timeSpec() != Qt::UTC)
        return time;
    const QTimeZone& zone = displayZone();
    return zone.isValid() ? time.toTimeZone(zone) : time.toLocalTime();
}

QString formatCalendarDate(const QDateTime& time)
{
    static const char* const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const QDate date = shownTime(time).date();
    if (!date.isValid())
        return {};
    return QStringLiteral("%1 %2 %3").arg(date.day()).arg(QLatin1String(months[date.month() - 1])).arg(date.year());
}

QString formatClockTime(const QDateTime& time)
{
    const QTime clock = shownTime(time).time();
    const int hour = clock.hour();
    const int twelveHour = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(twelveHour)
        .arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QLatin1String("AM") : QLatin1String("PM"));
}

QString formatLastSeen(const std::optional<QDateTime>& time)
{
    if (!time)
        return QStringLiteral("Never active");
    // Whole units cut toward zero, so anything in the future reads as just now.
    const qint64 elapsedMs = time->msecsTo(Clock::current().now());
    const qint64 minutes = elapsedMs / 60'000;
    const qint64 hours = elapsedMs / 3'600'000;
    const qint64 days = elapsedMs / 86'400'000;
    if (minutes < 1)
        return QStringLiteral("Active now");
    if (hours < 1)
        return QStringLiteral("%1m ago").arg(minutes);
    if (days > 0)
        return QStringLiteral("%1d ago").arg(days);
    return QStringLiteral("%1h ago").arg(hours);
}

QString formatDurationLabel(const std::optional<std::chrono::milliseconds>& duration)
{
    if (!duration)
        return QStringLiteral("Awaiting first reply");
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(*duration).count();
    const qint64 hours = std::chrono::duration_cast<std::chrono::hours>(*duration).count();
    if (minutes < 60)
        return QStringLiteral("%1m").arg(minutes);
    if (hours > 23)
        return QStringLiteral("%1d").arg(hours / 24);
    if (minutes == hours * 60)
        return QStringLiteral("%1h").arg(hours);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes - hours * 60);
}

int daysInMonth(int year, int month)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

QDateTime addCalendarMonths(const QDateTime& time)
{
    const QDate date = shownTime(time).date();
    if (!date.isValid())
        return time;
    const int year = date.month() == 12 ? date.year() + 1 : date.year();
    const int month = date.month() == 12 ? 1 : date.month() + 1;
    QDateTime result = shownTime(time);
    result.setDate(QDate(year, month, std::min(date.day(), daysInMonth(year, month))));
    return result;
}

} // namespace velmora
