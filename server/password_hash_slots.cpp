/*
 * Runs password hashes on a fixed pool of threads, each with its own PasswordHasher, and shares
 * the pool's slots fairly among callers. In run, a job joins waiting_ and gets a slot from
 * dispatchLocked. It then runs prepare on the calling thread and moves to ready_, where a pool
 * thread hashes it. The slot is released, and the next waiting job dispatched, when the hash ends
 * or prepare throws. Each Job's state and condition variable tell its calling thread how far it
 * has come.
 */
#include "server/password_hash_slots.h"

#include "platform/core/service_error.h"

#include <algorithm>
#include <chrono>

namespace velmora::server {

namespace {

// How often a waiting call looks whether its caller is still there.
constexpr std::chrono::milliseconds kCallerCheck { 50 };

} // namespace

struct PasswordHashSlots::Job {
    enum class State { Waiting, Assigned, Done };

    QString caller;
    const Hash* hash = nullptr;
    State state = State::Waiting;
    std::exception_ptr failure;
    std::condition_variable changed;
};

// With count 4 there are four threads and four slots, and one caller holds at most three, leaving
// one for others. A count of 1 or less gives one of each.
PasswordHashSlots::PasswordHashSlots(int count, const QString& hashingProgram)
    : free_(std::max(count, 1))
    , perCaller_(std::max(count - 1, 1))
{
    for (int i = 0; i < free_; ++i)
        threads_.emplace_back([this, hashingProgram] {
            PasswordHasher hasher(hashingProgram);
            serve(hasher);
        });
}

PasswordHashSlots::~PasswordHashSlots()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    assigned_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void PasswordHashSlots::dispatchLocked()
{
    while (free_ > 0) {
        auto chosen = waiting_.end();
        // Starting at perCaller_ means a caller already holding that many slots is never chosen.
        // The strict comparison picks, among the callers holding fewest, the job pushed earliest.
        int fewest = perCaller_;
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            const auto held = held_.find((*it)->caller);
            const int holding = held == held_.end() ? 0 : held->second;
            if (holding < fewest) {
                fewest = holding;
                chosen = it;
            }
        }
        if (chosen == waiting_.end())
            return;
        const std::shared_ptr<Job> job = *chosen;
        waiting_.erase(chosen);
        ++held_[job->caller];
        --free_;
        job->state = Job::State::Assigned;
        job->changed.notify_all();
    }
}

void PasswordHashSlots::releaseLocked(Job& job)
{
    if (--held_[job.caller] == 0)
        held_.erase(job.caller);
    ++free_;
    dispatchLocked();
}

void PasswordHashSlots::serve(PasswordHasher& hasher)
{
    hasher.warmUp();
    std::unique_lock lock(mutex_);
    for (;;) {
        assigned_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
        // After stopping_ is set, a thread still takes the jobs left in ready_ and returns only
        // once it is empty.
        if (ready_.empty())
            return;
        const std::shared_ptr<Job> job = ready_.front();
        ready_.pop_front();
        lock.unlock();
        try {
            (*job->hash)(hasher);
        } catch (...) {
            job->failure = std::current_exception();
        }
        lock.lock();
        job->state = Job::State::Done;
        releaseLocked(*job);
        job->changed.notify_all();
    }
}

void PasswordHashSlots::run(const QString& caller, const std::function<bool()>& callerGone,
    const std::function<void()>& prepare, const Hash& hash)
{
    const auto job = std::make_shared<Job>();
    job->caller = caller;
    job->hash = &hash;
    std::unique_lock lock(mutex_);
    waiting_.push_back(job);
    dispatchLocked();
    // While waiting, the call checks its caller every kCallerCheck. A caller gone before
    // assignment is dropped from waiting_ without ever having held a slot.
    while (job->state == Job::State::Waiting) {
        if (callerGone()) {
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), job));
            throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The server is busy signing others in."));
        }
        job->changed.wait_for(lock, kCallerCheck);
    }
    lock.unlock();
    try {
        if (prepare)
            prepare();
    } catch (...) {
        lock.lock();
        releaseLocked(*job);
        throw;
    }
    lock.lock();
    // Slots equal threads and a job keeps its slot until Done, so each job in ready_ has a thread
    // that is not hashing another job.
    ready_.push_back(job);
    assigned_.notify_one();
    // The hash reads the caller's own values: the call waits for it whatever happens.
    job->changed.wait(lock, [&] { return job->state == Job::State::Done; });
    if (job->failure)
        std::rethrow_exception(job->failure);
}

} // namespace velmora::server
