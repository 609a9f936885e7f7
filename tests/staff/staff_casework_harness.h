/*
 * Builds one offscreen staff window per test on real persistence. It scopes the deployment
 * settings, makes a fresh data folder holding an embedded document database, and fills a service
 * registry with a recording URL launcher and scripted authentication. A store, a scope and a
 * Students page in the application frame sit on top of that registry. The settings and the data
 * folder are declared before the registry, so they are built first and destroyed last. Tests seed
 * the store with addStudent and addAdvisor, fake a session with signIn, and read back the notice
 * and the top dialog.
 */
#pragma once
// One window of the staff workspace for widget tests: the test deployment settings, a
// store on an embedded document database in a fresh data folder (whose fault switches
// the tests reach), a recording URL launcher, the scope and the application frame.
#include "app/records/deployment_settings.h"
#include "app/records/staff_advisor.h"
#include "app/records/student_record.h"
#include "app/records/user_role.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"
#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"
#include "platform/os/recording_url_launcher.h"
#include "tests/support/await.h"
#include "tests/support/scripted_authentication.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QTest>
#include <memory>

namespace velmora::test {

// Scoped to the harness's lifetime through deployment_; fields not set here keep their defaults.
inline Settings caseworkSettings()
{
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    settings.mainAdminEmail = QStringLiteral("admin@velmora.test");
    settings.fallbackAdvisorEmail = QStringLiteral("desk@velmora.test");
    settings.systemActorEmail = QStringLiteral("system@velmora.test");
    return settings;
}

class StaffCaseworkHarness {
public:
    // launcher binds to the object the registry now owns, downcast from the UrlLauncher reference
    // that add returns; services is declared before launcher, so it already exists when add is
    // called.
    StaffCaseworkHarness()
        : deployment_(caseworkSettings())
        , launcher(static_cast<RecordingUrlLauncher&>(
              services.add<UrlLauncher>(QStringLiteral("url-launcher"), std::make_unique<RecordingUrlLauncher>())))
    {
        // db keeps a raw pointer after ownership moves into the registry, so tests can reach the
        // database's fault switches.
        auto database = std::make_unique<EmbeddedDocumentDatabase>(dataDir.path());
        db = database.get();
        services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
        // Opened synchronously before the store is built, so the store starts on an open database.
        await(db->open());
        // Deleting a student disables the account through it.
        services.add<Authentication>(QStringLiteral("authentication"), std::make_unique<ScriptedAuthentication>());
        store = std::make_unique<VelmoraStore>(true, &services);
        scope = std::make_unique<VelmoraScope>(*store, services);
        page = new ScreenPage(QStringLiteral("Students"));
        app = new VelmoraApp(page);
        scope->setChild(app);
        scope->resize(1000, 800);
        scope->show();
        // One pass of pending events, so the first layout and show happen before a test touches
        // the window.
        QApplication::processEvents();
    }
    ~StaffCaseworkHarness()
    {
        // Widgets go first and their deferred deletions are flushed, so no widget is left reading
        // the store when it is dropped.
        scope.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
        settle();
    }

    // Sets the session fields directly with no authentication round trip; the role is staff
    // whatever the address, and MFA counts as satisfied.
    void signIn(const QString& email)
    {
        store->currentRole = UserRole::staff;
        store->currentUserEmail = email;
        store->sessionReady = true;
        store->mfaSatisfied = true;
    }
    // Appends to the store's in-memory list only; the returned reference stays valid while the
    // store holds the shared record.
    StudentRecord& addStudent(const QString& name, const QString& email)
    {
        auto record = std::make_shared<StudentRecord>(
            name, email, QStringLiteral("+44 7000 000000"), QStringLiteral("Ghana"), QStringLiteral("September 2026"));
        store->students.append(record);
        return *record;
    }
    void addAdvisor(const QString& email, const QString& name)
    {
        StaffAdvisor advisor;
        advisor.email = email;
        advisor.name = name;
        store->staffAdvisors.append(advisor);
    }
    QString notice() const { return app->notices().currentText(); }
    // qobject_cast returns null both when no dialog is open and when the top dialog is of another
    // type.
    template <typename Dialog> Dialog* dialog() const { return qobject_cast<Dialog*>(app->topDialog()); }

private:
    ScopedDeploymentSettings deployment_;
    TempDataDir dataDir;

public:
    ServiceRegistry services;
    RecordingUrlLauncher& launcher;
    EmbeddedDocumentDatabase* db = nullptr;
    std::unique_ptr<VelmoraStore> store;
    std::unique_ptr<VelmoraScope> scope;
    ScreenPage* page = nullptr;
    VelmoraApp* app = nullptr;
};

} // namespace velmora::test
