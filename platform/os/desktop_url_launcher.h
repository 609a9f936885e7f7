#pragma once

#include "platform/core/export.h"
#include "platform/os/url_launcher.h"

namespace velmora {

// Opens allowed addresses with the desktop's default applications.
class VELMORA_PLATFORM_EXPORT DesktopUrlLauncher final : public UrlLauncher {
public:
    explicit DesktopUrlLauncher(LaunchPolicy policy);
    QCoro::Task<bool> launch(QUrl url, LaunchPurpose purpose = LaunchPurpose::Link) override;

private:
    LaunchPolicy policy_;
};

} // namespace velmora
