/*
 * Builds an offscreen staff tools window on a fresh embedded database, with time frozen. The fixed
 * clock, its scope, the deployment settings and the data folder are default-initialised members
 * declared before the registry, so they are built first and destroyed last. The destructor drops
 * the scope and store before any of them. The constructor registers the recording launcher and the
 * database, opens the database synchronously, then builds the store, the scope and a Home page.
 * signIn fakes a staff session, and page gives the top of the navigation stack.
 */
#pragma once

// One window of the staff tools for widget tests: a store on an embedded document
// database in a fresh folder, a fixed clock, the test deployment settings, a recording
// URL launcher, and the application frame with a first page, shown offscreen.

#include "app/records/deployment_settings.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"
#include "platform/core/clock.h"
#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"
#include "platform/os/recording_url_launcher.h"
#include "tests/support/await.h"
#include "tests/support/people.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QTimeZone>

#include <memory>

namespace velmora::test {

inline const QString& kMainAdmin = kAdmin;
inline const QString& kColleague = kRowan;

// Adds a messaging console link to the staff domain, main administrator and system actor
// addresses.
inline Settings staffToolSettings()
{
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    settings.mainAdminEmail = kMainAdmin;
    settings.systemActorEmail = QStringLiteral("system@velmora.test");
    settings.messagingConsoleLink = QStringLiteral("https://console.velmora.test/messaging");
    return settings;
}

class StaffToolsHarness {
public:
    // Only launcher is set in the initialiser list; services is declared before it, so the
    // registry exists when add is called.
    explicit StaffToolsHarness(QSize size = QSize(1100, 860))
        : launcher(static_cast<RecordingUrlLauncher&>(
            services.add<UrlLauncher>(QStringLiteral("url-launcher"), std::make_unique<RecordingUrlLauncher>())))
    {
        auto database = std::make_unique<EmbeddedDocumentDatabase>(dataDir.path());
        db = database.get();
        services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
        // Awaited before the store is created, so the store starts on an open database.
        await(db->open());
        store = std::make_unique<VelmoraStore>(true, &services);
        scope = std::make_unique<VelmoraScope>(*store, services);
        app = new VelmoraApp(new ScreenPage(QStringLiteral("Home")));
        scope->setChild(app);
        scope->resize(size);
        scope->show();
        QApplication::processEvents();
    }

    // Widgets go first and their deferred deletions are flushed, so nothing is left reading the
    // store when it is dropped.
    ~StaffToolsHarness()
    {
        scope.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
        settle();
    }

    // The role is staff whatever the address, with no authentication round trip.
    void signIn(const QString& email)
    {
        store->currentRole = UserRole::staff;
        store->currentUserEmail = email;
        store->sessionReady = true;
    }
    QString notice() const { return app->notices().currentText(); }
    // The Home page until a test pushes another.
    QWidget* page() const { return app->navigator().top(); }

    // A fixed UTC instant; scopedClock is declared after it, so the clock is installed once it
    // exists and is removed before it is destroyed.
    FixedClock clock { QDateTime(QDate(2026, 3, 5), QTime(9, 30), QTimeZone::utc()) };
    ScopedClock scopedClock { clock };
    ScopedDeploymentSettings settings { staffToolSettings() };
    TempDataDir dataDir;
    ServiceRegistry services;
    RecordingUrlLauncher& launcher;
    EmbeddedDocumentDatabase* db = nullptr;
    std::unique_ptr<VelmoraStore> store;
    std::unique_ptr<VelmoraScope> scope;
    VelmoraApp* app = nullptr;
};

} // namespace velmora::test
