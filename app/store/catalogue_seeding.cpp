// The main administrator's bulk catalogue tools: seeding the backend from the built-in
// catalogue, importing the packaged list of UK universities and importing course packs,
// and the batched course merge they share with the per-university course import.

#include "app/store/velmora_store.h"

#include "app/records/course_import.h"
#include "app/records/import_rows.h"
#include "app/records/json_reader.h"
#include "app/records/text_format.h"

#include "platform/database/document_database.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace velmora {

namespace {

// Below the backend's limit of 500 writes per batch.
constexpr qsizetype kCourseWriteBatch = 450;

// Passed to requireMainAdmin by each of the three bulk tools below, before any of them looks at
// the write flag or touches the backend.
const QString kBulkRefused = QStringLiteral("Only the main administrator can run the catalogue tools.");
// Thrown when the pack is neither a list nor a map whose "universities" value is a list.
const QString kPackFormat
    = QStringLiteral("Course pack must be a universities array or an object with a universities array.");
// Qt resource read by both the preview and the import, so the preview counts the same entries that
// the import writes.
const QString kUniversityListAsset = QStringLiteral(":/velmora/data/uk_universities_seed.json");

// The text keys a university list entry may leave empty; the published flag defaults
// to true.
const QStringList& optionalUniversityTexts()
{
    // The import sets a null value for any of these keys to an empty text. An empty text is later
    // dropped wherever the stored university has a non-blank text, so these defaults never erase
    // what staff wrote.
    static const QStringList keys = { QStringLiteral("accommodation"), QStringLiteral("jobs"),
        QStringLiteral("visaSupport"), QStringLiteral("description"), QStringLiteral("imageUrl") };
    return keys;
}

// Keeps catalogWriteInProgress honest whichever way a bulk operation ends.
class BulkWriteFlag {
public:
    // Each bulk tool returns early while catalogWriteInProgress is set, so a second run started
    // during a write does nothing. notify() lets screens show the write as soon as it begins.
    explicit BulkWriteFlag(VelmoraStore* store)
        : store_(store)
    {
        store_->catalogWriteInProgress = true;
        store_->notify();
    }
    // Runs on co_return, on a thrown exception and when the coroutine frame is destroyed. store_
    // reads null once the store has been deleted, so a store that is gone is never touched.
    ~BulkWriteFlag()
    {
        if (store_) {
            store_->catalogWriteInProgress = false;
            store_->notify();
        }
    }
    // A copy would clear the flag on its own destruction, ending the write early for every screen.
    BulkWriteFlag(const BulkWriteFlag&) = delete;
    BulkWriteFlag& operator=(const BulkWriteFlag&) = delete;

private:
    QPointer<VelmoraStore> store_;
};

// Parses the packaged JSON and throws std::runtime_error if the top level is not a list, an entry
// is not an object, or an id is present but not a text. An entry with no id or a null id passes;
// the import gives it a newly generated document id.
ValueList universityListEntries(const QByteArray& bytes)
{
    const Value list = records::readJson(bytes);
    if (!list.isList())
        throw std::runtime_error("The packaged university list is not a list.");
    for (const Value& entry : list.toList()) {
        if (!entry.isMap())
            throw std::runtime_error("The packaged university list holds an entry that is not an object.");
        const Value& id = entry.toMap().value(QStringLiteral("id"));
        if (!id.isNull() && !id.isText())
            throw std::runtime_error("The packaged university list holds an id that is not a text.");
    }
    return list.toList();
}

// The courses `known` holds with the first `count` of `courses` merged in by slug (a
// later course replaces an earlier one), sorted by name. carriedFields, index for index
// with `courses`: an imported course keeps the optional fields of a known course of
// the same slug that its row did not carry. `written` receives each merged course's
// slug and the keys to store for it.
QList<Course> coursesMerged(const QList<Course>& known, const QList<Course>& courses,
    const QList<QStringList>& carriedFields, qsizetype count, QList<std::pair<QString, ValueMap>>* written = nullptr)
{
    // Known courses go in first, so an incoming course with the same slug replaces the known one.
    records::OrderedMap<QString, Course> bySlug;
    for (const Course& course : known)
        bySlug.insert(course.slug(), course);
    if (written)
        written->reserve(count);
    // Only the first `count` incoming courses are merged. The failure path in upsertCourses passes
    // the number already committed. For example, with 1000 courses and a failure in the second
    // batch, count is 450, so courses 0 to 449 are laid over `before`.
    for (qsizetype i = 0; i < count; ++i) {
        const QString slug = courses[i].slug();
        ValueMap keys = courses[i].toMap();
        Course merged = courses[i];
        // When carriedFields is shorter than `courses`, or empty, the rest of the courses are
        // written and kept whole, with no overlay.
        if (i < carriedFields.size()) {
            // An import leaves what its file does not carry as it is stored.
            for (const QString& field : optionalCourseFields())
                if (!carriedFields[i].contains(field))
                    keys.remove(field);
            // Example: the stored course has a description and the imported row does not carry
            // one. The description key is removed, so the overlaid map keeps the stored
            // description.
            if (const Course* stored = bySlug.find(slug)) {
                ValueMap overlaid = stored->toMap();
                for (const auto& [key, value] : keys)
                    overlaid.insert(key, value);
                merged = Course::fromMap(overlaid);
            }
        }
        bySlug.insert(slug, merged);
        if (written)
            written->append({ slug, std::move(keys) });
    }
    QList<Course> list;
    list.reserve(bySlug.size());
    for (const auto& [slug, course] : bySlug)
        list.append(course);
    // By UTF-16 code units: capitals before small letters, as the stored order has it.
    std::stable_sort(list.begin(), list.end(), [](const Course& a, const Course& b) { return a.name < b.name; });
    return list;
}

} // namespace

