/*
 * Tests the live catalogue load. It covers publishing universities in stages through the changed
 * signal, sharing one load among concurrent callers, discarding a load that finishes after a newer
 * one, failures and retries, drafts visible only to staff, load analytics and the offline built-in
 * catalogue. writeUniversities fills the fake backend with numbered universities and courses.
 * writeListings copies accommodation and jobs from the built-in repositories. withCourses counts
 * universities whose courses have arrived, and loadEvents counts analytics events of one type.
 */
#include "tests/store/store_fixture.h"
#include "tests/support/await.h"

#include "platform/database/database_faults.h"
#include "platform/database/document_database.h"

#include <algorithm>

namespace velmora::test {
namespace {

// The exact user-facing text the store must set in catalogError when the read fails.
const QString kLoadFailed =
    QStringLiteral("The live catalogue could not be loaded right now. Check the connection or try again in a moment.");

class CatalogueTest : public StoreTest {
protected:
    // Universities "u000", "u001"... with `courses` courses each; every `unpublishedEvery`-th
    // one (when set) is a draft. Written in batches as the database takes them.
    void writeUniversities(int count, int courses = 1, int unpublishedEvery = 0, int from = 0)
    {
        WriteBatch batch = db->batch();
        for (int i = from; i < from + count; ++i) {
            // The index is padded to three digits, so 7 gives "u007" and string order matches
            // numeric order.
            const QString id = QStringLiteral("u%1").arg(i, 3, 10, QLatin1Char('0'));
            University university;
            university.id = id;
            university.name = QStringLiteral("University ") + id;
            // With unpublishedEvery 0 every university is published; with 2, the even indexes such
            // as u000 and u002 are drafts.
            university.isPublished = !(unpublishedEvery && i % unpublishedEvery == 0);
            batch.set(db->doc(QStringLiteral("universities/") + id), university.toMap());
            for (int c = 0; c < courses; ++c) {
                Course course;
                course.name = QStringLiteral("Course %1").arg(c);
                batch.set(db->doc(QStringLiteral("universities/%1/courses/%2").arg(id, course.slug())),
                          course.toMap());
            }
            // Commits and starts a new batch once more than 400 writes are queued. Each university
            // adds one write plus one per course, so a single batch can reach 400 plus courses.
            if (batch.size() > 400) {
                await(batch.commit());
                batch = db->batch();
            }
        }
        await(batch.commit());
    }

    void writeListings(bool withDraft)
    {
        for (const AccommodationListing& listing : accommodationRepository().mid(0, 2))
            writeDocument(QStringLiteral("accommodations/") + listing.id, listing.toMap());
        for (const JobListing& job : jobsRepository().mid(0, 2))
            writeDocument(QStringLiteral("jobs/") + job.id, job.toMap());
        if (withDraft) {
            // The third job becomes the draft, so a staff load sees three jobs and a student load
            // two.
            JobListing draft = jobsRepository().at(2);
            draft.isPublished = false;
            writeDocument(QStringLiteral("jobs/") + draft.id, draft.toMap());
        }
    }

    static qsizetype withCourses(const QList<University>& list)
    {
        // A university counts only once its course list is filled, which tells an early
        // publication apart from a complete one.
        return std::count_if(list.begin(), list.end(), [](const University& u) { return !u.courses.isEmpty(); });
    }

