// The embedded document database against raw SQLite with prepared statements over
// the same data in the same run. Each pair prints its times and the ratio
// database / raw; each loop checks its answer so that neither side can skip work.

#include "bench/bench_documents.h"
#include "platform/database/embedded_document_database.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/await.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace velmora;

namespace {

using bench::idOf;
using bench::kFields;
using bench::kQueryGroups;
using bench::makeDocument;

constexpr int kDocuments = 10000;
constexpr int kBatch = 500;
constexpr int kQueryCollection = 50000;
constexpr int kGets = 1000;

using test::await;

// A document of 30 fields: text, integers, doubles, flags and timestamps.
// The raw side: one table with a typed column per field.
class RawTable {
public:
    explicit RawTable(const QString& file)
    {
        check(sqlite3_open(QFile::encodeName(file).constData(), &db_));
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        std::string columns;
        for (int f = 0; f < kFields; ++f)
            columns += ", f" + std::to_string(f);
        exec(("CREATE TABLE IF NOT EXISTS raw (id TEXT PRIMARY KEY" + columns + ", grp INTEGER, createdAt INTEGER)")
                 .c_str());
        exec("CREATE INDEX IF NOT EXISTS raw_group ON raw (grp, createdAt)");
        std::string placeholders = "?";
        for (int f = 0; f < kFields + 2; ++f)
            placeholders += ",?";
        insert_ = prepare(("INSERT OR REPLACE INTO raw VALUES (" + placeholders + ")").c_str());
        selectAll_ = prepare("SELECT * FROM raw ORDER BY id");
        selectGroup_ = prepare("SELECT * FROM raw WHERE grp = ?1 ORDER BY createdAt DESC, id DESC");
        selectOne_ = prepare("SELECT * FROM raw WHERE id = ?1");
    }
    ~RawTable()
    {
        for (sqlite3_stmt* s : {insert_, selectAll_, selectGroup_, selectOne_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    void write(int first, int count)
    {
        exec("BEGIN");
        for (int i = first; i < first + count; ++i) {
            const ValueMap doc = makeDocument(i);
            const QByteArray id = idOf(i).toUtf8();
            sqlite3_bind_text(insert_, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            int column = 2;
            for (const auto& [key, value] : doc)
                bind(insert_, column++, value);
            step(insert_);
            sqlite3_reset(insert_);
        }
        exec("COMMIT");
    }

    // Each row read back into its typed values.
    std::vector<std::vector<Value>> readAll() { return rows(selectAll_); }
    std::vector<std::vector<Value>> readGroup(qint64 group)
    {
        sqlite3_bind_int64(selectGroup_, 1, group);
        return rows(selectGroup_);
    }
    std::vector<std::vector<Value>> readOne(const QString& id)
    {
        const QByteArray key = id.toUtf8();
        sqlite3_bind_text(selectOne_, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        return rows(selectOne_);
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    void exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        check(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr));
        return s;
    }
    void step(sqlite3_stmt* s)
    {
        if (sqlite3_step(s) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    static void bind(sqlite3_stmt* s, int column, const Value& value)
    {
        switch (value.type()) {
        case Value::Type::Text: {
            const QByteArray utf8 = value.toText().toUtf8();
            sqlite3_bind_text(s, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        case Value::Type::Int: sqlite3_bind_int64(s, column, value.toInt()); break;
        case Value::Type::Double: sqlite3_bind_double(s, column, value.toDouble()); break;
        case Value::Type::Bool: sqlite3_bind_int(s, column, value.toBool()); break;
        case Value::Type::Timestamp: sqlite3_bind_int64(s, column, value.toTimestamp().micros); break;
        default: sqlite3_bind_null(s, column); break;
        }
    }
    static std::vector<std::vector<Value>> rows(sqlite3_stmt* s)
    {
        std::vector<std::vector<Value>> out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(s);
            std::vector<Value> row;
            row.reserve(size_t(columns));
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER: row.emplace_back(sqlite3_column_int64(s, c)); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(s, c)); break;
                case SQLITE_TEXT:
                    row.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                                       sqlite3_column_bytes(s, c)));
                    break;
                default: row.emplace_back(); break;
                }
            }
            out.push_back(std::move(row));
        }
        sqlite3_reset(s);
        return out;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* selectAll_ = nullptr;
    sqlite3_stmt* selectGroup_ = nullptr;
    sqlite3_stmt* selectOne_ = nullptr;
};

void writeDocuments(EmbeddedDocumentDatabase& db, const QString& collection, int first, int count)
{
    for (int start = first; start < first + count; start += kBatch) {
        WriteBatch batch = db.batch();
        for (int i = start; i < std::min(start + kBatch, first + count); ++i)
            batch.set(db.collection(collection).doc(idOf(i)), makeDocument(i));
        await(batch.commit());
    }
}

// Data sets shared by the read benchmarks, made once.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<RawTable> raw;
    std::unique_ptr<RawTable> rawLarge;
    std::unique_ptr<EmbeddedDocumentDatabase> db;

    Fixture()
    {
        raw = std::make_unique<RawTable>(dir.filePath("raw.sqlite"));
        rawLarge = std::make_unique<RawTable>(dir.filePath("raw-large.sqlite"));
        db = std::make_unique<EmbeddedDocumentDatabase>(dir.filePath("db"));
        await(db->open());
        for (int i = 0; i < kDocuments; i += kBatch)
            raw->write(i, kBatch);
        for (int i = 0; i < kQueryCollection; i += kBatch)
            rawLarge->write(i, kBatch);
        writeDocuments(*db, "documents", 0, kDocuments);
        writeDocuments(*db, "large", 0, kQueryCollection);
        // The first query on a field builds its index; that is set-up, not the query.
        await(db->collection("large").where("group", 7).orderBy("createdAt", true).get());
    }
};

// Made on first use and dropped before the application object goes.
std::unique_ptr<Fixture> sharedFixture;

Fixture& fixture()
{
    if (!sharedFixture)
        sharedFixture = std::make_unique<Fixture>();
    return *sharedFixture;
}

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("wrong answer: ") + what);
}

void writeRaw(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto table = std::make_unique<RawTable>(dir.filePath("raw.sqlite"));
        state.ResumeTiming();
        for (int i = 0; i < kDocuments; i += kBatch)
            table->write(i, kBatch);
        state.PauseTiming();
        check(table->readAll().size() == size_t(kDocuments), "raw write count");
        table.reset();
        state.ResumeTiming();
    }
}

