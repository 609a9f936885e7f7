#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace velmora {

// A time as the user sees it: a time of the Qt::UTC kind (how records keep stored
// instants, and what the clock's UTC reading gives) in local time; a time built in
// a named zone, QTimeZone::utc() included, in that zone. Calendar days and clock
// times are read from this.
QDateTime shownTime(const QDateTime& time);

// "7 Mar 2026": the day without padding, the English three-letter month and the year,
// of the shown time. Every date the application shows is written by this function.
QString formatCalendarDate(const QDateTime& time);

// "12:05 AM", "1:30 PM": twelve-hour clock of the shown time.
QString formatClockTime(const QDateTime& time);

// "Never active", "Active now", "5m ago", "3h ago", "2d ago", measured against the
// current clock; a time in the future is "Active now".
QString formatLastSeen(const std::optional<QDateTime>& time);

// "Awaiting first reply" without a duration, else "45m", "2h", "3h 20m" or "2d".
QString formatDurationLabel(const std::optional<std::chrono::milliseconds>& duration);

// The same shown date and time one calendar month later, clamped to the last day of a
// shorter month (31 January gives the last day of February).
QDateTime addCalendarMonths(const QDateTime& time);

// Days of a month of the Gregorian calendar; 0 for a month outside 1 to 12.
int daysInMonth(int year, int month);

} // namespace velmora
