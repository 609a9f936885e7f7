#pragma once

#include "platform/core/service_error.h"
#include "protocol/message_in_arena.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "server/answer_budget.h"

#include <QByteArray>

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora::server {

// A streamed answer's parts hold about this many bytes each: the desktop decodes one
// while the next are read and sent, and each costs little beside its documents.
constexpr size_t kPartBytes = 256 * 1024;
// The first part is smaller, and each next one larger up to that size: the desktop starts
// decoding a large answer while most of it is still being read.
constexpr size_t kFirstPartBytes = 16 * 1024;

// The parts of one streamed answer, sent as they fill from a thread of their own. A part
// is read on a database connection, which goes back to the pool before the part is sent
// (sendFull); the read then goes on from where it stopped on a connection taken anew.
// The database is read no further ahead than the caller takes: the next part is read
// only once the part before it has been taken, so a caller who reads nothing holds a
// part being sent and one waiting, whatever the answer's size, and no connection. A
// caller who has gone stops the work.
template <typename Part> class Parts {
public:
    explicit Parts(grpc::ServerWriter<Part>* writer)
        : writer_(writer)
        , filling_(Filling::make())
    {
    }
    // Work that failed sends nothing more.
    ~Parts()
    {
        {
            const std::lock_guard lock(mutex_);
            waiting_.clear();
        }
        stop();
    }
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    // The work starts again on a fresh connection: what the unfilled part holds goes,
    // and an answer of which parts have gone cannot be started again (a part read on a
    // connection that was lost is not read again).
    void restart()
    {
        if (sending_.joinable())
            throw ServiceError(QStringLiteral("unavailable"),
                QStringLiteral("The database cannot be reached right now. Try again in a moment."));
        filling_ = Filling::make();
        bytes_ = 0;
    }
    Part& part() { return *filling_.message; }
    // The part gained about `bytes`. Once it is full, its filler stops reading, gives its
    // connection back and sends it (sendFull).
    void added(size_t bytes) { bytes_ += std::max<size_t>(bytes, 1); }
    void grew(size_t bytes) { added(bytes); }
    bool full() const { return bytes_ >= partBytes_; }
    // Waits until the part before has been taken, then hands this one to be sent: never
    // called while a connection is held.
    void sendFull() { send(); }
    // Sends what is left and waits until every part has gone.
    void finish()
    {
        if (bytes_ > 0)
            send();
        stop();
        if (gone_)
            throw cancelled();
    }

private:
    static ServiceError cancelled()
    {
        return ServiceError(QStringLiteral("cancelled"), QStringLiteral("The call was cancelled."));
    }

    void send()
    {
        {
            std::unique_lock lock(mutex_);
            taken_.wait(lock, [this] { return waiting_.empty() || gone_; });
            if (gone_)
                throw cancelled();
            waiting_.push_back(std::move(filling_));
        }
        ready_.notify_one();
        filling_ = Filling::make();
        bytes_ = 0;
        partBytes_ = std::min(partBytes_ * 4, kPartBytes);
        if (!sending_.joinable())
            sending_ = std::thread([this] { sendWaiting(); });
    }

    void sendWaiting()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return !waiting_.empty() || finished_; });
            if (waiting_.empty())
                return;
            Filling next = std::move(waiting_.front());
            waiting_.pop_front();
            taken_.notify_one();
            lock.unlock();
            const bool sent = writer_->Write(*next.message);
            next = {};
            lock.lock();
            if (!sent) {
                gone_ = true;
                waiting_.clear();
                taken_.notify_one();
                return;
            }
        }
    }

    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        ready_.notify_one();
        if (sending_.joinable())
            sending_.join();
    }

    // A part and the arena it is made in.
    using Filling = MessageInArena<Part>;

    grpc::ServerWriter<Part>* writer_;
    Filling filling_;
    size_t bytes_ = 0;
    size_t partBytes_ = kFirstPartBytes;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable taken_;
    std::deque<Filling> waiting_;
    bool finished_ = false;
    bool gone_ = false;
    std::thread sending_;
};

