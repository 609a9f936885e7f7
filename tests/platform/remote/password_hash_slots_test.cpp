// A burst of sign-ins on one server: at most the set number of password hashes run at
// once, no caller holds every slot, a sign-in whose caller gave up while it waited
// never hashes, only the hash itself runs at a lower priority and outside the server's
// address space, and the number of slots follows the processors the server may use.

#include "platform/auth/password_hash.h"
#include "platform/core/service_error.h"
#include "server/password_hash_slots.h"
#include "server/server_settings.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velmora::test {
namespace {

TEST(PasswordHashSlots, RunAtMostTheirNumberAtOnce)
{
    server::PasswordHashSlots hashes(2, {});
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&, i] {
            hashes.run(QStringLiteral("client:%1").arg(i), [] { return false; }, [&](server::PasswordHasher&) {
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
    server::PasswordHashSlots hashes(1, {});
    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder([&] {
        hashes.run(QStringLiteral("client:a"), [] { return false; }, [&](server::PasswordHasher&) {
            holding.set_value();
            released.wait();
        });
    });
    holding.get_future().wait();

    bool ran = false;
    try {
        hashes.run(QStringLiteral("client:b"), [] { return true; }, [&](server::PasswordHasher&) { ran = true; });
        ADD_FAILURE() << "a call whose caller was gone got a slot";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), u"unavailable");
    }
    EXPECT_FALSE(ran);

    release.set_value();
    holder.join();
    hashes.run(QStringLiteral("client:b"), [] { return true; }, [&](server::PasswordHasher&) { ran = true; });
    EXPECT_TRUE(ran) << "a free slot is taken at once, without asking after the caller";
}

TEST(PasswordHashSlots, AFloodFromOneCallerLeavesASlotForAnother)
{
    server::PasswordHashSlots hashes(3, {});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> flooding = 0;
    std::vector<std::thread> flood;
    for (int i = 0; i < 6; ++i)
        flood.emplace_back([&] {
            hashes.run(QStringLiteral("client:flood"), [] { return false; }, [&](server::PasswordHasher&) {
                ++flooding;
                released.wait();
            });
        });
    while (flooding < 2)
        std::this_thread::yield();

    bool ran = false;
    hashes.run(QStringLiteral("client:desk"), [] { return false; }, [&](server::PasswordHasher&) { ran = true; });
    EXPECT_TRUE(ran) << "the sign-in beside the flood waited for the flood";
    EXPECT_EQ(flooding, 2) << "one caller took every slot";

    release.set_value();
    for (std::thread& caller : flood)
        caller.join();
    EXPECT_EQ(flooding, 6);
}

// What other calls may wait for (a database connection, the throttle's lock) is done at
// the caller's priority: held by a hash that yields to every call, it kept those calls
// waiting for as long as the machine was busy. A preparation that fails gives its slot
// back.
TEST(PasswordHashSlots, PrepareOnTheCallersThread)
{
    server::PasswordHashSlots hashes(1, {});
    std::thread::id preparedOn;
    hashes.run(
        QStringLiteral("client:a"), [] { return false; }, [&] { preparedOn = std::this_thread::get_id(); },
        [](server::PasswordHasher&) { });
    EXPECT_EQ(preparedOn, std::this_thread::get_id());

    bool hashed = false;
    EXPECT_THROW(hashes.run(
                     QStringLiteral("client:a"), [] { return false; }, [] { throw std::runtime_error("no database"); },
                     [&](server::PasswordHasher&) { hashed = true; }),
        std::runtime_error);
    EXPECT_FALSE(hashed);
    hashes.run(QStringLiteral("client:a"), [] { return true; }, [&](server::PasswordHasher&) { hashed = true; });
    EXPECT_TRUE(hashed) << "the failed preparation kept its slot";
}

// An argon2 hash maps its memory afresh and unmaps it again. Made in the server's own
// address space, each hash held the lock that the server's threads take to grow their
// heap, start a thread or touch a new page, and the calls waited behind it for as long
// as the scheduler held the lower-priority hash back. The slots' hashes map nothing in
// the server and run at a lower priority than it.
TEST(PasswordHashSlots, HashOutsideTheServersAddressSpaceAtALowerPriority)
{
    const PasswordHashSettings deployed;
    ASSERT_GE(deployed.memLimitBytes, 64 * 1024 * 1024);
    const QByteArray stored = accounts::hashPassword(QStringLiteral("right one"), deployed);
    constexpr int kSlots = 3;
    server::PasswordHashSlots hashes(kSlots, QStringLiteral(VELMORA_SERVER_PROGRAM));
    const auto ownNiceness = getpriority(PRIO_PROCESS, 0);

    // The peak of this process's resident memory, counted afresh from here.
    std::ofstream(std::filesystem::path("/proc/self/clear_refs")) << "5";
    const auto peakKiB = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stoll(line.substr(6));
        return -1LL;
    };
    const long long peakBefore = peakKiB();
    std::vector<std::thread> callers;
    std::atomic<int> right = 0;
    std::atomic<int> slowerThanTheServer = 0;
    for (int i = 0; i < kSlots; ++i)
        callers.emplace_back([&, i] {
            hashes.run(QStringLiteral("client:%1").arg(i), [] { return false; }, [&](server::PasswordHasher& hasher) {
                right += hasher.verify(stored, QStringLiteral("right one"))
                    && !hasher.verify(stored, QStringLiteral("wrong one"));
                if (getpriority(PRIO_PROCESS, id_t(hasher.processId())) > ownNiceness)
                    ++slowerThanTheServer;
            });
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(right, kSlots);
    EXPECT_EQ(slowerThanTheServer, kSlots);
    EXPECT_LT(peakKiB() - peakBefore, deployed.memLimitBytes / 1024 / 2)
        << "the hashes' memory was mapped in this process";
}

// The hashing process speaks for the same library as the server: what either makes,
// the other verifies, whatever the password holds. A process that ended is started
// again, so one crash does not refuse every later sign-in.
TEST(PasswordHasher, AgreesWithTheLibraryAndStartsAgainOnceItsProcessEnded)
{
    const PasswordHashSettings cheap { 1, 8 * 1024 };
    server::PasswordHasher hasher(QStringLiteral(VELMORA_SERVER_PROGRAM));
    struct Case {
        const char* name;
        QString password;
    };
    const Case cases[] = { { "plain", QStringLiteral("a long enough password") },
        { "non-ASCII", QStringLiteral("pässwörd ✓ 名前") }, { "nul inside", QStringLiteral("before") + QChar(0) + "after" },
        { "empty", QString() }, { "a mebibyte", QString(1 << 20, u'x') } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray made = hasher.hash(c.password, cheap);
        EXPECT_TRUE(accounts::verifyPassword(made, c.password));
        EXPECT_TRUE(hasher.verify(accounts::hashPassword(c.password, cheap), c.password));
        EXPECT_FALSE(hasher.verify(made, c.password + u'!'));
    }
    EXPECT_FALSE(hasher.verify(QByteArrayLiteral("$argon2id$v=19$m=8,t=1,p=1$broken"), QStringLiteral("x")));

    const QByteArray stored = accounts::hashPassword(QStringLiteral("right one"), cheap);
    const pid_t first = hasher.processId();
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    try {
        hasher.verify(stored, QStringLiteral("right one"));
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("unavailable"));
    }
    EXPECT_TRUE(hasher.verify(stored, QStringLiteral("right one")));
    EXPECT_NE(hasher.processId(), first);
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