    qsizetype loadEvents(const QString& type) const
    {
        return std::count_if(store->analyticsEvents.begin(), store->analyticsEvents.end(),
                             [&](const AnalyticsEventRecord& e) { return e.type == type; });
    }
};

struct RepublishCase {
    const char* name;
    int universities;
    QList<qsizetype> published; // universities with courses at each notification
};

class Republication : public CatalogueTest, public ::testing::WithParamInterface<RepublishCase> {};

// The counts fit batches of 12. For 100 universities the store publishes 0 before any courses,
// then 12, 36, 72 and 100 after the 1st, 3rd, 6th and 9th (last) batch, then once more at the end.
TEST_P(Republication, AfterTheFirstEveryThirdAndTheLastBatch)
{
    const RepublishCase& c = GetParam();
    writeUniversities(c.universities);
    QList<qsizetype> seen;
    QObject::connect(store.get(), &VelmoraStore::changed, [&] { seen.append(withCourses(store->universities)); });

    await(store->loadCatalogFromCloud());

    EXPECT_EQ(seen, c.published);
    EXPECT_EQ(store->universities.size(), c.universities);
    EXPECT_TRUE(store->catalogLive);
    EXPECT_TRUE(store->catalogLoadedAt.has_value());
}

INSTANTIATE_TEST_SUITE_P(Store, Republication,
                         ::testing::Values(RepublishCase{"twelve", 12, {0, 12, 12}},
                                           RepublishCase{"thirteen", 13, {0, 12, 13, 13}},
                                           RepublishCase{"thirtySix", 36, {0, 12, 36, 36}},
                                           RepublishCase{"hundred", 100, {0, 12, 36, 72, 100, 100}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueTest, EachPublicationGivesFreshListData)
{
    writeUniversities(13);
    QList<const University*> data;
    // Stores each publication's list data pointer to check that every publication installs a new
    // list instead of changing the previous one in place.
    QObject::connect(store.get(), &VelmoraStore::changed, [&] { data.append(store->universities.constData()); });
    await(store->loadCatalogFromCloud());
    ASSERT_EQ(data.size(), 4);
    for (qsizetype i = 1; i < data.size(); ++i)
        EXPECT_NE(data[i], data[i - 1]) << "publication " << i;
}

TEST_F(CatalogueTest, ConcurrentCallersShareOneLoad)
{
    writeUniversities(3);
    signIn(UserRole::student, QStringLiteral("ana@example.com"));
    // Pauses reads of universities until release, so the three calls overlap one load still in
    // progress.
    auto hold = db->faults().hold(DatabaseAccess::Read, QStringLiteral("universities"));

    auto first = store->ensureCatalogLoaded();
    const std::shared_ptr<PendingLoad> pending = store->catalogLoadInFlight;
    auto second = store->ensureCatalogLoaded();
    auto third = store->ensureCatalogLoaded();
    EXPECT_TRUE(store->catalogLoading);
    // Later callers join the PendingLoad already in flight instead of starting their own.
    EXPECT_EQ(store->catalogLoadInFlight, pending);
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));

    hold->release();
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));
    EXPECT_FALSE(store->catalogLoading);
    EXPECT_EQ(store->catalogLoadInFlight, nullptr);
    EXPECT_EQ(store->universities.size(), 3);
    ASSERT_TRUE(waitUntil([&] { return loadEvents(QStringLiteral("catalog_load")) > 0; }));
    // Gives any further analytics time to arrive, so "exactly one" is not checked too early.
    settle();
    EXPECT_EQ(loadEvents(QStringLiteral("catalog_load")), 1);

    // A live catalogue is not loaded again.
    await(store->ensureCatalogLoaded());
    settle();
    EXPECT_EQ(loadEvents(QStringLiteral("catalog_load")), 1);
}

TEST_F(CatalogueTest, AnOlderLoadFinishingLateDoesNotReplaceANewerOne)
{
    writeUniversities(2);
    auto hold = db->faults().hold(DatabaseAccess::Read, QStringLiteral("universities"));
    auto older = store->loadCatalogFromCloud();
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));

    // Adds u002 while the older load is paused, so the retry sees three universities.
    writeUniversities(1, 1, 0, 2);
    await(store->retryCatalogLoad());
    ASSERT_EQ(store->universities.size(), 3);

    // The older load now reads a catalogue that lost a university meanwhile.
    await(db->doc(QStringLiteral("universities/u000")).remove());
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    hold->release();
    // The older load finishes after the newer one, so its result is discarded without a changed
    // signal, even though it read only two universities.
    await(std::move(older));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(store->universities.size(), 3);
}

