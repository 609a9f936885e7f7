#pragma once

// The figures of one side of a load run: each call's latency by call kind, the
// refusals the desktops expect and every other failure.

#include "bench/load_workload.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace velmora::load {

struct Figures {
    std::array<std::vector<double>, kCallKinds> latencyMs;
    // Refusals a desktop expects and answers itself (a booking id another desktop took
    // in the same millisecond), by call kind.
    std::array<int, kCallKinds> expectedRefusals {};
    // Every other failure, by call kind and code.
    std::array<std::map<std::string, int>, kCallKinds> failures;
    // The first few failure messages, for the report.
    std::vector<std::string> failureSamples;
    // The students' reads by the hostile shape sent when each started (-1 for none).
    std::map<int, std::vector<double>> readsByShape;

    void add(CallKind kind, double ms) { latencyMs[size_t(kind)].push_back(ms); }
    void fail(CallKind kind, const std::string& code, const std::string& message);
    void merge(Figures&& other);
    int failureCount() const;
};

// What one side of the comparison did: its figures, and what each desktop's writes
// were acknowledged as (by desktop index).
struct SideResult {
    // The calls started while the desktops were still arriving (signing in, loading
    // their student for the first time), and those started after.
    Figures ramp;
    Figures figures;
    std::vector<Acknowledged> acknowledged;
    // Desktops that were signed in at least once.
    int signedIn = 0;
    double rampSeconds = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    // What the servers and PostgreSQL used meanwhile, over
    // `drivenSeconds` from just before the run to just after it.
    double serverCpuSeconds = 0;
    double postgresCpuSeconds = 0;
    double drivenSeconds = 0;

    // Takes the figures each thread kept of the ramp and of the steady load.
    void gather(std::vector<Figures>& threadsRamp, std::vector<Figures>& threadsSteady);
};

struct Percentiles {
    size_t count = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

Percentiles percentilesOf(std::vector<double> samples);

// Prints the table of one side: per call kind its count, rate over `seconds`, p50, p99
// and maximum, its expected refusals and failures.
void printFigures(const char* title, const Figures& figures, double seconds);

// The processor time this process has used, in seconds.
double processCpuSeconds();
// One line of the machine's load: /proc/loadavg, and the processor time this process
// (the simulated desktops) used during the phase.
void printMachineLoad(const char* when, double cpuSecondsOfPhase, double seconds);
// One line of the processor time the servers and PostgreSQL used during a side's run
// (the servers idle while PostgreSQL is driven directly).
void printDrivenCpu(const SideResult& result);

} // namespace velmora::load
