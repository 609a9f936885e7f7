#include "remote/remote_calls.h"

#include "remote/remote_session.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <map>

namespace velmora {

ServiceError remoteErrorFor(const grpc::Status& status, bool saves)
{
    // What the transport says ("Socket closed", "failed to connect to all addresses",
    // "Deadline Exceeded") means nothing to a user; what a lost server or database
    // means for their work does.
    static const QString unreachable = QStringLiteral("The server cannot be reached. Check the connection and try again.");
    switch (status.error_code()) {
    case grpc::UNAVAILABLE:
    case grpc::CANCELLED:
        return ServiceError(QStringLiteral("unavailable"), unreachable);
    case grpc::DEADLINE_EXCEEDED:
        // A server commits a call's change no later than a last moment that falls
        // before the deadline the call carried, counted from when the call reached it;
        // a commit whose request was long on its way may still be stored, so before
        // saying this a commit asks the server whether its write was stored
        // (remote_document_database.cpp).
        return ServiceError(QStringLiteral("deadline-exceeded"),
            saves ? QStringLiteral("The server did not answer in time, and the change was not saved. Try again.")
                  : QStringLiteral("The server did not answer in time. Try again."));
    default:
        break;
    }
    const QString message = QString::fromStdString(status.error_message());
    if (!status.error_details().empty())
        return ServiceError(QString::fromStdString(status.error_details()), message);
    QString code;
    switch (status.error_code()) {
    case grpc::INVALID_ARGUMENT:
        code = QStringLiteral("invalid-argument");
        break;
    case grpc::RESOURCE_EXHAUSTED:
        // Without a stable code it is gRPC's own refusal of a message too large.
        return ServiceError(QStringLiteral("invalid-argument"), QStringLiteral("The request is too large for the server."));
    case grpc::FAILED_PRECONDITION:
        code = QStringLiteral("failed-precondition");
        break;
    case grpc::ALREADY_EXISTS:
        code = QStringLiteral("already-exists");
        break;
    case grpc::NOT_FOUND:
        code = QStringLiteral("not-found");
        break;
    case grpc::DATA_LOSS:
        code = QStringLiteral("data-loss");
        break;
    case grpc::ABORTED:
        code = QStringLiteral("aborted");
        break;
    case grpc::PERMISSION_DENIED:
        code = QStringLiteral("permission-denied");
        break;
    case grpc::UNAUTHENTICATED:
        // The session was ended on the server (signed out elsewhere, a password
        // change, the account disabled): the same road as a revoked embedded session.
        return ServiceError(
            QStringLiteral("user-token-expired"), QStringLiteral("This sign-in is no longer valid. Sign in again."));
    default:
        // UNKNOWN, INTERNAL, UNIMPLEMENTED without a stable code come from the
        // transport or a server that does not know the call.
        return ServiceError(QStringLiteral("internal"),
            saves ? QStringLiteral("The server could not complete the request. The change may still have been "
                                   "saved: check before making it again.")
                  : QStringLiteral("The server could not complete the request. Try again."));
    }
    return ServiceError(code, message);
}

grpc::Status statusOfRefusal(const ServiceError& error)
{
    return grpc::Status(grpc::INTERNAL, error.message().toStdString(), error.code().toStdString());
}

std::shared_ptr<RemoteCall> refusedCall(const ServiceError& error, bool write)
{
    auto call = std::make_shared<RemoteCall>();
    call->write = write;
    call->status = statusOfRefusal(error);
    return call;
}

QCoro::Task<> refuseLater(ServiceError error)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    throw error;
}

std::shared_ptr<grpc::Channel> channelTo(const std::string& address, const std::string& authority)
{
    static std::mutex mutex;
    static auto* const channels = new std::map<std::pair<std::string, std::string>, std::shared_ptr<grpc::Channel>>;
    const std::lock_guard lock(mutex);
    std::shared_ptr<grpc::Channel>& channel = (*channels)[{ address, authority }];
    if (!channel) {
        grpc::SslCredentialsOptions tls;
        tls.pem_root_certs = authority;
        grpc::ChannelArguments arguments;
        arguments.SetMaxReceiveMessageSize(-1);
        // A server that stops answering (stopped, hung, or cut off without a reset)
        // leaves its connection open: the pings find it out, the calls on it fail as
        // unavailable, and the next call connects afresh to the address, where a
        // balancer sends it to a server that answers. The server permits pings this
        // often.
        arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, int(kKeepaliveTime.count()));
        arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, int(kKeepaliveTimeout.count()));
        arguments.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
        channel = grpc::CreateCustomChannel(address, grpc::SslCredentials(tls), arguments);
    }
    return channel;
}

std::shared_ptr<grpc::Channel> channelTo(const BackendServerSettings& settings)
{
    QFile authority(settings.certificateAuthorityFile);
    if (!authority.open(QIODevice::ReadOnly))
        throw ServiceError(QStringLiteral("unavailable"),
            QStringLiteral("The server's certificate authority %1 cannot be read: %2")
                .arg(settings.certificateAuthorityFile, authority.errorString()));
    return channelTo(settings.address.toStdString(), authority.readAll().toStdString());
}