// Writes every built-in university, then its courses one at a time, then the accommodation and job
// listings. Each write is awaited, and the session is checked after each one, so writing stops
// once the session ends.
QCoro::Task<> VelmoraStore::seedCatalogToCloud()
{
    if (!cloudEnabled)
        co_return;
    requireMainAdmin(kBulkRefused);
    if (catalogWriteInProgress)
        co_return;
    // Held until the coroutine ends, which includes the reload at the end.
    const BulkWriteFlag flag(this);
    const SessionScope scope = sessionScope();
    DocumentDatabase& db = database();

    for (const University& university : universityRepository()) {
        const DocumentReference document = db.collection(QStringLiteral("universities")).doc(university.id);
        const ValueMap universityMap = university.toMap();
        co_await document.set(universityMap);
        if (!scope.current())
            co_return;
        for (const Course& course : university.courses) {
            const ValueMap courseMap = course.toMap();
            co_await document.collection(QStringLiteral("courses")).doc(course.slug()).set(courseMap);
            if (!scope.current())
                co_return;
        }
    }
    for (const AccommodationListing& listing : accommodationRepository()) {
        const ValueMap listingMap = listing.toMap();
        co_await db.collection(QStringLiteral("accommodations")).doc(listing.id).set(listingMap);
        if (!scope.current())
            co_return;
    }
    for (const JobListing& job : jobsRepository()) {
        const ValueMap jobMap = job.toMap();
        co_await db.collection(QStringLiteral("jobs")).doc(job.id).set(jobMap);
        if (!scope.current())
            co_return;
    }
    ++catalogRevision;
    // Reloads the store from the backend while the write flag is still set.
    co_await loadCatalogFromCloud();
}

