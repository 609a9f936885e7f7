#pragma once

#include "platform/core/service_error.h"
#include "protocol/message_in_arena.h"
#include "remote/remote_calls.h"

#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {

// Reads the parts of a streamed answer on threads of its own as they arrive: gRPC's
// thread goes back to the connection at once, so the next parts arrive while earlier
// ones are handled. Each part is first turned by `decode` into what `take` needs, two
// parts at a time on two threads (the costly work, independent of the parts before),
// then handed to `take` with it, one part after another in the order they came. At
// most kPartsAhead parts wait beside the ones being decoded; past that the reading
// waits too. A part `decode` or `take` refuses (throws) cancels the call, which then
// fails with that refusal. Deletes itself once the call is over and every part that
// came has been taken.
template <typename Part, typename Decoded> class PartsReader final : public grpc::ClientReadReactor<Part> {
public:
    static constexpr size_t kPartsAhead = 2;
    static constexpr size_t kDecoders = 2;

    PartsReader(grpc::ClientContext& context, std::function<Decoded(const Part&)> decode,
        std::function<void(const Part&, Decoded&)> take, RemoteDone done)
        : context_(context)
        , decode_(std::move(decode))
        , take_(std::move(take))
        , done_(std::move(done))
        , reading_(Arrived::make())
    {
    }

    void start()
    {
        this->StartRead(reading_.message);
        this->StartCall();
    }

    void OnReadDone(bool ok) override
    {
        if (!ok)
            return;
        {
            std::unique_lock lock(mutex_);
            waited_.wait(lock, [this] { return waiting_.size() < kPartsAhead; });
            waiting_.push_back(std::move(reading_));
        }
        arrived_.notify_one();
        // A second decoder starts only for an answer of several parts.
        if (decoders_.size() < kDecoders)
            decoders_.emplace_back([this] { handleParts(); });
        reading_ = Arrived::make();
        this->StartRead(reading_.message);
    }

    void OnDone(const grpc::Status& status) override
    {
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        arrived_.notify_all();
        for (std::thread& decoder : decoders_)
            decoder.join();
        done_(refused_ ? *refused_ : status);
        delete this;
    }

private:
    // A part and the arena it is read into.
    using Arrived = MessageInArena<Part>;

    void handleParts()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            arrived_.wait(lock, [this] { return !waiting_.empty() || over_; });
            if (waiting_.empty())
                return;
            Arrived next = std::move(waiting_.front());
            waiting_.pop_front();
            const size_t turn = popped_++;
            // After a refusal the call is cancelled; what still comes is not handled.
            bool refused = refused_.has_value();
            lock.unlock();
            waited_.notify_one();
            std::optional<Decoded> decoded;
            std::exception_ptr failed;
            if (!refused) {
                try {
                    decoded = decode_(*next.message);
                } catch (const ServiceError&) {
                    // Refused in its turn, after the parts before it.
                    failed = std::current_exception();
                }
            }
            lock.lock();
            turnCame_.wait(lock, [&] { return taken_ == turn; });
            refused = refused_.has_value();
            lock.unlock();
            if (!refused)
                takeInTurn(*next.message, decoded, failed);
            decoded.reset();
            next = {};
            lock.lock();
            ++taken_;
            turnCame_.notify_all();
        }
    }

    void takeInTurn(const Part& part, std::optional<Decoded>& decoded, const std::exception_ptr& failed)
    {
        try {
            if (failed)
                std::rethrow_exception(failed);
            take_(part, *decoded);
        } catch (const ServiceError& error) {
            {
                const std::lock_guard lock(mutex_);
                refused_ = statusOfRefusal(error);
            }
            context_.TryCancel();
        }
    }

    grpc::ClientContext& context_;
    std::function<Decoded(const Part&)> decode_;
    std::function<void(const Part&, Decoded&)> take_;
    RemoteDone done_;
    Arrived reading_;
    std::optional<grpc::Status> refused_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable waited_;
    std::condition_variable turnCame_;
    std::deque<Arrived> waiting_;
    // Parts taken off the queue and parts handed to `take` (or passed over) so far.
    size_t popped_ = 0;
    size_t taken_ = 0;
    bool over_ = false;
    std::vector<std::thread> decoders_;
};

} // namespace velmora
