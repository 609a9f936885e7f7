/*
 * Queues push notifications per device and decides which stream may send them.
 * fanOutPushNotification reads the recipient's student document and writes one push_deliveries row
 * per enabled device token. It then signals kPushChannel so listening servers look again.
 * waitingPushes and forgetPushes read and delete those rows for one device and recipient; rows
 * stay until forgetPushes removes them. holdStreamLease and releaseStreamLease use
 * push_stream_leases so that one holder at a time owns a device and recipient pair.
 */
#include "server/push_delivery.h"

#include "platform/core/service_error.h"
#include "platform/database/value_encoding.h"
#include "server/outbox_claims.h"

#include <QDateTime>
#include <QStringList>

namespace velmora::server {

namespace {

// PostgreSQL's text holds no NUL character; a stored text may.
QString textField(const ValueMap& map, const char* key)
{
    const Value* value = map.find(QLatin1String(key));
    // A missing or non-text field gives an empty string; for example, a stored "ab\0c" becomes
    // "abc".
    return value && value->isText() ? QString(value->toText()).remove(QChar(0)) : QString();
}

// The tokens of the student's enabled subscriptions, each once. An entry without
// "enabled" counts as enabled, as the desktop reads it.
QStringList enabledTokensOf(SqlConnection& sql, const QString& studentEmail)
{
    const SqlRows rows
        = sql.run("SELECT data FROM documents WHERE parent = 'students' AND id = $1", { SqlParam::text(studentEmail) });
    // With no student document there are no tokens, so the fan-out queues nothing.
    if (rows.size() == 0)
        return {};
    ValueMap student;
    try {
        student = documents::decodeDocument(rows.data(0, 0), rows.length(0, 0));
    } catch (const ServiceError&) {
        // An undecodable document is treated like a student with no subscriptions rather than
        // failing the fan-out.
        return {};
    }
    const Value* subscriptions = student.find(QStringLiteral("pushSubscriptions"));
    QStringList tokens;
    if (!subscriptions || !subscriptions->isList())
        return tokens;
    for (const Value& entry : subscriptions->toList()) {
        if (!entry.isMap())
            continue;
        const Value* enabled = entry.toMap().find(QStringLiteral("enabled"));
        // Only an entry whose "enabled" is present and not boolean true is skipped, so false, the
        // string "true" or a number all disable it.
        if (enabled && !(enabled->isBool() && enabled->toBool()))
            continue;
        // Trimmed before the duplicate check, so " t1" and "t1" count as one device.
        const QString token = textField(entry.toMap(), "token").trimmed();
        if (!token.isEmpty() && !tokens.contains(token))
            tokens.append(token);
    }
    return tokens;
}

} // namespace

ValueMap fanOutPushNotification(SqlConnection& sql, const QString& id, const ValueMap& request)
{
    // Trimmed and lower-cased once, and stored in this form as recipient_email, which the readers
    // later compare exactly against the session's email.
    const QString recipient = textField(request, "recipientEmail").trimmed().toLower();
    const QStringList tokens = recipient.isEmpty() ? QStringList() : enabledTokensOf(sql, recipient);
    // One timestamp, as decimal milliseconds, is shared by every row of this fan-out.
    const QByteArray now = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    // A row that conflicts with an existing one is skipped rather than failing the insert, so a
    // repeated fan-out does not abort.
    for (const QString& token : tokens)
        sql.run("INSERT INTO push_deliveries (device_token, message_id, recipient_email, title, kind, link, body, "
                "queued_millis) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT DO NOTHING",
            { SqlParam::text(token), SqlParam::text(id), SqlParam::text(recipient),
                SqlParam::text(textField(request, "title")), SqlParam::text(textField(request, "kind")),
                SqlParam::text(textField(request, "link")), SqlParam::text(textField(request, "body")),
                SqlParam::text(now) });
    // Heard by every server when this transaction commits.
    if (!tokens.isEmpty())
        sql.run("SELECT pg_notify($1, '')", { SqlParam::text(QByteArray(kPushChannel)) });
    // With no device to reach there is nothing left to do for it either.
    return outcome(QStringLiteral("delivered"));
}

std::vector<WaitingPush> waitingPushes(
    SqlConnection& sql, const QString& deviceToken, const QString& recipientEmail, int limit)
{
    // Ordered by the column, qualified: a bare "seq" would name the text output column,
    // and "10" sorts before "9".
    const SqlRows rows = sql.run("SELECT seq::text, message_id, title, kind, link, body FROM push_deliveries "
                                 "WHERE device_digest = velmora_device_digest($1) AND device_token = $1 "
                                 "AND recipient_email = $2 ORDER BY push_deliveries.seq "
                                 "LIMIT $3",
        { SqlParam::text(deviceToken), SqlParam::text(recipientEmail), SqlParam::text(QByteArray::number(limit)) });
    std::vector<WaitingPush> waiting;
    waiting.reserve(size_t(rows.size()));
    // Columns follow the SELECT order: seq, message_id, title, kind, link, body; seq arrives as
    // text and toLongLong parses it back.
    for (int i = 0; i < rows.size(); ++i)
        waiting.push_back({ rows.bytes(i, 0).toLongLong(), QString::fromUtf8(rows.bytes(i, 1)),
            QString::fromUtf8(rows.bytes(i, 2)), QString::fromUtf8(rows.bytes(i, 3)),
            QString::fromUtf8(rows.bytes(i, 4)), QString::fromUtf8(rows.bytes(i, 5)) });
    return waiting;
}

void forgetPushes(
    SqlConnection& sql, const QString& deviceToken, const QString& recipientEmail, const QStringList& messageIds)
{
    // One DELETE runs per id; an id with no waiting row deletes nothing, so repeated
    // acknowledgements have no effect.
    for (const QString& id : messageIds)
        sql.run("DELETE FROM push_deliveries WHERE device_digest = velmora_device_digest($1) AND message_id = $3 "
                "AND device_token = $1 AND recipient_email = $2",
            { SqlParam::text(deviceToken), SqlParam::text(recipientEmail), SqlParam::text(id) });
}

bool holdStreamLease(SqlConnection& sql, const QString& deviceToken, const QString& recipientEmail,
    const QString& holder, std::chrono::milliseconds lease)
{
    // The database's clock decides, so that servers whose clocks differ agree.
    const SqlRows held = sql.run(
        "INSERT INTO push_stream_leases (device_token, recipient_email, holder, expires_at) "
        "VALUES ($1, $2, $3, clock_timestamp() + $4::bigint * interval '1 millisecond') "
        "ON CONFLICT (device_token, recipient_email) DO UPDATE SET holder = EXCLUDED.holder, "
        "expires_at = EXCLUDED.expires_at "
        "WHERE push_stream_leases.holder = EXCLUDED.holder OR push_stream_leases.expires_at < clock_timestamp() "
        "RETURNING 1",
        { SqlParam::text(deviceToken), SqlParam::text(recipientEmail), SqlParam::text(holder),
            SqlParam::text(QByteArray::number(qint64(lease.count()))) });
    // RETURNING yields a row only when the insert happened or the update's WHERE held, meaning the
    // same holder renewing or the old lease having expired; otherwise zero rows come back.
    return held.size() == 1;
}

void releaseStreamLease(
    SqlConnection& sql, const QString& deviceToken, const QString& recipientEmail, const QString& holder)
{
    // Requiring the holder to match means a stream whose lease was taken over cannot remove the
    // new holder's lease.
    sql.run("DELETE FROM push_stream_leases WHERE device_token = $1 AND recipient_email = $2 AND holder = $3",
        { SqlParam::text(deviceToken), SqlParam::text(recipientEmail), SqlParam::text(holder) });
}

} // namespace velmora::server
