/*
 * Provides a gtest fixture that keeps a document database in a temporary directory and registers
 * it, with a recording URL launcher, in a service registry given to a store set up as a signed-in
 * student. Data is seeded through addUniversity and addStudent. openExplorer then builds the
 * window and waits until the store reports a live catalogue that is no longer loading. notice
 * reads the app's current notice, so it needs openExplorer first. Teardown releases the window
 * before the store, and member order keeps the settings, registry and data directory alive until
 * both are gone.
 */
#pragma once

// The explorer in a window whose store runs on an embedded document database, signed
// in as the student, for the flows that wait on the backend: a held write or read keeps
// an action running, a failing one shows its failure.

#include "app/records/deployment_settings.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/student_explore_page.h"
#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"
#include "platform/os/recording_url_launcher.h"
#include "tests/student/discovery/discovery_harness.h"
#include "tests/support/temp_dir.h"

#include <memory>

namespace velmora::test {

class CloudDiscoveryTest : public ::testing::Test {
protected:
    // One address serves as the signed-in user, the explorer's student and the seeded student
    // record, so all three refer to the same person.
    static constexpr const char* kEmail = "student@example.com";

    CloudDiscoveryTest()
    {
        // The registry takes ownership of the database, so db keeps a raw pointer for direct
        // writes. The database is opened, and awaited, before the store is built.
        auto database = std::make_unique<EmbeddedDocumentDatabase>(dataDir.path());
        db = database.get();
        services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
        services.add<UrlLauncher>(QStringLiteral("url-launcher"), std::make_unique<RecordingUrlLauncher>());
        await(db->open());
        // The store is given the registry holding the database and URL launcher registered above.
        store = std::make_unique<VelmoraStore>(true, &services);
        // Role, email and sessionReady are set directly, in place of a sign-in flow.
        store->currentRole = UserRole::student;
        store->currentUserEmail = QString::fromLatin1(kEmail);
        store->sessionReady = true;
    }

    ~CloudDiscoveryTest() override
    {
        // The window goes first and posted deferred deletes are delivered, so objects the window
        // scheduled for deletion are gone before the store they may use is reset. settle is called
        // only after the store is gone.
        scope.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
        settle();
    }

    void addUniversity(const University& university)
    {
        // Each university is one document keyed by its id, with each course under a child path
        // keyed by the course slug. Every write is awaited before the next starts.
        await(db->doc(QStringLiteral("universities/") + university.id).set(university.toMap()));
        for (const Course& course : university.courses)
            await(db->doc(QStringLiteral("universities/%1/courses/%2").arg(university.id, course.slug()))
                      .set(course.toMap()));
    }

    StudentRecord& addStudent()
    {
        // The record goes to the front of the store's student list, which shares ownership of it,
        // so the returned reference stays valid while the store keeps it.
        auto record = std::make_shared<StudentRecord>(QStringLiteral("Amina Test"), QString::fromLatin1(kEmail),
            QStringLiteral("+44"), QStringLiteral("Nigeria"), QStringLiteral("September"));
        store->students.prepend(record);
        return *record;
    }

    // Shows the explorer and waits for its catalogue request to finish.
    StudentExplorePage* openExplorer()
    {
        // The explorer sits in a page's body layout, the page in the app, and the app in the
        // scope, which is given the store and registry. Only the scope is owned by a fixture
        // member.
        auto* page = new ScreenPage();
        explorer = new StudentExplorePage(QString::fromLatin1(kEmail));
        page->bodyLayout()->addWidget(explorer);
        app = new VelmoraApp(page);
        scope = std::make_unique<VelmoraScope>(*store, services);
        scope->setChild(app);
        scope->resize(1280, 860);
        scope->show();
        // EXPECT rather than ASSERT, so a timeout is recorded but the page is still returned.
        // Queued events are then run, so anything posted by the load is handled before the test
        // goes on.
        EXPECT_TRUE(waitUntil([&] { return store->catalogLive && !store->catalogLoading; }));
        runQueuedEvents();
        return explorer;
    }

    // app is null until openExplorer has run.
    QString notice() const { return app->notices().currentText(); }

    // Declared first, so the settings are installed before any other member is built and removed
    // only after all others are destroyed.
    ScopedDeploymentSettings settings { discoverySettings() };
    TempDataDir dataDir;
    // Destroyed before dataDir, so the database the registry owns goes before the directory
    // holding its files.
    ServiceRegistry services;
    EmbeddedDocumentDatabase* db = nullptr;
    std::unique_ptr<VelmoraStore> store;
    std::unique_ptr<VelmoraScope> scope;
    // Not deleted by the fixture. Teardown only resets the scope that holds the app.
    VelmoraApp* app = nullptr;
    StudentExplorePage* explorer = nullptr;
};

} // namespace velmora::test
