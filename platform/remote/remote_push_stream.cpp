/*
 * Keeps a server-streaming Listen call open on a background thread and hands each
 * ForegroundMessage, converted to a PushMessage, to the deliver callback. When the call ends it
 * reopens after a pause that doubles up to longestRetry. The constructor starts the thread. The
 * destructor sets stopping_, cancels the live call through current_ and wakes any pending wait
 * before joining. mutex_ guards stopping_, current_, running_ and failures_, which the thread and
 * the const readers share.
 */
#include "platform/remote/remote_push_stream.h"

#include "platform/remote/remote_session.h"
#include "protocol/velmora_backend.grpc.pb.h"

namespace velmora {

namespace {

QString textOf(const std::string& bytes)
{
    // The explicit length decodes every byte, so the text does not stop at an embedded NUL.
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

} // namespace

RemotePushStream::RemotePushStream(std::shared_ptr<grpc::Channel> channel, std::string sessionToken, Deliver deliver,
    std::chrono::milliseconds firstRetry, std::chrono::milliseconds longestRetry)
    : channel_(std::move(channel))
    , sessionToken_(std::move(sessionToken))
    , deliver_(std::move(deliver))
    , firstRetry_(firstRetry)
    , longestRetry_(longestRetry)
{
    // Started in the body, after every member initialiser has run, so run() never sees a
    // half-built object.
    thread_ = std::thread([this] { run(); });
}

RemotePushStream::~RemotePushStream()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Done under the lock, so run() has either not yet registered a context and will see
        // stopping_, or has registered one that this cancels, ending its blocking Read.
        if (current_)
            current_->TryCancel();
    }
    wake_.notify_all();
    // run() uses this, so the object must not go away before the thread ends.
    thread_.join();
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
        // A ClientContext serves one call only, so each attempt makes a fresh one.
        grpc::ClientContext context;
        context.AddMetadata(std::string(kSessionTokenKey), sessionToken_);
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            current_ = &context;
        }
        const backend::v1::PushEmpty request;
        std::unique_ptr<grpc::ClientReader<backend::v1::ForegroundMessage>> reader = stub->Listen(&context, request);
        backend::v1::ForegroundMessage message;
        while (reader->Read(&message)) {
            // Any message received shows the connection works, so the backoff starts over.
            pause = firstRetry_;
            deliver_(messageOf(message));
        }
        const grpc::Status status = reader->Finish();
        std::unique_lock lock(mutex_);
        // Cleared before context leaves scope, so the destructor never cancels a dead context.
        current_ = nullptr;
        if (stopping_)
            return;
        if (endsForGood(status)) {
            running_ = false;
            return;
        }
        // Counted for every end that is not final, including a stream the server closed with OK.
        ++failures_;
        wake_.wait_for(lock, pause, [this] { return stopping_; });
        // With firstRetry 1s and longestRetry 30s the pauses run 1, 2, 4, 8, 16, 30, 30 seconds.
        pause = std::min(pause * 2, longestRetry_);
    }
}

} // namespace velmora
