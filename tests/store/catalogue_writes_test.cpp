// Catalogue seeding, the university list and course pack imports, the batched course
// merge and single catalogue edits with their images.

#include "tests/store/store_fixture.h"
#include "tests/store/store_test_data.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "app/records/course_import.h"
#include "app/records/json_reader.h"
#include "app/records/text_format.h"

#include "platform/core/service_error.h"
#include "platform/database/document_database.h"
#include "platform/storage/embedded_file_storage.h"

#include <QFile>
#include <QSet>
#include <QUrl>

#include <functional>

namespace velmora::test {
namespace {

// The database as the store sees it, counting the writes of each commit.
class CountingDatabase : public DocumentDatabase {
public:
    // The wrapped database stays owned by the caller and must outlive this wrapper, which only
    // holds the raw pointer.
    explicit CountingDatabase(DocumentDatabase* inner)
        : inner_(inner)
    {
    }
    // Rebuilds the reference from its path on the inner database, so the lookup always runs on a
    // reference that the inner database made itself.
    QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document) override
    {
        return inner_->getDocument(inner_->doc(document.path()));
    }
    QCoro::Task<QuerySnapshot> runQuery(Query query) override { return inner_->runQuery(std::move(query)); }
    // Records the write count before forwarding, so a commit that later fails is still counted.
    // For example, merging 1000 courses leaves {450, 450, 100}.
    QCoro::Task<> commit(std::vector<WriteOperation> writes) override
    {
        commits.push_back(int(writes.size()));
        return inner_->commit(std::move(writes));
    }
    // One entry per commit, in call order. The field is public so that tests can read it and clear
    // it between steps.
    std::vector<int> commits;

private:
    DocumentDatabase* inner_;
};

// Fills the five fields that the course files treat as required (name, level, duration, fee,
// summary), so each course built here passes the import checks. Only the name and fee vary.
Course catalogueCourse(const QString& name, const char* fee = "GBP 1")
{
    Course c;
    c.name = name;
    c.level = QStringLiteral("Postgraduate");
    c.duration = QStringLiteral("1 year");
    c.fee = QString::fromUtf8(fee);
    c.summary = QStringLiteral("Summary");
    return c;
}

class CatalogueWritesTest : public StoreTest {
protected:
    // The storage is opened before it is registered, so that image uploads made through the store
    // find it ready.
    CatalogueWritesTest()
    {
        auto fileStorage = std::make_unique<EmbeddedFileStorage>(dataDir.path() + QStringLiteral("/storage"));
        // The raw pointer is taken before ownership moves into the registry. It stays valid as
        // long as the registry holds the storage.
        storage = fileStorage.get();
        await(storage->open());
        services.add<FileStorage>(QStringLiteral("storage"), std::move(fileStorage));
    }

    // Every catalogue reload records its analytics event without waiting for it: that
    // write lands before the store goes.
    ~CatalogueWritesTest() override
    {
        // The count is taken once, before waiting. When no event was recorded there is nothing to
        // wait for, and the wait is skipped.
        const qsizetype recorded = store->analyticsEvents.size();
        if (recorded > 0)
            waitUntil(
                [&] { return await(db->collection(QStringLiteral("appAnalytics")).get()).size() >= recorded; });
        // Lets any remaining queued work finish before the fixture is torn down.
        settle();
    }

    // Every stored catalogue document by path.
    std::map<QString, ValueMap> storedCatalogue()
    {
        // Keyed by full path, so course documents sit beside their universities. Comparing two
        // results checks both the set of documents and every field.
        std::map<QString, ValueMap> out;
        for (const char* name : { "universities", "accommodations", "jobs" }) {
            const QuerySnapshot documents = await(db->collection(QString::fromUtf8(name)).get());
            for (const DocumentSnapshot& document : documents) {
                out[document.path] = document.data;
                // Only universities have a courses subcollection to walk. Accommodations and jobs
                // are read as single documents.
                if (QLatin1String(name) == QLatin1String("universities"))
                    for (const DocumentSnapshot& c :
                        await(db->doc(document.path).collection(QStringLiteral("courses")).get()))
                        out[c.path] = c.data;
            }
        }
        return out;
    }

    void seeded()
    {
        // Seeding needs the admin, since the store refuses it for the advisor.
        signIn(UserRole::staff, kAdmin);
        await(store->seedCatalogToCloud());
    }

