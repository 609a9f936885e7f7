/*
 * Checks which services registerGeneratedPlugins puts in a ServiceRegistry for a set of settings
 * and a data folder. With the stock settings, the document database and authentication are the
 * embedded ones, and the database file appears in the data folder once the backend is initialised
 * and written to. A damaged database file makes initialisation fail with "data-loss" and is left
 * byte for byte as it was. With a backend server in the settings, documents, authentication, push
 * and files are the remote ones, and none of their files are made in the data folder. test::await
 * waits on each result and, as the catches show, passes on a ServiceError.
 */
#include "host/plugin_registration.h"

#include "platform/auth/embedded_authentication.h"
#include "platform/backend/backend_core.h"
#include "platform/core/service_error.h"
#include "platform/core/service_registry.h"
#include "platform/core/settings.h"
#include "platform/database/embedded_document_database.h"
#include "remote/remote_authentication.h"
#include "remote/remote_document_database.h"
#include "remote/remote_file_storage.h"
#include "remote/remote_push_messaging.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velmora::host {
namespace {

TEST(DatabaseRegistration, InitialisingTheBackendOpensTheDatabaseInTheDataFolder)
{
    const Settings settings = Settings::load(test::sourcePath(QStringLiteral("config/velmora.json")));
    test::TempDataDir data;
    ServiceRegistry registry;
    registerGeneratedPlugins(registry, PluginEnvironment{&settings, data.path()});
    DocumentDatabase& db = registry.get<DocumentDatabase>();

    // Before BackendCore::initialize the database refuses with "failed-precondition" and must not
    // answer.
    try {
        test::await(db.doc("students/a").get());
        ADD_FAILURE() << "the database answered before the backend was initialised";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), "failed-precondition");
    }
    test::await(registry.get<BackendCore>().initialize(settings.backend));
    test::await(db.doc("students/a").set({{"name", "Ada"}}));
    // The file is checked only after a write, once initialisation has run.
    EXPECT_TRUE(QFile::exists(data.file(EmbeddedDocumentDatabase::kFileName)));
    EXPECT_NE(dynamic_cast<EmbeddedAuthentication*>(&registry.get<Authentication>()), nullptr);
}

TEST(DatabaseRegistration, ADamagedDatabaseFileMakesInitialisationFailAndIsKept)
{
    const Settings settings = Settings::load(test::sourcePath(QStringLiteral("config/velmora.json")));
    test::TempDataDir data;
    // 8192 bytes of one repeated value, which is not a database; the same bytes are compared after
    // the failure.
    const QByteArray damaged(8192, '\x13');
    {
        QFile file(data.file(EmbeddedDocumentDatabase::kFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    ServiceRegistry registry;
    registerGeneratedPlugins(registry, PluginEnvironment{&settings, data.path()});
    BackendCore& backend = registry.get<BackendCore>();
    try {
        test::await(backend.initialize(settings.backend));
        ADD_FAILURE() << "the backend started on a damaged database";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), "data-loss");
        EXPECT_TRUE(error.message().contains(u"damaged")) << error.message().toStdString();
    }
    // The failed initialisation leaves the backend uninitialised.
    EXPECT_FALSE(backend.isInitialized());
    QFile file(data.file(EmbeddedDocumentDatabase::kFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

TEST(DatabaseRegistration, AServerInTheSettingsPutsTheDocumentsAccountsFilesAndPushOnItAndNoneInTheDataFolder)
{
    Settings settings = Settings::load(test::sourcePath(QStringLiteral("config/velmora.json")));
    test::TempDataDir data;
    // A certificate authority file and a port of this machine that nothing listens on.
    {
        QFile authority(data.file(QStringLiteral("authority.pem")));
        ASSERT_TRUE(authority.open(QIODevice::WriteOnly));
    }
    settings.backendServer = BackendServerSettings { QStringLiteral("127.0.0.1:1"), data.file(QStringLiteral("authority.pem")) };
    ServiceRegistry registry;
    registerGeneratedPlugins(registry, PluginEnvironment{&settings, data.path()});
    DocumentDatabase& db = registry.get<DocumentDatabase>();
    EXPECT_NE(dynamic_cast<RemoteDocumentDatabase*>(&db), nullptr);
    EXPECT_NE(dynamic_cast<RemoteAuthentication*>(&registry.get<Authentication>()), nullptr);
    EXPECT_NE(dynamic_cast<RemotePushMessaging*>(&registry.get<PushMessaging>()), nullptr);
    auto* files = dynamic_cast<RemoteFileStorage*>(&registry.get<FileStorage>());
    ASSERT_NE(files, nullptr);

    test::await(registry.get<BackendCore>().initialize(settings.backend));
    // Initialising opens the remote file storage, whose cache folder sits directly in the data
    // folder and is readable by neither group nor others.
    EXPECT_TRUE(files->isOpen());
    EXPECT_EQ(QFileInfo(files->cacheFolder()).path(), QFileInfo(data.path()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(files->cacheFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    try {
        test::await(files->upload(QStringLiteral("students/a@example.com/documents/cv.pdf"), "cv"));
        ADD_FAILURE() << "a server that is not there took an upload";
    } catch (const ServiceError& error) {
        // Without a server to reach, both the upload and the write fail with "unavailable".
        EXPECT_EQ(error.code(), "unavailable");
    }
    try {
        test::await(db.doc("students/a").set({{"name", "Ada"}}));
        ADD_FAILURE() << "a server that is not there took a write";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), "unavailable");
    }
    // Nothing local was made: no database file, no accounts file, no `storage` folder.
    EXPECT_FALSE(QFile::exists(data.file(EmbeddedDocumentDatabase::kFileName)));
    EXPECT_FALSE(QFile::exists(data.file(QString::fromLatin1(accounts::AccountsStore::kFileName))));
    EXPECT_FALSE(QFile::exists(data.file(QStringLiteral("storage"))));
}

} // namespace
} // namespace velmora::host
