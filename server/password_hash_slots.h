#pragma once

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
// on threads of its own that yield the processor to every other call, so that reads
// and writes stay quick while desktops sign in. A call waiting for a turn gives up as
// soon as its caller has, instead of hashing for nobody and pushing every later call
// past its deadline.
//
// Callers are told apart by their client address. One caller holds at most all slots
// but one (one slot when there is only one), and a freed slot goes to the waiting
// caller that holds the fewest, so a sign-in beside a flood of registrations from one
// address waits for no more than one hash.
class PasswordHashSlots {
public:
    explicit PasswordHashSlots(int count);
    ~PasswordHashSlots();
    PasswordHashSlots(const PasswordHashSlots&) = delete;
    PasswordHashSlots& operator=(const PasswordHashSlots&) = delete;

    // Runs the work in a slot and returns once it is done; its exception, if any, is
    // thrown here. `callerGone` is asked while waiting; once it says yes the call fails
    // with ServiceError "unavailable" and the work never runs.
    void run(const QString& caller, const std::function<bool()>& callerGone, const std::function<void()>& work);

private:
    struct Job;
    // Hands waiting work to free slots, fairest first.
    void dispatchLocked();
    void serve();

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
