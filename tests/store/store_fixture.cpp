#include "tests/store/store_fixture.h"

namespace velmora::test {

Settings storeTestSettings()
{
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    settings.mainAdminEmail = QStringLiteral("admin@velmora.test");
    settings.systemActorEmail = QStringLiteral("system@velmora.test");
    return settings;
}

Settings officeSettings()
{
    Settings settings = storeTestSettings();
    settings.staffEmailDomain = QString::fromLatin1(LocalBackend::kStaffDomain);
    settings.mainAdminEmail = kOfficeAdmin;
    return settings;
}

StoreTest::StoreTest()
{
    auto database = std::make_unique<EmbeddedDocumentDatabase>(dataDir.path());
    db = database.get();
    services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
    await(db->open());
    store = std::make_unique<VelmoraStore>(true, &services);
}

StoreTest::~StoreTest()
{
    // Side records a test did not await (analytics, captured errors) finish first, so
    // none is left suspended when the store goes, however busy the machine.
    settle();
    store.reset();
    // Lets answers still on their way back be delivered before the database goes.
    settle();
}

std::unique_ptr<VelmoraStore> StoreTest::makeOfflineStore() const
{
    return std::make_unique<VelmoraStore>(false);
}

void StoreTest::signIn(UserRole role, const QString& email)
{
    store->currentRole = role;
    store->currentUserEmail = email;
    store->sessionReady = true;
}

void StoreTest::writeDocument(const QString& path, ValueMap data)
{
    await(db->doc(path).set(std::move(data)));
}

ValueMap StoreTest::readDocument(const QString& path)
{
    return await(db->doc(path).get()).data;
}

bool StoreTest::documentExists(const QString& path)
{
    return await(db->doc(path).get()).exists;
}

} // namespace velmora::test
