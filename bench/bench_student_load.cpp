// A staff session's load of every student with the sub-collections, for 2,000 and for
// 5,000 students (the time per student must not grow with their number), against raw SQLite
// reading and decoding the same rows from the same database file in one read transaction in
// the same run (see RawReader), and against the
// document database answering the same queries with nothing done with the answers (the
// floor the store's load stands on). The sides take turns (see alternating_runs.h) and
// each reports the median of its ratios to raw SQLite. The store side also reports the
// longest stretch the UI thread went without an event-loop turn, watched on loads of its
// own after the timed ones (see StoreLoad).
// Each loop checks its answer so that no side can skip work.

#include "app/records/deployment_settings.h"
#include "app/store/velmora_store.h"
#include "bench/alternating_runs.h"

#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"
#include "platform/database/value_encoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/support/await.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace velmora;

namespace {

// Student counts of the runs; the time per student of the larger must stay that of the smaller.
constexpr int kCounts[] = { 2000, 5000 };
constexpr int kNotifications = 20;
constexpr int kUpdates = 10;
constexpr int kLogEntries = 5;
constexpr int kNotes = 3;
constexpr int kMessages = 10;
// Timed turns of each count's sides, and saves timed after them.
constexpr int kRepetitions = 5;
constexpr int kSaves = 50;
constexpr int kStudentsPerBatch = 25; // 19 documents each, under the 500 of a batch
const QStringList kSubcollections = {QStringLiteral("chats"), QStringLiteral("directMessages"),
                                     QStringLiteral("staffDocuments"), QStringLiteral("staffNotes"),
                                     QStringLiteral("communicationLog")};
constexpr int kRowsPerStudent = 1 + kLogEntries + kNotes + kMessages;

using test::await;

Timestamp at(int student, int n)
{
    return Timestamp{1767225600000000 + qint64(student) * 60000000 + qint64(n) * 1000000};
}

ValueMap studentDocument(int i)
{
    ValueList notifications;
    for (int n = 0; n < kNotifications; ++n)
        notifications.emplace_back(ValueMap{{QStringLiteral("id"), QStringLiteral("notification-%1-%2").arg(i).arg(n)},
                                            {QStringLiteral("title"), QStringLiteral("Application update")},
                                            {QStringLiteral("detail"), QStringLiteral("Your case moved on a step.")},
                                            {QStringLiteral("createdAt"), at(i, n)},
                                            {QStringLiteral("kind"), QStringLiteral("Application")},
                                            {QStringLiteral("isRead"), n % 3 == 0}});
    ValueList updates;
    for (int n = 0; n < kUpdates; ++n)
        updates.emplace_back(ValueMap{{QStringLiteral("id"), QStringLiteral("live-update-%1-%2").arg(i).arg(n)},
                                      {QStringLiteral("title"), QStringLiteral("Case reviewed by staff")},
                                      {QStringLiteral("detail"), QStringLiteral("An advisor reviewed your case.")},
                                      {QStringLiteral("timestamp"), at(i, n)},
                                      {QStringLiteral("isRead"), false}});
    return ValueMap{
        {QStringLiteral("name"), QStringLiteral("Student %1").arg(i)},
        {QStringLiteral("email"), QStringLiteral("student%1@example.com").arg(i)},
        {QStringLiteral("phone"), QStringLiteral("+44 7700 %1").arg(i)},
        {QStringLiteral("countryOfOrigin"), QStringLiteral("Kenya")},
        {QStringLiteral("intake"), QStringLiteral("September 2026")},
        {QStringLiteral("applicationStage"), QStringLiteral("Counselling")},
        {QStringLiteral("shortlistedUniversityIds"), Value::list({QStringLiteral("leeds"), QStringLiteral("york")})},
        {QStringLiteral("selectedCourseByUniversity"), Value::map({{QStringLiteral("leeds"), QStringLiteral("msc-data")}})},
        {QStringLiteral("liveUpdates"), Value(std::move(updates))},
        {QStringLiteral("notifications"), Value(std::move(notifications))},
        {QStringLiteral("role"), QStringLiteral("student")},
        {QStringLiteral("updatedAt"), at(i, 0)},
    };
}

QString studentId(int i)
{
    return QStringLiteral("student%1@example.com").arg(i, 4, 10, QChar(u'0'));
}

void writeStudents(DocumentDatabase& db, int count)
{
    for (int first = 0; first < count; first += kStudentsPerBatch) {
        WriteBatch batch = db.batch();
        for (int i = first; i < first + kStudentsPerBatch; ++i) {
            const DocumentReference student = db.collection(QStringLiteral("students")).doc(studentId(i));
            batch.set(student, studentDocument(i));
            for (int n = 0; n < kLogEntries; ++n)
                batch.set(student.collection(QStringLiteral("communicationLog")).doc(QStringLiteral("comm-%1").arg(n)),
                          {{QStringLiteral("channel"), QStringLiteral("Email")},
                           {QStringLiteral("summary"), QStringLiteral("Sent the offer checklist.")},
                           {QStringLiteral("occurredAt"), at(i, n)}});
            for (int n = 0; n < kNotes; ++n)
                batch.set(student.collection(QStringLiteral("staffNotes")).doc(QStringLiteral("note-%1").arg(n)),
                          {{QStringLiteral("authorEmail"), QStringLiteral("advisor@velmora.test")},
                           {QStringLiteral("note"), QStringLiteral("Follow up on the deposit.")},
                           {QStringLiteral("createdAt"), at(i, n)}});
            for (int n = 0; n < kMessages; ++n)
                batch.set(student.collection(QStringLiteral("directMessages")).doc(QStringLiteral("m%1").arg(n)),
                          {{QStringLiteral("senderEmail"), QStringLiteral("advisor@velmora.test")},
                           {QStringLiteral("text"), QStringLiteral("Hello, checking in on your documents.")},
                           {QStringLiteral("createdAt"), at(i, n)},
                           {QStringLiteral("fromStaff"), true}});
        }
        await(batch.commit());
    }
}

// The baseline: what a careful programmer writing straight to SQLite would do for the same
// load. One read transaction holds the file's lock for the whole load instead of taking and
// dropping it per statement; one statement, prepared once, reads the students collection
// and then each student's five sub-collections from the database's own file; and every row
// is decoded with the database's own decoder into a plain id-and-fields struct, so that the
// raw side does the work any reader of these rows must do.
struct RawDocument {
    QString id;
    ValueMap fields;
};

class RawReader {
public:
    explicit RawReader(const QString& file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the database file");
        prepare("BEGIN", &begin_);
        prepare("COMMIT", &commit_);
        prepare("SELECT id, data FROM documents WHERE parent = ?1", &byParent_);
    }
    ~RawReader()
    {
        sqlite3_finalize(begin_);
        sqlite3_finalize(commit_);
        sqlite3_finalize(byParent_);
        sqlite3_close(db_);
    }

