#pragma once

// The longest UI-thread block a step causes, its paint included.

#include "bench/ui_thread_time.h"

#include <QApplication>
#include <QElapsedTimer>

#include <functional>
#include <vector>

namespace velmora::bench {

// Qt paints what a step changed a few milliseconds after the step, on a timer, in a turn
// of its own. A quick step would leave that paint to fall inside whatever is timed next,
// so the turns that follow the step are timed one by one for a while, and the longest
// block of the step and its paint counts.
inline Span longestBlockWithPaint(const std::function<void()>& action, int settleMs = 30)
{
    Span block;
    {
        const UiThreadTimer timer;
        action();
        QApplication::processEvents();
        QApplication::processEvents();
        block = timer.elapsed();
    }
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < settleMs) {
        const UiThreadTimer turn;
        QApplication::processEvents();
        block = longest(block, turn.elapsed());
    }
    return block;
}

// Each turn of the UI thread's loop a step takes, on its own: the step's own turn (what
// a click that starts it runs), then every turn while `settleMs` pass (its layouts, its
// paint, the work it leaves for later turns). The window reacts between two of them.
inline std::vector<Span> turnsOf(const std::function<void()>& action, int settleMs)
{
    std::vector<Span> turns;
    {
        const UiThreadTimer timer;
        action();
        turns.push_back(timer.elapsed());
    }
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < settleMs) {
        const UiThreadTimer turn;
        QApplication::processEvents();
        turns.push_back(turn.elapsed());
    }
    return turns;
}

} // namespace velmora::bench
