// A burst of sign-ins on one server: at most the set number of password hashes run at
// once, no caller holds every slot, a sign-in whose caller gave up while it waited
// never hashes, only the hash itself runs at a lower priority, and the number of slots
// follows the processors the server may use.

#include "platform/core/service_error.h"
#include "server/password_hash_slots.h"
#include "server/server_settings.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <stdexcept>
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
        callers.emplace_back([&, i] {
            hashes.run(QStringLiteral("client:%1").arg(i), [] { return false; }, [&] {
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
        hashes.run(QStringLiteral("client:a"), [] { return false; }, [&] {
            holding.set_value();
            released.wait();
        });
    });
    holding.get_future().wait();

    bool ran = false;
    try {
        hashes.run(QStringLiteral("client:b"), [] { return true; }, [&] { ran = true; });
        ADD_FAILURE() << "a call whose caller was gone got a slot";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), u"unavailable");
    }
    EXPECT_FALSE(ran);

    release.set_value();
    holder.join();
    hashes.run(QStringLiteral("client:b"), [] { return true; }, [&] { ran = true; });
    EXPECT_TRUE(ran) << "a free slot is taken at once, without asking after the caller";
}

TEST(PasswordHashSlots, AFloodFromOneCallerLeavesASlotForAnother)
{
    server::PasswordHashSlots hashes(3);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> flooding = 0;
    std::vector<std::thread> flood;
    for (int i = 0; i < 6; ++i)
        flood.emplace_back([&] {
            hashes.run(QStringLiteral("client:flood"), [] { return false; }, [&] {
                ++flooding;
                released.wait();
            });
        });
    while (flooding < 2)
        std::this_thread::yield();

    bool ran = false;
    hashes.run(QStringLiteral("client:desk"), [] { return false; }, [&] { ran = true; });
    EXPECT_TRUE(ran) << "the sign-in beside the flood waited for the flood";
    EXPECT_EQ(flooding, 2) << "one caller took every slot";

    release.set_value();
    for (std::thread& caller : flood)
        caller.join();
    EXPECT_EQ(flooding, 6);
}

// What other calls may wait for (a database connection, the throttle's lock) is done at
// the caller's priority: held by a hashing thread that yields to every call, it kept
// those calls waiting for as long as the machine was busy. A preparation that fails
// gives its slot back.
TEST(PasswordHashSlots, PrepareOnTheCallersThreadAndHashAtALowerPriority)
{
    server::PasswordHashSlots hashes(1);
    const auto niceness = [] { return getpriority(PRIO_PROCESS, id_t(gettid())); };
    std::thread::id preparedOn;
    int preparedAt = 0;
    int hashedAt = 0;
    hashes.run(
        QStringLiteral("client:a"), [] { return false; },
        [&] {
            preparedOn = std::this_thread::get_id();
            preparedAt = niceness();
        },
        [&] { hashedAt = niceness(); });
    EXPECT_EQ(preparedOn, std::this_thread::get_id());
    EXPECT_EQ(preparedAt, niceness());
    EXPECT_GT(hashedAt, preparedAt);

    bool hashed = false;
    EXPECT_THROW(hashes.run(
                     QStringLiteral("client:a"), [] { return false; }, [] { throw std::runtime_error("no database"); },
                     [&] { hashed = true; }),
        std::runtime_error);
    EXPECT_FALSE(hashed);
    hashes.run(QStringLiteral("client:a"), [] { return true; }, [&] { hashed = true; });
    EXPECT_TRUE(hashed) << "the failed preparation kept its slot";
}

TEST(PasswordHashSlots, AreAsManyAsTheProcessorsTheServerMayRunOn)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &before))
            allowed.push_back(cpu);
    const auto pinTo = [](const std::vector<int>& cpus) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : cpus)
            CPU_SET(cpu, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    };
    pinTo({ allowed[0] });
    EXPECT_EQ(server::ServerSettings::defaultPasswordHashes(), 1);
    if (allowed.size() == 2) {
        pinTo(allowed);
        EXPECT_EQ(server::ServerSettings::defaultPasswordHashes(), 2);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(server::ServerSettings::defaultPasswordHashes(), CPU_COUNT(&before));
}

} // namespace
} // namespace velmora::test