inline void fillSnapshot(backend::v1::Snapshot& out, const QByteArray& id, const std::optional<QByteArray>& data)
{
    out.set_id(id.constData(), size_t(id.size()));
    out.set_exists(data.has_value());
    if (data)
        out.set_data(data->constData(), size_t(data->size()));
}

// A part is full: the read filling it stops where it is, gives its connection back, has
// the part sent, and goes on from there on another connection.
struct PartFilled {};

// The results of a many-reads call as they go into its parts, in the caller's order. A
// query's documents go into its result one by one as they are read. When the caller
// joins results that go on, a full part may end in the middle of a query's result
// (goOnInNextPart) and the rest follows in the next part, so the server holds no more of
// an answer than the part it fills, whatever one query finds. Otherwise the result stays
// whole in its part and is counted in `held` until it ends, and one larger than
// `wholeResultBytes` (what goes out whole) ends the call: no part holds more than that,
// whatever the caller's build.
class ResultsInParts {
public:
    ResultsInParts(
        Parts<backend::v1::ReadManyResponse>& parts, AnswerBudget& held, bool mayGoOn, qint64 wholeResultBytes)
        : parts_(parts)
        , held_(held)
        , mayGoOn_(mayGoOn)
        , wholeResultBytes_(size_t(wholeResultBytes))
    {
    }
    ResultsInParts(const ResultsInParts&) = delete;
    ResultsInParts& operator=(const ResultsInParts&) = delete;

    // A whole result (a document or an error), about `bytes` large.
    void add(const backend::v1::ReadResult& result, size_t bytes)
    {
        *parts_.part().add_results() = result;
        parts_.added(bytes);
    }
    // A whole result filled in place: `next` adds it, `added` counts it once filled
    // (and may send the part it is in).
    backend::v1::ReadResult& next() { return *parts_.part().add_results(); }
    void added(size_t bytes) { parts_.added(bytes); }

    // A query's result, from its opening to its closing; between, its documents or its
    // failure.
    void open()
    {
        result_ = parts_.part().add_results();
        result_->mutable_documents();
        // Counted even while empty, so that the part goes.
        parts_.grew(0);
    }
    // Whether the part is full where the open result may end and go on in the next.
    bool fullMidResult() const { return mayGoOn_ && parts_.full(); }
    // The open result ends here and goes on in the next part, which opens it again.
    void goOnInNextPart()
    {
        result_->set_goes_on(true);
        result_ = nullptr;
    }
    void document(const QByteArray& id, const QByteArray& data)
    {
        fillSnapshot(*result_->mutable_documents()->add_documents(), id, data);
        const size_t bytes = size_t(id.size() + data.size());
        if (!mayGoOn_) {
            held_.add(bytes);
            heldInResult_ += bytes;
            if (heldInResult_ > wholeResultBytes_)
                throw ServiceError(QStringLiteral("resource-exhausted"),
                    QStringLiteral("A list is larger than %1 MB, more than this version of the app can read at once. "
                                   "Update the app to read it.")
                        .arg(wholeResultBytes_ / (1024 * 1024)));
        }
        parts_.grew(bytes);
    }
    // The query failed: its result is the failure, which, when documents of it went
    // in an earlier part, voids them on the caller's side.
    void fail(const ServiceError& error)
    {
        dropHeld();
        result_->Clear();
        result_->mutable_error()->set_code(error.code().toStdString());
        result_->mutable_error()->set_message(error.message().toStdString());
        parts_.grew(size_t(error.message().size()));
    }
    void close()
    {
        dropHeld();
        result_ = nullptr;
    }

private:
    void dropHeld()
    {
        held_.release(heldInResult_);
        heldInResult_ = 0;
    }

    Parts<backend::v1::ReadManyResponse>& parts_;
    AnswerBudget& held_;
    const bool mayGoOn_;
    const size_t wholeResultBytes_;
    backend::v1::ReadResult* result_ = nullptr;
    size_t heldInResult_ = 0;
};

} // namespace velmora::server
