// Loading the catalogue (universities with their courses, accommodation and job
// listings) into memory, lazily and once for all the screens that ask meanwhile.

#include "app/store/velmora_store.h"
#include "app/store/unread_documents.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velmora {

namespace {

// Course reads in flight at once: enough to overlap the round trips without flooding
// the database with one request per university.
constexpr qsizetype kCourseBatch = 12;
// Decoding what has arrived would otherwise run on without a break: the load gives the
// event loop a turn after this long.
constexpr qint64 kSliceNs = 2'000'000;

const QString kLoadFailed =
    QStringLiteral("The live catalogue could not be loaded right now. Check the connection or try again in a moment.");
const QString kNothingReadable = QStringLiteral("The live catalogue is present, but the current university records "
                                                "could not be read cleanly. Please try syncing again.");

Query publishedOnly(CollectionReference collection, bool staffView)
{
    if (staffView)
        return collection;
    return collection.where(QStringLiteral("isPublished"), true);
}

// The listings of one collection that read, and those left out.
template <typename Record>
struct ReadListings {
    QList<Record> records;
    UnreadDocuments unread;
};

// A listing that does not read is left out; a failed read gives no listings at all.
template <typename Record>
QCoro::Task<ReadListings<Record>> readListings(Query query)
{
    ReadListings<Record> out;
    try {
        const QuerySnapshot snapshot = co_await query.get();
        out.records = readEachReadable<Record>(snapshot, readWithId<Record>, out.unread);
    } catch (...) {
        out = ReadListings<Record>();
    }
    co_return out;
}

// The university's course documents; none when the read fails.
QCoro::Task<std::optional<QuerySnapshot>> readCourses(DocumentDatabase* database, QString universityId)
{
    std::optional<QuerySnapshot> out;
    try {
        out = co_await database->collection(QStringLiteral("universities"))
                  .doc(universityId)
                  .collection(QStringLiteral("courses"))
                  .get();
    } catch (...) {
        out.reset();
    }
    co_return out;
}

// New list data even when the working list has not changed since the last
// publication, so that a screen's cache keyed on the list's data sees every publication.
QList<University> freshCopy(const QList<University>& working)
{
    return QList<University>(working.cbegin(), working.cend());
}

bool republishesAfter(qsizetype batchNumber, bool last)
{
    return batchNumber == 1 || batchNumber % 3 == 0 || last;
}

} // namespace

bool VelmoraStore::catalogStaffView() const
{
    return currentRole == UserRole::staff || (currentUserEmail && isStaffEmail(*currentUserEmail));
}

bool VelmoraStore::catalogNeedsLoad() const
{
    // A catalogue read with the staff view holds unpublished records a student or a
    // visitor must not see.
    return !catalogLive || (catalogLoadedForStaffView_ && !catalogStaffView());
}

QCoro::Task<> VelmoraStore::ensureCatalogLoaded()
{
    if (!catalogNeedsLoad())
        co_return;
    co_await sharedCatalogLoad();
    // The load shared here may have been started under a staff session that has since
    // given way to a student one.
    if (catalogLive && catalogNeedsLoad())
        co_await sharedCatalogLoad();
}

QCoro::Task<> VelmoraStore::sharedCatalogLoad()
{
    std::shared_ptr<PendingLoad> pending = catalogLoadInFlight;
    if (!pending) {
        pending = std::make_shared<PendingLoad>();
        catalogLoadInFlight = pending;
        catalogLoading = true;
        notify();
        detach(runSharedCatalogLoad(pending), QStringLiteral("ensureCatalogLoaded"));
    }
    co_await pending->wait();
}

QCoro::Task<> VelmoraStore::runSharedCatalogLoad(std::shared_ptr<PendingLoad> pending)
{
    co_await loadCatalogFromCloud();
    if (catalogLoadInFlight == pending) {
        catalogLoadInFlight.reset();
        catalogLoading = false;
        notify();
    }
    pending->finish();
}

QCoro::Task<> VelmoraStore::retryCatalogLoad()
{
    co_await loadCatalogFromCloud();
}

std::optional<University> VelmoraStore::universityById(const QString& id) const
{
    for (const University& university : universities)
        if (university.id == id)
            return university;
    return std::nullopt;
}

