/*
 * Builds the rig for the private chat tests. ChatBackend owns one temporary data folder holding an
 * embedded database and, in its storage subfolder, embedded file storage; both are opened before
 * the constructor returns. Each ChatWindow adds its own store on the backend's registry, and a
 * scope on the window's own registry with a scripted picker and a recording launcher, so several
 * sessions share one set of data. A window keeps references to the backend, so the backend has to
 * outlive every window built on it.
 */
#pragma once

// A window of the shell on a store with the embedded backend (database and file
// storage), a scripted file picker and a recording URL launcher, for the private chat
// page. The session is set on the store directly.

#include "app/records/deployment_settings.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/shell/shared/direct_chat_page.h"
#include "app/store/velmora_store.h"

#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"
#include "platform/os/recording_url_launcher.h"
#include "platform/os/scripted_file_picker.h"
#include "platform/storage/embedded_file_storage.h"

#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace velmora::test {

// Only the staff domain, main administrator and system actor are set; the backend's deployment
// member takes these settings.
inline Settings chatSettings()
{
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    settings.mainAdminEmail = QStringLiteral("admin@velmora.test");
    settings.systemActorEmail = QStringLiteral("system@velmora.test");
    return settings;
}

// The backend services of one data folder, shared by the windows of several sessions.
struct ChatBackend {
    // The database is registered and then opened; the storage is opened and then registered. Both
    // are awaited, so the backend is ready once it is built.
    ChatBackend()
    {
        auto database = std::make_unique<EmbeddedDocumentDatabase>(dataDir.path());
        db = database.get();
        services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
        await(db->open());
        auto fileStorage = std::make_unique<EmbeddedFileStorage>(dataDir.path() + QStringLiteral("/storage"));
        storage = fileStorage.get();
        await(storage->open());
        services.add<FileStorage>(QStringLiteral("storage"), std::move(fileStorage));
    }

    // Members are built in this order and destroyed in reverse: the settings before the folder
    // whose path the constructor uses, and the registry and its services before the folder goes.
    ScopedDeploymentSettings deployment { chatSettings() };
    TempDataDir dataDir;
    ServiceRegistry services;
    EmbeddedDocumentDatabase* db = nullptr;
    EmbeddedFileStorage* storage = nullptr;
};

// One session's window: its own store, scope, picker and launcher on the shared backend.
class ChatWindow {
public:
    // launcher and picker are references, so they are bound in the initialiser list; services is
    // declared first and so exists when they are added to it. The launcher's policy gets the
    // storage root folder.
    ChatWindow(ChatBackend& backend, UserRole role, const QString& email)
        : launcher(static_cast<RecordingUrlLauncher&>(services.add<UrlLauncher>(QStringLiteral("url-launcher"),
            std::make_unique<RecordingUrlLauncher>(LaunchPolicy { backend.storage->rootFolder() }))))
        , picker(static_cast<ScriptedFilePicker&>(
              services.add<FilePicker>(QStringLiteral("file-picker"), std::make_unique<ScriptedFilePicker>())))
        , backendServices(backend.services)
    {
        // The store works on the backend's registry, while the scope gets the window's own
        // registry with its launcher and picker.
        backendStore = std::make_unique<VelmoraStore>(true, &backend.services);
        backendStore->currentRole = role;
        backendStore->currentUserEmail = email;
        backendStore->sessionReady = true;
        scope = std::make_unique<VelmoraScope>(*backendStore, services);
        app = new VelmoraApp(new ScreenPage(QStringLiteral("Home")));
        scope->setChild(app);
        scope->resize(900, 700);
        scope->show();
        QApplication::processEvents();
    }

    // The scope goes first and deferred deletions are flushed so its widgets are gone before the
    // store; settle then runs what the store's reset left queued.
    ~ChatWindow()
    {
        scope.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        backendStore.reset();
        settle();
    }

    VelmoraStore& store() const { return *backendStore; }
    Navigator& navigator() const { return app->navigator(); }
    QString notice() const { return app->notices().currentText(); }

    // Pushes a chat page for the student's conversation written as the given sender, and settles
    // so it has loaded before the test acts.
    DirectChatPage* openChat(
        const QString& studentEmail, const QString& senderEmail, const QString& senderName, bool fromStaff)
    {
        auto* page = new DirectChatPage(studentEmail, senderEmail, senderName, fromStaff);
        navigator().push(page);
        settle();
        return page;
    }

    void type(DirectChatPage* page, const QString& text)
    {
        // Clearing first makes the typed text replace any draft instead of adding to it.
        page->messageField()->clear();
        QTest::keyClicks(page->messageField(), text);
    }

    void click(QPushButton* button)
    {
        // Settling after the click lets the click's effects run before the next step.
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    ServiceRegistry services; // the window's own: launcher and picker
    RecordingUrlLauncher& launcher;
    ScriptedFilePicker& picker;
    // The backend's registry, held by reference, so the backend has to outlive this window.
    ServiceRegistry& backendServices;
    std::unique_ptr<VelmoraStore> backendStore;
    std::unique_ptr<VelmoraScope> scope;
    VelmoraApp* app = nullptr;
};

} // namespace velmora::test
