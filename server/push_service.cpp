#include "server/push_service.h"

#include "platform/core/service_error.h"
#include "server/call_in_progress.h"
#include "server/push_delivery.h"
#include "server/session_store.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <set>

namespace velmora::server {

namespace {

// The call has no live session: UNAUTHENTICATED, which ends the session on the desktop.
struct SessionEnded { };

grpc::Status failure(grpc::StatusCode code, const QString& stableCode, const QString& message)
{
    return grpc::Status(code, message.toStdString(), stableCode.toStdString());
}

grpc::StatusCode statusCodeFor(const QString& code)
{
    if (code == u"invalid-argument")
        return grpc::INVALID_ARGUMENT;
    if (code == u"unavailable")
        return grpc::UNAVAILABLE;
    if (code == u"deadline-exceeded")
        return grpc::DEADLINE_EXCEEDED;
    if (code == u"resource-exhausted")
        return grpc::RESOURCE_EXHAUSTED;
    return grpc::INTERNAL;
}

// Runs one call from its request as received: a call without a session token is
// refused before a byte of its request is read, a request over its call's limit before
// it is parsed, one whose session ended fails as unauthenticated, and every other
// failure carries its stable code.
template <typename Request, typename Work>
grpc::Status answer(const grpc::ServerContext& context, const grpc::ByteBuffer& received, const RequestLimit& limit,
    Work work)
{
    const std::string token = sessionTokenOf(context);
    if (token.empty())
        return failure(grpc::PERMISSION_DENIED, QStringLiteral("permission-denied"),
            QStringLiteral("Only a signed-in session takes push messages."));
    try {
        Request request;
        parseWithin(received, limit, request);
        return work(token, request);
    } catch (const SessionEnded&) {
        return grpc::Status(grpc::UNAUTHENTICATED, "This sign-in is no longer valid.");
    } catch (const ServiceError& error) {
        return failure(statusCodeFor(error.code()), error.code(), error.message());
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

// The device token the session registered; empty when it names none.
QString deviceOf(SqlConnection& sql, const StoredSession& session)
{
    const SqlRows device
        = sql.run("SELECT device_token FROM push_tokens WHERE session_digest = $1", { SqlParam::blob(session.tokenDigest) });
    return device.size() == 1 ? QString::fromUtf8(device.bytes(0, 0)) : QString();
}

grpc::Status noDevice()
{
    return failure(grpc::FAILED_PRECONDITION, QStringLiteral("failed-precondition"),
        QStringLiteral("This session has registered no device token."));
}

backend::v1::ForegroundMessage foregroundMessageOf(const WaitingPush& push)
{
    backend::v1::ForegroundMessage message;
    message.set_id(push.messageId.toStdString());
    message.set_has_title(true);
    message.set_title(push.title.toStdString());
    message.set_has_notification(true);
    addEntry(message, "kind", push.kind);
    addEntry(message, "link", push.link);
    addEntry(message, "body", push.body);
    return message;
}

} // namespace

PushService::PushService(
    const ServerSettings& settings, ConnectionPool& pool, const DeliveryBell& bell, ServerStreams& streams)
    : settings_(settings)
    , pool_(pool)
    , bell_(bell)
    , streams_(streams)
{
    answerUnparsed("RegisterToken", &PushService::RegisterToken);
    answerUnparsed("DeleteToken", &PushService::DeleteToken);
    answerUnparsed("Listen", &PushService::Listen);
    answerUnparsed("Acknowledge", &PushService::Acknowledge);
}

grpc::Status PushService::RegisterToken(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::PushEmpty*)
{
    return answer<backend::v1::PushTokenRequest>(*context, *received, kTokenRequestLimit, [&](const std::string& token,
                                                                                    const auto& request) {
        const CallInProgress call(*context, settings_.callBudget(false));
        const std::optional<QString> device = deviceTokenOf(request.device_token());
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
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::PushEmpty*)
{
    return answer<backend::v1::PushEmpty>(*context, *received, kTokenRequestLimit, [&](const std::string& token,
                                                                              const auto&) {
        const CallInProgress call(*context, settings_.callBudget(false));
        pool_.withConnection([&](SqlConnection& sql) {
            const StoredSession session = liveSession(sql, token, settings_.sessionLifetime);
            sql.run("BEGIN");
            const SqlRows removed = sql.run("DELETE FROM push_tokens WHERE session_digest = $1 RETURNING device_token",
                { SqlParam::blob(session.tokenDigest) });
            // The desktop makes a new token after this one: what waited for the old
            // one would never be taken.
            if (removed.size() == 1)
                sql.run("DELETE FROM push_deliveries WHERE device_digest = velmora_device_digest($1) AND device_token = $1 "
                        "AND recipient_email = $2",
                    { SqlParam::text(removed.bytes(0, 0)), SqlParam::text(session.email) });
            sql.run("COMMIT");
        });
        return grpc::Status::OK;
    });
}

// Counts one stream against its session's and its account's caps while it lives.
class PushService::CountedStream {
public:
    CountedStream(PushService& service, const StoredSession& session)
        : service_(service)
        , session_(session.tokenDigest)
        , account_(session.email)
    {
        const std::lock_guard lock(service_.streamsMutex_);
        int& forSession = service_.sessionStreams_[session_];
        int& forAccount = service_.accountStreams_[account_];
        counted_ = forSession < service_.settings_.pushStreamsPerSession
            && forAccount < service_.settings_.pushStreamsPerAccount;
        if (counted_) {
            ++forSession;
            ++forAccount;
        } else {
            forget();
        }
    }
    ~CountedStream()
    {
        const std::lock_guard lock(service_.streamsMutex_);
        if (counted_) {
            --service_.sessionStreams_[session_];
            --service_.accountStreams_[account_];
        }
        forget();
    }
    CountedStream(const CountedStream&) = delete;
    CountedStream& operator=(const CountedStream&) = delete;

    bool counted() const { return counted_; }

private:
    // Under the lock: a count back at nothing takes no room.
    void forget()
    {
        if (service_.sessionStreams_[session_] == 0)
            service_.sessionStreams_.erase(session_);
        if (service_.accountStreams_[account_] == 0)
            service_.accountStreams_.erase(account_);
    }

    PushService& service_;
    QByteArray session_;
    QString account_;
    bool counted_ = false;
};

grpc::Status PushService::Listen(grpc::ServerContext* context, const grpc::ByteBuffer* received,
    grpc::ServerWriter<backend::v1::ForegroundMessage>* writer)
{
    return answer<backend::v1::ListenRequest>(*context, *received, kTokenRequestLimit, [&](const std::string& token,
                                                                                  const auto& request) {
        const ServerStreams::Counted inServer(streams_);
        // A stream checks its session at every ring and at least every poll interval,
        // and whether its desktop is still there every second. Its lease on the device
        // outlasts three polls, so a stream whose server died (or that is stuck writing
        // to a desktop that does not read) hands the device to the next one soon.
        const auto pollInterval = std::chrono::milliseconds(settings_.deliveryPollMs);
        const auto slice = std::min(pollInterval, std::chrono::milliseconds(1000));
        const auto lease = 3 * pollInterval;
        // The stream has no deadline of its own, but each of its database steps waits
        // for a connection no longer than a lease lasts (by then the device is another
        // stream's to send), and none starts once the desktop has gone.
        StoredSession session;
        const auto step = [&](const std::function<void(SqlConnection&)>& work) {
            const CallInProgress call(*context, std::chrono::steady_clock::now() + lease);
            // Once its session is known, each step counts against the stream's account.
            if (!session.email.isEmpty())
                CallInProgress::countAgainstAccount(session.email.toStdString());
            pool_.withConnection(work);
        };
        QString deviceToken;
        step([&](SqlConnection& sql) {
            session = liveSession(sql, token, settings_.sessionLifetime);
            deviceToken = deviceOf(sql, session);
        });
        if (deviceToken.isEmpty())
            return noDevice();
        const CountedStream counted(*this, session);
        if (!counted.counted())
            return failure(grpc::RESOURCE_EXHAUSTED, QStringLiteral("resource-exhausted"),
                QStringLiteral("This sign-in has as many push streams open as it may."));
        writer->SendInitialMetadata();

        const QString holder = QUuid::createUuid().toString(QUuid::WithoutBraces);
        bool holding = false;
        // Gives the lease up however the stream ends; one left behind lapses.
        const std::shared_ptr<void> releaseLease(nullptr, [&](void*) {
            if (!holding)
                return;
            try {
                pool_.withConnection(
                    [&](SqlConnection& sql) { releaseStreamLease(sql, deviceToken, session.email, holder); });
            } catch (...) {
            }
        });
        // What this stream sent and the desktop has not yet acknowledged, by sequence.
        std::set<qint64> sent;
        for (;;) {
            if (context->IsCancelled())
                return grpc::Status::CANCELLED;
            const std::uint64_t seen = bell_.rings();
            std::vector<WaitingPush> toSend;
            bool windowFull = false;
            step([&](SqlConnection& sql) {
                session = liveSession(sql, token, settings_.sessionLifetime);
                const QString device = deviceOf(sql, session);
                if (device != deviceToken) {
                    if (holding)
                        releaseStreamLease(sql, deviceToken, session.email, holder);
                    holding = false;
                    deviceToken = device;
                }
                if (deviceToken.isEmpty())
                    return;
                const bool held = std::exchange(holding, holdStreamLease(sql, deviceToken, session.email, holder, lease));
                // Taken anew, the lease starts from the oldest message still waiting:
                // what went out before may not have arrived.
                if (!holding || !held)
                    sent.clear();
                if (!holding)
                    return;
                const std::vector<WaitingPush> waiting
                    = waitingPushes(sql, deviceToken, session.email, kUnacknowledgedWindow);
                std::set<qint64> unacknowledged;
                for (const WaitingPush& push : waiting) {
                    if (sent.count(push.seq))
                        unacknowledged.insert(push.seq);
                    else
                        toSend.push_back(push);
                }
                sent = std::move(unacknowledged);
                windowFull = int(sent.size()) >= kUnacknowledgedWindow;
            });
            if (deviceToken.isEmpty())
                return noDevice();
            // Written with no connection held: a desktop that reads slowly or not at
            // all holds up nobody else.
            QStringList written;
            bool writeFailed = false;
            for (const WaitingPush& push : toSend) {
                writeFailed = !writer->Write(foregroundMessageOf(push));
                if (writeFailed)
                    break;
                sent.insert(push.seq);
                written.append(push.messageId);
            }
            // A desktop that does not acknowledge has what reached its stream.
            if (!request.acknowledges() && !written.isEmpty())
                step([&](SqlConnection& sql) { forgetPushes(sql, deviceToken, session.email, written); });
            if (writeFailed || context->IsCancelled())
                return grpc::Status::CANCELLED;
            if (!toSend.empty())
                continue;
            // A full window waits for acknowledgements, which ring no bell: it looks
            // again soon.
            const auto waitUntil = std::chrono::steady_clock::now()
                + (windowFull ? std::chrono::milliseconds(kFullWindowLookMs) : pollInterval);
            while (bell_.rings() == seen && std::chrono::steady_clock::now() < waitUntil) {
                if (bell_.stopped())
                    return grpc::Status(grpc::UNAVAILABLE, "The server is stopping.");
                const auto left
                    = std::chrono::duration_cast<std::chrono::milliseconds>(waitUntil - std::chrono::steady_clock::now());
                bell_.waitPast(seen, std::clamp(left, std::chrono::milliseconds(1), slice));
                if (context->IsCancelled())
                    return grpc::Status::CANCELLED;
            }
        }
    });
}

grpc::Status PushService::Acknowledge(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::PushEmpty*)
{
    return answer<backend::v1::PushAck>(*context, *received, kAcknowledgementLimit, [&](const std::string& token,
                                                                               const auto& request) {
        const CallInProgress call(*context, settings_.callBudget(false));
        if (request.ids_size() > kMaxAcknowledgedIds)
            return failure(grpc::INVALID_ARGUMENT, QStringLiteral("invalid-argument"),
                QStringLiteral("One acknowledgement names at most %1 messages.").arg(kMaxAcknowledgedIds));
        QStringList ids;
        for (const std::string& bytes : request.ids()) {
            const QString id = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
            if (bytes.empty() || bytes.size() > size_t(kMaxDeviceTokenBytes) || id.toUtf8() != QByteArray::fromStdString(bytes))
                return failure(grpc::INVALID_ARGUMENT, QStringLiteral("invalid-argument"),
                    QStringLiteral("A message id is text of at most %1 bytes.").arg(kMaxDeviceTokenBytes));
            ids.append(id);
        }
        pool_.withConnection([&](SqlConnection& sql) {
            const StoredSession session = liveSession(sql, token, settings_.sessionLifetime);
            const QString device = deviceOf(sql, session);
            if (!device.isEmpty())
                forgetPushes(sql, device, session.email, ids);
        });
        return grpc::Status::OK;
    });
}

} // namespace velmora::server
