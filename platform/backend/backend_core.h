#pragma once

#include "platform/core/export.h"
#include "platform/core/settings.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// The shared backend start-up the other backend services rely on. Initialising twice
// with the same options succeeds; with other options it fails with "duplicate-app".
class VELMORA_PLATFORM_EXPORT BackendCore {
public:
    virtual ~BackendCore() = default;
    virtual QCoro::Task<> initialize(BackendOptions options) = 0;
    virtual bool isInitialized() const = 0;
};

// The embedded backend: initialising opens each embedded service on the data folder,
// in the order given. Any failure leaves the backend uninitialised.
class VELMORA_PLATFORM_EXPORT EmbeddedBackendCore final : public BackendCore {
public:
    using Opener = std::function<QCoro::Task<>()>;

    explicit EmbeddedBackendCore(std::vector<Opener> openers);
    QCoro::Task<> initialize(BackendOptions options) override;
    bool isInitialized() const override { return initialized_.has_value(); }

private:
    std::vector<Opener> openers_;
    std::optional<BackendOptions> initialized_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace velmora
