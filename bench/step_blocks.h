#pragma once

// The longest UI-thread block a step causes, its paint included.

#include "bench/ui_thread_time.h"

#include <QApplication>
#include <QElapsedTimer>

#include <functional>
#include <utility>
#include <vector>

namespace velmora::bench {

// The turns after a step: `settleMs` of them, or when the step draws on later turns,
// `settleMs` after `drawn` first holds, so that the paint of its last part counts too.
class Settling {
public:
    Settling(int settleMs, std::function<bool()> drawn)
        : settleMs_(settleMs)
        , drawn_(std::move(drawn))
    {
        timer_.start();
        bound_.start();
    }

    bool goesOn()
    {
        if (drawn_ && drawn_() && bound_.elapsed() < 10000) {
            drawn_ = {};
            timer_.restart();
        }
        return (drawn_ && bound_.elapsed() < 10000) || timer_.elapsed() < settleMs_;
    }

private:
    int settleMs_;
    std::function<bool()> drawn_;
    QElapsedTimer timer_;
    QElapsedTimer bound_;
};

// Qt paints what a step changed a few milliseconds after the step, on a timer, in a turn
// of its own. A quick step would leave that paint to fall inside whatever is timed next,
// so the turns that follow the step are timed one by one for a while, and the longest
// block of the step and its paint counts.
// `drawn` tells when the step has left nothing for later turns: the turns are timed
// until then, however long that takes beyond `settleMs`.
inline Span longestBlockWithPaint(
    const std::function<void()>& action, int settleMs = 30, const std::function<bool()>& drawn = {})
{
    Span block;
    {
        const UiThreadTimer timer;
        action();
        QApplication::processEvents();
        QApplication::processEvents();
        block = timer.elapsed();
    }
    Settling settling(settleMs, drawn);
    while (settling.goesOn()) {
        const UiThreadTimer turn;
        QApplication::processEvents();
        block = longest(block, turn.elapsed());
    }
    return block;
}

// Each turn of the UI thread's loop a step takes, on its own: the step's own turn (what
// a click that starts it runs), then every turn while `settleMs` pass (its layouts, its
// paint, the work it leaves for later turns, until `drawn` when given). The window
// reacts between two of them.
inline std::vector<Span> turnsOf(
    const std::function<void()>& action, int settleMs, const std::function<bool()>& drawn = {})
{
    std::vector<Span> turns;
    {
        const UiThreadTimer timer;
        action();
        turns.push_back(timer.elapsed());
    }
    Settling settling(settleMs, drawn);
    while (settling.goesOn()) {
        const UiThreadTimer turn;
        QApplication::processEvents();
        turns.push_back(turn.elapsed());
    }
    return turns;
}

} // namespace velmora::bench
