/*
 * Caps how many downloads each client holds open and cancels each one at its deadline. A Slot
 * registers its call's context under the mutex and removes it when destroyed. One background
 * thread, started by the constructor and joined by the destructor, sleeps until the earliest
 * registered deadline or until a Slot signals a change.
 */
#include "server/open_downloads.h"

#include "platform/core/service_error.h"

#include <grpcpp/server_context.h>

#include <algorithm>

namespace velmora::server {

OpenDownloads::OpenDownloads(int perClient)
    : perClient_(perClient)
    , thread_([this] { endLateOnes(); })
{
}

OpenDownloads::~OpenDownloads()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void OpenDownloads::endLateOnes()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        // An entry already past its time stays until its Slot is destroyed, so each wake cancels
        // it again; only future deadlines set the next wake.
        for (auto& [context, open] : open_) {
            if (open.until <= now)
                // A write waiting for the client returns at once; the download then ends.
                context->TryCancel();
            else
                next = std::min(next, open.until);
        }
        if (next == std::chrono::steady_clock::time_point::max())
            changed_.wait(lock);
        else
            changed_.wait_until(lock, next);
    }
}

OpenDownloads::Slot::Slot(OpenDownloads& downloads, std::string client, grpc::ServerContext& context,
    std::chrono::steady_clock::time_point until)
    : downloads_(downloads)
    , context_(context)
{
    {
        const std::lock_guard lock(downloads.mutex_);
        int& count = downloads.perClientOpen_[client];
        // With perClient 2, a client's third Slot throws here while its first two live, and the
        // count is left as it was.
        if (count >= downloads.perClient_)
            throw ServiceError(QStringLiteral("unavailable"),
                QStringLiteral("Too many downloads are open at once. Try again when one has finished."));
        ++count;
        downloads.open_[&context] = Open { std::move(client), until };
    }
    // Wakes the thread so it sees a deadline earlier than the one it waits for.
    downloads.changed_.notify_all();
}

OpenDownloads::Slot::~Slot()
{
    const std::lock_guard lock(downloads_.mutex_);
    const auto open = downloads_.open_.find(&context_);
    // Dropping a client at zero keeps the map to clients that have downloads open.
    if (--downloads_.perClientOpen_[open->second.client] == 0)
        downloads_.perClientOpen_.erase(open->second.client);
    downloads_.open_.erase(open);
}

} // namespace velmora::server
