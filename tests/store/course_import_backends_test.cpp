// A course file imported into a university, on the embedded database and on the shared
// backend alike: a row whose course id is longer than the catalogue stores is refused
// by its number and the other rows are stored, and a write that fails leaves the
// university's list showing what is stored, with a sentence that says so.

#include "tests/platform/remote/either_database.h"
#include "tests/store/store_fixture.h"

#include "app/records/course_import.h"
#include "app/records/university.h"

#include "platform/core/service_error.h"

#include <algorithm>

namespace velmora::test {
namespace {

// A database of either kind whose commit of one number (counted from 1) fails, as a
// lost connection fails it.
class FailingCommits : public DocumentDatabase {
public:
    explicit FailingCommits(std::unique_ptr<DocumentDatabase> inner)
        : inner_(std::move(inner))
    {
    }
    QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document) override
    {
        return inner_->getDocument(inner_->doc(document.path()));
    }
    QCoro::Task<QuerySnapshot> runQuery(Query query) override { return inner_->runQuery(std::move(query)); }
    QCoro::Task<> commit(std::vector<WriteOperation> writes) override
    {
        if (++commits == failingCommit)
            throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The connection was lost."));
        co_await inner_->commit(std::move(writes));
    }

    int commits = 0;
    int failingCommit = 0;

private:
    std::unique_ptr<DocumentDatabase> inner_;
};

Course importCourse(const QString& name)
{
    Course course;
    course.name = name;
    course.level = QStringLiteral("Postgraduate");
    course.duration = QStringLiteral("1 year");
    course.fee = QStringLiteral("GBP 1");
    course.summary = QStringLiteral("Summary");
    return course;
}

class CourseImportOnBothBackends : public ::testing::TestWithParam<DatabaseKind> {
protected:
    CourseImportOnBothBackends()
    {
        University university;
        university.id = QStringLiteral("uom");
        university.name = QStringLiteral("University of Manchester");
        university.isPublished = true;
        await(administrator->doc(QStringLiteral("universities/uom")).set(university.toMap()));
        const Course known = importCourse(QStringLiteral("MSc Data Science"));
        await(administrator->doc(QStringLiteral("universities/uom/courses/") + known.slug()).set(known.toMap()));

        auto failing = std::make_unique<FailingCommits>(maker.open());
        database = failing.get();
        services.add<DocumentDatabase>(QStringLiteral("database"), std::move(failing));
        store = std::make_unique<VelmoraStore>(true, &services);
        store->currentRole = UserRole::staff;
        store->currentUserEmail = kOfficeAdmin;
        store->sessionReady = true;
        await(store->loadCatalogFromCloud());
    }

    ~CourseImportOnBothBackends() override
    {
        settle();
        store.reset();
        settle();
    }

    // The course ids of the university as stored, and as the store lists them.
    QStringList storedIds()
    {
        QStringList ids;
        for (const DocumentSnapshot& course :
            await(administrator->collectionAt(QStringLiteral("universities/uom/courses")).get()))
            ids << course.id;
        ids.sort();
        return ids;
    }
    QStringList listedIds() const
    {
        QStringList ids;
        if (const std::optional<University> university = store->universityById(QStringLiteral("uom")))
            for (const Course& course : university->courses)
                ids << course.slug();
        ids.sort();
        return ids;
    }

    QCoro::Task<> importInto(const CourseImport& imported)
    {
        return store->upsertCourses(QList<Course>(imported.courses.cbegin(), imported.courses.cend()),
            QStringLiteral("uom"), true,
            QList<QStringList>(imported.carriedFields.cbegin(), imported.carriedFields.cend()));
    }

    FixedClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc()) };
    ScopedClock scopedClock { clock };
    ScopedDeploymentSettings scopedSettings { officeSettings() };
    DatabaseMaker maker { GetParam() };
    std::unique_ptr<DocumentDatabase> administrator = maker.open();
    ServiceRegistry services;
    FailingCommits* database = nullptr;
    std::unique_ptr<VelmoraStore> store;
};

