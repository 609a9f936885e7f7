// The entry routine the host looks up once it has loaded this library.

#include "remote/remote_services_entry.h"

#include "remote/remote_authentication.h"
#include "remote/remote_document_database.h"
#include "remote/remote_file_storage.h"
#include "remote/remote_push_messaging.h"
#include "remote/remote_session.h"

// Every service is built around the same session and then moved into `services`. Each opener
// lambda keeps only a raw pointer, which stays valid as long as `services` owns that object.
extern "C" Q_DECL_EXPORT void velmoraRemoteServices(
    const velmora::BackendServerSettings* settings, const QString* dataDir, velmora::RemoteServices* services)
{
    using namespace velmora;
    // Every remote client of this desktop sends the one session's token.
    auto session = std::make_shared<RemoteSession>(*dataDir);
    auto database = std::make_unique<RemoteDocumentDatabase>(*settings, session);
    // Openers are pushed in this order: database, authentication, file storage, then push
    // messaging.
    services->openers.push_back([db = database.get()] { return db->open(); });
    services->database = std::move(database);
    auto accounts = std::make_unique<RemoteAuthentication>(*settings, session);
    services->openers.push_back([auth = accounts.get()] { return auth->open(); });
    services->authentication = std::move(accounts);
    auto files = std::make_unique<RemoteFileStorage>(*settings, session, *dataDir);
    services->openers.push_back([storage = files.get()] { return storage->open(); });
    // The cache folder is read before the move on the next line, because `files` is empty
    // afterwards.
    services->downloadFolder = files->cacheFolder();
    services->fileStorage = std::move(files);
    auto push = std::make_unique<RemotePushMessaging>(*settings, *dataDir, session);
    services->openers.push_back([messaging = push.get()] { return messaging->open(); });
    services->push = std::move(push);
}
