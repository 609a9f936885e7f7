// A staff session's load of every student with the sub-collections, for 2,000 and for
// 5,000 students (the time per student must not grow with their number), against raw SQLite
// reading the same rows from the same database file in the same run, and against the
// document database answering the same queries with nothing done with the answers (the
// floor the store's load stands on). The store side also reports the longest stretch
// the UI thread went without an event-loop turn while the load ran. Each loop checks
// its answer so that no side can skip work.

#include "app/records/deployment_settings.h"
#include "app/store/velmora_store.h"

#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/support/await.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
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

// Reads the rows the store reads: the students collection, then each student's five
// sub-collections, with prepared statements on the database's own file.
class RawReader {
public:
    explicit RawReader(const QString& file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the database file");
        if (sqlite3_prepare_v2(db_, "SELECT id, data FROM documents WHERE parent = ?1", -1, &byParent_, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~RawReader()
    {
        sqlite3_finalize(byParent_);
        sqlite3_close(db_);
    }

    // Number of rows read.
    qsizetype readAll()
    {
        std::vector<std::pair<QString, QByteArray>> students = rows("students");
        qsizetype count = qsizetype(students.size());
        for (const auto& [id, data] : students)
            for (const QString& sub : kSubcollections)
                count += qsizetype(rows((QStringLiteral("students/") + id + u'/' + sub).toUtf8()).size());
        return count;
    }

private:
    std::vector<std::pair<QString, QByteArray>> rows(const QByteArray& parent)
    {
        std::vector<std::pair<QString, QByteArray>> out;
        sqlite3_bind_text(byParent_, 1, parent.constData(), int(parent.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(byParent_) == SQLITE_ROW) {
            out.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(byParent_, 0)),
                                               sqlite3_column_bytes(byParent_, 0)),
                             QByteArray(static_cast<const char*>(sqlite3_column_blob(byParent_, 1)),
                                        sqlite3_column_bytes(byParent_, 1)));
        }
        sqlite3_reset(byParent_);
        return out;
    }

    sqlite3* db_ = nullptr;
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

// The database of the count being run; one at a time, as a session has one, so that the
// resident memory of a count's runs holds nothing of the other count's database.
std::unique_ptr<Fixture> sharedFixture;
int sharedFixtureCount = 0;

Fixture& fixture(int count)
{
    if (!sharedFixture || sharedFixtureCount != count) {
        sharedFixture.reset();
        sharedFixture = std::make_unique<Fixture>(count);
        sharedFixtureCount = count;
    }
    return *sharedFixture;
}

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("wrong answer: ") + what);
}

// Per student count: the longest UI-thread block, wall and CPU.
std::map<int, std::pair<double, double>> longestBlocks;
// Resident memory of the process after the first store load and after the last reload.
std::map<int, std::pair<double, double>> residentMb;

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

void loadManyReads(benchmark::State& state)
{
    const int count = int(state.range(0));
    Fixture& f = fixture(count);
    for (auto _ : state) {
        const qsizetype rows = await(manyReadsOnly(f.db));
        check(rows == qsizetype(count) * kRowsPerStudent, "many-reads row count");
    }
}

void loadDatabase(benchmark::State& state)
{
    const int count = int(state.range(0));
    Fixture& f = fixture(count);
    for (auto _ : state) {
        const qsizetype rows = await(queriesOnly(f.db));
        check(rows == qsizetype(count) * kRowsPerStudent, "database row count");
    }
}

void loadRaw(benchmark::State& state)
{
    const int count = int(state.range(0));
    Fixture& f = fixture(count);
    RawReader raw(f.db->filePath());
    for (auto _ : state) {
        const qsizetype rows = raw.readAll();
        check(rows == qsizetype(count) * kRowsPerStudent, "raw row count");
    }
}

void loadStore(benchmark::State& state)
{
    const int count = int(state.range(0));
    Fixture& f = fixture(count);
    VelmoraStore store(true, &f.services);
    signInAsStaff(store);
    // A zero-interval timer fires once per event-loop turn; the longest gap between two
    // shots is the longest time the UI thread was busy. On a loaded machine the wall
    // gap also counts time the thread was not scheduled, so the thread's own CPU time
    // over the same gap is reported beside it.
    QElapsedTimer sinceTurn;
    qint64 turnCpuStart = threadCpuNs();
    qint64 longestNs = 0;
    qint64 longestCpuNs = 0;
    const auto turnEnded = [&] {
        longestNs = std::max(longestNs, sinceTurn.nsecsElapsed());
        const qint64 cpu = threadCpuNs();
        longestCpuNs = std::max(longestCpuNs, cpu - turnCpuStart);
        turnCpuStart = cpu;
        sinceTurn.restart();
    };
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, turnEnded);
    bool firstLoad = true;
    for (auto _ : state) {
        sinceTurn.start();
        turnCpuStart = threadCpuNs();
        turns.start();
        await(store.loadStudentsFromCloud());
        turnEnded();
        turns.stop();
        check(store.students.size() == count, "student count");
        const StudentRecord& first = *store.students.last();
        check(first.notifications.size() == kNotifications && first.liveUpdates.size() == kUpdates &&
                  first.directMessages.size() == kMessages,
              "embedded and message counts");
        check(store.staffNotesByStudent.at(first.email).size() == kNotes &&
                  store.communicationLogByStudent.at(first.email).size() == kLogEntries,
              "notes and contact log");
        (firstLoad ? residentMb[count].first : residentMb[count].second) = residentMegabytes();
        firstLoad = false;
    }
    longestBlocks[count] = { double(longestNs) / 1e6, double(longestCpuNs) / 1e6 };
    state.counters["longest_block_ms"] = longestBlocks[count].first;
    state.counters["longest_block_cpu_ms"] = longestBlocks[count].second;
}

