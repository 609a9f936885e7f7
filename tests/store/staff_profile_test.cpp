/*
 * Exercises the store's staff-profile, presence, directory-lookup and runtime-settings paths
 * against the fixture's document database. Each test signs in first, awaits a store call, then
 * reads the stored documents back. Several tests put a QSignalSpy on the changed signal, so they
 * check both what reached the backend and whether the in-memory model announced a change. Fault
 * injection on a collection or document path shows which local changes survive a failed write.
 * Runtime-settings loading is covered by a parameterised table whose rows pair a stored or missing
 * document with a staff or administrator session.
 */
#include "tests/store/store_fixture.h"
#include "tests/store/store_test_data.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "app/records/deployment_settings.h"

#include <stdexcept>

namespace velmora::test {
namespace {

// With no stored document the save builds the whole entry: the passed display name fills both name
// fields, the sign-in address becomes the email, and specialty, availability, online flag and role
// come from defaults. The exact key order is compared, so adding or reordering a field breaks this
// test.
TEST_F(StoreTest, NewStaffDocumentTakesTheSignInNameAndTheDefaults)
{
    signIn(UserRole::staff, kRowan);
    await(store->saveStaffProfileToCloud(QStringLiteral("Rowan Hale"), kRowan));
    const ValueMap doc = readDocument(kRowanDoc);
    EXPECT_EQ(doc.keys(), (QStringList{"email", "displayName", "name", "specialty", "isAvailable", "isOnline", "role",
                                       "lastSeenAt", "updatedAt"}));
    EXPECT_EQ(doc.value("email"), Value(kRowan));
    EXPECT_EQ(doc.value("displayName"), Value("Rowan Hale"));
    EXPECT_EQ(doc.value("name"), Value("Rowan Hale"));
    EXPECT_EQ(doc.value("specialty"), Value("Admissions"));
    EXPECT_EQ(doc.value("isAvailable"), Value(true));
    EXPECT_EQ(doc.value("isOnline"), Value(true));
    EXPECT_EQ(doc.value("role"), Value("staff"));
    // Only the type of the two time fields is checked, since they are stamped when the save runs.
    EXPECT_TRUE(doc.value("lastSeenAt").isTimestamp());
    EXPECT_TRUE(doc.value("updatedAt").isTimestamp());
}

// Values already in the stored entry win over the passed display name and the defaults, and keys
// the save does not own, such as phone, survive untouched.
TEST_F(StoreTest, StaffDocumentKeepsWhatTheDirectoryAlreadyHolds)
{
    signIn(UserRole::staff, kRowan);
    writeDocument(kRowanDoc, {{"name", "R. Hale"},
                               {"displayName", "Rowan (Visa)"},
                               {"specialty", "Visa"},
                               {"isAvailable", false},
                               {"isOnline", false},
                               {"phone", "0700"}});
    // The spy is created after the seed write, so it counts only what the save itself emits; a
    // profile save must not announce a model change.
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->saveStaffProfileToCloud(QStringLiteral("Velmora Staff"), kRowan));
    const ValueMap doc = readDocument(kRowanDoc);
    EXPECT_EQ(doc.value("name"), Value("R. Hale"));
    EXPECT_EQ(doc.value("displayName"), Value("Rowan (Visa)"));
    EXPECT_EQ(doc.value("specialty"), Value("Visa"));
    EXPECT_EQ(doc.value("isAvailable"), Value(false));
    // Online is the one field overwritten, because saving the profile marks this user as signed
    // in.
    EXPECT_EQ(doc.value("isOnline"), Value(true));
    EXPECT_EQ(doc.value("phone"), Value("0700"));
    EXPECT_EQ(changed.count(), 0);
}

// A name field of the wrong type makes the save throw before anything is written, which the
// unchanged online flag proves.
TEST_F(StoreTest, StaffDocumentWithAWronglyTypedNameIsNotWritten)
{
    signIn(UserRole::staff, kRowan);
    writeDocument(kRowanDoc, {{"name", 42}, {"isOnline", false}});
    EXPECT_THROW(await(store->saveStaffProfileToCloud(QStringLiteral("Rowan"), kRowan)), std::exception);
    EXPECT_EQ(readDocument(kRowanDoc).value("isOnline"), Value(false));
}

// Presence updates the matching directory entry and the stored document. Matching ignores case and
// surrounding blanks, so the padded mixed-case entry at index 1 is found by the query.
TEST_F(StoreTest, PresenceChangesTheDirectoryEntryAndTheDocument)
{
    signIn(UserRole::staff, kRowan);
    store->staffAdvisors = {advisor(QStringLiteral("ada@velmora.test"), QStringLiteral("Ada")),
                            advisor(QStringLiteral(" Rowan@Velmora.TEST "), QStringLiteral("Rowan"))};
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->markStaffPresence(QStringLiteral("ROWAN@velmora.test"), true));
    EXPECT_EQ(changed.count(), 1);
    // The directory keeps its size and order: presence edits an entry in place and never adds one.
    ASSERT_EQ(store->staffAdvisors.size(), 2);
    EXPECT_EQ(store->staffAdvisors[1].name, QStringLiteral("Rowan"));
    EXPECT_TRUE(store->staffAdvisors[1].isOnline);
    // The fixture clock does not move on its own, so the stamped time equals clock.now() exactly.
    EXPECT_EQ(store->staffAdvisors[1].lastSeenAt, clock.now());
    EXPECT_FALSE(store->staffAdvisors[0].isOnline);
    EXPECT_EQ(readDocument(kRowanDoc).value("isOnline"), Value(true));

