#pragma once

// Awaiting a coroutine from a plain test body. QCoro's waitFor never returns when
// the awaited task throws, so tests go through here: the task's exception is caught
// inside a wrapper coroutine and rethrown to the test.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace velmora::test {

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

} // namespace detail

// Runs the event loop until the task completes (10 seconds at most), then returns
// its result or rethrows its exception.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 10000)
{
    detail::Outcome<T> outcome;
    auto wrapper = detail::capture(std::move(task), &outcome);
    QDeadlineTimer deadline(timeoutMs);
    while (!outcome.done) {
        if (deadline.hasExpired())
            throw std::runtime_error("awaited task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// Lets queued events run for a while (a queued refresh, a posted answer).
inline void processEventsFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace velmora::test
