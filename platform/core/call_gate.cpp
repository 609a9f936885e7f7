#include "platform/core/call_gate.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace velmora {

CallGate::CallGate(QObject* parent)
    : QObject(parent)
{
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
}

bool CallGate::matches(const Fault& fault, const QString& operation)
{
    return fault.operation.isEmpty() || fault.operation == operation;
}

QCoro::Task<> CallGate::pass(QString operation)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    while (holding_) {
        ++waiting_;
        co_await qCoro(this, &CallGate::released);
        --waiting_;
    }
    // Failures are taken when the call goes on, so a failure set while a call was held applies to it.
    for (auto it = once_.begin(); it != once_.end(); ++it) {
        if (matches(*it, operation)) {
            Fault fault = std::move(*it);
            once_.erase(it);
            throw ServiceError(fault.code, fault.message.isEmpty() ? fault.code : fault.message);
        }
    }
    if (always_ && matches(*always_, operation))
        throw ServiceError(always_->code, always_->message.isEmpty() ? always_->code : always_->message);
}

} // namespace velmora
