#include "remote/remote_push_stream.h"

#include "protocol/velmora_backend.grpc.pb.h"
#include "remote/remote_session.h"

#include <vector>

namespace velmora {

namespace {

QString textOf(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

PushMessage messageOf(const backend::v1::ForegroundMessage& in)
{
    PushMessage message;
    if (in.has_title())
        message.title = textOf(in.title());
    message.hasNotification = in.has_notification();
    for (const backend::v1::PushDataEntry& entry : in.data())
        message.data.insert(textOf(entry.key()), textOf(entry.value()));
    return message;
}

// The answers after which opening the stream again cannot help until the desktop
// registers anew: the session ended, or it names no device.
bool endsForGood(const grpc::Status& status)
{
    return status.error_code() == grpc::UNAUTHENTICATED || status.error_code() == grpc::FAILED_PRECONDITION
        || status.error_code() == grpc::PERMISSION_DENIED;
}

// How long one acknowledgement may take, and how long a closing stream waits for those
// under way.
constexpr std::chrono::seconds kAcknowledgeDeadline { 10 };
constexpr std::chrono::seconds kFlushLimit { 2 };

} // namespace

// The acknowledgements of one session's messages, one call at a time: ids handled
// while a call is under way go with the next. A call that fails is not repeated: its
// messages come again on the next stream and are acknowledged then. Lives until its
// last call is answered.
class PushAcknowledgements : public std::enable_shared_from_this<PushAcknowledgements> {
public:
    PushAcknowledgements(const std::shared_ptr<grpc::Channel>& channel, std::string sessionToken)
        : stub_(backend::v1::Push::NewStub(channel))
        , sessionToken_(std::move(sessionToken))
    {
    }

    // Any thread.
    void add(std::string id)
    {
        std::unique_lock lock(mutex_);
        pending_.push_back(std::move(id));
        send(lock);
    }

    // Waits up to `limit` for every acknowledgement made so far to be answered, so that
    // a program closing does not see its last messages again when it starts next.
    void flush(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        answered_.wait_for(lock, limit, [this] { return !sending_ && pending_.empty(); });
    }

private:
    struct Exchange {
        grpc::ClientContext context;
        backend::v1::PushAck request;
        backend::v1::PushEmpty response;
    };

    // Starts the next call unless one is under way; gRPC may answer it at once, on this
    // thread, so it starts with the lock released.
    void send(std::unique_lock<std::mutex>& lock)
    {
        if (sending_ || pending_.empty())
            return;
        sending_ = true;
        auto exchange = std::make_shared<Exchange>();
        for (std::string& id : pending_)
            exchange->request.add_ids(std::move(id));
        pending_.clear();
        lock.unlock();
        exchange->context.AddMetadata(std::string(kSessionTokenKey), sessionToken_);
        exchange->context.set_deadline(std::chrono::system_clock::now() + kAcknowledgeDeadline);
        stub_->async()->Acknowledge(&exchange->context, &exchange->request, &exchange->response,
            [self = shared_from_this(), exchange](const grpc::Status&) {
                std::unique_lock relock(self->mutex_);
                self->sending_ = false;
                self->send(relock);
                self->answered_.notify_all();
            });
    }

    std::unique_ptr<backend::v1::Push::Stub> stub_;
    std::string sessionToken_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<std::string> pending_;
    bool sending_ = false;
};

RemotePushStream::RemotePushStream(std::shared_ptr<grpc::Channel> channel, std::string sessionToken, Deliver deliver,
    std::chrono::milliseconds firstRetry, std::chrono::milliseconds longestRetry)
    : channel_(std::move(channel))
    , sessionToken_(std::move(sessionToken))
    , deliver_(std::move(deliver))
    , firstRetry_(firstRetry)
    , longestRetry_(longestRetry)
    , acknowledgements_(std::make_shared<PushAcknowledgements>(channel_, sessionToken_))
{
    thread_ = std::thread([this] { run(); });
}

RemotePushStream::~RemotePushStream()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        if (current_)
            current_->TryCancel();
    }
    wake_.notify_all();
    thread_.join();
    acknowledgements_->flush(kFlushLimit);
}

bool RemotePushStream::isRunning() const
{
    const std::lock_guard lock(mutex_);
    return running_;
}

int RemotePushStream::failures() const
{
    const std::lock_guard lock(mutex_);
    return failures_;
}

void RemotePushStream::run()
{
    const auto stub = backend::v1::Push::NewStub(channel_);
    std::chrono::milliseconds pause = firstRetry_;
    for (;;) {
        grpc::ClientContext context;
        context.AddMetadata(std::string(kSessionTokenKey), sessionToken_);
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            current_ = &context;
        }
        backend::v1::ListenRequest request;
        request.set_acknowledges(true);
        std::unique_ptr<grpc::ClientReader<backend::v1::ForegroundMessage>> reader = stub->Listen(&context, request);
        backend::v1::ForegroundMessage message;
        while (reader->Read(&message)) {
            pause = firstRetry_;
            std::function<void()> handled;
            if (!message.id().empty())
                handled = [acknowledgements = acknowledgements_, id = message.id()] { acknowledgements->add(id); };
            deliver_(messageOf(message), textOf(message.id()), std::move(handled));
        }
        const grpc::Status status = reader->Finish();
        std::unique_lock lock(mutex_);
        current_ = nullptr;
        if (stopping_)
            return;
        if (endsForGood(status)) {
            running_ = false;
            return;
        }
        ++failures_;
        wake_.wait_for(lock, pause, [this] { return stopping_; });
        pause = std::min(pause * 2, longestRetry_);
        // The channel's own back-off would keep a stream that failed away from a
        // server that is back (or from the next one behind the balancer) for minutes.
        grpc::experimental::ChannelResetConnectionBackoff(channel_.get());
    }
}

} // namespace velmora
