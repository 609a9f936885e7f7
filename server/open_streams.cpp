/*
 * Bounds open streams at two levels. ServerStreams counts every stream in the process, and each
 * OpenStreams counts one kind per client and keeps each stream's deadline and session token keyed
 * by its call's context. A Slot holds both counts for its lifetime. Two background threads share
 * the mutex and condition variable and end streams through TryCancel: one wakes at the earliest
 * deadline, the other every sessionCheck to ask the resolver which sessions still stand.
 */
#include "server/open_streams.h"

#include "platform/core/service_error.h"
#include "server/call_in_progress.h"
#include "server/caller.h"
#include "server/session_store.h"

#include <grpcpp/server_context.h>

#include <algorithm>
#include <set>

namespace velmora::server {

ServerStreams::ServerStreams(int most)
    : most_(most)
{
}

ServerStreams::Counted::Counted(ServerStreams& streams)
    : streams_(streams)
{
    const std::lock_guard lock(streams.mutex_);
    // The test and the increment sit under one lock, so concurrent calls never raise open_ past
    // most_.
    if (streams.open_ >= streams.most_)
        throw ServiceError(QStringLiteral("resource-exhausted"),
            QStringLiteral("The server is busy with as many transfers as it can hold. Try again in a moment."));
    ++streams.open_;
}

ServerStreams::Counted::~Counted()
{
    const std::lock_guard lock(streams_.mutex_);
    --streams_.open_;
}

OpenStreams::OpenStreams(ServerStreams& all, int perClient, QString tooMany, const CallerResolver& sessions,
    std::chrono::milliseconds sessionCheck)
    : all_(all)
    , perClient_(perClient)
    , tooMany_(std::move(tooMany))
    , sessions_(sessions)
    , sessionCheck_(sessionCheck)
    , thread_([this] { endLateOnes(); })
    , sessionThread_([this] { endThoseOfEndedSessions(); })
{
}

OpenStreams::~OpenStreams()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Both threads wait on changed_, so this one notification wakes each of them before the joins.
    changed_.notify_all();
    thread_.join();
    sessionThread_.join();
}

std::string OpenStreams::clientOf(const Caller& caller, const grpc::ServerContext& context)
{
    if (caller.kind != Caller::Kind::SignedOut)
        return accountClient(caller.email);
    const std::string peer = context.peer();
    return "address " + peer.substr(0, peer.rfind(':'));
}

void OpenStreams::endLateOnes()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto& [context, open] : open_) {
            if (open.until <= now)
                // A write waiting for the client returns at once; the stream then ends.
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

void OpenStreams::endThoseOfEndedSessions()
{
    std::unique_lock lock(mutex_);
    // The predicate returns true only once stopping_ is set, so a pass comes every sessionCheck_
    // and the loop ends on the destructor's notification.
    while (!changed_.wait_for(lock, sessionCheck_, [this] { return stopping_; })) {
        std::set<std::string> sessions;
        for (const auto& [context, open] : open_)
            if (!open.session.empty())
                sessions.insert(open.session);
        if (sessions.empty())
            continue;
        // The mutex is released while the resolver waits on the database, so Slots can open and
        // close and the deadline thread can run meanwhile.
        lock.unlock();
        std::set<std::string> ended;
        for (const std::string& session : sessions) {
            try {
                if (!sessions_.resolve(session))
                    ended.insert(session);
            } catch (...) {
                // The database cannot say now: the next look will.
            }
        }
        lock.lock();
        // open_ is walked again after relocking because streams may have come and gone. Every
        // stream open now under an ended session is cancelled, including one opened during the
        // look.
        for (auto& [context, open] : open_)
            if (ended.count(open.session))
                context->TryCancel();
    }
}

OpenStreams::Slot::Slot(
    OpenStreams& streams, std::string client, grpc::ServerContext& context, std::chrono::steady_clock::time_point until)
    : inServer_(streams.all_)
    , streams_(streams)
    , context_(context)
{
    {
        const std::lock_guard lock(streams.mutex_);
        int& count = streams.perClientOpen_[client];
        if (count >= streams.perClient_)
            throw ServiceError(QStringLiteral("unavailable"), streams.tooMany_);
        ++count;
        streams.open_[&context] = Open { std::move(client), until, sessionTokenOf(context) };
    }
    streams.changed_.notify_all();
}

OpenStreams::Slot::~Slot()
{
    const std::lock_guard lock(streams_.mutex_);
    const auto open = streams_.open_.find(&context_);
    if (--streams_.perClientOpen_[open->second.client] == 0)
        streams_.perClientOpen_.erase(open->second.client);
    streams_.open_.erase(open);
}

} // namespace velmora::server
