#pragma once

#include "platform/core/settings.h"
#include "platform/database/document_database.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace velmora {

// The remote services live in a library of their own, which the host loads only when
// the settings name a server: a desktop on its own data folder never loads gRPC and
// the libraries it needs.
struct RemoteServices {
    std::unique_ptr<DocumentDatabase> database;
    // Sets the database up; run when the backend is initialised.
    std::function<QCoro::Task<>()> open;
};

// The library's entry routine, looked up by this name. Fills `services` for the server
// of `settings`.
using RemoteServicesEntry = void (*)(const BackendServerSettings* settings, RemoteServices* services);
inline constexpr const char* kRemoteServicesSymbol = "velmoraRemoteServices";
inline constexpr const char* kRemoteServicesLibrary = "VelmoraRemote";

} // namespace velmora
