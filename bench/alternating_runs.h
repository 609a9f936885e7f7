#pragma once

// Sides of a comparison run in turn, so that a change in the machine's load falls on
// every side alike: each side runs once untimed (so that none reads what another, or the
// set-up, left warm), then all take turns for a number of timed runs. Each run's ratio to
// the first side is taken within its own turn, and the median of those ratios is the
// figure a comparison reports.

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace velmora::bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The milliseconds `run` takes.
inline double millisecondsOf(const std::function<void()>& run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

// One side: its name, and one run that returns the milliseconds of the part it times
// (a run may prepare untimed what it needs).
struct Side {
    std::string name;
    std::function<double()> run;
};

// What a comparison measured, side by side in the order given.
struct Alternated {
    std::vector<std::string> names;
    std::vector<std::vector<double>> times;
    // Each run's time of a side over the first side's in the same turn; empty for the first.
    std::vector<std::vector<double>> ratios;

    double medianTime(size_t side) const { return median(times[side]); }
    double medianRatio(size_t side) const { return median(ratios[side]); }
};

// Runs the sides as above, `repetitions` timed turns, and prints each turn and the
// medians under `title`.
inline Alternated alternate(const std::string& title, const std::vector<Side>& sides, int repetitions)
{
    Alternated out;
    out.times.resize(sides.size());
    out.ratios.resize(sides.size());
    for (const Side& side : sides) {
        out.names.push_back(side.name);
        side.run();
    }
    std::printf("%s\n", title.c_str());
    for (int turn = 0; turn < repetitions; ++turn) {
        std::printf("  run %d:", turn + 1);
        for (size_t s = 0; s < sides.size(); ++s) {
            out.times[s].push_back(sides[s].run());
            std::printf("  %s %.1f ms", sides[s].name.c_str(), out.times[s].back());
            if (s > 0) {
                out.ratios[s].push_back(out.times[s].back() / out.times[0].back());
                std::printf(" (%.2fx)", out.ratios[s].back());
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("  median:");
    for (size_t s = 0; s < sides.size(); ++s) {
        std::printf("  %s %.1f ms", sides[s].name.c_str(), out.medianTime(s));
        if (s > 0) {
            const auto [lowest, highest] = std::minmax_element(out.ratios[s].begin(), out.ratios[s].end());
            std::printf(" (%.2fx, runs %.2f-%.2f)", out.medianRatio(s), *lowest, *highest);
        }
    }
    std::printf("\n");
    std::fflush(stdout);
    return out;
}

} // namespace velmora::bench
