// Single-record edits of the catalogue from the staff catalogue section and its
// editors: universities, courses and accommodation listings, their deletion and their
// images. Memory changes first; with the backend the documents are then written and the
// whole catalogue reloaded, so that the screens end up showing what is stored.

#include "app/store/velmora_store.h"

#include "platform/core/service_error.h"
#include "platform/database/document_database.h"
#include "platform/storage/file_storage.h"

#include <QMimeDatabase>

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

// The messages below are thrown as std::runtime_error texts or handed to the session checks, so
// whatever screen catches them shows them to the user as they stand.
const QString kStaffOnly = QStringLiteral("Only Velmora staff can change the catalogue.");
const QString kAdminOnly = QStringLiteral("Only the main administrator can change accommodation listings.");
const QString kUniversityNameMissing = QStringLiteral("Enter the university's name first.");
const QString kUniversityTaken
    = QStringLiteral("A university with this name is already in the catalogue. Edit that university instead.");
const QString kCourseNameMissing = QStringLiteral("Enter the course name first.");
const QString kCourseNameTooLong = QStringLiteral("The course name is too long to store. Shorten it and save again.");
const QString kListingIdMissing = QStringLiteral("Enter the listing's id first.");
const QString kListingTaken
    = QStringLiteral("A listing with this id is already in the catalogue. Edit that listing instead.");
const QString kImageUploadFailed
    = QStringLiteral("The image could not be uploaded right now. Please try again shortly.");

// Caps the probing in freeCatalogImageName at the plain name plus "(2)" to "(1000)". Each probe is
// one storage round trip, and running past the cap throws instead of uploading.
constexpr int kMaxImageNumber = 1000;

// Linear search by id that returns the first match or -1, so callers test for >= 0.
qsizetype indexOfUniversity(const QList<University>& list, const QString& id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return -1;
}

// Courses are matched by their derived slug, not by name, so two names that give the same slug
// count as the same course.
qsizetype indexOfCourse(const QList<Course>& list, const QString& slug)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].slug() == slug)
            return i;
    return -1;
}

// Looks only at the listings in memory; the stored collection is checked separately by
// upsertAccommodation.
bool listingInMemory(const QList<AccommodationListing>& list, const QString& id)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const AccommodationListing& l) { return l.id == id; });
}

// The picked name is a label, never a place: folders are dropped, control characters
// removed.
QString safeImageName(const QString& fileName)
{
    QString name = fileName;
    // Takes the later of the last '/' and the last '\', so either kind of folder is dropped. For
    // example, "C:\pics/a\logo.png" becomes "logo.png". If neither separator is present, both
    // searches give -1 and the name is kept whole.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    // Drops control and format characters before trimming. A name made only of such characters
    // ends up empty and falls back to "image".
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    name = name.trimmed();
    // "." and ".." would read as folders inside a storage path, so they are replaced like an empty
    // name.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("image");
    return name;
}

// "logo.png" becomes "logo (2).png", "logo (3).png"...
QString numberedImageName(const QString& name, int number)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString suffix = QStringLiteral(" (%1)").arg(number);
    // A name with no dot, or only a leading one, takes the suffix at its end, so ".env" becomes
    // ".env (2)". Otherwise the suffix goes before the last dot, so "a.tar.gz" becomes "a.tar
    // (2).gz".
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

std::optional<QString> imageContentType(const QString& fileName)
{
    // Guesses the type from the file name's extension only. The first match is taken, and a name
    // with no match is passed to the upload as std::nullopt.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(fileName);
    if (types.isEmpty())
        return std::nullopt;
    return types.first().name();
}

// The university's id is its document key in "universities", and its courses live under that
// document.
DocumentReference universityDocument(DocumentDatabase& db, const QString& id)
{
    return db.collection(QStringLiteral("universities")).doc(id);
}

} // namespace

// Without the backend the staff check is skipped, so every catalogue edit is allowed.
void VelmoraStore::requireCatalogueStaff() const
{
    if (cloudEnabled)
        requireStaffSession(kStaffOnly);
}

void VelmoraStore::requireCatalogueAdmin() const
{
    if (cloudEnabled)
        requireMainAdmin(kAdminOnly);
}

// Called right after each in-memory edit and before any backend write, so the screens show the
// change while the writes are still running.
void VelmoraStore::catalogueChanged()
{
    ++catalogRevision;
    notify();
}

