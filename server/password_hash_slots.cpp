#include "server/password_hash_slots.h"

#include "platform/core/service_error.h"

#include <algorithm>
#include <chrono>

namespace velmora::server {

namespace {

// How often a waiting call looks whether its caller is still there.
constexpr std::chrono::milliseconds kCallerCheck { 50 };

} // namespace

PasswordHashSlots::PasswordHashSlots(int count)
    : free_(std::max(count, 1))
{
}

void PasswordHashSlots::run(const std::function<bool()>& callerGone, const std::function<void()>& work)
{
    {
        std::unique_lock lock(mutex_);
        while (free_ == 0) {
            if (callerGone())
                throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The server is busy signing others in."));
            freed_.wait_for(lock, kCallerCheck);
        }
        --free_;
    }
    struct Release {
        PasswordHashSlots& owner;
        ~Release()
        {
            {
                const std::lock_guard lock(owner.mutex_);
                ++owner.free_;
            }
            owner.freed_.notify_one();
        }
    } release { *this };
    work();
}

} // namespace velmora::server
