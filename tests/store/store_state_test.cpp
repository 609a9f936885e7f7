/*
 * Checks the store's starting state with and without a backend, its student lookups and how it
 * captures failures in background work. The fixture's store is built over the embedded database,
 * so its catalogue lists stay empty until loaded, while an offline store from makeOfflineStore
 * starts with its own copies of the seed repositories. The student tests watch the changed signal
 * through QSignalSpy to tell the calls that insert or edit a record from those that only read. The
 * last test runs coroutines through detach and settle to see how an exception in work nobody
 * awaits ends up in appErrors.
 */
#include "tests/store/store_fixture.h"

#include "app/records/seed_catalogue.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

namespace velmora::test {
namespace {

TEST_F(StoreTest, WithoutBackendTheCatalogueIsTheSeedAndEverythingElseEmpty)
{
    // Built without a backend, so the store's catalogue lists already hold the seed repositories'
    // entries when it is returned.
    const auto offline = makeOfflineStore();
    EXPECT_EQ(offline->universities.size(), universityRepository().size());
    EXPECT_EQ(offline->accommodations.size(), accommodationRepository().size());
    EXPECT_EQ(offline->jobs.size(), jobsRepository().size());
    EXPECT_FALSE(offline->universities.isEmpty());
    // The order is kept: the store's first university has the repository's first id.
    EXPECT_EQ(offline->universities.first().id, universityRepository().first().id);

    // The copy is the store's own: changing it leaves the built-in list alone.
    offline->universities.first().name = QStringLiteral("Changed");
    EXPECT_NE(universityRepository().first().name, QStringLiteral("Changed"));

    EXPECT_TRUE(offline->students.isEmpty());
    EXPECT_TRUE(offline->auditTrail.isEmpty());
    // With no backend nothing live was ever loaded, so catalogLive is false although the lists are
    // full.
    EXPECT_FALSE(offline->catalogLive);
}

TEST_F(StoreTest, WithBackendTheCatalogueWaitsForItsLoad)
{
    // The fixture built this store with true and the service registry, so its catalogue lists
    // start empty instead of taking the seed.
    EXPECT_TRUE(store->cloudEnabled);
    EXPECT_TRUE(store->universities.isEmpty());
    EXPECT_TRUE(store->accommodations.isEmpty());
    EXPECT_TRUE(store->jobs.isEmpty());
}

TEST_F(StoreTest, StartsSignedOutWithBuiltInConfiguration)
{
    // Role, email and sessionReady stay unset until signIn or a real sign-in fills them.
    EXPECT_FALSE(store->currentRole.has_value());
    EXPECT_FALSE(store->currentUserEmail.has_value());
    EXPECT_FALSE(store->sessionReady);
    EXPECT_FALSE(store->mfaSatisfied);
    EXPECT_EQ(store->supportAssignmentMode, SupportAssignmentMode::workloadBased);
    EXPECT_FALSE(store->lastAssignedStaffEmail.has_value());
    EXPECT_FALSE(store->runtimeServiceConfig.pushDeliveryEnabled);
    EXPECT_FALSE(store->runtimeServiceConfig.staffMfaRequired);
    // The built-in availability already offers five slots before any stored configuration is read.
    EXPECT_EQ(store->consultationAvailability.availableSlots().size(), 5);
    EXPECT_FALSE(store->catalogLoadInFlight);
}

TEST_F(StoreTest, StudentByEmailNormalisesAndInsertsAPlaceholderFirst)
{
    // Counts emissions of changed, so an insert (one emission) can be told from a plain find
    // (none).
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    StudentRecord& first = store->studentByEmail(QStringLiteral("  Ana@Example.COM "));
    EXPECT_EQ(first.email, QStringLiteral("ana@example.com"));
    EXPECT_EQ(first.name, QStringLiteral("New Student"));
    EXPECT_EQ(first.countryOfOrigin, QStringLiteral("Not set"));
    EXPECT_EQ(first.intake, QStringLiteral("Upcoming intake"));
    EXPECT_EQ(first.phone, QString());
    EXPECT_EQ(changed.count(), 1);

    StudentRecord& second = store->studentByEmail(QStringLiteral("ben@example.com"));
    ASSERT_EQ(store->students.size(), 2);
    // The newer record sits at the front: ben, inserted second, is students.first(), and the list
    // holds pointers to the records.
    EXPECT_EQ(store->students.first().get(), &second);

    // Found again under any spelling: the same record, nothing inserted.
    changed.clear();
    EXPECT_EQ(&store->studentByEmail(QStringLiteral("ANA@example.com")), &first);
    EXPECT_EQ(store->students.size(), 2);
    EXPECT_EQ(changed.count(), 0);
    // References stay valid while the list grows.
    first.phone = QStringLiteral("0700");
    // The phone written through the old reference shows here, so the insert of ben did not move
    // ana's record.
    EXPECT_EQ(store->findStudent(QStringLiteral("ana@example.com"))->phone, QStringLiteral("0700"));
}

TEST_F(StoreTest, TheDrawingLookupNeverInsertsOrNotifies)
{
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    // Unlike studentByEmail, an unknown address gives null and the list stays empty.
    EXPECT_EQ(store->findStudent(QStringLiteral("nobody@example.com")), nullptr);
    EXPECT_TRUE(store->students.isEmpty());
    store->ensureStudent(QStringLiteral("ana@example.com"));
    changed.clear();
    // Found despite the leading space and the capitals, yet changed is not emitted.
    ASSERT_NE(store->findStudent(QStringLiteral(" ANA@example.com")), nullptr);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(StoreTest, EnsureStudentFillsNewRecordsAndOverwritesOnlyGivenDetails)
{
    // For a new address every given detail is written, replacing the placeholders studentByEmail
    // would leave.
    StudentRecord& made = store->ensureStudent(
        QStringLiteral("cara@example.com"),
        {.name = QStringLiteral("Cara"), .phone = QStringLiteral("123"), .country = QStringLiteral("Kenya"),
         .intake = QStringLiteral("September 2026")});
    EXPECT_EQ(made.name, QStringLiteral("Cara"));
    EXPECT_EQ(made.phone, QStringLiteral("123"));
    EXPECT_EQ(made.countryOfOrigin, QStringLiteral("Kenya"));
    EXPECT_EQ(made.intake, QStringLiteral("September 2026"));

    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    StudentDetails again;
    // An empty name counts as not given; phone and intake are left at their defaults in this
    // details value.
    again.name = QString();
    again.country = QStringLiteral("Ghana");
    StudentRecord& found = store->ensureStudent(QStringLiteral("CARA@example.com"), again);
    EXPECT_EQ(&found, &made);
    EXPECT_EQ(found.name, QStringLiteral("Cara")); // an empty value changes nothing
    EXPECT_EQ(found.phone, QStringLiteral("123"));
    EXPECT_EQ(found.countryOfOrigin, QStringLiteral("Ghana"));
    // Only the country changed on an existing record, and that gives a single emission.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(StoreTest, MainAdministratorOnlyWhenSignedInWithThatAddress)
{
    // Signed out, there is no address to match the main administrator of the test settings.
    EXPECT_FALSE(store->currentUserIsMainAdmin());
    signIn(UserRole::staff, QStringLiteral(" Admin@Velmora.test "));
    EXPECT_TRUE(store->currentUserIsMainAdmin());
    // Same role, another address: the staff role alone does not make a main administrator.
    signIn(UserRole::staff, QStringLiteral("advisor@velmora.test"));
    EXPECT_FALSE(store->currentUserIsMainAdmin());
}

// Suspends on a one-millisecond wait before throwing, so the exception comes only once the event
// loop has run the timer.
QCoro::Task<> failingTask()
{
    co_await answerAfter(std::chrono::milliseconds(1));
    throw std::runtime_error("background step broke");
}

// Ends at once without error; detaching it must leave appErrors untouched.
QCoro::Task<> quietTask()
{
    co_return;
}

TEST_F(StoreTest, DetachedTaskFailureIsCaptured)
{
    // Only a source is given here; since the task succeeds nothing is recorded under it.
    store->detach(quietTask(), QStringLiteral("quiet"));
    store->detach(failingTask(), QStringLiteral("backgroundSync"), QStringLiteral("Background sync failed"));
    // Runs the pending events until the failing task's timer fires and its exception reaches the
    // store.
    settle();
    // Exactly one error, from the failing task: source and title are those passed to detach,
    // detail is the exception's message.
    ASSERT_EQ(store->appErrors.size(), 1);
    EXPECT_EQ(store->appErrors.first().source, QStringLiteral("backgroundSync"));
    EXPECT_EQ(store->appErrors.first().title, QStringLiteral("Background sync failed"));
    EXPECT_EQ(store->appErrors.first().detail, QStringLiteral("background step broke"));
}

} // namespace
} // namespace velmora::test
