#include "platform/backend/backend_core.h"

#include "platform/core/service_error.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace velmora {

EmbeddedBackendCore::EmbeddedBackendCore(std::vector<Opener> openers) : openers_(std::move(openers)) {}

QCoro::Task<> EmbeddedBackendCore::initialize(BackendOptions options)
{
    if (initialized_) {
        // Answered on a later event-loop turn like every other call; decided now, so
        // that nothing of this object is touched after the wait.
        const bool same = *initialized_ == options;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (same)
            co_return;
        throw ServiceError(QStringLiteral("duplicate-app"),
                           QStringLiteral("The backend is already initialised with other project options."));
    }
    // This object may be destroyed while an opener runs: the loop keeps its own copy of
    // the openers and stops, touching nothing of it, once the object is gone.
    const std::vector<Opener> openers = openers_;
    const std::weak_ptr<const bool> alive = alive_;
    for (const Opener& open : openers) {
        co_await open();
        if (alive.expired())
            throw ServiceError(
                QStringLiteral("unavailable"), QStringLiteral("The backend was shut down while it started."));
    }
    initialized_ = std::move(options);
}

} // namespace velmora
