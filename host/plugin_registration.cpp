#include "host/plugin_registration.h"

#include "platform/auth/embedded_authentication.h"
#include "platform/backend/backend_core.h"
#include "platform/core/service_registry.h"
#include "platform/core/settings.h"
#include "platform/database/embedded_document_database.h"
#include "platform/os/deferred_http_client.h"
#include "platform/os/desktop_url_launcher.h"
#include "platform/os/file_dialog_picker.h"
#include "platform/os/system_clipboard.h"
#include "platform/os/web_view.h"
#include "platform/push/embedded_push_messaging.h"
#include "platform/storage/embedded_file_storage.h"
#include "remote/remote_services_entry.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QPointer>

namespace velmora::host {

namespace {

// A library built beside the program, by the name QLibrary completes for the system.
QString besideProgram(const char* library)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(library);
}

RemoteServices loadRemoteServices(const BackendServerSettings& server, const QString& dataDir)
{
    // Kept loaded for the whole run, the database's code lives in it: the object goes
    // with the application, and letting it go never unloads the library.
    auto* library = new QLibrary(besideProgram(kRemoteServicesLibrary), QCoreApplication::instance());
    if (!library->load()) {
        const QString error = library->errorString();
        delete library;
        throw PluginLoadError(QStringLiteral("cannot load the remote services library: %1").arg(error));
    }
    auto entry = reinterpret_cast<RemoteServicesEntry>(library->resolve(kRemoteServicesSymbol));
    if (!entry)
        throw PluginLoadError(
            QStringLiteral("the remote services library has no entry routine: %1").arg(library->errorString()));
    RemoteServices services;
    entry(&server, &dataDir, &services);
    return services;
}

} // namespace

PluginLoadError::PluginLoadError(const QString& message) : std::runtime_error(message.toStdString()) { }

void registerGeneratedPlugins(ServiceRegistry& registry, const PluginEnvironment& environment)
{
    // With a server in the settings the documents, the accounts, the files and push
    // messaging go through the shared backend; the other services stay on this machine.
    std::unique_ptr<DocumentDatabase> database;
    std::unique_ptr<Authentication> authentication;
    std::unique_ptr<FileStorage> storage;
    std::unique_ptr<PushMessaging> push;
    LaunchPolicy launchPolicy;
    std::vector<EmbeddedBackendCore::Opener> openers;
    if (environment.settings && environment.settings->backendServer) {
        RemoteServices remote = loadRemoteServices(*environment.settings->backendServer, environment.dataDir);
        for (auto& open : remote.openers)
            openers.push_back(std::move(open));
        database = std::move(remote.database);
        authentication = std::move(remote.authentication);
        storage = std::move(remote.fileStorage);
        launchPolicy.storageRoot = remote.downloadFolder;
        push = std::move(remote.push);
    } else {
        auto embedded = std::make_unique<EmbeddedDocumentDatabase>(environment.dataDir);
        EmbeddedDocumentDatabase* documents = embedded.get();
        openers.push_back([db = documents] { return db->open(); });
        database = std::move(embedded);
        auto accounts = std::make_unique<EmbeddedAuthentication>(
            environment.settings ? *environment.settings : Settings {}, environment.dataDir);
        openers.push_back([auth = accounts.get()] { return auth->open(); });
        // Each document call confirms the session first, as the shared backend does, so
        // that the operator tool's disable or password change ends it at the next call.
        documents->setCallCheck([auth = QPointer<EmbeddedAuthentication>(accounts.get())] {
            if (auth)
                auth->confirmSession();
        });
        authentication = std::move(accounts);
        auto files = std::make_unique<EmbeddedFileStorage>(environment.dataDir + QStringLiteral("/storage"));
        launchPolicy.storageRoot = files->rootFolder();
        openers.push_back([store = files.get()] { return store->open(); });
        storage = std::move(files);
        push = std::make_unique<EmbeddedPushMessaging>(environment.dataDir);
    }

    registry.add<DocumentDatabase>(QStringLiteral("DocumentDatabasePlugin"), std::move(database));
    registry.add<FilePicker>(QStringLiteral("FilePickerPlugin"),
        std::make_unique<FileDialogPicker>(
            environment.settings ? environment.settings->filePicker.maxFileBytes : FilePickerSettings {}.maxFileBytes));
    registry.add<Authentication>(QStringLiteral("AuthenticationPlugin"), std::move(authentication));
    registry.add<BackendCore>(
        QStringLiteral("BackendCorePlugin"), std::make_unique<EmbeddedBackendCore>(std::move(openers)));
    registry.add<PushMessaging>(QStringLiteral("PushMessagingPlugin"), std::move(push));
    registry.add<FileStorage>(QStringLiteral("FileStoragePlugin"), std::move(storage));
    registry.add<UrlLauncher>(QStringLiteral("UrlLauncherPlugin"), std::make_unique<DesktopUrlLauncher>(launchPolicy));
    registry.add<WebView>(QStringLiteral("WebViewPlugin"), std::make_unique<WebView>());
    // Operating-system services the application reaches through the registry too; not
    // plug-ins of the fixed list, so they come after it.
    registry.add<Clipboard>(QStringLiteral("ClipboardService"), std::make_unique<SystemClipboard>());
    registry.add<HttpClient>(QStringLiteral("HttpClientService"),
        std::make_unique<DeferredHttpClient>(besideProgram(kNetworkLibrary),
            environment.settings ? environment.settings->http : HttpSettings {}));
}

} // namespace velmora::host