RemoteCallQueue::RemoteCallQueue(
    std::shared_ptr<grpc::Channel> channel, int deadlineMs, std::shared_ptr<RemoteSession> session)
    : channel_(std::move(channel))
    , deadlineMs_(deadlineMs)
    , session_(std::move(session))
{
}

RemoteCallQueue::~RemoteCallQueue()
{
    *alive_ = false;
    for (const auto& call : started_)
        if (!call->finished)
            call->context.TryCancel();
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return outstanding_ == 0; });
    }
    // Every caller still waiting resumes, and its call fails.
    for (auto* calls : { &started_, &waiting_ })
        for (const auto& call : *calls)
            resumeLater(call->waiter);
}

void RemoteCallQueue::submit(std::shared_ptr<RemoteCall> call)
{
    // A call made in a session goes with it, even when the server ends the session
    // while the call waits its turn: it is refused as ended, never sent as signed out
    // and refused as not allowed.
    if (call->sessionToken.empty() && session_)
        call->sessionToken = session_->token();
    waiting_.push_back(std::move(call));
    pump();
}

void RemoteCallQueue::resumeLater(std::coroutine_handle<> waiter)
{
    if (waiter)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

void RemoteCallQueue::pump()
{
    while (!waiting_.empty()) {
        const std::shared_ptr<RemoteCall> call = waiting_.front();
        if (call->write ? inFlight_ > 0 : writeInFlight_)
            return;
        waiting_.pop_front();
        ++inFlight_;
        writeInFlight_ = writeInFlight_ || call->write;
        started_.push_back(call);
        // gRPC is done with a call only once it lets go of the call's completion
        // function, some time after calling it: the call counts as outstanding
        // until then.
        auto outstanding = std::shared_ptr<void>(nullptr, [this](void*) {
            const std::lock_guard lock(mutex_);
            --outstanding_;
            idle_.notify_all();
        });
        {
            const std::lock_guard lock(mutex_);
            ++outstanding_;
        }
        RemoteDone done = [this, alive = alive_, call, outstanding](grpc::Status status) {
            call->status = std::move(status);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive, call] {
                    if (*alive)
                        finished(call);
                },
                Qt::QueuedConnection);
        };
        if (!call->start) {
            done(call->status);
            continue;
        }
        // A call made signed out takes the token when it starts, so a call queued
        // behind a sign-in goes with the session that sign-in made; a sign-out names
        // the session it ends itself.
        if (call->sessionToken.empty() && session_)
            call->sessionToken = session_->token();
        if (!call->sessionToken.empty())
            call->context.AddMetadata(std::string(kSessionTokenKey), call->sessionToken);
        call->context.set_deadline(
            std::chrono::system_clock::now() + std::chrono::milliseconds(deadlineMs_) + call->extraTime);
        if (channel_->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE)
            waitForReconnect(call);
        call->start(*call, std::move(done));
    }
}

void RemoteCallQueue::waitForReconnect(const std::shared_ptr<RemoteCall>& call)
{
    grpc::experimental::ChannelResetConnectionBackoff(channel_.get());
    call->context.set_wait_for_ready(true);
    QTimer::singleShot(kReconnectWaitMs, QCoreApplication::instance(), [call, channel = channel_] {
        // Connected by now, the call has gone to the server and runs to its deadline.
        if (call->finished || channel->GetState(false) == GRPC_CHANNEL_READY)
            return;
        call->unreachable = true;
        call->context.TryCancel();
    });
}

void RemoteCallQueue::finished(const std::shared_ptr<RemoteCall>& call)
{
    call->finished = true;
    if (call->unreachable && call->status.error_code() == grpc::CANCELLED)
        call->status = grpc::Status(grpc::UNAVAILABLE, "The server cannot be reached.");
    --inFlight_;
    if (call->write)
        writeInFlight_ = false;
    if (session_ && call->status.error_code() == grpc::UNAUTHENTICATED)
        session_->endedByServer(call->sessionToken, call->status.error_details() == "user-disabled");
    const std::shared_ptr<bool> alive = alive_;
    while (!started_.empty() && started_.front()->finished) {
        const std::shared_ptr<RemoteCall> next = started_.front();
        started_.pop_front();
        if (next->waiter)
            next->waiter.resume();
        // The caller may have let go of the client.
        if (!*alive)
            return;
    }
    pump();
}

RemoteCallAwaiter::RemoteCallAwaiter(RemoteCallQueue& queue, std::shared_ptr<RemoteCall> call, QString closedMessage)
    : queue_(queue)
    , alive_(queue.alive())
    , call_(std::move(call))
    , closedMessage_(std::move(closedMessage))
{
}

void RemoteCallAwaiter::await_suspend(std::coroutine_handle<> caller)
{
    inFlight_ = std::make_shared<WorkInFlight>();
    call_->waiter = caller;
    queue_.submit(call_);
}

void RemoteCallAwaiter::await_resume()
{
    inFlight_.reset();
    if (!*alive_)
        throw ServiceError(QStringLiteral("unavailable"), closedMessage_);
    if (!call_->status.ok())
        throw remoteErrorFor(call_->status, call_->saves);
}

} // namespace velmora