    EmbeddedFileStorage* storage = nullptr;
};

TEST_F(CatalogueWritesTest, SeedingTwiceGivesTheSameCatalogue)
{
    signIn(UserRole::staff, kAdvisor);
    // The refusal comes before any write, so nothing at all is stored.
    EXPECT_THROW(await(store->seedCatalogToCloud()), std::runtime_error);
    EXPECT_TRUE(storedCatalogue().empty());

    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    const quint64 revision = store->catalogRevision;
    seeded();
    const std::map<QString, ValueMap> first = storedCatalogue();
    EXPECT_FALSE(store->catalogWriteInProgress);
    // A successful seed moves the revision forward, marks the catalogue live and clears the
    // in-progress flag.
    EXPECT_GT(store->catalogRevision, revision);
    EXPECT_TRUE(store->catalogLive);
    EXPECT_EQ(store->universities.size(), universityRepository().size());
    EXPECT_EQ(first.size(), size_t(8 + 24 + 5 + 5));

    // Reseeding writes the seed values back over a staff change, and it adds no documents, so the
    // second catalogue equals the first in full.
    writeDocument(QStringLiteral("universities/uom"), ValueMap { { QStringLiteral("name"), "Changed" } });
    await(store->seedCatalogToCloud());
    EXPECT_EQ(storedCatalogue(), first);
}

TEST_F(CatalogueWritesTest, ABulkWriteWhileOneRunsDoesNothing)
{
    signIn(UserRole::staff, kAdmin);
    // Holding writes to universities keeps the first seed pending with its flag raised. The next
    // two calls therefore meet a bulk write already in progress.
    const auto hold = db->faults().hold(DatabaseAccess::Write, QStringLiteral("universities"));
    QCoro::Task<> first = store->seedCatalogToCloud();
    ASSERT_TRUE(store->catalogWriteInProgress);
    // Returns without throwing and without waiting for the held seed.
    await(store->seedCatalogToCloud());
    // The import is skipped and reports all-zero counts instead of reading the pack.
    EXPECT_EQ(await(store->importUniversityCoursePackToCloud(Value(ValueList()))), CoursePackImportCounts());
    // The hold is released before the first seed is awaited. Awaiting it while still held would
    // never finish.
    hold->release();
    await(std::move(first));
    EXPECT_FALSE(store->catalogWriteInProgress);
}

TEST_F(CatalogueWritesTest, TheUniversityListKeepsWhatStaffWrote)
{
    seeded();
    ValueMap edited = readDocument(QStringLiteral("universities/uom"));
    edited.insert(QStringLiteral("description"), QStringLiteral("Written by staff"));
    edited.insert(QStringLiteral("imageUrl"), QStringLiteral("https://img.example/uom.png"));
    // Gives uom a staff description and image, and gives Leeds a stored document that has only a
    // name and a description.
    writeDocument(QStringLiteral("universities/uom"), edited);
    writeDocument(QStringLiteral("universities/university-of-leeds"),
        ValueMap { { QStringLiteral("name"), "University of Leeds" },
            { QStringLiteral("description"), "Staff text about Leeds" } });

    await(store->importUkUniversitiesSeedToCloud());

    // The list's own texts are written; its empty ones leave the stored ones alone.
    const ValueMap uom = readDocument(QStringLiteral("universities/uom"));
    // A non-empty description from the list replaces the staff text.
    EXPECT_EQ(uom.value(QStringLiteral("description")), Value(universityRepository()[0].description));
    // The list has no image for uom, so the stored one stays.
    EXPECT_EQ(uom.value(QStringLiteral("imageUrl")), Value(QStringLiteral("https://img.example/uom.png")));
    const ValueMap leeds = readDocument(QStringLiteral("universities/university-of-leeds"));
    EXPECT_EQ(leeds.value(QStringLiteral("description")), Value(QStringLiteral("Staff text about Leeds")));
    // Keys missing from the stored Leeds document are filled in from the list.
    EXPECT_EQ(leeds.value(QStringLiteral("destination")), Value(QStringLiteral("England")));
    // A new university gets every key, the empty texts included.
    const ValueMap york = readDocument(QStringLiteral("universities/university-of-york"));
    EXPECT_EQ(york.value(QStringLiteral("description")), Value(QString()));
    EXPECT_EQ(york.value(QStringLiteral("isPublished")), Value(true));
    // Courses are not touched.
    EXPECT_EQ(await(db->collectionAt(QStringLiteral("universities/uom/courses")).get()).size(), 3);
    EXPECT_FALSE(store->catalogWriteInProgress);
    // At least as many universities as the asset's lower bound of 140, checked in
    // TheUniversityList.
    EXPECT_GE(store->universities.size(), 140);
}

TEST_F(CatalogueWritesTest, TheUniversityListPreviewCountsWhatTheImportAddsAndUpdates)
{
    seeded();
    const auto before = store->ukUniversityListPreview();
    ASSERT_TRUE(before.has_value());
    // Before the import, the list has both universities the catalogue already holds and ones it
    // lacks.
    EXPECT_GE(before->updated, 1) << "the catalogue already holds some listed universities";
    EXPECT_GE(before->added, 1);

    await(store->importUkUniversitiesSeedToCloud());
    const auto after = store->ukUniversityListPreview();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->added, 0);
    // After the import, every listed university counts as updated. For example, added 100 and
    // updated 50 before gives added 0 and updated 150 after.
    EXPECT_EQ(after->updated, before->added + before->updated);
}