std::optional<AccommodationListing> VelmoraStore::accommodationById(const QString& id) const
{
    // Listings a student chose while offline come from the built-in catalogue and must
    // still resolve once the live one is loaded.
    for (const QList<AccommodationListing>* list : {&accommodations, &accommodationRepository()})
        for (const AccommodationListing& listing : *list)
            if (listing.id == id)
                return listing;
    return std::nullopt;
}

QCoro::Task<> VelmoraStore::loadCatalogFromCloud()
{
    // Loads are not serialised (a retry or a catalogue write may start one while
    // another runs): only the newest may publish, so an older answer arriving late never
    // replaces a newer catalogue.
    const quint64 generation = ++catalogLoadGeneration_;
    const SessionScope scope = sessionScope();
    QElapsedTimer elapsed;
    elapsed.start();

    if (!cloudEnabled) {
        universities = universityRepository();
        ++catalogRevision;
        accommodations = accommodationRepository();
        jobs = jobsRepository();
        catalogLive = false;
        catalogLoadedForStaffView_ = false;
        catalogError.reset();
        notify();
        co_return;
    }

    std::exception_ptr failure;
    try {
        co_await loadLiveCatalog(generation, elapsed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || generation != catalogLoadGeneration_ || !scope.current())
        co_return;

    universities = {};
    ++catalogRevision;
    accommodations = {};
    jobs = {};
    catalogLive = false;
    catalogError = kLoadFailed;
    detach(captureAppError(failure, QStringLiteral("loadCatalogFromCloud"), QStringLiteral("Catalogue load failed")),
           QStringLiteral("loadCatalogFromCloud"));
    AnalyticsOptions analytics;
    analytics.durationMs = elapsed.elapsed();
    detach(trackAnalyticsEventAndSync(QStringLiteral("Performance"), QStringLiteral("Live catalogue load failed"),
                                      QStringLiteral("catalog_load_failed"), std::move(analytics)),
           QStringLiteral("loadCatalogFromCloud"));
    notify();
}

QCoro::Task<> VelmoraStore::loadLiveCatalog(quint64 generation, QElapsedTimer elapsed)
{
    // A newer load, or a session that ended (sign-out raises the load generation too).
    const SessionScope scope = sessionScope();
    const auto superseded
        = [this, generation, &scope] { return generation != catalogLoadGeneration_ || !scope.current(); };

    catalogError.reset();
    const bool staffView = catalogStaffView();
    DocumentDatabase& db = database();
    const Query universityQuery = publishedOnly(db.collection(QStringLiteral("universities")), staffView);
    const Query accommodationQuery = publishedOnly(db.collection(QStringLiteral("accommodations")), staffView);
    const Query jobQuery = publishedOnly(db.collection(QStringLiteral("jobs")), staffView);

    QuerySnapshot snapshot = co_await universityQuery.get();
    if (superseded())
        co_return;

    if (snapshot.isEmpty()) {
        // An empty live catalogue is shown as empty: the built-in one would offer
        // universities nobody can apply to.
        universities = {};
        ++catalogRevision;
        accommodations = {};
        jobs = {};
        catalogLive = false;
        catalogError.reset();
        notify();
        co_return;
    }

    // The snapshots are decoded a slice per turn and let go on the database's side.
    QElapsedTimer slice;
    slice.start();
    const auto nextTurn = [&slice]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        slice.restart();
    };

    // Every document that does not read, of any of the catalogue's collections, is left
    // out on its own and reported once when the load is over.
    UnreadDocuments unread;
    QList<University> working;
    working.reserve(snapshot.size());
    for (const DocumentSnapshot& document : snapshot) {
        if (slice.nsecsElapsed() > kSliceNs)
            co_await nextTurn();
        if (superseded()) {
            db.release(std::move(snapshot));
            co_return;
        }
        if (std::optional<University> university = unread.tryRead(document, readWithId<University>))
            working.append(std::move(*university));
    }
    db.release(std::move(snapshot));
    if (working.isEmpty()) {
        universities = {};
        ++catalogRevision;
        accommodations = {};
        jobs = {};
        catalogLive = false;
        catalogError = kNothingReadable;
        detach(captureAppError(std::make_exception_ptr(std::runtime_error("No valid university records were parsed.")),
                               QStringLiteral("loadCatalogFromCloud"),
                               QStringLiteral("Catalogue records could not be parsed")),
               QStringLiteral("loadCatalogFromCloud"));
        notify();
        co_return;
    }

    universities = working;
    ++catalogRevision;
    catalogLive = true;
    catalogLoadedForStaffView_ = staffView;
    notify();

    // The listings are read while the courses load; both never fail.
    QCoro::Task<ReadListings<AccommodationListing>> accommodationRead
        = readListings<AccommodationListing>(accommodationQuery);
    QCoro::Task<ReadListings<JobListing>> jobRead = readListings<JobListing>(jobQuery);

    const qsizetype count = working.size();
    const qsizetype batches = (count + kCourseBatch - 1) / kCourseBatch;
    const auto readBatch = [&](qsizetype batch) {
        std::vector<QCoro::Task<std::optional<QuerySnapshot>>> reads;
        for (qsizetype i = batch * kCourseBatch; i < std::min(count, (batch + 1) * kCourseBatch); ++i)
            reads.push_back(readCourses(&db, working[i].id));
        return reads;
    };
    std::vector<QCoro::Task<std::optional<QuerySnapshot>>> reads = readBatch(0);
    for (qsizetype batch = 0; batch < batches; ++batch) {
        const qsizetype first = batch * kCourseBatch;
        const qsizetype end = std::min(count, first + kCourseBatch);
        std::vector<std::optional<QuerySnapshot>> loaded;
        loaded.reserve(reads.size());
        for (auto& read : reads)
            loaded.push_back(co_await std::move(read));
        // The next batch is read while this one is decoded, so the database's thread is
        // not left waiting.
        reads = batch + 1 < batches && !superseded() ? readBatch(batch + 1)
                                                     : std::vector<QCoro::Task<std::optional<QuerySnapshot>>>();
        // A university keeps no courses when their read failed.
        bool stopped = superseded();
        for (qsizetype i = first; !stopped && i < end; ++i) {
            const std::optional<QuerySnapshot>& courseDocuments = loaded[size_t(i - first)];
            if (!courseDocuments)
                continue;
            QList<Course> courses;
            courses.reserve(courseDocuments->size());
            for (const DocumentSnapshot& document : *courseDocuments) {
                if (slice.nsecsElapsed() > kSliceNs)
                    co_await nextTurn();
                if ((stopped = superseded()))
                    break;
                if (std::optional<Course> course = unread.tryRead(document, readData<Course>))
                    courses.append(std::move(*course));
            }
            if (!stopped)
                working[i] = working[i].withCourses(std::move(courses));
        }
        db.release(std::move(loaded));
        if (stopped) {
            // The reads already asked for end before the load does.
            for (auto& read : reads) {
                std::optional<QuerySnapshot> answer = co_await std::move(read);
                db.release(std::move(answer));
            }
            break;
        }
        if (republishesAfter(batch + 1, batch + 1 == batches)) {
            universities = freshCopy(working);
            ++catalogRevision;
            notify();
        }
    }

    ReadListings<AccommodationListing> loadedAccommodations = co_await std::move(accommodationRead);
    ReadListings<JobListing> loadedJobs = co_await std::move(jobRead);
    if (superseded())
        co_return;

    universities = freshCopy(working);
    ++catalogRevision;
    accommodations = std::move(loadedAccommodations.records);
    jobs = std::move(loadedJobs.records);
    catalogLoadedAt = Clock::current().now();
    catalogError.reset();
    notify();
    unread.add(loadedAccommodations.unread);
    unread.add(loadedJobs.unread);
    detach(reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadCatalogFromCloud")),
           QStringLiteral("loadCatalogFromCloud"));

    AnalyticsOptions analytics;
    analytics.durationMs = elapsed.elapsed();
    analytics.context.insert(QStringLiteral("universities"), QString::number(universities.size()));
    analytics.context.insert(QStringLiteral("accommodations"), QString::number(accommodations.size()));
    analytics.context.insert(QStringLiteral("jobs"), QString::number(jobs.size()));
    detach(trackAnalyticsEventAndSync(QStringLiteral("Performance"), QStringLiteral("Live catalogue loaded"),
                                      QStringLiteral("catalog_load"), std::move(analytics)),
           QStringLiteral("loadCatalogFromCloud"));
}

} // namespace velmora
