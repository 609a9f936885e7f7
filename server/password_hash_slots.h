#pragma once

#include "server/password_hasher.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::server {

// Password hashes are slow and take much memory on purpose (argon2id), so a burst of
// sign-ins must not run them all at once: the server runs at most `count` at a time,
// each slot with a hasher of its own (a process that yields the processor to every
// call, see PasswordHasher), so that reads and writes stay quick while desktops sign
// in. A call waiting for a turn gives up as soon as its caller has, instead of hashing
// for nobody and pushing every later call past its deadline.
//
// Callers are told apart by their client address. One caller holds at most all slots
// but one (one slot when there is only one), and a freed slot goes to the waiting
// caller that holds the fewest, so a sign-in beside a flood of registrations from one
// address waits for no more than one hash.
class PasswordHashSlots {
public:
    // `hashingProgram` as for PasswordHasher.
    PasswordHashSlots(int count, const QString& hashingProgram);
    ~PasswordHashSlots();
    PasswordHashSlots(const PasswordHashSlots&) = delete;
    PasswordHashSlots& operator=(const PasswordHashSlots&) = delete;

    // Once a slot is free for the caller, runs `prepare` on the calling thread and then
    // `hash` with the slot's hasher, and returns once both are done; an exception of
    // either is thrown here. What other calls may wait for, a database connection or
    // a lock, belongs in `prepare`, which runs at the priority of every call: behind a
    // hash that yields to them, it would keep them waiting. `callerGone` is
    // asked while waiting for a slot; once it says yes the call fails with ServiceError
    // "unavailable" and neither runs.
    using Hash = std::function<void(PasswordHasher&)>;
    void run(const QString& caller, const std::function<bool()>& callerGone, const std::function<void()>& prepare,
        const Hash& hash);
    void run(const QString& caller, const std::function<bool()>& callerGone, const Hash& hash)
    {
        run(caller, callerGone, {}, hash);
    }

private:
    struct Job;
    // Hands free slots to waiting calls, fairest first.
    void dispatchLocked();
    // Frees the slot of a job that is done or failed to prepare.
    void releaseLocked(Job& job);
    void serve(PasswordHasher& hasher);

    std::mutex mutex_;
    std::condition_variable assigned_;
    std::deque<std::shared_ptr<Job>> waiting_;
    std::deque<std::shared_ptr<Job>> ready_;
    std::map<QString, int> held_;
    int free_;
    const int perCaller_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace velmora::server