TEST_F(CatalogueWritesTest, TheUniversityListLeavesHiddenUniversitiesHidden)
{
    seeded();
    ValueMap hidden = readDocument(QStringLiteral("universities/uom"));
    hidden.insert(QStringLiteral("isPublished"), false);
    // Staff hide uom by storing isPublished as false.
    writeDocument(QStringLiteral("universities/uom"), hidden);

    await(store->importUkUniversitiesSeedToCloud());
    // The import keeps the stored false rather than republishing uom, while a new university is
    // still written as published.
    EXPECT_EQ(readDocument(QStringLiteral("universities/uom")).value(QStringLiteral("isPublished")), Value(false));
    EXPECT_EQ(readDocument(QStringLiteral("universities/university-of-york")).value(QStringLiteral("isPublished")),
        Value(true));
}

TEST_F(CatalogueWritesTest, CourseImportsKeepWhatTheirFilesDoNotCarry)
{
    seeded();
    const QString path = QStringLiteral("universities/uom/courses/msc-data-science");
    Course stored = catalogueCourse(QStringLiteral("MSc Data Science"));
    stored.campus = QStringLiteral("Oxford Road");
    stored.academicRequirements = QStringLiteral("2:1 degree");
    stored.englishRequirements = QStringLiteral("IELTS 6.5");
    stored.sourceUrl = QStringLiteral("https://uom.example/msc-data-science");
    stored.documentsRequired = { QStringLiteral("CV"), QStringLiteral("Portfolio") };
    stored.tags = { QStringLiteral("Data") };
    writeDocument(path, stored.toMap());
    // Reloads so that the store's memory holds the stored course with all its optional fields
    // before the pack arrives.
    await(store->loadCatalogFromCloud());

    // A course pack with the required columns only.
    const char* pack = R"([{"id": "uom", "courses": [{"name": "MSc Data Science", "level": "Postgraduate",
        "duration": "1 year", "fee": "GBP 30,000", "summary": "New summary"}]}])";
    // The pack carries only the required columns. Only fee and summary change, and campus,
    // requirements, source, documents and tags keep their stored values.
    EXPECT_EQ(await(store->importUniversityCoursePackToCloud(records::readJson(pack))).coursesImported, 1);
    Course expected = stored;
    expected.fee = QStringLiteral("GBP 30,000");
    expected.summary = QStringLiteral("New summary");
    EXPECT_EQ(Course::fromMap(readDocument(path)).toMap(), expected.toMap());

    // A university card's CSV whose campus column is there but empty clears the campus only.
    const CourseImport csv = importCoursesFromCsv(
        "course_name,level,duration,fee,summary,campus\nMSc Data Science,Postgraduate,1 year,GBP 31000,S,\n");
    // carriedFields lists, per course, the columns the file had. Campus is among them and empty,
    // so it is cleared, while columns not in the file are kept.
    await(store->upsertCourses(QList<Course>(csv.courses.cbegin(), csv.courses.cend()), QStringLiteral("uom"), true,
        QList<QStringList>(csv.carriedFields.cbegin(), csv.carriedFields.cend())));
    expected.fee = QStringLiteral("GBP 31000");
    expected.summary = QStringLiteral("S");
    expected.campus = QString();
    EXPECT_EQ(Course::fromMap(readDocument(path)).toMap(), expected.toMap());
    // New application checklists still ask for the course's documents.
    const std::optional<Course> loaded = store->courseForUniversity(QStringLiteral("msc-data-science"), "uom");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->toMap(), expected.toMap());
    // The last checklist entry is the course's last required document, so the kept
    // documentsRequired still reach new applications.
    EXPECT_EQ(VelmoraStore::defaultChecklistForStudentApplication(loaded).last().label, QStringLiteral("Portfolio"));
}