    // Number of rows read.
    qsizetype readAll()
    {
        run(begin_);
        const std::vector<RawDocument> students = rows("students");
        qsizetype count = qsizetype(students.size());
        for (const RawDocument& student : students)
            for (const QString& sub : kSubcollections)
                count += qsizetype(rows((QStringLiteral("students/") + student.id + u'/' + sub).toUtf8()).size());
        run(commit_);
        return count;
    }

private:
    void prepare(const char* sql, sqlite3_stmt** statement)
    {
        if (sqlite3_prepare_v2(db_, sql, -1, statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    void run(sqlite3_stmt* statement)
    {
        const int result = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (result != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    std::vector<RawDocument> rows(const QByteArray& parent)
    {
        std::vector<RawDocument> out;
        sqlite3_bind_text(byParent_, 1, parent.constData(), int(parent.size()), SQLITE_STATIC);
        while (sqlite3_step(byParent_) == SQLITE_ROW) {
            out.push_back({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(byParent_, 0)),
                                             sqlite3_column_bytes(byParent_, 0)),
                           documents::decodeDocument(static_cast<const char*>(sqlite3_column_blob(byParent_, 1)),
                                                     sqlite3_column_bytes(byParent_, 1))});
        }
        sqlite3_reset(byParent_);
        return out;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* byParent_ = nullptr;
};

// The student load is staff data: the store loads it for a staff session only.
void signInAsStaff(VelmoraStore& store)
{
    store.currentRole = UserRole::staff;
    store.currentUserEmail = QStringLiteral("advisor@velmora.test");
}

struct Fixture {
    QTemporaryDir dir;
    ServiceRegistry services;
    EmbeddedDocumentDatabase* db = nullptr;
    ScopedDeploymentSettings settings{Settings{}};

    explicit Fixture(int count)
    {
        auto database = std::make_unique<EmbeddedDocumentDatabase>(dir.path());
        db = database.get();
        services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
        await(db->open());
        writeStudents(*db, count);
        // The first ordered read of each sub-collection field builds its index: set-up.
        VelmoraStore warmUp(true, &services);
        signInAsStaff(warmUp);
        await(warmUp.loadStudentsFromCloud());
    }
};

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("wrong answer: ") + what);
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The CPU time of the database's worker threads so far, from the kernel's account of
// each thread.
qint64 databaseCpuNs()
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "document-db"
            && schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// The store's queries, all issued at once, the answers only counted.
QCoro::Task<qsizetype> queriesOnly(DocumentDatabase* db)
{
    const QuerySnapshot all = co_await db->collection(QStringLiteral("students")).get();
    std::vector<QCoro::Task<QuerySnapshot>> answers;
    for (const DocumentSnapshot& doc : all) {
        const DocumentReference student = db->collection(QStringLiteral("students")).doc(doc.id);
        answers.push_back(student.collection(QStringLiteral("chats")).orderBy(QStringLiteral("createdAt")).get());
        answers.push_back(
            student.collection(QStringLiteral("directMessages")).orderBy(QStringLiteral("createdAt")).get());
        answers.push_back(
            student.collection(QStringLiteral("staffDocuments")).orderBy(QStringLiteral("uploadedAt"), true).get());
        answers.push_back(
            student.collection(QStringLiteral("staffNotes")).orderBy(QStringLiteral("createdAt"), true).get());
        answers.push_back(
            student.collection(QStringLiteral("communicationLog")).orderBy(QStringLiteral("occurredAt"), true).get());
    }
    qsizetype rows = all.size();
    for (auto& answer : answers)
        rows += (co_await std::move(answer)).size();
    co_return rows;
}

// The same queries through the many-reads call, in the store's chunks of 64 students,
// every chunk issued at once; the answers are let go as the store lets them go, on the
// database's thread, where the UI thread freeing them would queue with the database
// for the allocator.
QCoro::Task<qsizetype> manyReadsOnly(DocumentDatabase* db)
{
    QuerySnapshot all = co_await db->collection(QStringLiteral("students")).get();
    std::vector<QCoro::Task<std::vector<ReadOutcome>>> answers;
    std::vector<ReadRequest> chunk;
    for (const DocumentSnapshot& doc : all) {
        const DocumentReference student = db->collection(QStringLiteral("students")).doc(doc.id);
        chunk.emplace_back(student.collection(QStringLiteral("chats")).orderBy(QStringLiteral("createdAt")));
        chunk.emplace_back(student.collection(QStringLiteral("directMessages")).orderBy(QStringLiteral("createdAt")));
        chunk.emplace_back(
            student.collection(QStringLiteral("staffDocuments")).orderBy(QStringLiteral("uploadedAt"), true));
        chunk.emplace_back(student.collection(QStringLiteral("staffNotes")).orderBy(QStringLiteral("createdAt"), true));
        chunk.emplace_back(
            student.collection(QStringLiteral("communicationLog")).orderBy(QStringLiteral("occurredAt"), true));
        if (chunk.size() == 64 * 5)
            answers.push_back(db->readMany(std::exchange(chunk, {})));
    }
    if (!chunk.empty())
        answers.push_back(db->readMany(std::move(chunk)));
    qsizetype rows = all.size();
    for (auto& answer : answers) {
        std::vector<ReadOutcome> outcomes = co_await std::move(answer);
        for (const ReadOutcome& outcome : outcomes)
            rows += outcome.query().size();
        db->release(std::move(outcomes));
    }
    db->release(std::move(all));
    co_return rows;
}

// The store's load of every student, run again and again by one store as a staff
// session reloads: each run reports its time. A watched run also keeps the longest
// stretch the UI thread went without an event-loop turn, over all watched runs. The
// watch keeps the UI thread busy for the whole load, where a window waiting for the
// database sleeps; on a machine whose other processes want the cores that busy thread
// takes turns from the database's worker, so the timed runs go unwatched.
class StoreLoad {
public:
    StoreLoad(Fixture& f, int count)
        : store_(true, &f.services)
        , count_(count)
    {
        signInAsStaff(store_);
        // A zero-interval timer fires once per event-loop turn; the longest gap between
        // two shots is the longest time the UI thread was busy. On a loaded machine the
        // wall gap also counts time the thread was not scheduled, so the thread's own CPU
        // time over the same gap is reported beside it.
        turns_.setInterval(0);
        QObject::connect(&turns_, &QTimer::timeout, [this] { turnEnded(); });
    }

    double run(bool watched = false)
    {
        QElapsedTimer wall;
        wall.start();
        if (watched) {
            sinceTurn_.start();
            turnCpuStart_ = threadCpuNs();
            turns_.start();
        }
        await(store_.loadStudentsFromCloud());
        if (watched) {
            turnEnded();
            turns_.stop();
        }
        const double ms = double(wall.nsecsElapsed()) / 1e6;
        check(store_.students.size() == count_, "student count");
        const StudentRecord& first = *store_.students.last();
        check(first.notifications.size() == kNotifications && first.liveUpdates.size() == kUpdates
                && first.directMessages.size() == kMessages,
            "embedded and message counts");
        check(store_.staffNotesByStudent.at(first.email).size() == kNotes
                && store_.communicationLogByStudent.at(first.email).size() == kLogEntries,
            "notes and contact log");
        (firstResidentMb == 0 ? firstResidentMb : lastResidentMb) = residentMegabytes();
        return ms;
    }

    double longestMs() const { return double(longestNs_) / 1e6; }
    double longestCpuMs() const { return double(longestCpuNs_) / 1e6; }
    // Resident memory of the process after the first load and after the last reload.
    double firstResidentMb = 0;
    double lastResidentMb = 0;

private:
    void turnEnded()
    {
        longestNs_ = std::max(longestNs_, sinceTurn_.nsecsElapsed());
        const qint64 cpu = threadCpuNs();
        longestCpuNs_ = std::max(longestCpuNs_, cpu - turnCpuStart_);
        turnCpuStart_ = cpu;
        sinceTurn_.restart();
    }

    VelmoraStore store_;
    int count_;
    QTimer turns_;
    QElapsedTimer sinceTurn_;
    qint64 turnCpuStart_ = 0;
    qint64 longestNs_ = 0;
    qint64 longestCpuNs_ = 0;
};

// After a staff load, one student's change saved the way an advisor's notification
// saves it: a field and a new notification, from the start of the save until it is
// stored. The median of the saves, in milliseconds.
double saveStore(Fixture& f, int saves)
{
    VelmoraStore store(true, &f.services);
    signInAsStaff(store);
    await(store.loadStudentsFromCloud());
    const std::shared_ptr<StudentRecord> student = store.students.first();
    const DocumentReference stored = f.db->collection(QStringLiteral("students")).doc(student->email);
    std::vector<double> times;
    for (int save = 1; save <= saves; ++save) {
        student->applicationStage = QStringLiteral("Stage %1").arg(save);
        StudentNotificationEntry entry;
        entry.id = QStringLiteral("notification-saved-%1").arg(save);
        entry.title = QStringLiteral("Stage changed");
        entry.createdAt = QDateTime::currentDateTimeUtc();
        student->notifications.prepend(entry);
        times.push_back(bench::millisecondsOf([&] { await(store.saveStudentToCloud(*student)); }));
    }
    const ValueMap saved = await(stored.get()).data;
    const ValueList notifications = saved.value(QStringLiteral("notifications")).toList();
    check(saved.value(QStringLiteral("applicationStage")) == Value(QStringLiteral("Stage %1").arg(saves))
            && !notifications.empty()
            && notifications.front()[QStringLiteral("id")] == Value(QStringLiteral("notification-saved-%1").arg(saves)),
        "saved change");
    return bench::median(times);
}

void printRatio(const char* what, const bench::Alternated& runs, size_t side)
{
    const auto& ratios = runs.ratios[side];
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-52s %9.1f ms %7.2fx raw (runs %.2f-%.2f)\n", what, runs.medianTime(side), runs.medianRatio(side),
        *lowest, *highest);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // `--only NAME` runs one side (raw, database, many-reads or store) again and again.
    const QStringList arguments = app.arguments();
    const qsizetype onlyAt = arguments.indexOf(QStringLiteral("--only"));
    const std::string only = onlyAt > 0 ? arguments.value(onlyAt + 1).toStdString() : std::string();
    // `--students N` runs that count alone.
    const qsizetype studentsAt = arguments.indexOf(QStringLiteral("--students"));
    const int onlyCount = studentsAt > 0 ? arguments.value(studentsAt + 1).toInt() : 0;
    try {
        std::map<int, double> perStudentMs;
        for (const int count : kCounts) {
            if (onlyCount > 0 && count != onlyCount)
                continue;
            // One database at a time, as a session has one, so that the resident memory
            // of a count's runs holds nothing of the other count's database.
            Fixture f(count);
            RawReader raw(f.db->filePath());
            StoreLoad store(f, count);
            const auto side = [](const char* name, std::function<void()> run) {
                return bench::Side { name, [run = std::move(run)] { return bench::millisecondsOf(run); } };
            };
            std::vector<bench::Side> sides {
                  side("raw", [&] { check(raw.readAll() == qsizetype(count) * kRowsPerStudent, "raw row count"); }),
                    side("database",
                        [&] {
                            check(await(queriesOnly(f.db)) == qsizetype(count) * kRowsPerStudent, "database row count");
                        }),
                    side("many-reads",
                        [&] {
                            check(await(manyReadsOnly(f.db)) == qsizetype(count) * kRowsPerStudent,
                                "many-reads row count");
                        }),
                    { "store", [&] { return store.run(); } } };
            if (!only.empty()) {
                // One side alone, for a profile of it: no ratios are printed.
                const auto kept = std::find_if(sides.begin(), sides.end(), [&](const auto& s) { return s.name == only; });
                if (kept == sides.end())
                    throw std::runtime_error("no side named " + only);
                for (int turn = 0; turn < kRepetitions * 4; ++turn) {
                    const qint64 uiBefore = threadCpuNs();
                    const qint64 databaseBefore = databaseCpuNs();
                    const double ms = kept->run();
                    std::printf("%s %d students: %.1f ms wall, CPU %.1f ms UI thread, %.1f ms "
                                "database worker\n",
                        only.c_str(), count, ms, double(threadCpuNs() - uiBefore) / 1e6,
                        double(databaseCpuNs() - databaseBefore) / 1e6);
                }
                continue;
            }
            const bench::Alternated runs
                = bench::alternate(std::to_string(count) + " students", sides, kRepetitions);
            for (int watched = 0; watched < kRepetitions; ++watched)
                store.run(true);
            const double saveMs = saveStore(f, kSaves);

            perStudentMs[count] = runs.medianTime(3) / count;
            std::printf("\n%d students with sub-collections (20 notifications, 10 updates, 5 log entries, 3 notes, "
                        "10 messages); medians of %d runs in turn, ratios taken within each turn\n",
                count, kRepetitions);
            std::printf("%-52s %9.1f ms\n", "raw SQLite, the same rows decoded", runs.medianTime(0));
            printRatio("document database, the same queries only", runs, 1);
            printRatio("document database, the same reads in many-reads calls", runs, 2);
            printRatio("store: loadStudentsFromCloud", runs, 3);
            std::printf("%-52s %9.3f ms\n", "store: time per student", perStudentMs[count]);
            std::printf("%-52s %9.1f ms wall, %.1f ms UI-thread CPU\n",
                "longest UI-thread block during the store loads", store.longestMs(), store.longestCpuMs());
            std::printf("%-52s %9.1f MB, %.1f MB after the reloads\n", "resident memory after the first store load",
                store.firstResidentMb, store.lastResidentMb);
            std::printf("%-52s %9.3f ms\n\n", "store: one student's change saved (median)", saveMs);
            std::fflush(stdout);
        }
        if (only.empty() && onlyCount == 0)
            std::printf("%-52s %9.2fx\n", "time per student, 5000 against 2000 students",
                perStudentMs[kCounts[1]] / perStudentMs[kCounts[0]]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_student_load: %s\n", error.what());
        return 1;
    }
    return 0;
}
