#include "server/stored_writes.h"

#include "platform/core/service_error.h"

#include <QRandomGenerator>

namespace velmora::server::stored_writes {

namespace {

// A desktop asks within seconds of its write; a day later nobody will.
constexpr qint64 kKeptMillis = 24LL * 60 * 60 * 1000;
// About one write in so many clears the ids nobody will ask about any more.
constexpr quint32 kClearEvery = 256;

SqlParam number(qint64 value)
{
    return SqlParam::text(QByteArray::number(value));
}

} // namespace

void record(SqlConnection& sql, const QByteArray& writeId, const QString& caller, qint64 nowMillis)
{
    // A question already answered holds the id: the write then stores nothing. One
    // being answered now waits for this transaction, and then finds the write stored.
    const SqlRows recorded = sql.run("INSERT INTO stored_writes (write_id, caller, stored, at_millis) "
                                     "VALUES ($1, $2, true, $3) ON CONFLICT (write_id) DO NOTHING RETURNING 1",
        { SqlParam::text(writeId), SqlParam::text(caller), number(nowMillis) });
    if (recorded.size() == 0)
        throw ServiceError(QStringLiteral("deadline-exceeded"),
            QStringLiteral("The server did not answer in time, and the change was not saved. Try again."));
    if (QRandomGenerator::global()->bounded(kClearEvery) == 0)
        sql.run("DELETE FROM stored_writes WHERE at_millis < $1", { number(nowMillis - kKeptMillis) });
}

bool settle(SqlConnection& sql, const QByteArray& writeId, const QString& caller, qint64 nowMillis)
{
    sql.run("INSERT INTO stored_writes (write_id, caller, stored, at_millis) VALUES ($1, $2, false, $3) "
            "ON CONFLICT (write_id) DO NOTHING",
        { SqlParam::text(writeId), SqlParam::text(caller), number(nowMillis) });
    const SqlRows rows
        = sql.run("SELECT stored::text, caller FROM stored_writes WHERE write_id = $1", { SqlParam::text(writeId) });
    // Another caller's write is none of this one's business, stored or not.
    return rows.size() > 0 && rows.bytes(0, 0) == "true" && QString::fromUtf8(rows.bytes(0, 1)) == caller;
}

} // namespace velmora::server::stored_writes
