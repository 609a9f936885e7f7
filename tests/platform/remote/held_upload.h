#pragma once

// Uploads a modified desktop holds open: one that stops before its last byte, and
// many at once that each send one byte and then nothing more.

#include "protocol/velmora_backend.grpc.pb.h"
#include "server/caller.h"
#include "tests/platform/remote/backend_rows.h"
#include "tests/platform/remote/raw_file_calls.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

// An upload of `size` bytes a client has sent `sent` of, in messages of `messageBytes`,
// and then holds open sending nothing more; with `sent` kNothingSent, not even the
// message naming the object.
class HeldUpload {
public:
    static constexpr qint64 kNothingSent = -1;

    HeldUpload(backend::v1::Files::Stub& stub, const std::string& token, const std::string& path, qint64 size,
        qint64 sent, qint64 messageBytes = kMiB)
        : size_(size)
        , messageBytes_(messageBytes)
    {
        if (!token.empty())
            context_.AddMetadata(std::string(server::kSessionTokenKey), token);
        // Far past any limit of the server's: a server without one answers within it.
        context_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        writer_ = stub.Upload(&context_, &response_);
        if (sent == kNothingSent)
            return;
        const std::vector<std::string> segments = segmentsOf(path);
        bool first = true;
        while (first || sent_ < sent) {
            const qint64 length = std::min(messageBytes_, sent - sent_);
            backend::v1::UploadChunk chunk = first ? firstChunk(segments, size, std::string(size_t(length), 'u'))
                                                   : moreBytes(std::string(size_t(length), 'u'));
            first = false;
            if (!writer_->Write(chunk)) {
                refused_ = true;
                return;
            }
            sent_ += length;
        }
    }
    ~HeldUpload()
    {
        if (!finished_)
            abandon();
    }
    HeldUpload(const HeldUpload&) = delete;
    HeldUpload& operator=(const HeldUpload&) = delete;

    // Whether the server ended the call before it took every message sent.
    bool refused() const { return refused_; }

    // Sends the rest, ends the stream, and returns the server's answer.
    grpc::Status finish()
    {
        while (!refused_ && sent_ < size_) {
            const qint64 length = std::min(messageBytes_, size_ - sent_);
            if (!writer_->Write(moreBytes(std::string(size_t(length), 'u'))))
                break;
            sent_ += length;
        }
        writer_->WritesDone();
        return answer();
    }

    // Ends the stream where it is, as a client that stops sending and closes it.
    grpc::Status endHere()
    {
        writer_->WritesDone();
        return answer();
    }

    // Waits for the server's answer while sending nothing more.
    grpc::Status answer()
    {
        finished_ = true;
        return writer_->Finish();
    }

    // Gives the upload up: the call is cancelled.
    grpc::Status abandon()
    {
        context_.TryCancel();
        return answer();
    }

    grpc::ClientContext& context() { return context_; }

private:
    grpc::ClientContext context_;
    backend::v1::FilesEmpty response_;
    std::unique_ptr<grpc::ClientWriter<backend::v1::UploadChunk>> writer_;
    const qint64 size_;
    const qint64 messageBytes_;
    qint64 sent_ = 0;
    bool refused_ = false;
    bool finished_ = false;
};

// Uploads of two bytes, each sending the message naming its object with the first
// byte and then nothing more, all started at once on one stub (so on its connection)
// from one thread of the client. Each waits for the server's answer without ending its
// side: a refused one ends there, one the server takes stays open until it is given
// up, which happens to all that are left when this goes.
class OneByteUploads {
public:
    struct Upload {
        std::string token;
        std::string path;
    };

    explicit OneByteUploads(backend::v1::Files::Stub& stub, const std::vector<Upload>& uploads)
        : calls_(uploads.size())
    {
        for (size_t i = 0; i < uploads.size(); ++i) {
            Call& call = calls_[i];
            call.chunk = firstChunk(segmentsOf(uploads[i].path), 2, "u");
            call.context.AddMetadata(std::string(server::kSessionTokenKey), uploads[i].token);
            // Far past the test: the uploads the server takes are given up, not timed out.
            call.context.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(10));
        }
        for (Call& call : calls_)
            call.writer = stub.AsyncUpload(&call.context, &call.response, &queue_, &call);
        thread_ = std::thread([this] { drive(); });
    }
    ~OneByteUploads()
    {
        for (Call& call : calls_)
            call.context.TryCancel();
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return answered_ == int(calls_.size()); });
        }
        queue_.Shutdown();
        thread_.join();
    }
    OneByteUploads(const OneByteUploads&) = delete;
    OneByteUploads& operator=(const OneByteUploads&) = delete;

    // Waits until every upload but `open` has been answered, for at most `within`;
    // whether they were.
    bool answeredAllBut(int open, std::chrono::milliseconds within)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, within, [&] { return answered_ >= int(calls_.size()) - open; });
    }

    // How many of the uploads answered so far the server ended with each code.
    std::map<grpc::StatusCode, int> answers()
    {
        const std::lock_guard lock(mutex_);
        std::map<grpc::StatusCode, int> out;
        for (const Call& call : calls_)
            if (call.step == Step::Answered)
                ++out[call.status.error_code()];
        return out;
    }

private:
    enum class Step { Starting, Writing, Waiting, Answered };
    struct Call {
        grpc::ClientContext context;
        backend::v1::FilesEmpty response;
        backend::v1::UploadChunk chunk;
        std::unique_ptr<grpc::ClientAsyncWriter<backend::v1::UploadChunk>> writer;
        grpc::Status status;
        Step step = Step::Starting;
    };

    // Each call has one step under way at a time, tagged with the call itself.
    void drive()
    {
        void* tag = nullptr;
        bool ok = false;
        while (queue_.Next(&tag, &ok)) {
            Call& call = *static_cast<Call*>(tag);
            const std::lock_guard lock(mutex_);
            switch (call.step) {
            case Step::Starting:
                if (ok) {
                    call.step = Step::Writing;
                    call.writer->Write(call.chunk, &call);
                    break;
                }
                [[fallthrough]];
            case Step::Writing:
                call.step = Step::Waiting;
                call.writer->Finish(&call.status, &call);
                break;
            case Step::Waiting:
                call.step = Step::Answered;
                ++answered_;
                changed_.notify_all();
                break;
            case Step::Answered:
                break;
            }
        }
    }

    std::vector<Call> calls_;
    grpc::CompletionQueue queue_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int answered_ = 0;
    std::thread thread_;
};

} // namespace velmora::test