TEST_F(CatalogueWritesTest, ACourseFileCountsWhatItStores)
{
    seeded();
    QByteArray csv = "course_name,level,duration,fee,summary\n";
    // Header is row 1, so these are rows 2 to 193. The three-digit padding turns 7 into "Course
    // 007", which keeps every slug distinct.
    for (int i = 1; i <= 192; ++i)
        csv += QStringLiteral("Course %1,Postgraduate,1 year,GBP %2,Summary\n")
                   .arg(i, 3, 10, QLatin1Char('0'))
                   .arg(i)
                   .toUtf8();
    // Rows 194 to 198: no name, no fee, a text fee, and two rows whose names slug to course-001.
    csv += ",Postgraduate,1 year,GBP 1,Empty name\n" // row 194
           "Empty fee,Postgraduate,1 year,,S\n"
           "Fee varies,Postgraduate,1 year,Varies by pathway,S\n"
           "Course 001,Postgraduate,1 year,GBP 2,Duplicate\n"
           "COURSE-001,Postgraduate,1 year,GBP 3,Near duplicate\n";
    // A 3000-letter name, too long for a course id.
    csv += QString(3000, u'A').toUtf8() + ",Postgraduate,1 year,GBP 1,Long name\n"; // row 199
    // Row 200 uses CSV quoting: doubled quotes become one quote, and commas inside quotes stay in
    // the field. The expected name below is the same text in UTF-16 escapes.
    csv += "\"Caf\xc3\xa9 \"\"\xc3\x89tudes\"\", Paris\",Postgraduate,1 year,\"GBP 1,500\",\"Quotes, commas\"\n";
    csv += "!!!,Postgraduate,1 year,GBP 1,Punctuation\n"; // row 201

    // Accepted rows: 192 numbered, plus fee-varies, quoted and punctuation, make 195. The two
    // duplicates fold into course-001 instead of adding courses.
    const CourseImport imported = importCoursesFromCsv(csv);
    // A name of 3,000 letters makes a course id longer than the catalogue stores.
    EXPECT_EQ(imported.messages,
        (QStringList { "Row 194 is missing required fields.", "Row 195 is missing required fields.",
            "Row 199 has a course name too long to store." }));
    const auto storedCourses
        = [&] { return await(db->collectionAt(QStringLiteral("universities/coventry/courses")).get()).size(); };
    // Coventry may already hold seeded courses, so only the growth is measured.
    const qsizetype before = storedCourses();
    await(store->upsertCourses(QList<Course>(imported.courses.cbegin(), imported.courses.cend()),
        QStringLiteral("coventry"), true,
        QList<QStringList>(imported.carriedFields.cbegin(), imported.carriedFields.cend())));
    // The two later rows of course 001 are merged into it, the last one winning.
    EXPECT_EQ(imported.courses.size(), 195u);
    // All 195 were new documents, so none of their slugs matched a course coventry already had.
    EXPECT_EQ(storedCourses() - before, 195);
    EXPECT_EQ(readDocument(QStringLiteral("universities/coventry/courses/course-001")).value(QStringLiteral("fee")),
        Value(QStringLiteral("GBP 3")));
    // A fee written as text is stored unchanged rather than refused.
    EXPECT_EQ(readDocument(QStringLiteral("universities/coventry/courses/fee-varies")).value(QStringLiteral("fee")),
        Value(QStringLiteral("Varies by pathway")));
    const QString accented = QStringLiteral("Caf\u00e9 \"\u00c9tudes\", Paris");
    // The accented course is found by name, and its document is read at whatever slug the course
    // reports, rather than at a written-out path.
    const auto found = std::find_if(
        imported.courses.begin(), imported.courses.end(), [&](const Course& c) { return c.name == accented; });
    ASSERT_NE(found, imported.courses.end());
    EXPECT_EQ(found->fee, QStringLiteral("GBP 1,500"));
    EXPECT_EQ(
        readDocument(QStringLiteral("universities/coventry/courses/") + found->slug()).value("name"), Value(accented));
}