// Reads the same asset as the import, but returns nullopt when it cannot be opened or does not
// parse, where the import throws.
std::optional<VelmoraStore::UniversityListPreview> VelmoraStore::ukUniversityListPreview() const
{
    QFile asset(kUniversityListAsset);
    if (!asset.open(QIODevice::ReadOnly))
        return std::nullopt;
    ValueList entries;
    try {
        entries = universityListEntries(asset.readAll());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    QSet<QString> live;
    for (const University& university : universities)
        live.insert(university.id);
    UniversityListPreview preview;
    for (const Value& entry : entries) {
        const Value& id = entry.toMap().value(QStringLiteral("id"));
        // An entry counts as updated only when its id is a text found in the universities held in
        // memory. An entry without an id always counts as added. Example: ids "a" and "b" plus one
        // entry without an id, with only "a" in memory, give updated 1 and added 2.
        ++(id.isText() && live.contains(id.toText()) ? preview.updated : preview.added);
    }
    return preview;
}

QCoro::Task<> VelmoraStore::importUkUniversitiesSeedToCloud()
{
    if (!cloudEnabled)
        co_return;
    requireMainAdmin(kBulkRefused);
    if (catalogWriteInProgress)
        co_return;
    const BulkWriteFlag flag(this);
    const SessionScope scope = sessionScope();

    QFile asset(kUniversityListAsset);
    // The same failure that makes the preview return nullopt is an error here.
    if (!asset.open(QIODevice::ReadOnly))
        throw std::runtime_error("The packaged university list could not be read.");
    const ValueList entries = universityListEntries(asset.readAll());

    // The list carries no descriptions or images: what staff wrote for a university of
    // the same id must survive the merge.
    DocumentDatabase& db = database();
    const CollectionReference collection = db.collection(QStringLiteral("universities"));
    // Reads the whole collection once, before any write. storedById points into `stored`, which
    // lives until the coroutine ends.
    const QuerySnapshot stored = co_await collection.get();
    if (!scope.current())
        co_return;
    QHash<QString, const ValueMap*> storedById;
    for (const DocumentSnapshot& document : stored)
        storedById.insert(document.id, &document.data);

    for (const Value& entry : entries) {
        ValueMap copy = entry.toMap();
        for (const QString& key : optionalUniversityTexts())
            if (copy.value(key).isNull())
                copy.insert(key, QString());
        if (copy.value(QStringLiteral("isPublished")).isNull())
            copy.insert(QStringLiteral("isPublished"), true);
        const Value& id = copy.value(QStringLiteral("id"));
        // An entry without a text id gets a fresh document reference, and fromMap receives that
        // reference's id. Such an entry never matches a stored document, so it is written in full,
        // including the published flag.
        const DocumentReference document = id.isText() ? collection.doc(id.toText()) : collection.doc();
        const University university = University::fromMap(document.id(), copy);

        ValueMap written = university.toMap();
        if (const ValueMap* existing = storedById.value(document.id())) {
            // Whether students see a university is for staff to say; the list only
            // publishes the universities it adds.
            written.remove(QStringLiteral("isPublished"));
            // Example: the list gives an empty description and the stored one is non-blank, so the
            // key is removed and the merge keeps the stored text. A stored description made only
            // of spaces is overwritten with the empty text.
            for (const QString& key : written.keys()) {
                const Value& value = written.value(key);
                const Value& before = existing->value(key);
                if (value.isText() && value.toText().isEmpty() && before.isText()
                    && !before.toText().trimmed().isEmpty())
                    written.remove(key);
            }
        }
        // Only the keys left in `written` are merged into the document.
        co_await document.merge(written);
        if (!scope.current())
            co_return;
    }
    ++catalogRevision;
    co_await loadCatalogFromCloud();
}

QCoro::Task<CoursePackImportCounts> VelmoraStore::importUniversityCoursePackToCloud(Value pack)
{
    CoursePackImportCounts counts;
    if (!cloudEnabled)
        co_return counts;
    requireMainAdmin(kBulkRefused);
    if (catalogWriteInProgress)
        co_return counts;

    // `list` points into `pack`, which is a by-value parameter and stays alive across the awaits
    // below.
    const Value* list = &pack;
    if (pack.isMap())
        list = &pack.toMap().value(QStringLiteral("universities"));
    if (!list->isList())
        throw std::runtime_error(kPackFormat.toStdString());
    const ValueList entries = list->toList();

    // Set only after the format check, so a malformed pack throws without setting and clearing the
    // flag.
    const BulkWriteFlag flag(this);
    const SessionScope scope = sessionScope();

    // The indexes come from the catalogue as it is held in memory, not from the backend.
    QHash<QString, QString> idById;
    QHash<QString, QString> idByNameSlug; // a later university of the same name slug wins
    QHash<QString, QString> nameSlugById;
    for (const University& university : universities) {
        const QString nameSlug = slugify(university.name.trimmed());
        idById.insert(university.id, university.id);
        nameSlugById.insert(university.id, nameSlug);
        idByNameSlug.insert(nameSlug, university.id);
    }
    static const QStringList idKeys = { QStringLiteral("university_id"), QStringLiteral("id") };
    static const QStringList nameKeys
        = { QStringLiteral("university_name"), QStringLiteral("name"), QStringLiteral("university") };

    for (const Value& entry : entries) {
        if (!entry.isMap()) {
            ++counts.rowsSkipped;
            continue;
        }
        const ValueMap& map = entry.toMap();
        const QString id = importValue(map, idKeys);
        const QString name = importValue(map, nameKeys);
        const QString nameSlug = slugify(name.trimmed());
        QString universityId;
        if (!id.isEmpty()) {
            // A row with an id must name a known university. If it also has a name, the name's
            // slug must equal that university's name slug. Otherwise the entry is skipped and
            // counts as one row.
            if (!idById.contains(id) || (!name.isEmpty() && nameSlugById.value(id) != nameSlug)) {
                ++counts.rowsSkipped;
                continue;
            }
            universityId = id;
        } else if (!name.isEmpty() && idByNameSlug.contains(nameSlug)) {
            universityId = idByNameSlug.value(nameSlug);
        } else {
            ++counts.rowsSkipped;
            continue;
        }

        const Value& rows = map.value(QStringLiteral("courses"));
        // An entry without a courses list counts as one skipped row, whatever it holds.
        if (!rows.isList()) {
            ++counts.rowsSkipped;
            continue;
        }
        const CourseImport imported = importCoursesFromList(rows.toList());
        const int rowCount = int(rows.toList().size());
        if (imported.courses.empty()) {
            counts.rowsSkipped += rowCount;
            continue;
        }
        const QList<Course> courses(imported.courses.cbegin(), imported.courses.cend());
        const QList<QStringList> carried(imported.carriedFields.cbegin(), imported.carriedFields.cend());
        // refreshFromCloud is false, so only one reload runs, after every entry has been written.
        co_await upsertCourses(courses, universityId, false, carried);
        if (!scope.current())
            co_return counts;
        ++counts.universitiesUpdated;
        counts.coursesImported += int(courses.size());
        // Example: an entry with 10 rows that yields 8 courses adds 8 imported and 2 skipped.
        counts.rowsSkipped += rowCount - int(courses.size());
    }

    // Without any imported course the catalogue is not reloaded.
    if (counts.coursesImported > 0)
        co_await loadCatalogFromCloud();
    co_return counts;
}

// Merges into the in-memory university first and announces the change, then writes in batches. On
// a failed write it rebuilds the list from what was committed and throws a message for the user.
QCoro::Task<> VelmoraStore::upsertCourses(
    QList<Course> courses, QString universityId, bool refreshFromCloud, QList<QStringList> carriedFields)
{
    requireCatalogueStaff();
    if (courses.isEmpty())
        co_return;
    const auto found = std::find_if(universities.begin(), universities.end(),
        [&](const University& university) { return university.id == universityId; });
    if (found == universities.end())
        co_return;

    // Kept so the failure path can rebuild from the list as it was before the merge.
    const QList<Course> before = found->courses;
    QList<std::pair<QString, ValueMap>> written;
    *found = found->withCourses(coursesMerged(before, courses, carriedFields, courses.size(), &written));
    catalogueChanged();

    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    // Shared with writeCourseBatches, which raises it after each commit, so it still holds the
    // committed count after that call throws.
    const auto stored = std::make_shared<qsizetype>(0);
    std::exception_ptr failure;
    try {
        co_await writeCourseBatches(std::move(written), universityId, stored);
    } catch (...) {
        failure = std::current_exception();
    }
    // After the session has ended, neither the list is restored nor the error reported.
    if (!scope.current())
        co_return;
    if (failure) {
        // The list shows what is stored: the courses of the batches that were stored
        // over the list as it was before.
        const auto now = std::find_if(universities.begin(), universities.end(),
            [&](const University& university) { return university.id == universityId; });
        if (now != universities.end()) {
            *now = now->withCourses(coursesMerged(before, courses, carriedFields, *stored));
            catalogueChanged();
        }
        const QString sentence = *stored == 0
            ? QStringLiteral("The courses could not be saved, so the list shows the courses as they were. Please try "
                             "again.")
            : QStringLiteral("Only %1 of the %2 courses could be saved, and the list shows those. Please try again.")
                  .arg(*stored)
                  .arg(courses.size());
        throw std::runtime_error(sentence.toStdString());
    }
    if (refreshFromCloud)
        co_await loadCatalogFromCloud();
}

// Writes in chunks of 450, awaiting each commit. For 1000 courses, stored becomes 450, then 900,
// then 1000. A commit that throws leaves the count of the earlier batches in place.
QCoro::Task<> VelmoraStore::writeCourseBatches(
    QList<std::pair<QString, ValueMap>> courses, QString universityId, std::shared_ptr<qsizetype> stored)
{
    const SessionScope scope = sessionScope();
    DocumentDatabase& db = database();
    const CollectionReference collection
        = db.collection(QStringLiteral("universities")).doc(universityId).collection(QStringLiteral("courses"));
    for (qsizetype first = 0; first < courses.size(); first += kCourseWriteBatch) {
        WriteBatch batch = db.batch();
        const qsizetype end = std::min(courses.size(), first + kCourseWriteBatch);
        for (qsizetype i = first; i < end; ++i)
            batch.merge(collection.doc(courses[i].first), courses[i].second);
        co_await batch.commit();
        *stored = end;
        // A session that ended stops the remaining batches, without an error.
        if (!scope.current())
            co_return;
    }
}

} // namespace velmora
