// The processor time the load runs print for a server counts what the processes it starts
// (its password hashers) spend, while they run and after they end.

#include "tests/support/process_cpu.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

namespace velmora::test {
namespace {

double ownCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

TEST(ProcessCpu, CountsAChildWhileItRunsAndAfterItIsReaped)
{
    constexpr double kChildMs = 300;
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Spends its processor time, says so, and waits to be let go.
        volatile unsigned spin = 0;
        while (ownCpuMs() < kChildMs)
            spin = spin + 1;
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        (void)!read(release[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    const double own = processCpuMs(getpid());
    ASSERT_GE(own, 0);
    // A tick of the clock either side.
    const double slack = 2 * 1000.0 / double(sysconf(_SC_CLK_TCK));
    EXPECT_GE(processCpuMs(child), kChildMs - slack);
    EXPECT_GE(processTreeCpuMs(getpid()), own + kChildMs - slack);

    ASSERT_EQ(write(release[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Reaped, its time is in this process's own figure.
    EXPECT_GE(processCpuMs(getpid()), own + kChildMs - slack);
    EXPECT_EQ(processCpuMs(child), -1);
    for (const int fd : { ready[0], ready[1], release[0], release[1] })
        close(fd);
}

} // namespace
} // namespace velmora::test
