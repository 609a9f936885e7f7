#pragma once

#include "platform/auth/authentication.h"
#include "platform/core/settings.h"
#include "platform/database/document_database.h"
#include "platform/storage/file_storage.h"
#include "platform/push/push_messaging.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// The remote services live in a library of their own, which the host loads only when
// the settings name a server: a desktop on its own data folder never loads gRPC and
// the libraries it needs.
struct RemoteServices {
    std::unique_ptr<DocumentDatabase> database;
    std::unique_ptr<Authentication> authentication;
    std::unique_ptr<FileStorage> fileStorage;
    // Where the file storage's download addresses point, in the data folder.
    QString downloadFolder;
    std::unique_ptr<PushMessaging> push;
    // Set the services up, in order; run when the backend is initialised.
    std::vector<std::function<QCoro::Task<>()>> openers;
};

// The library's entry routine, looked up by this name. Fills `services` for the server
// of `settings`; the desktop's session is kept in `dataDir`.
using RemoteServicesEntry
    = void (*)(const BackendServerSettings* settings, const QString* dataDir, RemoteServices* services);
inline constexpr const char* kRemoteServicesSymbol = "velmoraRemoteServices";
inline constexpr const char* kRemoteServicesLibrary = "VelmoraRemote";

} // namespace velmora

// The entry routine itself, for programs linked with the library.
extern "C" Q_DECL_EXPORT void velmoraRemoteServices(
    const velmora::BackendServerSettings* settings, const QString* dataDir, velmora::RemoteServices* services);