TEST_F(CatalogueTest, FailedReadLeavesAnEmptyCatalogueWithAMessageAndRetryRecovers)
{
    writeUniversities(2);
    signIn(UserRole::student, QStringLiteral("ana@example.com"));
    // Failing the top-level universities read makes the whole load fail, unlike the course and job
    // failures in PartialFailuresKeepTheRestOfTheLoad.
    db->faults().failReads(QStringLiteral("universities"));
    await(store->ensureCatalogLoaded());

    EXPECT_EQ(store->catalogError, kLoadFailed);
    EXPECT_FALSE(store->catalogLive);
    EXPECT_TRUE(store->universities.isEmpty());
    ASSERT_FALSE(store->appErrors.isEmpty());
    EXPECT_EQ(store->appErrors.first().title, QStringLiteral("Catalogue load failed"));
    EXPECT_EQ(store->appErrors.first().source, QStringLiteral("loadCatalogFromCloud"));
    ASSERT_TRUE(waitUntil([&] { return loadEvents(QStringLiteral("catalog_load_failed")) == 1; }));

    // A retry clears the error and makes the catalogue live again.
    await(store->retryCatalogLoad());
    EXPECT_EQ(store->catalogError, std::nullopt);
    EXPECT_TRUE(store->catalogLive);
    EXPECT_EQ(store->universities.size(), 2);
}

// Thousands of courses are decoded over many turns of the event loop; every one of them
// arrives, in order, and a course that does not decode is left out on its own.
TEST_F(CatalogueTest, ALoadDecodedOverManyTurnsIsComplete)
{
    constexpr int kUniversities = 30;
    constexpr int kCourses = 120;
    writeUniversities(kUniversities, kCourses);
    // A course whose name is a number does not decode; only that course is left out, and u017
    // still gets its 120 courses below.
    writeDocument(QStringLiteral("universities/u017/courses/unreadable"),
                  ValueMap{{QStringLiteral("name"), Value(qint64(5))}});
    await(store->loadCatalogFromCloud());

    ASSERT_EQ(store->universities.size(), kUniversities);
    for (const University& university : store->universities) {
        SCOPED_TRACE(university.id.toStdString());
        ASSERT_EQ(university.courses.size(), kCourses);
        QStringList names;
        for (const Course& course : university.courses)
            names.append(course.name);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        // The names are in sorted order: "Course 0", "Course 1", "Course 10" and so on, compared
        // as strings.
        EXPECT_EQ(names, sorted);
        EXPECT_EQ(names.first(), QStringLiteral("Course 0"));
    }
    EXPECT_TRUE(store->catalogLive);
    EXPECT_TRUE(store->catalogLoadedAt.has_value());
}

TEST_F(CatalogueTest, EmptyBackendCatalogueIsShownEmptyNotSeeded)
{
    // The backend is empty: nothing is seeded from the built-in data, no error is set, and the
    // catalogue is not marked live.
    await(store->ensureCatalogLoaded());
    EXPECT_TRUE(store->universities.isEmpty());
    EXPECT_TRUE(store->accommodations.isEmpty());
    EXPECT_TRUE(store->jobs.isEmpty());
    EXPECT_FALSE(store->catalogLive);
    EXPECT_EQ(store->catalogError, std::nullopt);
    EXPECT_EQ(store->catalogLoadedAt, std::nullopt);
}

TEST_F(CatalogueTest, PartialFailuresKeepTheRestOfTheLoad)
{
    writeUniversities(3, 2);
    writeListings(false);
    // One university's courses and the jobs fail to load, while everything else still loads and
    // the catalogue counts as live without an error.
    db->faults().failReads(QStringLiteral("universities/u001/courses"));
    db->faults().failReads(QStringLiteral("jobs"));
    await(store->loadCatalogFromCloud());

    ASSERT_EQ(store->universities.size(), 3);
    EXPECT_EQ(store->universityById(QStringLiteral("u000"))->courses.size(), 2);
    EXPECT_TRUE(store->universityById(QStringLiteral("u001"))->courses.isEmpty());
    EXPECT_EQ(store->universityById(QStringLiteral("u002"))->courses.size(), 2);
    EXPECT_TRUE(store->jobs.isEmpty());
    EXPECT_EQ(store->accommodations.size(), 2);
    EXPECT_TRUE(store->catalogLive);
    EXPECT_EQ(store->catalogError, std::nullopt);
    EXPECT_EQ(store->universityById(QStringLiteral("missing")), std::nullopt);
}

