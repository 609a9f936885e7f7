#pragma once

#include "platform/core/service_error.h"
#include "platform/core/work_in_flight.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace velmora {

// Runs slow, self-contained work (a password hash) on the shared thread pool and
// resumes the awaiting coroutine on its own thread when it is done, so the UI keeps
// drawing meanwhile. The work must not touch anything the caller's thread uses.
//
// The answer belongs to `owner` (the service that asked): when the owner is destroyed
// before the work is done, the awaiting call fails with "unavailable" instead of going
// on into freed memory.
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> runOffThread(const QObject* owner, Work work)
{
    const QPointer<const QObject> alive(owner);
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    auto error = std::make_shared<std::exception_ptr>();
    promise->start();
    std::optional<WorkInFlight> inFlight(std::in_place);
    QThreadPool::globalInstance()->start([promise, error, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            *error = std::current_exception();
        }
        promise->finish();
    });
    co_await qCoro(future).waitForFinished();
    inFlight.reset();
    if (!alive)
        throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The service closed during the call."));
    if (*error)
        std::rethrow_exception(*error);
    co_return future.result();
}

} // namespace velmora
