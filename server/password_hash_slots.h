#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace velmora::server {

// Password hashes are slow and take much memory on purpose (argon2id), so a burst of
// sign-ins must not run them all at once: the server runs at most `count` at a time,
// and a call waiting for a turn gives up as soon as its caller has, instead of
// hashing for nobody and pushing every later call past its deadline.
class PasswordHashSlots {
public:
    explicit PasswordHashSlots(int count);

    // Runs the work in a slot. `callerGone` is asked while waiting; once it says yes
    // the call fails with ServiceError "unavailable" and the work never runs.
    void run(const std::function<bool()>& callerGone, const std::function<void()>& work);

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int free_;
};

} // namespace velmora::server
