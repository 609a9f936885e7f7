#pragma once

#include <chrono>
#include <limits>
#include <string>
#include <string_view>

#include <QtGlobal>

namespace grpc {
class ServerContext;
}

namespace velmora::server {

// What one call may use of the server, fixed by the server's settings and by who calls:
// its time from arrival (its caller's deadline ends it sooner), and the rows it may
// look through in the database.
struct CallBudget {
    std::chrono::milliseconds time;
    qint64 rows = std::numeric_limits<qint64>::max();
};

// The name an account's calls count under in the server's pools and open streams.
std::string accountClient(std::string_view email);

// The call the current thread works for, while it does. Database work done for it
// waits for a connection no longer than the call's deadline, and sends nothing more
// once the deadline has passed or the caller has gone, so a call nobody waits for no
// longer holds a connection. What it changes commits only up to its last moment to
// commit, which falls safely before the desktop's deadline: a desktop told
// "deadline-exceeded" finds its change never stored.
class CallInProgress {
public:
    // A call without a deadline of its own, or with a later one, is over once its
    // budget's time has passed.
    CallInProgress(const grpc::ServerContext& context, CallBudget budget);
    // One step of a call that runs for as long as its caller keeps it (a push stream):
    // the step is over at `notAfter` too.
    CallInProgress(const grpc::ServerContext& context, std::chrono::steady_clock::time_point notAfter);
    ~CallInProgress();
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;

    // The call of this thread; none outside a call (the delivery thread, the start).
    static const CallInProgress* current();

    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    bool over() const;
    // The last moment at which a change made for the call may still commit.
    std::chrono::steady_clock::time_point lastMomentToCommit() const { return lastMomentToCommit_; }
    bool pastLastMomentToCommit() const;

    // Whose share of the server's pools the call counts against: an account once its
    // caller is known, and until then, or for a signed-out caller, its address.
    const std::string& client() const { return client_; }
    // Who waits in turn among the client's calls: the client itself, or until its
    // session is looked up, the session the call carries.
    const std::string& caller() const { return caller_; }
    bool signedOut() const { return signedOut_; }
    // The current call's caller turned out to be the account of `email`: from now on
    // the call counts against that account, in every service alike.
    static void countAgainstAccount(std::string_view email);

    // Counts rows the current call examined (none outside a call): throws ServiceError
    // "resource-exhausted" once past its budget, and "deadline-exceeded" once the call
    // is over, so that work done row by row stops with its call.
    static void examined(qint64 rows);

private:
    const grpc::ServerContext& context_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::steady_clock::time_point lastMomentToCommit_;
    const qint64 rowBudget_ = std::numeric_limits<qint64>::max();
    mutable qint64 rowsExamined_ = 0;
    mutable std::string client_;
    mutable std::string caller_;
    mutable bool signedOut_ = false;
    const CallInProgress* outer_;
};

// Work a call leaves behind that must be done whether or not its caller still waits
// (letting go of what the call reserved) runs in one of these: it waits for a
// connection as work outside a call does, and is not cut off at the call's deadline.
class OutsideCall {
public:
    OutsideCall();
    ~OutsideCall();
    OutsideCall(const OutsideCall&) = delete;
    OutsideCall& operator=(const OutsideCall&) = delete;

private:
    const CallInProgress* outer_;
};

} // namespace velmora::server
