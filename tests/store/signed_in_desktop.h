#pragma once

#include "tests/platform/remote/either_database.h"
#include "tests/store/store_fixture.h"

#include "platform/auth/embedded_authentication.h"
#include "platform/database/embedded_document_database.h"
#include "platform/push/embedded_push_messaging.h"
#include "platform/storage/embedded_file_storage.h"
#include "remote/remote_authentication.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora::test {

// Clears the shared backend's accounts, so that a test's people register as they would
// the first time and an account one test disabled is gone for the next. Nothing to do
// on the embedded services, whose accounts live in each test's own folder.
inline bool clearAccountsOf(DatabaseKind kind)
{
    if (kind == DatabaseKind::Remote)
        sharedBackend().clearAccounts();
    return true;
}

// Adds one desktop's services of the maker's kind to `services`, with a sign-in
// service that signs in for real: on the shared backend the database and the sign-in
// service share one session; on the embedded services the database confirms the
// session at each call, as the host registers it. File storage and push messaging
// live in the desktop's data folder. `wrap` may put the database behind a test double.
// Returns the shared session (none on the embedded services).
inline std::shared_ptr<RemoteSession> addSignedInDesktop(ServiceRegistry& services, DatabaseMaker& maker,
    const TempDataDir& dataDir,
    const std::function<std::unique_ptr<DocumentDatabase>(std::unique_ptr<DocumentDatabase>)>& wrap = {})
{
    std::shared_ptr<RemoteSession> session;
    std::unique_ptr<DocumentDatabase> database;
    std::unique_ptr<Authentication> authentication;
    if (maker.kind() == DatabaseKind::Remote) {
        session = std::make_shared<RemoteSession>(dataDir.path());
        database = maker.open(0, session);
        auto remote = std::make_unique<RemoteAuthentication>(sharedBackend().settingsFor(0), session);
        await(remote->open());
        authentication = std::move(remote);
    } else {
        database = maker.open();
        Settings authSettings = officeSettings();
        authSettings.passwordHash = PasswordHashSettings { 1, 8 * 1024 };
        auto embedded = std::make_unique<EmbeddedAuthentication>(authSettings, dataDir.path());
        await(embedded->open());
        static_cast<EmbeddedDocumentDatabase&>(*database).setCallCheck(
            [auth = QPointer<EmbeddedAuthentication>(embedded.get())] {
                if (auth)
                    auth->confirmSession();
            });
        authentication = std::move(embedded);
    }
    if (wrap)
        database = wrap(std::move(database));
    services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
    services.add<Authentication>(QStringLiteral("authentication"), std::move(authentication));
    auto storage = std::make_unique<EmbeddedFileStorage>(dataDir.file(QStringLiteral("storage")));
    await(storage->open());
    services.add<FileStorage>(QStringLiteral("storage"), std::move(storage));
    services.add<PushMessaging>(QStringLiteral("push"), std::make_unique<EmbeddedPushMessaging>(dataDir.path()));
    return session;
}

// A test of one desktop signed in for real, once per kind of services. The derived
// fixture opens the desktop in its constructor.
class SignedInDesktopTest : public ::testing::TestWithParam<DatabaseKind> {
protected:
    using Wrap = std::function<std::unique_ptr<DocumentDatabase>(std::unique_ptr<DocumentDatabase>)>;

    void openDesktop(const Wrap& wrap = {})
    {
        session = addSignedInDesktop(services, maker, dataDir, wrap);
        store = std::make_unique<VelmoraStore>(true, &services);
    }

    ~SignedInDesktopTest() override
    {
        settle();
        store.reset();
        settle();
        // An account a test disabled must not stay disabled for the tests after it.
        clearAccountsOf(GetParam());
    }

    FixedClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc()) };
    ScopedClock scopedClock { clock };
    ScopedDeploymentSettings scopedSettings { officeSettings() };
    bool accountsCleared = clearAccountsOf(GetParam());
    DatabaseMaker maker { GetParam() };
    std::unique_ptr<DocumentDatabase> administrator = maker.open();
    TempDataDir dataDir;
    std::shared_ptr<RemoteSession> session;
    ServiceRegistry services;
    std::unique_ptr<VelmoraStore> store;
};

} // namespace velmora::test