TEST_F(CatalogueTest, DraftsAreShownToStaffOnly)
{
    writeUniversities(4, 1, 2); // u000 and u002 are drafts
    writeListings(true);

    await(store->loadCatalogFromCloud());
    EXPECT_EQ(store->universities.size(), 2);
    EXPECT_EQ(store->jobs.size(), 2);

    // A staff address sees everything even before its role is set.
    store->currentUserEmail = QStringLiteral("advisor@velmora.test");
    await(store->retryCatalogLoad());
    EXPECT_EQ(store->universities.size(), 4);
    EXPECT_EQ(store->jobs.size(), 3);

    // The staff catalogue is not kept for the student who signs in next.
    signIn(UserRole::student, QStringLiteral("ana@example.com"));
    await(store->ensureCatalogLoaded());
    EXPECT_EQ(store->universities.size(), 2);
    EXPECT_EQ(store->jobs.size(), 2);
}

TEST_F(CatalogueTest, SuccessfulLoadIsMeasured)
{
    writeUniversities(2);
    writeListings(false);
    signIn(UserRole::student, QStringLiteral("ana@example.com"));
    await(store->loadCatalogFromCloud());
    ASSERT_TRUE(waitUntil([&] { return loadEvents(QStringLiteral("catalog_load")) == 1; }));
    const AnalyticsEventRecord& event = store->analyticsEvents.first();
    EXPECT_EQ(event.label, QStringLiteral("Live catalogue loaded"));
    EXPECT_EQ(event.category, QStringLiteral("Performance"));
    EXPECT_TRUE(event.durationMs.has_value());
    // The context records each count as text.
    EXPECT_EQ(event.context.value(QStringLiteral("universities")), QStringLiteral("2"));
    EXPECT_EQ(event.context.value(QStringLiteral("accommodations")), QStringLiteral("2"));
    EXPECT_EQ(event.context.value(QStringLiteral("jobs")), QStringLiteral("2"));
}

TEST_F(CatalogueTest, WithoutBackendTheBuiltInCatalogueIsLoadedEachTime)
{
    // Without a backend, ensureCatalogLoaded fills the list from the built-in repository every
    // time, never marks it live and never reports loading.
    auto offline = makeOfflineStore();
    offline->universities.clear();
    await(offline->ensureCatalogLoaded());
    EXPECT_EQ(offline->universities.size(), universityRepository().size());
    EXPECT_FALSE(offline->catalogLive);
    EXPECT_FALSE(offline->catalogLoading);
    offline->universities.clear();
    await(offline->ensureCatalogLoaded());
    EXPECT_EQ(offline->universities.size(), universityRepository().size());
}

TEST_F(CatalogueTest, AccommodationLookupFallsBackToTheBuiltInListings)
{
    writeUniversities(1);
    AccommodationListing live = accommodationRepository().first();
    live.id = QStringLiteral("live-1");
    writeDocument(QStringLiteral("accommodations/live-1"), live.toMap());
    await(store->loadCatalogFromCloud());

    ASSERT_EQ(store->accommodations.size(), 1);
    EXPECT_EQ(store->accommodationById(QStringLiteral("live-1"))->id, QStringLiteral("live-1"));
    const QString seedId = accommodationRepository().at(1).id;
    // An id missing from the live listings is looked up in the built-in listings; an id found in
    // neither gives nullopt.
    ASSERT_TRUE(store->accommodationById(seedId));
    EXPECT_EQ(store->accommodationById(seedId)->title, accommodationRepository().at(1).title);
    EXPECT_EQ(store->accommodationById(QStringLiteral("nowhere")), std::nullopt);
}

} // namespace
} // namespace velmora::test