TEST_P(CourseImportOnBothBackends, ARowWhoseIdCannotBeStoredIsRefusedByItsNumberAndTheRestIsStored)
{
    // The longest name a stored id allows, and one letter more.
    const QString longest(kMaxCourseIdBytes, u'b');
    QByteArray csv = "course_name,level,duration,fee,summary\n"
                     "MSc Data Science,Postgraduate,1 year,GBP 2,New summary\n";
    csv += QString(3000, u'A').toUtf8() + ",Postgraduate,1 year,GBP 1,Long name\n"; // row 3
    csv += longest.toUtf8() + ",Postgraduate,1 year,GBP 1,Longest name\n";
    csv += longest.toUtf8() + "c,Postgraduate,1 year,GBP 1,One letter more\n"; // row 5
    csv += "LLM Law,Postgraduate,1 year,GBP 1,Law\n";
    const CourseImport imported = importCoursesFromCsv(csv);
    EXPECT_EQ(imported.messages,
        (QStringList { "Row 3 has a course name too long to store.", "Row 5 has a course name too long to store." }));

    await(importInto(imported));
    const QStringList expected { longest, QStringLiteral("llm-law"), QStringLiteral("msc-data-science") };
    EXPECT_EQ(storedIds(), expected);
    EXPECT_EQ(listedIds(), expected);
}

// A write that fails at its first batch leaves the list as it was; one that fails at a
// later batch leaves the batches stored before it.
TEST_P(CourseImportOnBothBackends, AFailedWriteListsWhatIsStoredAndSaysSo)
{
    struct Failure {
        const char* when;
        int failingCommit;
        int courses;
        int storedAfter; // courses stored in all, the known one included
        const char* sentence;
    };
    const Failure failures[] {
        { "the first batch", 1, 3, 1,
            "The courses could not be saved, so the list shows the courses as they were. Please try again." },
        { "the second batch", 2, 600, 451,
            "Only 450 of the 600 courses could be saved, and the list shows those. Please try again." },
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.when);
        QByteArray csv = "course_name,level,duration,fee,summary\n";
        for (int i = 0; i < failure.courses; ++i)
            csv += QStringLiteral("Course %1 %2,Postgraduate,1 year,GBP 1,S\n")
                       .arg(QString::fromLatin1(failure.when))
                       .arg(i, 3, 10, QLatin1Char('0'))
                       .toUtf8();
        database->commits = 0;
        database->failingCommit = failure.failingCommit;
        const QStringList before = listedIds();
        QString said;
        try {
            await(importInto(importCoursesFromCsv(csv)));
        } catch (const std::exception& error) {
            said = QString::fromUtf8(error.what());
        }
        database->failingCommit = 0;
        EXPECT_EQ(said, QString::fromLatin1(failure.sentence));
        const QStringList stored = storedIds();
        EXPECT_EQ(stored.size(), failure.storedAfter);
        EXPECT_EQ(listedIds(), stored);
        for (const QString& id : before)
            EXPECT_TRUE(stored.contains(id)) << id.toStdString();
    }
}

// The course editor keeps to the same rule as a file.
TEST_P(CourseImportOnBothBackends, AnEditedCourseWhoseIdCannotBeStoredIsRefusedWithASentence)
{
    const QStringList before = listedIds();
    QString said;
    try {
        await(store->upsertCourse(importCourse(QString(600, u'M')), QStringLiteral("uom"), true, {}));
    } catch (const std::exception& error) {
        said = QString::fromUtf8(error.what());
    }
    EXPECT_EQ(said, QStringLiteral("The course name is too long to store. Shorten it and save again."));
    EXPECT_EQ(listedIds(), before);
    EXPECT_EQ(storedIds(), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, CourseImportOnBothBackends,
    ::testing::Values(DatabaseKind::Embedded, DatabaseKind::Remote),
    [](const auto& info) { return kindName(info.param); });

} // namespace
} // namespace velmora::test