QCoro::Task<> VelmoraStore::upsertUniversity(University university, bool isNew)
{
    requireCatalogueStaff();
    // Taken before the first await. After each await, a scope that is no longer current makes the
    // coroutine stop without further writes or reloading.
    const SessionScope scope = sessionScope();
    // Only a new university is checked for a clash. An edit with an existing id replaces that
    // entry further down.
    if (isNew) {
        if (university.id.trimmed().isEmpty())
            throw std::runtime_error(kUniversityNameMissing.toStdString());
        // The memory check comes first. The stored document is then read as well, which catches a
        // university that exists but is not loaded.
        if (indexOfUniversity(universities, university.id) >= 0)
            throw std::runtime_error(kUniversityTaken.toStdString());
        if (cloudEnabled) {
            const DocumentSnapshot stored = co_await universityDocument(database(), university.id).get();
            if (!scope.current())
                co_return;
            if (stored.exists)
                throw std::runtime_error(kUniversityTaken.toStdString());
        }
    }

    // A new university is put at the top of the list, and an edited one keeps its place.
    const qsizetype index = indexOfUniversity(universities, university.id);
    if (index >= 0)
        universities[index] = university;
    else
        universities.prepend(university);
    catalogueChanged();

    if (!cloudEnabled)
        co_return;
    const DocumentReference document = universityDocument(database(), university.id);
    const ValueMap universityMap = university.toMap();
    // The university document is merged, but each course document is written whole with set.
    // Courses no longer in the list are not removed here.
    co_await document.merge(universityMap);
    if (!scope.current())
        co_return;
    for (const Course& course : university.courses) {
        const ValueMap courseMap = course.toMap();
        co_await document.collection(QStringLiteral("courses")).doc(course.slug()).set(courseMap);
        if (!scope.current())
            co_return;
    }
    co_await loadCatalogFromCloud();
}

// If the university is not in memory, the coroutine returns without an error and without changing
// anything.
QCoro::Task<> VelmoraStore::upsertCourse(Course course, QString universityId, bool isNew, QString previousSlug)
{
    requireCatalogueStaff();
    const qsizetype universityIndex = indexOfUniversity(universities, universityId);
    if (universityIndex < 0)
        co_return;
    const QString slug = course.slug();
    // The slug check catches names whose slug comes out empty even though the name itself is not
    // blank.
    if (course.name.trimmed().isEmpty() || slug.isEmpty())
        throw std::runtime_error(kCourseNameMissing.toStdString());
    if (!course.hasStorableId())
        throw std::runtime_error(kCourseNameTooLong.toStdString());
    // With no previous slug the edit counts as unrenamed. For example, an edit with previousSlug
    // "maths" whose new slug is "applied-maths" sets renamed, so the clash check runs and the
    // stored "maths" document is removed after "applied-maths" is written.
    const QString oldSlug = isNew || previousSlug.isEmpty() ? slug : previousSlug;
    const bool renamed = !isNew && oldSlug != slug;

    QList<Course> courses = universities[universityIndex].courses;
    // A plain edit keeps its slug and would match itself, so only new or renamed courses are
    // checked for a clash.
    if ((isNew || renamed) && indexOfCourse(courses, slug) >= 0)
        throw std::runtime_error((QStringLiteral("A course with this name already exists at ")
            + universities[universityIndex].name + QStringLiteral("."))
                                     .toStdString());

    // A renamed course keeps its place in the list.
    const qsizetype at = indexOfCourse(courses, oldSlug);
    // A course that is new, or whose old slug is no longer listed, is appended at the end.
    if (at >= 0)
        courses[at] = course;
    else
        courses.append(course);
    universities[universityIndex] = universities[universityIndex].withCourses(std::move(courses));
    catalogueChanged();

    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    const CollectionReference collection
        = universityDocument(database(), universityId).collection(QStringLiteral("courses"));
    const ValueMap courseMap = course.toMap();
    co_await collection.doc(slug).merge(courseMap);
    if (!scope.current())
        co_return;
    if (renamed) {
        // Written first, removed second: a failure in between leaves the course twice,
        // never not at all.
        co_await collection.doc(oldSlug).remove();
        if (!scope.current())
            co_return;
    }
    co_await loadCatalogFromCloud();
}

QCoro::Task<> VelmoraStore::upsertAccommodation(AccommodationListing listing, bool isNew)
{
    requireCatalogueAdmin();
    const SessionScope scope = sessionScope();
    // The document reference is built only with the backend; otherwise a default reference is kept
    // and never used.
    const DocumentReference document
        = cloudEnabled ? database().collection(QStringLiteral("accommodations")).doc(listing.id) : DocumentReference();
    if (isNew) {
        if (listing.id.trimmed().isEmpty())
            throw std::runtime_error(kListingIdMissing.toStdString());
        // As with universities, memory is checked first and then the stored document, so an
        // unloaded listing with the same id is also refused.
        if (listingInMemory(accommodations, listing.id))
            throw std::runtime_error(kListingTaken.toStdString());
        if (cloudEnabled) {
            const DocumentSnapshot stored = co_await document.get();
            if (!scope.current())
                co_return;
            if (stored.exists)
                throw std::runtime_error(kListingTaken.toStdString());
        }
    }

    const auto found = std::find_if(accommodations.begin(), accommodations.end(),
        [&](const AccommodationListing& l) { return l.id == listing.id; });
    // A new listing goes to the top of the list, and an edited one is replaced in place.
    if (found != accommodations.end())
        *found = listing;
    else
        accommodations.prepend(listing);
    catalogueChanged();

    if (!cloudEnabled)
        co_return;
    const ValueMap listingMap = listing.toMap();
    co_await document.merge(listingMap);
    if (!scope.current())
        co_return;
    co_await loadCatalogFromCloud();
}

