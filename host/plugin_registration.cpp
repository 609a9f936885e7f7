#include "host/plugin_registration.h"

#include "platform/auth/authentication.h"
#include "platform/backend/backend_core.h"
#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"
#include "platform/os/file_picker.h"
#include "platform/os/url_launcher.h"
#include "platform/os/web_view.h"
#include "platform/push/push_messaging.h"
#include "platform/storage/file_storage.h"

namespace velmora::host {

void registerGeneratedPlugins(ServiceRegistry& registry, const PluginEnvironment& environment)
{
    auto database = std::make_unique<EmbeddedDocumentDatabase>(environment.dataDir);
    std::vector<EmbeddedBackendCore::Opener> openers;
    openers.push_back([db = database.get()] { return db->open(); });

    registry.add<DocumentDatabase>(QStringLiteral("DocumentDatabasePlugin"), std::move(database));
    registry.add<FilePicker>(QStringLiteral("FilePickerPlugin"), std::make_unique<FilePicker>());
    registry.add<Authentication>(QStringLiteral("AuthenticationPlugin"), std::make_unique<Authentication>());
    registry.add<BackendCore>(QStringLiteral("BackendCorePlugin"),
                              std::make_unique<EmbeddedBackendCore>(std::move(openers)));
    registry.add<PushMessaging>(QStringLiteral("PushMessagingPlugin"), std::make_unique<PushMessaging>());
    registry.add<FileStorage>(QStringLiteral("FileStoragePlugin"), std::make_unique<FileStorage>());
    registry.add<UrlLauncher>(QStringLiteral("UrlLauncherPlugin"), std::make_unique<UrlLauncher>());
    registry.add<WebView>(QStringLiteral("WebViewPlugin"), std::make_unique<WebView>());
}

} // namespace velmora::host
