/*
 * Gathers the latency, refusal and failure figures of one side of a load run, and prints them with
 * the machine's load and processor time. Each thread fills its own Figures through add and fail.
 * SideResult::gather then moves every thread's Figures into the ramp or the steady total. The
 * print functions turn those totals into a table: percentilesOf sorts a copy of each kind's
 * samples, so the stored samples stay in arrival order.
 */
#include "bench/load_figures.h"

#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace velmora::load {

namespace {

// The cap on kept failure messages, shared by fail and merge, so the report never lists more than
// eight.
constexpr size_t kFailureSamples = 8;

} // namespace

void Figures::fail(CallKind kind, const std::string& code, const std::string& message)
{
    // The first message of each kind of failure is kept.
    if (failures[size_t(kind)][code]++ == 0 && failureSamples.size() < kFailureSamples)
        failureSamples.push_back(std::string(rowOf(kind).name) + ": " + code + ": " + message);
}

// Latency samples are appended rather than summarised, so the percentiles printed later cover
// every thread's calls.
void Figures::merge(Figures&& other)
{
    for (size_t k = 0; k < size_t(kCallKinds); ++k) {
        latencyMs[k].insert(latencyMs[k].end(), other.latencyMs[k].begin(), other.latencyMs[k].end());
        expectedRefusals[k] += other.expectedRefusals[k];
        for (const auto& [code, count] : other.failures[k])
            failures[k][code] += count;
    }
    for (auto& [shape, reads] : other.readsByShape)
        readsByShape[shape].insert(readsByShape[shape].end(), reads.begin(), reads.end());
    // Samples are taken in order only until the cap is reached, so which messages survive depends
    // on the order of the merges.
    for (std::string& sample : other.failureSamples)
        if (failureSamples.size() < kFailureSamples)
            failureSamples.push_back(std::move(sample));
}

int Figures::failureCount() const
{
    int count = 0;
    for (const auto& byCode : failures)
        for (const auto& [code, n] : byCode)
            count += n;
    return count;
}

// The elements of both vectors are moved from and should not be read again.
void SideResult::gather(std::vector<Figures>& threadsRamp, std::vector<Figures>& threadsSteady)
{
    for (Figures& f : threadsRamp)
        ramp.merge(std::move(f));
    for (Figures& f : threadsSteady)
        figures.merge(std::move(f));
}

Percentiles percentilesOf(std::vector<double> samples)
{
    Percentiles p;
    p.count = samples.size();
    // With no samples, every percentile is left at 0 and the count is 0.
    if (samples.empty())
        return p;
    std::sort(samples.begin(), samples.end());
    // The index is q times the count, truncated and clamped to the last sample. With 10 samples,
    // p50 is index 5 (the sixth smallest), and p99 is 9.9, giving index 9, which equals the
    // maximum. With 200 samples, p99 is index 198.
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))]; };
    p.p50 = at(0.50);
    p.p99 = at(0.99);
    p.max = samples.back();
    return p;
}

void printFigures(const char* title, const Figures& figures, double seconds)
{
    std::printf("\n%s\n", title);
    std::printf("  %-30s %8s %8s %9s %9s %9s %9s %8s\n", "call", "count", "per s", "p50 ms", "p99 ms", "max ms",
        "refused", "failed");
    for (const CallKindRow& row : kCallKindTable) {
        const size_t k = size_t(row.kind);
        const Percentiles p = percentilesOf(figures.latencyMs[k]);
        int failed = 0;
        for (const auto& [code, n] : figures.failures[k])
            failed += n;
        // A kind with neither a completed call nor a failure gets no row, even if it has expected
        // refusals.
        if (p.count == 0 && failed == 0)
            continue;
        std::printf("  %-30s %8zu %8.1f %9.2f %9.2f %9.2f %9d %8d\n", row.name, p.count, double(p.count) / seconds,
            p.p50, p.p99, p.max, figures.expectedRefusals[k], failed);
        // Each failure code gets its own indented line under its row.
        for (const auto& [code, n] : figures.failures[k])
            std::printf("  %-30s   failed as %s: %d\n", "", code.c_str(), n);
    }
    for (const std::string& sample : figures.failureSamples)
        std::printf("  failure: %s\n", sample.c_str());
    std::fflush(stdout);
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are added, whole seconds and microseconds separately.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void printMachineLoad(const char* when, double cpuSecondsOfPhase, double seconds)
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    // When /proc/loadavg cannot be opened, the line shows "unknown".
    QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("unknown");
    std::printf("  machine load %s: /proc/loadavg %s; this process used %.1f processor seconds in %.0f s (%.2f "
                "cores)\n",
        when, load.constData(), cpuSecondsOfPhase, seconds, cpuSecondsOfPhase / std::max(seconds, 1e-9));
    std::fflush(stdout);
}

void printDrivenCpu(const SideResult& result)
{
    const double seconds = std::max(result.drivenSeconds, 1e-9);
    std::printf("  the servers with their password hashers used %.1f processor seconds (%.2f cores), PostgreSQL %.1f "
                "(%.2f cores), in %.0f s\n",
        result.serverCpuSeconds, result.serverCpuSeconds / seconds, result.postgresCpuSeconds,
        result.postgresCpuSeconds / seconds, result.drivenSeconds);
    std::fflush(stdout);
}

} // namespace velmora::load