TEST_F(CatalogueWritesTest, TheUniversityList)
{
    // The university list bundled as a Qt resource.
    QFile asset(QStringLiteral(":/velmora/data/uk_universities_seed.json"));
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    const Value list = records::readJson(asset.readAll());
    ASSERT_TRUE(list.isList());
    const ValueList& entries = list.toList();
    EXPECT_GE(entries.size(), 140u);
    EXPECT_LE(entries.size(), 170u);

    std::map<QString, University> seeds;
    for (const University& seed : universityRepository())
        seeds[seed.id] = seed;
    QSet<QString> ids;
    QSet<QString> nameSlugs;
    int seedsFound = 0;
    for (const Value& entry : entries) {
        ASSERT_TRUE(entry.isMap());
        const ValueMap& map = entry.toMap();
        const QString id = map.value(QStringLiteral("id")).toText();
        const University university = University::fromMap(id, map);
        SCOPED_TRACE(university.name.toStdString());
        // Ids must be unique across the list, and so must the slugs of the names.
        EXPECT_FALSE(ids.contains(id));
        ids.insert(id);
        EXPECT_FALSE(nameSlugs.contains(slugify(university.name)));
        nameSlugs.insert(slugify(university.name));
        EXPECT_TRUE(
            (QStringList { "England", "Scotland", "Wales", "Northern Ireland" }).contains(university.destination));
        EXPECT_EQ(university.country, QStringLiteral("UK"));
        EXPECT_EQ(university.countryGroup, QStringLiteral("United Kingdom"));
        EXPECT_TRUE(university.isPublished);
        EXPECT_FALSE(university.city.isEmpty());
        // No entry carries a website key.
        EXPECT_FALSE(map.contains(QStringLiteral("website")));
        const auto seed = seeds.find(id);
        // Entries not in the seed repository use the slug of their name as id and have empty
        // description, accommodation, jobs and visa texts.
        if (seed == seeds.end()) {
            EXPECT_EQ(id, slugify(university.name));
            EXPECT_TRUE(university.description.isEmpty() && university.accommodation.isEmpty()
                && university.jobs.isEmpty() && university.visaSupport.isEmpty());
            continue;
        }
        ++seedsFound;
        // A seeded university appears in the list exactly as seeded.
        EXPECT_EQ(university.toMap(), seed->second.toMap());
    }
    // Since ids are unique, this many matches means every seed university is in the list.
    EXPECT_EQ(seedsFound, int(seeds.size()));
}

