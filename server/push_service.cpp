#include "server/push_service.h"

#include "platform/core/service_error.h"
#include "server/push_delivery.h"
#include "server/session_store.h"

#include <QDateTime>

namespace velmora::server {

namespace {

// The call has no live session: UNAUTHENTICATED, which ends the session on the desktop.
struct SessionEnded { };

grpc::Status failure(grpc::StatusCode code, const QString& stableCode, const QString& message)
{
    return grpc::Status(code, message.toStdString(), stableCode.toStdString());
}

// Runs one call: a call without a session token is refused, one whose session ended
// fails as unauthenticated, and every other failure carries its stable code.
template <typename Work> grpc::Status answer(const grpc::ServerContext& context, Work work)
{
    const std::string token = sessionTokenOf(context);
    if (token.empty())
        return failure(grpc::PERMISSION_DENIED, QStringLiteral("permission-denied"),
            QStringLiteral("Only a signed-in session takes push messages."));
    try {
        return work(token);
    } catch (const SessionEnded&) {
        return grpc::Status(grpc::UNAUTHENTICATED, "This sign-in is no longer valid.");
    } catch (const ServiceError& error) {
        return failure(
            error.code() == u"unavailable" ? grpc::UNAVAILABLE : grpc::INTERNAL, error.code(), error.message());
    } catch (const std::exception&) {
        return failure(grpc::INTERNAL, QStringLiteral("internal"), QStringLiteral("The call failed."));
    }
}

StoredSession liveSession(SqlConnection& sql, const std::string& token, const SessionLifetime& lifetime)
{
    std::optional<StoredSession> session = SessionStore::find(sql, token, lifetime);
    if (!session)
        throw SessionEnded {};
    return *session;
}

// A device token is one line of printable text of modest length.
std::optional<QString> deviceTokenOf(const std::string& bytes)
{
    const QString token = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    if (bytes.empty() || bytes.size() > size_t(PushService::kMaxDeviceTokenBytes)
        || token.toUtf8() != QByteArray::fromStdString(bytes))
        return std::nullopt;
    for (const QChar c : token)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return std::nullopt;
    return token;
}

void addEntry(backend::v1::ForegroundMessage& message, const char* key, const QString& value)
{
    backend::v1::PushDataEntry* entry = message.add_data();
    entry->set_key(key);
    entry->set_value(value.toStdString());
}

backend::v1::ForegroundMessage foregroundMessageOf(const WaitingPush& push)
{
    backend::v1::ForegroundMessage message;
    message.set_has_title(true);
    message.set_title(push.title.toStdString());
    message.set_has_notification(true);
    addEntry(message, "kind", push.kind);
    addEntry(message, "link", push.link);
    addEntry(message, "body", push.body);
    return message;
}

} // namespace

PushService::PushService(const ServerSettings& settings, ConnectionPool& pool, const DeliveryBell& bell)
    : settings_(settings)
    , pool_(pool)
    , bell_(bell)
{
}

grpc::Status PushService::RegisterToken(
    grpc::ServerContext* context, const backend::v1::PushTokenRequest* request, backend::v1::PushEmpty*)
{
    return answer(*context, [&](const std::string& token) {
        const std::optional<QString> device = deviceTokenOf(request->device_token());
        if (!device)
            return failure(grpc::INVALID_ARGUMENT, QStringLiteral("invalid-argument"),
                QStringLiteral("A device token is one line of at most %1 bytes.").arg(kMaxDeviceTokenBytes));
        pool_.withConnection([&](SqlConnection& sql) {
            const StoredSession session = liveSession(sql, token, settings_.sessionLifetime);
            sql.run("INSERT INTO push_tokens (session_digest, device_token, registered_millis) VALUES ($1, $2, $3) "
                    "ON CONFLICT (session_digest) DO UPDATE SET device_token = EXCLUDED.device_token, "
                    "registered_millis = EXCLUDED.registered_millis",
                { SqlParam::blob(session.tokenDigest), SqlParam::text(*device),
                    SqlParam::text(QByteArray::number(QDateTime::currentMSecsSinceEpoch())) });
        });
        return grpc::Status::OK;
    });
}

grpc::Status PushService::DeleteToken(
    grpc::ServerContext* context, const backend::v1::PushEmpty*, backend::v1::PushEmpty*)
{
    return answer(*context, [&](const std::string& token) {
        pool_.withConnection([&](SqlConnection& sql) {
            const StoredSession session = liveSession(sql, token, settings_.sessionLifetime);
            sql.run("BEGIN");
            const SqlRows removed = sql.run("DELETE FROM push_tokens WHERE session_digest = $1 RETURNING device_token",
                { SqlParam::blob(session.tokenDigest) });
            // The desktop makes a new token after this one: what waited for the old
            // one would never be taken.
            if (removed.size() == 1)
                sql.run("DELETE FROM push_deliveries WHERE device_token = $1 AND recipient_email = $2",
                    { SqlParam::text(removed.bytes(0, 0)), SqlParam::text(session.email) });
            sql.run("COMMIT");
        });
        return grpc::Status::OK;
    });
}

grpc::Status PushService::Listen(grpc::ServerContext* context, const backend::v1::PushEmpty*,
    grpc::ServerWriter<backend::v1::ForegroundMessage>* writer)
{
    return answer(*context, [&](const std::string& token) {
        // A stream checks its session at every ring and at least every poll interval,
        // and whether its desktop is still there every second.
        const auto pollInterval = std::chrono::milliseconds(settings_.deliveryPollMs);
        const auto slice = std::min(pollInterval, std::chrono::milliseconds(1000));
        for (;;) {
            // A desktop that has gone takes nothing more off the device's queue.
            if (context->IsCancelled())
                return grpc::Status::CANCELLED;
            const std::uint64_t seen = bell_.rings();
            bool deviceNamed = false;
            bool writeFailed = false;
            pool_.withConnection([&](SqlConnection& sql) {
                const StoredSession session = liveSession(sql, token, settings_.sessionLifetime);
                const SqlRows device = sql.run("SELECT device_token FROM push_tokens WHERE session_digest = $1",
                    { SqlParam::blob(session.tokenDigest) });
                deviceNamed = device.size() == 1;
                if (!deviceNamed)
                    return;
                const QString deviceToken = QString::fromUtf8(device.bytes(0, 0));
                for (;;) {
                    sql.run("BEGIN");
                    const std::vector<WaitingPush> waiting = takeWaitingPushes(sql, deviceToken, session.email);
                    std::vector<WaitingPush> sent;
                    for (const WaitingPush& push : waiting) {
                        // The desktop went: what it did not get waits for its return.
                        writeFailed = !writer->Write(foregroundMessageOf(push));
                        if (writeFailed)
                            break;
                        sent.push_back(push);
                    }
                    forgetPushes(sql, deviceToken, sent);
                    sql.run("COMMIT");
                    if (waiting.empty() || writeFailed)
                        return;
                }
            });
            if (!deviceNamed)
                return failure(grpc::FAILED_PRECONDITION, QStringLiteral("failed-precondition"),
                    QStringLiteral("This session has registered no device token."));
            if (writeFailed || context->IsCancelled())
                return grpc::Status::CANCELLED;
            const auto waitUntil = std::chrono::steady_clock::now() + pollInterval;
            while (bell_.rings() == seen && std::chrono::steady_clock::now() < waitUntil) {
                if (bell_.stopped())
                    return grpc::Status(grpc::UNAVAILABLE, "The server is stopping.");
                bell_.waitPast(seen, slice);
                if (context->IsCancelled())
                    return grpc::Status::CANCELLED;
            }
        }
    });
}

} // namespace velmora::server