QCoro::Task<> VelmoraStore::deleteUniversity(QString universityId)
{
    requireCatalogueStaff();
    universities.removeIf([&](const University& u) { return u.id == universityId; });
    // In memory, the university's accommodation listings and jobs are removed along with it. The
    // backend steps below remove only its courses and its own document.
    accommodations.removeIf([&](const AccommodationListing& l) { return l.universityId == universityId; });
    jobs.removeIf([&](const JobListing& j) { return j.universityId == universityId; });
    catalogueChanged();

    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    const DocumentReference document = universityDocument(database(), universityId);
    const QuerySnapshot courses = co_await document.collection(QStringLiteral("courses")).get();
    if (!scope.current())
        co_return;
    // Each course document is removed by its path, one at a time, and the university document goes
    // last. Stopping part-way leaves the university stored with fewer courses.
    for (const DocumentSnapshot& course : courses) {
        co_await database().doc(course.path).remove();
        if (!scope.current())
            co_return;
    }
    co_await document.remove();
    if (!scope.current())
        co_return;
    co_await loadCatalogFromCloud();
}

QCoro::Task<> VelmoraStore::deleteCourse(QString courseSlug, QString universityId)
{
    requireCatalogueStaff();
    const qsizetype universityIndex = indexOfUniversity(universities, universityId);
    if (universityIndex < 0)
        co_return;
    QList<Course> courses = universities[universityIndex].courses;
    // A slug that is not in the list leaves memory as it was, but the revision still rises and the
    // stored document is still removed.
    courses.removeIf([&](const Course& course) { return course.slug() == courseSlug; });
    universities[universityIndex] = universities[universityIndex].withCourses(std::move(courses));
    catalogueChanged();

    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    co_await universityDocument(database(), universityId)
        .collection(QStringLiteral("courses"))
        .doc(courseSlug)
        .remove();
    if (!scope.current())
        co_return;
    co_await loadCatalogFromCloud();
}

QCoro::Task<> VelmoraStore::deleteAccommodation(QString listingId)
{
    // Needs the main administrator, like upsertAccommodation.
    requireCatalogueAdmin();
    accommodations.removeIf([&](const AccommodationListing& l) { return l.id == listingId; });
    catalogueChanged();

    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    co_await database().collection(QStringLiteral("accommodations")).doc(listingId).remove();
    if (!scope.current())
        co_return;
    co_await loadCatalogFromCloud();
}

QCoro::Task<QString> VelmoraStore::freeCatalogImageName(QString folder, QString fileName)
{
    // Storage has no listing: a name is free when nothing can be opened under it.
    const QString base = safeImageName(fileName);
    // Probes "name", then "name (2)" onward. If "logo.png" opens but "logo (2).png" reports
    // object-not-found, the result is "logo (2).png". Any other storage error is rethrown.
    for (int number = 1; number <= kMaxImageNumber; ++number) {
        const QString candidate = number == 1 ? base : numberedImageName(base, number);
        try {
            co_await fileStorage().downloadUrl(QStringLiteral("catalog/") + folder + u'/' + candidate);
        } catch (const ServiceError& error) {
            if (error.code() == QLatin1String("object-not-found"))
                co_return candidate;
            throw;
        }
    }
    throw std::runtime_error("No free catalogue image name is left.");
}

QCoro::Task<QString> VelmoraStore::uploadAdminImage(QByteArray bytes, QString fileName, QString folder)
{
    // The accommodations folder needs the main administrator, and every other folder needs staff.
    if (folder == QLatin1String("accommodations"))
        requireCatalogueAdmin();
    else
        requireCatalogueStaff();
    // Without the backend nothing is uploaded, and the picked name is returned unchanged as the
    // result.
    if (!cloudEnabled)
        co_return fileName;

    const SessionScope scope = sessionScope();
    QString path;
    // The error is kept as an exception_ptr because co_await may not be used inside a catch
    // handler, and reporting it needs one.
    std::exception_ptr failure;
    try {
        const QString name = co_await freeCatalogImageName(folder, fileName);
        path = QStringLiteral("catalog/") + folder + u'/' + name;
        co_await fileStorage().upload(path, bytes, imageContentType(name));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        ErrorCaptureOptions options;
        options.context.insert(QStringLiteral("folder"), folder);
        options.context.insert(QStringLiteral("fileName"), fileName);
        co_await captureAppError(failure, QStringLiteral("uploadAdminImage"),
            QStringLiteral("Catalogue image upload failed"), std::move(options));
        // The user sees only the general upload message, while the real error goes to
        // captureAppError with the folder and the picked name.
        throw std::runtime_error(kImageUploadFailed.toStdString());
    }
    // If the session changed during the upload, an empty string is returned and the uploaded file
    // stays stored.
    if (!scope.current())
        co_return QString();
    // The caller gets a download URL for the stored file, not its storage path.
    const QString url = co_await fileStorage().downloadUrl(path);
    co_return url;
}

} // namespace velmora