    // Someone not in the directory still gets the presence keys, and nothing else.
    changed.clear();
    // Marking an unknown address offline writes only the three presence keys to a new document and
    // emits no changed signal, since no in-memory entry was touched.
    await(store->markStaffPresence(QStringLiteral("new@velmora.test"), false));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(readDocument(QStringLiteral("staff/new@velmora.test")).keys(),
              (QStringList{"isOnline", "lastSeenAt", "updatedAt"}));
}

// The in-memory entry is changed before the write, and the backend's ServiceError is rethrown to
// the caller without rolling that change back.
TEST_F(StoreTest, FailedPresenceWriteReachesTheCallerAndTheLocalChangeStays)
{
    signIn(UserRole::staff, kRowan);
    store->staffAdvisors = {advisor(kRowan, QStringLiteral("Rowan"))};
    db->faults().failWrites(QStringLiteral("staff"));
    EXPECT_THROW(await(store->markStaffPresence(kRowan, true)), ServiceError);
    EXPECT_TRUE(store->staffAdvisors[0].isOnline);
}

// Lookups trim and fold case on both the stored and the queried address. visibleStaffName gives
// Unassigned for an empty address and the passed fallback for an unknown one.
TEST_F(StoreTest, DirectoryLookupsIgnoreCaseAndBlanks)
{
    store->staffAdvisors = {advisor(QStringLiteral(" Ada@Velmora.test"), QStringLiteral("Ada Byrne"))};
    ASSERT_TRUE(store->staffAdvisorByEmail(QStringLiteral("ada@velmora.TEST ")));
    EXPECT_EQ(store->staffAdvisorByEmail(QStringLiteral("ada@velmora.test"))->name, QStringLiteral("Ada Byrne"));
    EXPECT_FALSE(store->staffAdvisorByEmail(QStringLiteral("bob@velmora.test")));
    EXPECT_EQ(store->visibleStaffName(QStringLiteral("ADA@velmora.test")), QStringLiteral("Ada Byrne"));
    EXPECT_EQ(store->visibleStaffName(QString()), QStringLiteral("Unassigned"));
    EXPECT_EQ(store->visibleStaffName(QStringLiteral("bob@velmora.test"), QStringLiteral("Team")),
              QStringLiteral("Team"));
}

