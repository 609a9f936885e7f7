/*
 * Lets a test fail or stall each call of a service. pass() first suspends the caller for one
 * event-loop turn. While holding_ is set, it parks the call's coroutine handle in held_. It then
 * throws the first matching one-shot Fault, or else the standing one. Destruction flips the shared
 * open_ flag and resumes parked calls on later turns, so they find the flag false and throw
 * "unavailable" without touching the gate's members.
 */
#include "platform/core/call_gate.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace velmora {

// Waits at the gate until release() or the gate's end resumes it.
struct CallGate::Release {
    CallGate* gate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> call) { gate->held_.push_back(call); }
    void await_resume() const noexcept { }
};

CallGate::CallGate(QObject* parent)
    : QObject(parent)
{
}

// Parked calls are resumed on later event-loop turns rather than here, so they run after this
// object is gone and read only their own copy of open_.
CallGate::~CallGate()
{
    *open_ = false;
    for (std::coroutine_handle<> call : std::exchange(held_, {}))
        QTimer::singleShot(0, QCoreApplication::instance(), [call] { call.resume(); });
}

void CallGate::failNext(QString code, QString message, QString operation)
{
    once_.push_back({ std::move(operation), std::move(code), std::move(message) });
}

void CallGate::failAlways(QString code, QString message, QString operation)
{
    always_ = Fault { std::move(operation), std::move(code), std::move(message) };
}

void CallGate::clearFailures()
{
    once_.clear();
    always_.reset();
}

void CallGate::hold()
{
    holding_ = true;
}

void CallGate::release()
{
    holding_ = false;
    emit released();
    // held_ is swapped out before resuming, so a resumed call that parks again (because hold() was
    // called meanwhile) lands in a fresh list rather than the one being walked.
    for (std::coroutine_handle<> call : std::exchange(held_, {}))
        call.resume();
}

bool CallGate::matches(const Fault& fault, const QString& operation)
{
    // An empty operation name on a fault matches every operation.
    return fault.operation.isEmpty() || fault.operation == operation;
}

QCoro::Task<> CallGate::pass(QString operation)
{
    const std::shared_ptr<bool> open = open_;
    const auto closed = [] {
        return ServiceError(QStringLiteral("unavailable"), QStringLiteral("The service closed during the call."));
    };
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // This is checked after every suspension, because the gate may have been destroyed while the
    // call waited; only the local copy of the flag is safe to read then.
    if (!*open)
        throw closed();
    while (holding_) {
        ++waiting_;
        Release release { this };
        co_await release;
        if (!*open)
            throw closed();
        --waiting_;
    }
    // Failures are taken when the call goes on, so a failure set while a call was held applies to it.
    for (auto it = once_.begin(); it != once_.end(); ++it) {
        // Only the first matching one-shot fault is consumed. With failNext("a", "", "read") then
        // failNext("b"), a "write" call throws b, and the next "read" call throws a.
        if (matches(*it, operation)) {
            Fault fault = std::move(*it);
            once_.erase(it);
            // An empty message falls back to the code as the text people see.
            throw ServiceError(fault.code, fault.message.isEmpty() ? fault.code : fault.message);
        }
    }
    // The standing fault is consulted only when no one-shot fault matched, and it stays until
    // clearFailures().
    if (always_ && matches(*always_, operation))
        throw ServiceError(always_->code, always_->message.isEmpty() ? always_->code : always_->message);
}

} // namespace velmora
