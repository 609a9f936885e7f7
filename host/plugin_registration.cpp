#include "host/plugin_registration.h"

#include "platform/auth/embedded_authentication.h"
#include "platform/backend/backend_core.h"
#include "platform/core/service_registry.h"
#include "platform/core/settings.h"
#include "platform/database/embedded_document_database.h"
#include "platform/os/desktop_url_launcher.h"
#include "platform/os/file_dialog_picker.h"
#include "platform/os/network_http_client.h"
#include "platform/os/system_clipboard.h"
#include "platform/os/web_view.h"
#include "platform/push/embedded_push_messaging.h"
#include "platform/remote/remote_authentication.h"
#include "platform/remote/remote_document_database.h"
#include "platform/remote/remote_session.h"
#include "platform/storage/embedded_file_storage.h"

namespace velmora::host {

void registerGeneratedPlugins(ServiceRegistry& registry, const PluginEnvironment& environment)
{
    // With a server in the settings the documents and the accounts live in the shared
    // backend; the other services stay embedded until the backend serves them too.
    std::unique_ptr<DocumentDatabase> database;
    std::unique_ptr<Authentication> authentication;
    std::vector<EmbeddedBackendCore::Opener> openers;
    if (environment.settings && environment.settings->backendServer) {
        // Every remote client of this desktop sends the one session's token.
        auto session = std::make_shared<RemoteSession>(environment.dataDir);
        auto remote = std::make_unique<RemoteDocumentDatabase>(*environment.settings->backendServer, session);
        openers.push_back([db = remote.get()] { return db->open(); });
        database = std::move(remote);
        auto accounts = std::make_unique<RemoteAuthentication>(*environment.settings->backendServer, session);
        openers.push_back([auth = accounts.get()] { return auth->open(); });
        authentication = std::move(accounts);
    } else {
        auto embedded = std::make_unique<EmbeddedDocumentDatabase>(environment.dataDir);
        openers.push_back([db = embedded.get()] { return db->open(); });
        database = std::move(embedded);
        auto accounts = std::make_unique<EmbeddedAuthentication>(
            environment.settings ? *environment.settings : Settings {}, environment.dataDir);
        openers.push_back([auth = accounts.get()] { return auth->open(); });
        authentication = std::move(accounts);
    }
    auto storage = std::make_unique<EmbeddedFileStorage>(environment.dataDir + QStringLiteral("/storage"));
    const LaunchPolicy launchPolicy { storage->rootFolder() };
    openers.push_back([store = storage.get()] { return store->open(); });

    registry.add<DocumentDatabase>(QStringLiteral("DocumentDatabasePlugin"), std::move(database));
    registry.add<FilePicker>(QStringLiteral("FilePickerPlugin"),
        std::make_unique<FileDialogPicker>(
            environment.settings ? environment.settings->filePicker.maxFileBytes : FilePickerSettings {}.maxFileBytes));
    registry.add<Authentication>(QStringLiteral("AuthenticationPlugin"), std::move(authentication));
    registry.add<BackendCore>(
        QStringLiteral("BackendCorePlugin"), std::make_unique<EmbeddedBackendCore>(std::move(openers)));
    registry.add<PushMessaging>(
        QStringLiteral("PushMessagingPlugin"), std::make_unique<EmbeddedPushMessaging>(environment.dataDir));
    registry.add<FileStorage>(QStringLiteral("FileStoragePlugin"), std::move(storage));
    registry.add<UrlLauncher>(QStringLiteral("UrlLauncherPlugin"), std::make_unique<DesktopUrlLauncher>(launchPolicy));
    registry.add<WebView>(QStringLiteral("WebViewPlugin"), std::make_unique<WebView>());
    // Operating-system services the application reaches through the registry too; not
    // plug-ins of the fixed list, so they come after it.
    registry.add<Clipboard>(QStringLiteral("ClipboardService"), std::make_unique<SystemClipboard>());
    registry.add<HttpClient>(QStringLiteral("HttpClientService"),
        std::make_unique<NetworkHttpClient>(environment.settings ? environment.settings->http : HttpSettings {}));
}

} // namespace velmora::host
