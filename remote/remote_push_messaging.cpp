#include "remote/remote_push_messaging.h"

#include "protocol/velmora_backend.grpc.pb.h"
#include "remote/remote_calls.h"
#include "remote/remote_push_stream.h"
#include "remote/remote_session.h"

namespace velmora {

using PushStub = backend::v1::Push::Stub::async_interface;

// The push calls of one desktop, one after another.
class RemotePushCalls : public RemoteServiceCalls<backend::v1::Push> {
public:
    using RemoteServiceCalls::RemoteServiceCalls;
};

namespace {

// Sends one request in its turn with the session's token; throws its failure.
template <typename Request, typename Method> QCoro::Task<> send(RemotePushCalls* calls, Request request, Method method)
{
    auto exchange
        = std::make_shared<std::pair<Request, backend::v1::PushEmpty>>(std::move(request), backend::v1::PushEmpty());
    auto call = std::make_shared<RemoteCall>();
    call->write = true;
    call->start = [stub = calls->stub(), exchange, method](RemoteCall& c, RemoteDone done) {
        method(stub, &c.context, &exchange->first, &exchange->second, std::move(done));
    };
    RemoteCallAwaiter answered(calls->queue, call, QStringLiteral("The push service closed during the call."));
    co_await answered;
}

ServiceError notStarted()
{
    return ServiceError(QStringLiteral("unavailable"), QStringLiteral("The push service has not been started."));
}

} // namespace

RemotePushMessaging::RemotePushMessaging(
    BackendServerSettings settings, QString dataDir, std::shared_ptr<RemoteSession> session, QObject* parent)
    : PushMessaging(parent)
    , settings_(std::move(settings))
    , tokenFile_(std::move(dataDir))
    , session_(std::move(session))
{
}

RemotePushMessaging::~RemotePushMessaging()
{
    // The stream's thread stops before the calls and this object go.
    stream_.reset();
}

QCoro::Task<> RemotePushMessaging::open()
{
    if (!calls_)
        calls_ = std::make_unique<RemotePushCalls>(channelTo(settings_), settings_.callDeadlineMs, session_);
    co_return;
}

bool RemotePushMessaging::isListening() const
{
    return stream_ && stream_->isRunning();
}

int RemotePushMessaging::streamFailures() const
{
    return stream_ ? stream_->failures() : 0;
}

QCoro::Task<PushPermission> RemotePushMessaging::requestPermission()
{
    // A desktop shows what arrives in its own window: nobody has to allow it.
    co_await gate_.pass(QStringLiteral("requestPermission"));
    co_return PushPermission::Authorised;
}

QCoro::Task<std::optional<QString>> RemotePushMessaging::token()
{
    co_await gate_.pass(QStringLiteral("token"));
    if (!calls_)
        throw notStarted();
    QString token = tokenFile_.read();
    const bool made = token.isEmpty();
    if (made) {
        token = DeviceTokenFile::newToken();
        tokenFile_.store(token);
    }
    const std::string sessionToken = session_->token();
    if (!sessionToken.empty()) {
        backend::v1::PushTokenRequest request;
        request.set_device_token(token.toStdString());
        auto method
            = [](PushStub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->RegisterToken(c, q, r, std::move(d)); };
        QCoro::Task<> registered = send(calls_.get(), std::move(request), method);
        co_await std::move(registered);
        listen(sessionToken);
    }
    if (made && std::exchange(deleted_, false))
        emit tokenRefreshed(token);
    co_return token;
}

QCoro::Task<> RemotePushMessaging::deleteToken()
{
    co_await gate_.pass(QStringLiteral("deleteToken"));
    if (!calls_)
        throw notStarted();
    stream_.reset();
    if (!session_->token().empty()) {
        auto method
            = [](PushStub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->DeleteToken(c, q, r, std::move(d)); };
        backend::v1::PushEmpty request;
        QCoro::Task<> deleted = send(calls_.get(), std::move(request), method);
        co_await std::move(deleted);
    }
    tokenFile_.remove();
    deleted_ = true;
}

void RemotePushMessaging::setBackgroundMessageHandler(BackgroundHandler handler)
{
    // Messages arrive only while the program runs, so in the foreground; the handler
    // is kept for the contract's sake.
    backgroundHandler_ = std::move(handler);
}

void RemotePushMessaging::listen(const std::string& sessionToken)
{
    if (stream_ && stream_->sessionToken() == sessionToken && stream_->isRunning())
        return;
    stream_.reset();
    // The stream's thread ends before this object does; a message posted to it and
    // not yet handed on goes with it, unacknowledged, and comes again on the next run.
    auto deliver = [this](PushMessage message, QString id, std::function<void()> handled) {
        QMetaObject::invokeMethod(
            this,
            [this, message = std::move(message), id = std::move(id), handled = std::move(handled)] {
                if (id.isEmpty() || firstArrival(id))
                    emit foregroundMessage(message);
                if (handled)
                    handled();
            },
            Qt::QueuedConnection);
    };
    stream_ = std::make_unique<RemotePushStream>(
        calls_->queue.channel(), sessionToken, std::move(deliver), kFirstRetry, kLongestRetry);
}

bool RemotePushMessaging::firstArrival(const QString& id)
{
    if (handledIds_.contains(id))
        return false;
    handledIds_.insert(id);
    handledOrder_.push_back(id);
    if (handledOrder_.size() > size_t(kRememberedIds)) {
        handledIds_.remove(handledOrder_.front());
        handledOrder_.pop_front();
    }
    return true;
}

} // namespace velmora
