#pragma once

// Awaiting a coroutine from a plain test body. QCoro's waitFor never returns when
// the awaited task throws, so tests go through here: the task's exception is caught
// inside a wrapper coroutine and rethrown to the test.

#include "platform/core/work_in_flight.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace velmora::test {

// How long a test waits for something before it calls it a hang. It bounds a hang and
// never times the code, so it is long enough for a loaded two-core machine running the
// sanitizers. Every wait of the tests uses it.
inline constexpr int kWaitLimitMs = 60'000;

namespace detail {

template <typename T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
};

// Parameters by value: a coroutine keeps its own copies.
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T>* outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Runs the events that are due, or waits for the next one (10 ms at most) when none
// is: a wait must not spin a core that the work it waits for may need.
inline void runEventsOrWait()
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(10);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Counts the events the application delivers, to tell a quiet loop from a busy one.
class EventCounter : public QObject {
public:
    int seen = 0;
    bool eventFilter(QObject*, QEvent*) override
    {
        ++seen;
        return false;
    }
};

} // namespace detail

// Runs the event loop until the task completes, then returns its result or rethrows
// its exception.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = kWaitLimitMs)
{
    detail::Outcome<T> outcome;
    auto wrapper = detail::capture(std::move(task), &outcome);
    QDeadlineTimer deadline(timeoutMs);
    while (!outcome.done) {
        if (deadline.hasExpired())
            throw std::runtime_error("awaited task did not finish in time");
        detail::runEventsOrWait();
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// Runs the event loop until the work under way has finished: no service call is
// waiting on work away from the loop's thread (a database answer, a password hash)
// and the loop has fallen quiet, so every queued refresh, posted answer and zero
// timer has run. A timer that is due later does not count; a test that waits one out
// lets its time pass first (processEventsFor). False when the work has not finished
// within the wait limit.
inline bool settle()
{
    detail::EventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QDeadlineTimer deadline(kWaitLimitMs);
    bool settled = true;
    for (int quietTurns = 0; quietTurns < 3;) {
        if (deadline.hasExpired()) {
            qWarning("settle: the work under way did not finish within the wait limit (%d calls still wait on "
                     "work away from the loop's thread)",
                WorkInFlight::count());
            settled = false;
            break;
        }
        if (WorkInFlight::count() > 0) {
            detail::runEventsOrWait();
            quietTurns = 0;
            continue;
        }
        const int before = counter.seen;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        quietTurns = counter.seen == before ? quietTurns + 1 : 0;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    return settled;
}

// For a test double that answers after a while: the wait counts as work under way, so
// settle() waits for the answer instead of returning before it.
inline QCoro::Task<> answerAfter(std::chrono::milliseconds delay)
{
    const WorkInFlight inFlight;
    co_await QCoro::sleepFor(delay);
}

// Lets events run until the condition holds (for work started without waiting for
// it); false when it still does not hold within the wait limit.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = kWaitLimitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        detail::runEventsOrWait();
    }
    return true;
}

// Lets at least `ms` pass with the loop running (for a timer the test waits out: a
// search pause, a notice's life), then settles.
inline bool processEventsFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        detail::runEventsOrWait();
    return settle();
}

} // namespace velmora::test