// After a staff load, one student's change saved the way an advisor's notification
// saves it: a field and a new notification, from the start of the save until it is
// stored.
void saveStore(benchmark::State& state)
{
    const int count = int(state.range(0));
    Fixture& f = fixture(count);
    VelmoraStore store(true, &f.services);
    signInAsStaff(store);
    await(store.loadStudentsFromCloud());
    const std::shared_ptr<StudentRecord> student = store.students.first();
    const DocumentReference stored = f.db->collection(QStringLiteral("students")).doc(student->email);
    int saves = 0;
    for (auto _ : state) {
        ++saves;
        student->applicationStage = QStringLiteral("Stage %1").arg(saves);
        StudentNotificationEntry entry;
        entry.id = QStringLiteral("notification-saved-%1").arg(saves);
        entry.title = QStringLiteral("Stage changed");
        entry.createdAt = QDateTime::currentDateTimeUtc();
        student->notifications.prepend(entry);
        await(store.saveStudentToCloud(*student));
    }
    const ValueMap saved = await(stored.get()).data;
    check(saved.value(QStringLiteral("applicationStage")) == Value(QStringLiteral("Stage %1").arg(saves))
            && saved.value(QStringLiteral("notifications")).toList().size() == size_t(kNotifications + saves),
        "saved change");
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                seconds_[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::map<int, double> perStudentMs;
        for (const int count : kCounts) {
            const std::string suffix = "/" + std::to_string(count) + "/";
            const auto raw = find("students/raw" + suffix);
            const auto database = find("students/database" + suffix);
            const auto store = find("students/store" + suffix);
            const auto manyReads = find("students/many-reads" + suffix);
            if (!raw || !database || !store)
                continue;
            perStudentMs[count] = *store * 1e3 / count;
            std::printf("\n%d students with sub-collections (20 notifications, 10 updates, 5 log entries, 3 notes, "
                        "10 messages)\n",
                count);
            std::printf("%-52s %9.1f ms\n", "raw SQLite, the same rows", *raw * 1e3);
            std::printf("%-52s %9.1f ms %7.2fx raw\n", "document database, the same queries only", *database * 1e3,
                        *database / *raw);
            if (manyReads)
                std::printf("%-52s %9.1f ms %7.2fx raw\n", "document database, the same reads in many-reads calls",
                    *manyReads * 1e3, *manyReads / *raw);
            std::printf("%-52s %9.1f ms %7.2fx raw\n", "store: loadStudentsFromCloud", *store * 1e3, *store / *raw);
            std::printf("%-52s %9.3f ms\n", "store: time per student", perStudentMs[count]);
            std::printf("%-52s %9.1f ms wall, %.1f ms UI-thread CPU\n", "longest UI-thread block during the store load",
                longestBlocks[count].first, longestBlocks[count].second);
            std::printf("%-52s %9.1f MB, %.1f MB after the reloads\n", "resident memory after the first store load",
                residentMb[count].first, residentMb[count].second);
            if (const auto save = find("students/save" + suffix))
                std::printf("%-52s %9.3f ms\n", "store: one student's change saved", *save * 1e3);
        }
        if (perStudentMs.size() == 2)
            std::printf("\n%-52s %9.2fx\n", "time per student, 5000 against 2000 students",
                perStudentMs[kCounts[1]] / perStudentMs[kCounts[0]]);
        std::fflush(stdout);
    }

private:
    std::optional<double> find(const std::string& prefix) const
    {
        for (const auto& [name, seconds] : seconds_)
            if (name.rfind(prefix, 0) == 0)
                return seconds;
        return std::nullopt;
    }

    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const int count : kCounts) {
        benchmark::RegisterBenchmark("students/raw", loadRaw)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark("students/database", loadDatabase)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark("students/many-reads", loadManyReads)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark("students/store", loadStore)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark("students/save", saveStore)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(50);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    sharedFixture.reset();
    return 0;
}
