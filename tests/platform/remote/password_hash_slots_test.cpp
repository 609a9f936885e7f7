// A burst of sign-ins on one server: at most the set number of password hashes run at
// once, and a sign-in whose caller gave up while it waited never hashes.

#include "platform/core/service_error.h"
#include "server/password_hash_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace velmora::test {
namespace {

TEST(PasswordHashSlots, RunAtMostTheirNumberAtOnce)
{
    server::PasswordHashSlots hashes(2);
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            hashes.run([] { return false; }, [&] {
                const int now = ++running;
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) { }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                --running;
            });
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(most, 2);
}

TEST(PasswordHashSlots, ACallerThatGaveUpWhileWaitingFailsUnavailableWithoutRunning)
{
    server::PasswordHashSlots hashes(1);
    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder([&] {
        hashes.run([] { return false; }, [&] {
            holding.set_value();
            released.wait();
        });
    });
    holding.get_future().wait();

    bool ran = false;
    try {
        hashes.run([] { return true; }, [&] { ran = true; });
        ADD_FAILURE() << "a call whose caller was gone got a slot";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), u"unavailable");
    }
    EXPECT_FALSE(ran);

    release.set_value();
    holder.join();
    hashes.run([] { return true; }, [&] { ran = true; });
    EXPECT_TRUE(ran) << "a free slot is taken at once, without asking after the caller";
}

} // namespace
} // namespace velmora::test
