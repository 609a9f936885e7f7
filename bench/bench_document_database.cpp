// The embedded document database against raw SQLite over the same data in the same run.
// The raw side is what a careful SQLite programmer would write for a fixed schema: a typed
// column per field and an index on the queried fields, every statement prepared once,
// each batch of writes in one transaction, and every row read back into typed values.
// Each of its reads runs as its own implicit transaction, as each call to the database
// does. The two sides of each pair take turns (see alternating_runs.h), and each pair
// prints every run's ratio database / raw and the median; each loop checks its answer so
// that neither side can skip work.

#include "bench/alternating_runs.h"
#include "bench/bench_documents.h"
#include "platform/database/embedded_document_database.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/await.h"

#include <sqlite3.h>

#include <cstdio>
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
// Timed turns of each pair.
constexpr int kRepetitions = 7;

using test::await;

// A document of 30 fields: text, integers, doubles, flags and timestamps.
// The raw side: one table with a typed column per field.
class RawTable {
public:
    // Opens or creates the file in WAL mode with synchronous=NORMAL, then builds a table of 33
    // columns: id, f0 to f29, grp and createdAt. It also prepares the four statements that every
    // later call reuses.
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
        // Starts from one "?" and adds kFields + 2 more, giving 33 placeholders, one for each
        // column in the table.
        for (int f = 0; f < kFields + 2; ++f)
            placeholders += ",?";
        insert_ = prepare(("INSERT OR REPLACE INTO raw VALUES (" + placeholders + ")").c_str());
        selectAll_ = prepare("SELECT * FROM raw ORDER BY id");
        selectGroup_ = prepare("SELECT * FROM raw WHERE grp = ?1 ORDER BY createdAt DESC, id DESC");
        selectOne_ = prepare("SELECT * FROM raw WHERE id = ?1");
    }
    // Each prepared statement has to be finalized before the connection is closed.
    ~RawTable()
    {
        for (sqlite3_stmt* s : {insert_, selectAll_, selectGroup_, selectOne_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    // Writes the documents first to first + count - 1 as one transaction. The benchmark calls it
    // with count = kBatch, so 10000 documents become 20 commits.
    void write(int first, int count)
    {
        exec("BEGIN");
        for (int i = first; i < first + count; ++i) {
            const ValueMap doc = makeDocument(i);
            const QByteArray id = idOf(i).toUtf8();
            // SQLITE_STATIC means SQLite does not copy the id, so the buffer must still exist when
            // the row is stepped. The id lives until the end of the iteration, and each iteration
            // binds column 1 again before stepping.
            sqlite3_bind_text(insert_, 1, id.constData(), int(id.size()), SQLITE_STATIC);
            int column = 2;
            // Binds the document's entries in the map's iteration order into columns 2 onward.
            // makeDocument gives 32 entries, which fill columns 2 to 33.
            for (const auto& [key, value] : doc)
                bind(insert_, column++, value);
            step(insert_);
            // Resetting makes the statement ready for the next row. The bindings stay in place,
            // and every column is bound again on the next pass.
            sqlite3_reset(insert_);
        }
        exec("COMMIT");
    }

    // Each row read back into its typed values.
    std::vector<std::vector<Value>> readAll() { return rows(selectAll_); }
    // The group number stays bound after rows() resets the statement. Each call binds it again, so
    // the same statement can serve any group.
    std::vector<std::vector<Value>> readGroup(qint64 group)
    {
        sqlite3_bind_int64(selectGroup_, 1, group);
        return rows(selectGroup_);
    }
    std::vector<std::vector<Value>> readOne(const QString& id)
    {
        const QByteArray key = id.toUtf8();
        sqlite3_bind_text(selectOne_, 1, key.constData(), int(key.size()), SQLITE_STATIC);
        return rows(selectOne_);
    }

private:
    // Every SQLite failure becomes a std::runtime_error. main catches it, reports the message and
    // returns 1.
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
            // The utf8 buffer is destroyed when this case ends. SQLITE_TRANSIENT makes SQLite take
            // its own copy before that happens.
            sqlite3_bind_text(s, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        case Value::Type::Int: sqlite3_bind_int64(s, column, value.toInt()); break;
        case Value::Type::Double: sqlite3_bind_double(s, column, value.toDouble()); break;
        // Flags are stored as integers 0 or 1, and timestamps as their microseconds. rows()
        // therefore reads both back as integer Values.
        case Value::Type::Bool: sqlite3_bind_int(s, column, value.toBool()); break;
        case Value::Type::Timestamp: sqlite3_bind_int64(s, column, value.toTimestamp().micros); break;
        default: sqlite3_bind_null(s, column); break;
        }
    }
    // Collects every row the statement yields, typing each column by its stored SQLite type. It
    // then resets the statement so the same prepared statement can run again.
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
                // NULL and BLOB columns both become a default-constructed Value.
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

// Commits the range in batches of kBatch, waiting for each commit before building the next.
// std::min clips the last batch: first 0 and count 1200 give batches of 500, 500 and 200.
void writeDocuments(EmbeddedDocumentDatabase& db, const QString& collection, int first, int count)
{
    for (int start = first; start < first + count; start += kBatch) {
        WriteBatch batch = db.batch();
        for (int i = start; i < std::min(start + kBatch, first + count); ++i)
            batch.set(db.collection(collection).doc(idOf(i)), makeDocument(i));
        await(batch.commit());
    }
}

// Throws when an answer is wrong, which stops the whole benchmark with a nonzero exit rather than
// letting a run go through unchecked.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("wrong answer: ") + what);
}

// Data sets shared by the read pairs, made once.
struct Fixture {
    // Declared first, so it is destroyed last, after the tables and the database have released
    // their files inside it.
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
        // Both raw tables are filled in kBatch-sized transactions, the same way the write pair
        // does it. Each count is a multiple of kBatch, so no partial batch is left over.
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

// Each write run starts from an empty database of its own, made and checked untimed.
double writeRaw()
{
    // Declared before the table so the table closes before the folder is removed.
    QTemporaryDir dir;
    RawTable table(dir.filePath("raw.sqlite"));
    // Only the writes are timed. Opening the file beforehand and checking the count afterwards
    // fall outside the measured lambda.
    const double ms = bench::millisecondsOf([&] {
        for (int i = 0; i < kDocuments; i += kBatch)
            table.write(i, kBatch);
    });
    check(table.readAll().size() == size_t(kDocuments), "raw write count");
    return ms;
}

// Same shape as writeRaw. Opening the database and reading the collection back to check the count
// are both left outside the timing.
double writeDatabase()
{
    QTemporaryDir dir;
    EmbeddedDocumentDatabase db(dir.path());
    await(db.open());
    const double ms = bench::millisecondsOf([&] { writeDocuments(db, "documents", 0, kDocuments); });
    check(await(db.collection("documents").get()).size() == kDocuments, "database write count");
    return ms;
}

struct Pair {
    const char* title;
    // The time of one call is the run's over this many calls.
    int calls;
    // result holds each side's times and the per-run ratios that main prints.
    bench::Alternated result;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        Fixture f;
        // Uses the same filter and order as the warm-up query in Fixture, so the timed runs find
        // the index already built.
        const Query query = f.db->collection("large").where("group", 7).orderBy("createdAt", true);
        const CollectionReference documents = f.db->collection("documents");
        // Wraps a check loop into a side whose run returns the milliseconds one call of that loop
        // takes.
        const auto side = [](const char* name, std::function<void()> run) {
            return bench::Side { name, [run = std::move(run)] { return bench::millisecondsOf(run); } };
        };
        std::vector<Pair> pairs;
        pairs.push_back({ "write 10000 docs of 30 fields, batches of 500", 1,
            bench::alternate("write", { { "raw", writeRaw }, { "database", writeDatabase } }, kRepetitions) });
        pairs.push_back({ "read the 10000 docs as one collection", 1,
            bench::alternate("read collection",
                { side("raw", [&] { check(f.raw->readAll().size() == size_t(kDocuments), "raw collection size"); }),
                    side("database",
                        [&] {
                            check(await(f.db->collection("documents").get()).size() == kDocuments,
                                "database collection size");
                        }) },
                kRepetitions) });
        pairs.push_back({ "query: 500 of 50000, filtered and ordered", 1,
            bench::alternate("query",
                { side("raw",
                      [&] {
                          // Group 7 holds every i with i % 100 == 7, so of the 50000 documents
                          // exactly 50000 / 100 = 500 must come back.
                          check(f.rawLarge->readGroup(7).size() == size_t(kQueryCollection / kQueryGroups),
                              "raw query size");
                      }),
                    side("database",
                        [&] {
                            check(await(query.get()).size() == kQueryCollection / kQueryGroups, "database query size");
                        }) },
                kRepetitions) });
        pairs.push_back({ "single get (per get, of 1000)", kGets,
            bench::alternate("1000 gets",
                { side("raw",
                      [&] {
                          // For i from 0 to 999, i * 7 runs from 0 to 6993. The ids are therefore
                          // distinct and all below kDocuments, so every get must find a row.
                          for (int i = 0; i < kGets; ++i)
                              check(f.raw->readOne(idOf(i * 7 % kDocuments)).size() == 1, "raw get");
                      }),
                    side("database",
                        [&] {
                            for (int i = 0; i < kGets; ++i)
                                check(await(documents.doc(idOf(i * 7 % kDocuments)).get()).exists, "database get");
                        }) },
                kRepetitions) });

        std::printf("\n%-44s %14s %14s %8s %12s\n", "document database vs raw SQLite (medians)", "raw", "database",
            "ratio", "runs");
        for (const Pair& pair : pairs) {
            // Index 1 is the database side, the second in each pair, so these are its per-run
            // ratios database / raw.
            const auto& ratios = pair.result.ratios[1];
            const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
            // Multiplying milliseconds by 1e3 gives microseconds, and dividing by calls gives the
            // time of one call. For example, 1000 gets taking 50 ms median print as 50.0 us.
            std::printf("%-44s %11.1f us %11.1f us %7.2fx %5.2f-%.2f\n", pair.title,
                pair.result.medianTime(0) * 1e3 / pair.calls, pair.result.medianTime(1) * 1e3 / pair.calls,
                pair.result.medianRatio(1), *lowest, *highest);
        }
        std::fflush(stdout);
    } catch (const std::exception& error) {
        // Covers SQLite errors from RawTable as well as wrong answers from check(), exiting with 1
        // in both cases.
        std::fprintf(stderr, "bench_document_database: %s\n", error.what());
        return 1;
    }
    return 0;
}
