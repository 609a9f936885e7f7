#pragma once

#include <QDateTime>
#include <QString>

namespace velmora::records {

// Milliseconds since the epoch from the current clock, strictly increasing from one
// call to the next in a run: ids made from the time ("notification-" and the
// milliseconds) never collide, even when made in the same millisecond.
qint64 uniqueTimeMillis();
// The same in microseconds.
qint64 uniqueTimeMicros();

// A whole-number hash of a text that is the same for the same text in every run.
quint32 stableTextHash(const QString& text);

// A student's address as it may appear in a record id that others can read: the
// SHA-256 of the trimmed, lower-cased address in hexadecimal.
QString addressKey(const QString& email);

// The id of a live update: "live-update-", the time in microseconds since the epoch,
// "-" and the hash of the title.
QString liveUpdateId(const QDateTime& timestamp, const QString& title);

// The id given to an entry that was stored without one: `candidate` itself the first
// time a reader asks for it in this run, `candidate` and "-2", "-3"... after that, so
// that two entries never end up sharing an id (deleting by id removes exactly one).
QString uniqueReadId(const QString& candidate);

} // namespace velmora::records
