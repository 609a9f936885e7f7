#pragma once

#include "bench/load_figures.h"
#include "platform/core/settings.h"

#include <atomic>
#include <vector>

namespace velmora::load {

// The desktops against the servers, each desktop over its own TLS connection to the
// server it is configured with; their calls are started and answered on a few
// threads' completion queues, and their pauses are alarms on the same queues.
// `shape`, when given, names the hostile shape being sent (an index of the hostile
// shapes, -1 for none): each student read counts under the one sent when it started.
SideResult runAgainstServers(const LoadOptions& options, const std::vector<Identity>& desktops,
    const std::vector<BackendServerSettings>& servers, const std::atomic<int>* shape = nullptr);

} // namespace velmora::load
