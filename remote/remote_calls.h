#pragma once

#include "platform/core/service_error.h"
#include "platform/core/settings.h"
#include "platform/core/work_in_flight.h"

#include <grpcpp/grpcpp.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velmora {

class RemoteSession;

using RemoteDone = std::function<void(grpc::Status)>;

// One call: started on gRPC's threads, answered on the event loop.
struct RemoteCall {
    bool write = false;
    // The call changes what is stored: a failure in transport says whether the change
    // may still have been saved.
    bool saves = false;
    grpc::ClientContext context;
    grpc::Status status;
    // Starts the call; none for a call refused before it was sent, whose status is
    // set already.
    std::function<void(RemoteCall&, RemoteDone)> start;
    bool finished = false;
    std::coroutine_handle<> waiter;
    // The session token the call is sent with: unless set before, the session's when
    // the call is made, or for a call made signed out the current one when it starts.
    std::string sessionToken;
    // Cancelled because the server could not be reached again in time (see
    // RemoteCallQueue): it fails as unavailable.
    bool unreachable = false;
    // Time the call may take beyond the queue's deadline: what its bytes need on a
    // slow line.
    std::chrono::milliseconds extraTime { 0 };
};

// The stable code of a failed call: the one the server named in the status details,
// or the one its gRPC code stands for. A call whose session the server no longer
// knows fails with "user-token-expired". A failure of the transport (the server cannot
// be reached, did not answer in time, or answered what no server says) reads as a
// sentence for the user, never gRPC's own text; for a call that `saves` it says whether
// the change may still have been saved.
ServiceError remoteErrorFor(const grpc::Status& status, bool saves = false);

// How often a channel pings a server while calls are open, and how long it waits for
// the answer before it takes the connection for dead.
inline constexpr std::chrono::milliseconds kKeepaliveTime { 5000 };
inline constexpr std::chrono::milliseconds kKeepaliveTimeout { 4000 };

// The status of a call the desktop refuses itself: the stable code travels as the
// server's would, and maps back unchanged.
grpc::Status statusOfRefusal(const ServiceError& error);

// A call refused before it is sent still waits for its turn, and fails then.
std::shared_ptr<RemoteCall> refusedCall(const ServiceError& error, bool write);

// Fails on a later event-loop turn, as an answered call would: for a call refused
// where no queue exists to wait in (the service is not open).
QCoro::Task<> refuseLater(ServiceError error);

// gRPC shares one completion queue among the channels that make callback calls, and
// shuts it down when the last of them goes; a channel made again right after races
// with that shutdown inside gRPC. So a channel, once made, stays for the life of the
// process, one per server address and certificate authority, shared by the clients
// that reach that server.
std::shared_ptr<grpc::Channel> channelTo(const std::string& address, const std::string& authority);
// The channel to the server of the settings, with its certificate authority read from
// its file; fails with "unavailable" when that cannot be read.
std::shared_ptr<grpc::Channel> channelTo(const BackendServerSettings& settings);

// The calls of one remote client, on the application's thread: started in order (a
// write alone), answered in order. Each call carries the session token, when there
// is one; a call the server refuses as unauthenticated ends that session.
//
// A channel that lost its server tries to connect again only after a back-off that
// grows with each failed try, up to minutes, and fails every call at once meanwhile;
// so a desktop would go on failing long after its server is back. A call made while
// the channel is in that state has the channel try at once, and waits for the server
// up to kReconnectWaitMs: sent when it answers, failed as unavailable when it does not.
class RemoteCallQueue {
public:
    static constexpr int kReconnectWaitMs = 2000;

    RemoteCallQueue(std::shared_ptr<grpc::Channel> channel, int deadlineMs, std::shared_ptr<RemoteSession> session);
    ~RemoteCallQueue();

    const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }
    const std::shared_ptr<bool>& alive() const { return alive_; }
    void submit(std::shared_ptr<RemoteCall> call);

private:
    static void resumeLater(std::coroutine_handle<> waiter);
    void pump();
    void waitForReconnect(const std::shared_ptr<RemoteCall>& call);
    void finished(const std::shared_ptr<RemoteCall>& call);

    std::shared_ptr<grpc::Channel> channel_;
    int deadlineMs_;
    std::shared_ptr<RemoteSession> session_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::deque<std::shared_ptr<RemoteCall>> waiting_;
    std::deque<std::shared_ptr<RemoteCall>> started_;
    int inFlight_ = 0;
    bool writeInFlight_ = false;
    std::mutex mutex_;
    std::condition_variable idle_;
    int outstanding_ = 0;
};

// The calls of one remote client to one gRPC service: its queue and its stub.
template <typename Service> class RemoteServiceCalls {
public:
    using Stub = typename Service::Stub::async_interface;

    RemoteServiceCalls(std::shared_ptr<grpc::Channel> channel, int deadlineMs, std::shared_ptr<RemoteSession> session)
        : queue(channel, deadlineMs, std::move(session))
        , stub_(Service::NewStub(channel))
    {
    }

    Stub* stub() { return stub_->async(); }

    RemoteCallQueue queue;

private:
    std::unique_ptr<typename Service::Stub> stub_;
};

// Awaits one call's answer on the event loop; throws the call's failure.
class RemoteCallAwaiter {
public:
    RemoteCallAwaiter(RemoteCallQueue& queue, std::shared_ptr<RemoteCall> call, QString closedMessage);

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller);
    void await_resume();

private:
    RemoteCallQueue& queue_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<RemoteCall> call_;
    QString closedMessage_;
    // The call counts as work under way until its answer is back on the loop.
    std::shared_ptr<WorkInFlight> inFlight_;
};

} // namespace velmora