TEST_F(CatalogueWritesTest, CoursePackCounts)
{
    seeded();
    struct Row {
        const char* name;
        const char* pack;
        CoursePackImportCounts counts;
    };
    const char* fullRow
        = R"({"name": "MSc A", "level": "Postgraduate", "duration": "1 year", "fee": "GBP 9", "summary": "S"})";
    const char* noFee = R"({"name": "MSc C", "level": "Postgraduate", "duration": "1 year", "summary": "S"})";
    // Going by these rows, each triple counts universities written, courses written and entries
    // refused. For example, a university with rows A, B and a fee-less C gives {1, 2, 1}.
    const std::vector<Row> rows = {
        { "empty universities", R"({"universities": []})", { 0, 0, 0 } },
        { "id naming another university", R"([{"id": "uom", "name": "Coventry University", "courses": [%1]}])",
            { 0, 0, 1 } },
        { "name in other case and punctuation",
            R"([{"university_name": " university  OF-Manchester", "courses": [%1]}])", { 1, 1, 0 } },
        { "one row of three without a fee",
            R"({"universities": [{"university_id": "coventry", "courses": [%1, %2, {"name": "MSc B", "level": "L", "duration": "D", "fee": "GBP 8", "summary": "S"}]}]})",
            { 1, 2, 1 } },
        { "every row refused", R"([{"id": "uom", "courses": [%2, 7]}])", { 0, 0, 2 } },
        { "the same course twice", R"([{"id": "uom", "courses": [%1, %1]}])", { 1, 1, 1 } },
        { "unknown id, no id or name, not an object, no course list",
            R"([{"id": "nowhere", "courses": [%1]}, {"courses": [%1]}, 5, {"id": "uom", "courses": "x"}])",
            { 0, 0, 4 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Placeholders are replaced textually before parsing, so one template can repeat a course
        // row.
        const QByteArray json = QString::fromUtf8(row.pack)
                                    .replace(QStringLiteral("%1"), QString::fromUtf8(fullRow))
                                    .replace(QStringLiteral("%2"), QString::fromUtf8(noFee))
                                    .toUtf8();
        EXPECT_EQ(await(store->importUniversityCoursePackToCloud(records::readJson(json))), row.counts);
        // The flag is cleared after every import, including those that refuse everything.
        EXPECT_FALSE(store->catalogWriteInProgress);
    }
    EXPECT_TRUE(documentExists(QStringLiteral("universities/coventry/courses/msc-a")));
    EXPECT_TRUE(documentExists(QStringLiteral("universities/coventry/courses/msc-b")));
    // The fee-less course C was never stored.
    EXPECT_FALSE(documentExists(QStringLiteral("universities/coventry/courses/msc-c")));

    // A bare number, or an object without a universities array, is rejected with this exact
    // message. The flag is lowered afterwards too.
    for (const char* bad : { "5", R"({"courses": []})" }) {
        SCOPED_TRACE(bad);
        try {
            await(store->importUniversityCoursePackToCloud(records::readJson(bad)));
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(
                error.what(), "Course pack must be a universities array or an object with a universities array.");
        }
        EXPECT_FALSE(store->catalogWriteInProgress);
    }

    signIn(UserRole::staff, kAdvisor);
    // The advisor may not import a pack at all, even an empty one.
    EXPECT_THROW(await(store->importUniversityCoursePackToCloud(records::readJson("[]"))), std::runtime_error);
}

TEST_F(CatalogueWritesTest, CourseMergeGoesInBatches)
{
    seeded();
    // A second store runs on the counting wrapper around the fixture's database. The universities
    // are copied in so the merge finds uom and coventry.
    ServiceRegistry counted;
    auto counting = std::make_unique<CountingDatabase>(db);
    CountingDatabase* countingDb = counting.get();
    counted.add<DocumentDatabase>(QStringLiteral("database"), std::move(counting));
    VelmoraStore batching(true, &counted);
    batching.currentRole = UserRole::staff;
    batching.currentUserEmail = kAdvisor;
    batching.universities = store->universities;

    QList<Course> many;
    // Counting down from 999, padded to four digits, hands the merge its courses in reverse order.
    for (int i = 999; i >= 0; --i)
        many.append(catalogueCourse(QStringLiteral("Course %1").arg(i, 4, 10, QLatin1Char('0'))));
    await(batching.upsertCourses(many, QStringLiteral("uom"), false));
    // 1000 writes go out in batches of at most 450: 450, 450, then the remaining 100.
    EXPECT_EQ(countingDb->commits, (std::vector<int> { 450, 450, 100 }));
    const University uom = *batching.universityById(QStringLiteral("uom"));
    // 1000 new courses plus the three seeded ones.
    EXPECT_EQ(uom.courses.size(), 1003);
    // After the merge the courses are sorted, and "B" sorts before "C", so BSc Computer Science
    // comes ahead of every "Course ..." name.
    EXPECT_EQ(uom.courses.first().name, QStringLiteral("BSc Computer Science"));
    EXPECT_EQ(await(db->collectionAt(QStringLiteral("universities/uom/courses")).get()).size(), 1003);

    countingDb->commits.clear();
    // The doubled space still slugs to msc-data. Coming later in the list, this course replaces
    // the single-space one rather than adding a second.
    Course later = catalogueCourse(QStringLiteral("MSc  Data"), "GBP 2");
    await(batching.upsertCourses(
        { catalogueCourse(QStringLiteral("aardvark studies")), catalogueCourse(QStringLiteral("MSc Data")), later },
        QStringLiteral("coventry"), false));
    // By character codes: small letters come after every capital.
    EXPECT_EQ(
        batching.universityById(QStringLiteral("coventry"))->courses.last().name, QStringLiteral("aardvark studies"));
    int matching = 0;
    const University coventry = *batching.universityById(QStringLiteral("coventry"));
    for (const Course& c : coventry.courses)
        if (c.slug() == QStringLiteral("msc-data")) {
            ++matching;
            EXPECT_EQ(c.fee, QStringLiteral("GBP 2"));
        }
    EXPECT_EQ(matching, 1);

    countingDb->commits.clear();
    // An unknown university makes no commit and raises no error.
    await(batching.upsertCourses({ catalogueCourse(QStringLiteral("X")) }, QStringLiteral("nowhere"), false));
    EXPECT_TRUE(countingDb->commits.empty());

    batching.currentRole = UserRole::student;
    batching.currentUserEmail = kAna;
    // A student is refused the merge.
    EXPECT_THROW(await(batching.upsertCourses({ catalogueCourse(QStringLiteral("X")) }, QStringLiteral("uom"), false)),
        std::runtime_error);
}

TEST_F(CatalogueWritesTest, NewRecordsNeverReplaceOthers)
{
    seeded();
    // These documents exist only in storage. The listing is also taken out of memory, so only the
    // database knows its id.
    writeDocument(QStringLiteral("universities/hidden-uni"), ValueMap { { QStringLiteral("name"), "Hidden" } });
    writeDocument(QStringLiteral("accommodations/stored-only"), ValueMap { { QStringLiteral("title"), "Stored" } });
    store->accommodations.removeIf([](const AccommodationListing& l) { return l.id == u"stored-only"; });
    signIn(UserRole::staff, kAdmin);

    University uni = *store->universityById(QStringLiteral("uom"));
    AccommodationListing listing = store->accommodations.first();
    const auto university = [&](const QString& id) {
        University u = uni;
        u.id = id;
        return u;
    };
    const auto withId = [&](const QString& id) {
        AccommodationListing l = listing;
        l.id = id;
        return l;
    };
    struct Row {
        const char* name;
        std::function<QCoro::Task<>()> call;
    };
    // Each call would create a record whose id is taken in memory, taken only in storage, or
    // empty. It also covers a course whose slug, or new name, collides with another course.
    const std::vector<Row> refused = {
        { "university id in memory", [&] { return store->upsertUniversity(university(QStringLiteral("uom")), true); } },
        { "university id only stored",
            [&] { return store->upsertUniversity(university(QStringLiteral("hidden-uni")), true); } },
        { "university without id", [&] { return store->upsertUniversity(university(QStringLiteral("")), true); } },
        { "listing id in memory", [&] { return store->upsertAccommodation(withId(listing.id), true); } },
        { "listing id only stored",
            [&] { return store->upsertAccommodation(withId(QStringLiteral("stored-only")), true); } },
        { "listing without id", [&] { return store->upsertAccommodation(withId(QStringLiteral("")), true); } },
        { "new course with a taken slug",
            [&] {
                // Upper-casing an existing name gives the same slug, so the new course would
                // collide.
                return store->upsertCourse(
                    catalogueCourse(uni.courses[0].name.toUpper()), QStringLiteral("uom"), true);
            } },
        { "rename onto another course",
            [&] {
                // Renames the first course to the second course's name, which would overwrite the
                // second.
                return store->upsertCourse(
                    catalogueCourse(uni.courses[1].name), QStringLiteral("uom"), false, uni.courses[0].slug());
            } },
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        const quint64 revision = store->catalogRevision;
        const std::map<QString, ValueMap> before = storedCatalogue();
        EXPECT_THROW(await(row.call()), std::runtime_error);
        // The refusal comes before any write: neither the revision nor any stored document
        // changes.
        EXPECT_EQ(store->catalogRevision, revision);
        EXPECT_EQ(storedCatalogue(), before);
    }

    await(store->upsertUniversity(university(QStringLiteral("fresh")), true));
    EXPECT_TRUE(documentExists(QStringLiteral("universities/fresh")));
    // The copied university's three courses are written under the new id.
    EXPECT_EQ(await(db->collectionAt(QStringLiteral("universities/fresh/courses")).get()).size(), 3);
}

TEST_F(CatalogueWritesTest, RolesOfTheCatalogueEdits)
{
    seeded();
    const University uni = *store->universityById(QStringLiteral("uom"));
    const AccommodationListing listing = store->accommodations.first();
    struct Row {
        const char* name;
        std::function<QCoro::Task<>()> call;
        bool staffMay;
    };
    const std::vector<Row> rows = {
        { "university edit", [&] { return store->upsertUniversity(uni, false); }, true },
        { "course edit", [&] { return store->upsertCourse(uni.courses[0], uni.id, false); }, true },
        { "course delete", [&] { return store->deleteCourse(QStringLiteral("none"), uni.id); }, true },
        { "university image",
            [&]() -> QCoro::Task<> {
                // Only whether the upload throws matters here, so the returned address is dropped.
                co_await store->uploadAdminImage("png", QStringLiteral("u.png"), QStringLiteral("universities"));
            },
            true },
        { "listing edit", [&] { return store->upsertAccommodation(listing, false); }, false },
        { "listing delete", [&] { return store->deleteAccommodation(QStringLiteral("none")); }, false },
        { "listing image",
            [&]() -> QCoro::Task<> {
                co_await store->uploadAdminImage("png", QStringLiteral("a.png"), QStringLiteral("accommodations"));
            },
            false },
        { "university list", [&] { return store->importUkUniversitiesSeedToCloud(); }, false },
        { "seeding", [&] { return store->seedCatalogToCloud(); }, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        signIn(UserRole::student, kAna);
        EXPECT_THROW(await(row.call()), std::runtime_error);
        // Clearing role and email leaves no one signed in.
        store->currentRole.reset();
        store->currentUserEmail.reset();
        EXPECT_THROW(await(row.call()), std::runtime_error);
        signIn(UserRole::staff, kAdvisor);
        // The advisor may edit universities and courses but not listings, the university list or
        // seeding. The admin may do all of these.
        if (row.staffMay)
            EXPECT_NO_THROW(await(row.call()));
        else
            EXPECT_THROW(await(row.call()), std::runtime_error);
        signIn(UserRole::staff, kAdmin);
        EXPECT_NO_THROW(await(row.call()));
    }
}

TEST_F(CatalogueWritesTest, RenamingACourseLeavesOne)
{
    seeded();
    signIn(UserRole::staff, kAdvisor);
    const University before = *store->universityById(QStringLiteral("uom"));
    Course renamed = before.courses[1];
    const QString oldSlug = renamed.slug();
    renamed.name = QStringLiteral("MSc Renamed");

    // Passing the old slug makes this a rename: the document under that slug is removed and a new
    // one is written under the new name's slug.
    await(store->upsertCourse(renamed, QStringLiteral("uom"), false, oldSlug));

    const University after = *store->universityById(QStringLiteral("uom"));
    // The rename replaces the course in memory rather than adding one.
    EXPECT_EQ(after.courses.size(), before.courses.size());
    EXPECT_FALSE(documentExists(QStringLiteral("universities/uom/courses/") + oldSlug));
    EXPECT_TRUE(documentExists(QStringLiteral("universities/uom/courses/msc-renamed")));
    EXPECT_EQ(await(db->collectionAt(QStringLiteral("universities/uom/courses")).get()).size(), 3);
}

TEST_F(CatalogueWritesTest, DeletingAUniversity)
{
    seeded();
    signIn(UserRole::staff, kAdvisor);
    const quint64 revision = store->catalogRevision;
    await(store->deleteUniversity(QStringLiteral("uom")));
    EXPECT_FALSE(documentExists(QStringLiteral("universities/uom")));
    // Deleting a university also empties its courses subcollection.
    EXPECT_EQ(await(db->collectionAt(QStringLiteral("universities/uom/courses")).get()).size(), 0);
    EXPECT_FALSE(store->universityById(QStringLiteral("uom")).has_value());
    // The revision moves forward, so views built on the catalogue see the change.
    EXPECT_GT(store->catalogRevision, revision);
}

TEST_F(CatalogueWritesTest, ImagesNeverReplaceAnother)
{
    signIn(UserRole::staff, kAdvisor);
    const QString first
        = await(store->uploadAdminImage("first", QStringLiteral("C:\\pics\\logo.png"), QStringLiteral("universities")));
    const QString second
        = await(store->uploadAdminImage("second", QStringLiteral("logo.png"), QStringLiteral("universities")));
    EXPECT_NE(first, second);
    const auto bytesAt = [](const QString& address) {
        // Embedded storage hands back file URLs, so the bytes are read from the local file they
        // point to.
        QFile file(QUrl(address).toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(bytesAt(first), "first");
    EXPECT_EQ(bytesAt(second), "second");
    EXPECT_EQ(bytesAt(await(storage->downloadUrl(QStringLiteral("catalog/universities/logo (2).png")))), "second");

    // Makes the next upload fail with a storage error.
    storage->gate().failNext(QStringLiteral("storage-io"), {}, QStringLiteral("upload"));
    try {
        await(store->uploadAdminImage("third", QStringLiteral("logo.png"), QStringLiteral("universities")));
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        // The storage failure reaches the caller as this message and is also logged in appErrors
        // under the upload's name.
        EXPECT_STREQ(error.what(), "The image could not be uploaded right now. Please try again shortly.");
    }
    ASSERT_FALSE(store->appErrors.isEmpty());
    EXPECT_EQ(store->appErrors.first().source, QStringLiteral("uploadAdminImage"));

    // Without backend nothing is uploaded and the name is the address.
    auto offline = makeOfflineStore();
    // The returned address is the name passed in, unchanged.
    EXPECT_EQ(await(offline->uploadAdminImage("x", QStringLiteral("logo.png"), QStringLiteral("universities"))),
        QStringLiteral("logo.png"));
}

} // namespace
} // namespace velmora::test