void writeDatabase(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = std::make_unique<EmbeddedDocumentDatabase>(dir.path());
        await(db->open());
        state.ResumeTiming();
        writeDocuments(*db, "documents", 0, kDocuments);
        state.PauseTiming();
        check(await(db->collection("documents").get()).size() == kDocuments, "database write count");
        db.reset();
        state.ResumeTiming();
    }
}

void readCollectionRaw(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        auto rows = f.raw->readAll();
        check(rows.size() == size_t(kDocuments), "raw collection size");
        benchmark::DoNotOptimize(rows);
    }
}

void readCollectionDatabase(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QuerySnapshot all = await(f.db->collection("documents").get());
        check(all.size() == kDocuments, "database collection size");
        benchmark::DoNotOptimize(all);
    }
}

void queryRaw(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        auto rows = f.rawLarge->readGroup(7);
        check(rows.size() == size_t(kQueryCollection / kQueryGroups), "raw query size");
        benchmark::DoNotOptimize(rows);
    }
}

void queryDatabase(benchmark::State& state)
{
    Fixture& f = fixture();
    const Query query = f.db->collection("large").where("group", 7).orderBy("createdAt", true);
    for (auto _ : state) {
        QuerySnapshot found = await(query.get());
        check(found.size() == kQueryCollection / kQueryGroups, "database query size");
        benchmark::DoNotOptimize(found);
    }
}

void getsRaw(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        for (int i = 0; i < kGets; ++i) {
            auto row = f.raw->readOne(idOf(i * 7 % kDocuments));
            check(row.size() == 1, "raw get");
        }
    }
}

void getsDatabase(benchmark::State& state)
{
    Fixture& f = fixture();
    const CollectionReference documents = f.db->collection("documents");
    for (auto _ : state) {
        for (int i = 0; i < kGets; ++i) {
            DocumentSnapshot doc = await(documents.doc(idOf(i * 7 % kDocuments)).get());
            check(doc.exists, "database get");
        }
    }
}

// Prints every pair's ratio after the usual table.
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
        std::printf("\n%-44s %14s %14s %8s\n", "document database vs raw SQLite", "raw", "database", "ratio");
        for (const auto& [name, rawName, dbName, perCall] :
             std::vector<std::tuple<const char*, const char*, const char*, int>>{
                 {"write 10000 docs of 30 fields, batches of 500", "write/raw", "write/database", 1},
                 {"read the 10000 docs as one collection", "read collection/raw", "read collection/database", 1},
                 {"query: 500 of 50000, filtered and ordered", "query/raw", "query/database", 1},
                 {"single get (per get, of 1000)", "1000 gets/raw", "1000 gets/database", kGets},
             }) {
            const auto raw = find(rawName);
            const auto db = find(dbName);
            if (!raw || !db)
                continue;
            std::printf("%-44s %11.1f us %11.1f us %7.2fx\n", name, *raw / perCall * 1e6, *db / perCall * 1e6,
                        *db / *raw);
        }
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
    benchmark::Initialize(&argc, argv);
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("write/raw", writeRaw)->Unit(kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("write/database", writeDatabase)->Unit(kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("read collection/raw", readCollectionRaw)->Unit(kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("read collection/database", readCollectionDatabase)->Unit(kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("query/raw", queryRaw)->Unit(kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("query/database", queryDatabase)->Unit(kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("1000 gets/raw", getsRaw)->Unit(kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("1000 gets/database", getsDatabase)->Unit(kMillisecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    sharedFixture.reset();
    benchmark::Shutdown();
    return 0;
}