// One row of the runtime-settings load table; when stored is set it is written before sign-in, and
// the expect fields describe the config after loading.
struct RuntimeLoadCase {
    const char* name;
    std::optional<ValueMap> stored; // none: no document
    bool signedInAsAdmin;
    // Expected state of the staff second-factor switch after the load.
    bool expectStaffMfa;
    const char* expectKey; // nullptr: the built-in key
    // True only for administrator rows whose stored document is missing or has push delivery off.
    bool expectWriteBack;
};

class RuntimeSettingsLoad : public StoreTest, public ::testing::WithParamInterface<RuntimeLoadCase> {};

// Whatever was stored, the loaded config ends with push delivery on. A blank or empty stored key
// yields the built-in key, while a non-blank stored key is kept.
TEST_P(RuntimeSettingsLoad, PushDeliveryIsOnAfterEveryLoad)
{
    const RuntimeLoadCase& c = GetParam();
    if (c.stored)
        writeDocument(kRuntimePath, *c.stored);
    if (c.signedInAsAdmin)
        signIn(UserRole::staff, QStringLiteral("admin@velmora.test"));
    else
        signIn(UserRole::staff, kRowan);
    QSignalSpy changed(store.get(), &VelmoraStore::changed);

    await(store->loadRuntimeServiceConfigFromCloud());
    // The administrator's write-back is not awaited by the load.
    if (c.expectWriteBack)
        EXPECT_TRUE(waitUntil([&] { return documentExists(kRuntimePath); }));
    else
        settle();

    // These checks run only after any write-back has landed or the event loop has settled, so a
    // late write cannot change what they see.
    EXPECT_TRUE(store->runtimeServiceConfig.pushDeliveryEnabled);
    EXPECT_TRUE(store->pushDeliveryReady());
    EXPECT_EQ(store->runtimeServiceConfig.staffMfaRequired, c.expectStaffMfa);
    EXPECT_EQ(store->runtimeServiceConfig.pushWebVapidKey,
              c.expectKey ? QString::fromUtf8(c.expectKey) : RuntimeServiceConfig::builtInWebPushKey());
    EXPECT_GE(changed.count(), 1);
    // The stored switch is on only if the administrator wrote it back or it was already stored on.
    // A staff session never rewrites a stored off value, as the OffForStaff row shows.
    const bool storedOn = documentExists(kRuntimePath)
        && readDocument(kRuntimePath).value("pushDeliveryEnabled") == Value(true);
    EXPECT_EQ(storedOn, c.expectWriteBack || (c.stored && c.stored->value("pushDeliveryEnabled") == Value(true)));
    EXPECT_TRUE(store->appErrors.isEmpty());
}

// OffForStaff keeps the stored key and second-factor switch and leaves the stored off value alone,
// yet memory still reports push on. OnWithAnEmptyKey needs no write-back because its stored switch
// is already on, even though its key falls back to the built-in one.
const RuntimeLoadCase kRuntimeLoads[] = {
    {"MissingDocument", std::nullopt, false, false, nullptr, false},
    {"MissingDocumentLoadedByTheAdministrator", std::nullopt, true, false, nullptr, true},
    {"OffForStaff", ValueMap{{"pushDeliveryEnabled", false}, {"pushWebVapidKey", "stored-key"}, {"staffMfaRequired", true}},
     false, true, "stored-key", false},
    {"OffForTheAdministrator", ValueMap{{"pushDeliveryEnabled", false}, {"pushWebVapidKey", "  "}}, true, false,
     nullptr, true},
    {"OnWithAnEmptyKey", ValueMap{{"pushDeliveryEnabled", true}, {"pushWebVapidKey", ""}}, true, false, nullptr,
     false},
};

