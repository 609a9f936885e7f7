#pragma once

// One student screen in a window whose store runs on an embedded document database,
// signed in as the student: held and failing backend calls, and other sessions'
// records written straight to the database.

#include "app/records/deployment_settings.h"
#include "app/records/user_role.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"
#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"
#include "platform/os/recording_url_launcher.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include <QApplication>

#include <memory>

namespace velmora::test {

class CloudStudentWindow {
public:
    explicit CloudStudentWindow(const QString& email)
        : email(email)
    {
        auto database = std::make_unique<EmbeddedDocumentDatabase>(dataDir.path());
        db = database.get();
        services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
        services.add<UrlLauncher>(QStringLiteral("url-launcher"), std::make_unique<RecordingUrlLauncher>());
        await(db->open());
        store = std::make_unique<VelmoraStore>(true, &services);
        store->currentRole = UserRole::student;
        store->currentUserEmail = email;
        store->sessionReady = true;
    }

    ~CloudStudentWindow()
    {
        scope.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
        settle();
    }

    // Shows `page` as the window's first page.
    void open(QWidget* page, QSize size = QSize(1100, 900))
    {
        app = new VelmoraApp(page);
        scope = std::make_unique<VelmoraScope>(*store, services);
        scope->setChild(app);
        scope->resize(size);
        scope->show();
        settle();
    }

    QString notice() const { return app->notices().currentText(); }

    ScopedDeploymentSettings settings { shellSettings() };
    QString email;
    TempDataDir dataDir;
    ServiceRegistry services;
    EmbeddedDocumentDatabase* db = nullptr;
    std::unique_ptr<VelmoraStore> store;
    std::unique_ptr<VelmoraScope> scope;
    VelmoraApp* app = nullptr;
};

} // namespace velmora::test
