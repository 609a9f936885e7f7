#pragma once

#include "app/records/deployment_settings.h"
#include "app/store/velmora_store.h"

#include "platform/core/clock.h"
#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"

#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeZone>

#include <memory>

namespace velmora::test {

// Deployment values of the tests: the staff domain, the administrator and the actor
// of entries made while nobody is signed in.
Settings storeTestSettings();

// The same values for a desktop of the agency the shared test backend serves: its
// servers judge who is staff and who is the main administrator by their own settings.
Settings officeSettings();
inline const QString kOfficeAdmin = QString::fromLatin1(LocalBackend::kMainAdminEmail);
inline const QString kOfficeAmy = QStringLiteral("amy@") + QString::fromLatin1(LocalBackend::kStaffDomain);
inline const QString kOfficeRowan = QStringLiteral("rowan@") + QString::fromLatin1(LocalBackend::kStaffDomain);

// A store on an embedded document database in a fresh data folder, a fixed clock and
// the test deployment settings. Tests reach the database (and its fault switches)
// directly to arrange stored documents and to check what the store wrote.
class StoreTest : public ::testing::Test {
protected:
    StoreTest();
    ~StoreTest() override;

    // A store without backend (seed catalogue, local effects only).
    std::unique_ptr<VelmoraStore> makeOfflineStore() const;

    void signIn(UserRole role, const QString& email);
    void writeDocument(const QString& path, ValueMap data);
    ValueMap readDocument(const QString& path);
    bool documentExists(const QString& path);

    FixedClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc())};
    ScopedClock scopedClock{clock};
    ScopedDeploymentSettings scopedSettings{storeTestSettings()};
    TempDataDir dataDir;
    ServiceRegistry services;
    EmbeddedDocumentDatabase* db = nullptr;
    std::unique_ptr<VelmoraStore> store;
};

} // namespace velmora::test