// Each row name becomes the test-name suffix, so names must stay unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Store, RuntimeSettingsLoad, ::testing::ValuesIn(kRuntimeLoads),
                         [](const auto& info) { return std::string(info.param.name); });

// A wrongly typed field makes the whole document unreadable. The load then requires the second
// factor, leaves push delivery off, and records one app error tagged with the loading method.
TEST_F(StoreTest, UnreadableRuntimeDocumentRequiresTheSecondFactorAndKeepsTheRest)
{
    // The wrongly typed key could be the very switch that requires the factor.
    writeDocument(kRuntimePath, { { "pushDeliveryEnabled", true }, { "staffMfaRequired", "yes" } });
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->loadRuntimeServiceConfigFromCloud());
    EXPECT_TRUE(store->runtimeServiceConfig.staffMfaRequired);
    EXPECT_FALSE(store->runtimeServiceConfig.pushDeliveryEnabled);
    ASSERT_EQ(store->appErrors.size(), 1);
    EXPECT_EQ(store->appErrors.first().source, QStringLiteral("loadRuntimeServiceConfigFromCloud"));
    EXPECT_GE(changed.count(), 1);

    // A read that never reached the document changes nothing.
    VelmoraStore other(true, &services);
    db->faults().failReads(kRuntimePath);
    await(other.loadRuntimeServiceConfigFromCloud());
    EXPECT_FALSE(other.runtimeServiceConfig.staffMfaRequired);
    EXPECT_TRUE(other.appErrors.isEmpty());
}

// The role check runs before any change: a staff session and a signed-out session both throw and
// leave memory and the document untouched. Only the administrator's call stamps updatedAt from the
// clock and writes the document.
TEST_F(StoreTest, OnlyTheMainAdministratorChangesRuntimeSettings)
{
    RuntimeServiceConfig wanted;
    wanted.pushDeliveryEnabled = true;
    wanted.staffMfaRequired = true;

    signIn(UserRole::staff, kRowan);
    try {
        await(store->updateRuntimeServiceConfigAndSync(wanted));
        ADD_FAILURE() << "a staff member changed the runtime settings";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Only the main administrator can change the runtime service settings.");
    }
    EXPECT_FALSE(store->runtimeServiceConfig.staffMfaRequired);
    EXPECT_FALSE(documentExists(kRuntimePath));

    store->currentRole.reset();
    store->currentUserEmail.reset();
    EXPECT_THROW(await(store->updateRuntimeServiceConfigAndSync(wanted)), std::runtime_error);

    signIn(UserRole::staff, QStringLiteral("admin@velmora.test"));
    // Advancing the clock makes the stamped updatedAt distinct from the fixture's starting time.
    clock.advanceMillis(60'000);
    await(store->updateRuntimeServiceConfigAndSync(wanted));
    EXPECT_TRUE(store->runtimeServiceConfig.staffMfaRequired);
    EXPECT_EQ(store->runtimeServiceConfig.updatedAt, clock.now());
    const ValueMap doc = readDocument(kRuntimePath);
    EXPECT_EQ(doc.value("staffMfaRequired"), Value(true));
    EXPECT_EQ(doc.value("updatedAt"), Value(clock.now()));
}

// The new config is applied in memory before the write, so a backend failure surfaces as
// ServiceError while the in-memory values stay changed.
TEST_F(StoreTest, FailedRuntimeSettingsWriteReachesTheAdministratorAndStaysInMemory)
{
    signIn(UserRole::staff, QStringLiteral("admin@velmora.test"));
    db->faults().failWrites(QStringLiteral("publicConfig"));
    RuntimeServiceConfig wanted;
    wanted.staffMfaRequired = true;
    EXPECT_THROW(await(store->updateRuntimeServiceConfigAndSync(wanted)), ServiceError);
    EXPECT_TRUE(store->runtimeServiceConfig.staffMfaRequired);
}

} // namespace
} // namespace velmora::test
