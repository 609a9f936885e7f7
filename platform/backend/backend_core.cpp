#include "platform/backend/backend_core.h"

#include "platform/core/service_error.h"

namespace velmora {

EmbeddedBackendCore::EmbeddedBackendCore(std::vector<Opener> openers) : openers_(std::move(openers)) {}

QCoro::Task<> EmbeddedBackendCore::initialize(BackendOptions options)
{
    if (initialized_) {
        if (*initialized_ == options)
            co_return;
        throw ServiceError(QStringLiteral("duplicate-app"),
                           QStringLiteral("The backend is already initialised with other project options."));
    }
    for (const Opener& open : openers_)
        co_await open();
    initialized_ = std::move(options);
}

} // namespace velmora
