// The remote document database (a velmora-server on a private PostgreSQL of this
// machine, over TLS on the loopback address) against the same SQL sent straight to
// the same PostgreSQL with libpq, in the same run. Each side runs once untimed (so
// neither reads what the other, or the writes before, left warm), then the two take
// turns for kRepetitions timed runs, so a change in the machine's load falls on both;
// each pair prints every run's ratio remote / direct and the medians. The direct side is
// what a careful libpq program would send for the same work: every statement (begin,
// commit, the collection lock, the indexed-field lookup, the upsert, the collection read,
// the indexed query, the load) prepared once on its connection and executed prepared,
// each batch of writes in one transaction; it decodes what it reads, as the desktop needs
// the documents, and each side checks its answer. The desktop is signed
// in as the main administrator, so the server judges each call by the access rules as
// it judges a staff session's.
//
//   bench_remote_document_database [NAME]    (only the pairs whose name holds NAME)

#include "bench/bench_documents.h"
#include "bench/direct_postgres.h"
#include "platform/database/value_encoding.h"
#include "remote/remote_authentication.h"
#include "remote/remote_document_database.h"
#include "remote/remote_session.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

using namespace velmora;
using test::await;

namespace {

using bench::idOf;
using bench::kQueryGroups;
using bench::makeDocument;

constexpr int kDocuments = 10000;
constexpr int kBatch = 500;
constexpr int kQueryCollection = 50000;
constexpr int kStudents = 2000;

// The direct side, which decodes what it reads as the desktop would.
class Direct : public bench::DirectConnection {
public:
    using DirectConnection::DirectConnection;

    // Reads and decodes the rows' documents (column 1).
    int decodeRows(PGresult* result)
    {
        int count = 0;
        for (int i = 0; i < PQntuples(result); ++i) {
            const ValueMap data = documents::decodeDocument(PQgetvalue(result, i, 1), PQgetlength(result, i, 1));
            count += data.isEmpty() ? 0 : 1;
        }
        PQclear(result);
        return count;
    }
};

constexpr int kRepetitions = 5;

double timed(const std::function<void()>& run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t middle = times.size() / 2;
    return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

// The pairs to run: those whose name holds this text.
QByteArray onlyPairsNamed;

bool chosen(const char* name)
{
    return QByteArray(name).contains(onlyPairsNamed);
}

// Runs each side once untimed, then both in turn kRepetitions times, and prints each
// run and the medians.
void compare(const char* name, double aim, const std::function<void()>& remote, const std::function<void()>& direct)
{
    if (!chosen(name))
        return;
    remote();
    direct();
    std::vector<double> remoteTimes;
    std::vector<double> directTimes;
    std::vector<double> ratios;
    std::printf("%s\n", name);
    for (int i = 0; i < kRepetitions; ++i) {
        remoteTimes.push_back(timed(remote));
        directTimes.push_back(timed(direct));
        ratios.push_back(remoteTimes.back() / directTimes.back());
        std::printf("  run %d: remote %9.1f ms   direct %9.1f ms   ratio %5.2f\n", i + 1, remoteTimes.back(),
            directTimes.back(), ratios.back());
    }
    const double remoteMedian = median(remoteTimes);
    const double directMedian = median(directTimes);
    std::printf("  median: remote %9.1f ms   direct %9.1f ms   ratio %5.2f (aim %.0fx), runs %.2f-%.2f\n", remoteMedian,
        directMedian, remoteMedian / directMedian, aim, *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()));
    std::fflush(stdout);
}

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        onlyPairsNamed = argv[1];
    try {
        test::LocalBackend backend;
        backend.startServer();
        BackendServerSettings server = backend.settingsFor(0);
        // Indexing the query collection's field over 50,000 documents, once, takes
        // longer than a call may take in the tests.
        server.callDeadlineMs = 600000;
        const QString administrator = QString::fromLatin1(test::LocalBackend::kMainAdminEmail);
        const QString password = QStringLiteral("a bench password");
        backend.makeStaffAccount(administrator, password);
        QTemporaryDir data;
        const auto session = std::make_shared<RemoteSession>(data.path());
        RemoteAuthentication auth(server, session);
        await(auth.open());
        await(auth.signIn(administrator, password));
        RemoteDocumentDatabase db(server, session);
        await(db.open());
        Direct direct(backend.conninfo());
        std::vector<ValueMap> docs;
        for (int i = 0; i < kDocuments; ++i)
            docs.push_back(makeDocument(i));

        // Bulk writes: 10,000 documents in batches of 500.
        const auto writeLeads = [&] {
            for (int start = 0; start < kDocuments; start += kBatch) {
                WriteBatch batch = db.batch();
                for (int i = start; i < start + kBatch; ++i)
                    batch.set(db.doc(QStringLiteral("leads/") + idOf(i)), docs[size_t(i)]);
                await(batch.commit());
            }
        };
        // The reads below read what the writes stored.
        if (!chosen("bulk writes"))
            writeLeads();
        compare("bulk writes (10,000 in 500s)", 2, writeLeads, [&] {
            for (int start = 0; start < kDocuments; start += kBatch) {
                direct.exec("BEGIN");
                direct.exec("SELECT pg_advisory_xact_lock_shared(hashtext($1))", { "bulkdirect" });
                direct.exec("SELECT field FROM indexed_fields WHERE parent = $1", { "bulkdirect" });
                for (int i = start; i < start + kBatch; ++i)
                    direct.exec("INSERT INTO documents (parent, id, data) VALUES ($1, $2, $3) "
                                "ON CONFLICT (parent, id) DO UPDATE SET data = EXCLUDED.data",
                        { "bulkdirect", idOf(i).toUtf8(), documents::encodeDocument(docs[size_t(i)]) }, { 0, 0, 1 });
                direct.exec("COMMIT");
            }
        });

        // A whole collection of 10,000.
        compare(
            "collection read (10,000)", 2,
            [&] { check(await(db.collection("leads").get()).size() == kDocuments, "read"); },
            [&] {
                check(direct.decodeRows(direct.run(
                          "SELECT id, data FROM documents WHERE parent = $1 AND id > $2 ORDER BY id", { "leads", "" }))
                        == kDocuments,
                    "direct read");
            });

        // A query of 500 among 50,000, on a field the application queries: the
        // collection is filled straight in PostgreSQL.
        const auto studentOf = [](int group) { return QStringLiteral("student%1@example.org").arg(group); };
        const bool queries = chosen("10 queries");
        if (queries)
            direct.exec("BEGIN");
        for (int i = 0; queries && i < kQueryCollection; ++i) {
            ValueMap filed = docs[size_t(i % kDocuments)];
            filed.insert(QStringLiteral("studentEmail"), studentOf(int(filed.value("group").toInt())));
            direct.exec("INSERT INTO documents (parent, id, data) VALUES ($1, $2, $3)",
                { "supportCases", idOf(i).toUtf8(), documents::encodeDocument(filed) }, { 0, 0, 1 });
        }
        if (queries) {
            direct.exec("COMMIT");
            // The first query indexes the field over all 50,000 documents, once; it is not timed.
            await(db.collection("supportCases").where("studentEmail", studentOf(7)).get(), 600000);
        }
        compare(
            "10 queries (500 of 50,000)", 2,
            [&] {
                for (int g = 0; g < 10; ++g)
                    check(await(db.collection("supportCases").where("studentEmail", studentOf(g)).get()).size()
                            == kQueryCollection / kQueryGroups,
                        "query");
            },
            [&] {
                for (int g = 0; g < 10; ++g)
                    check(
                        direct.decodeRows(direct.run("SELECT d.id, d.data FROM field_index AS f JOIN documents AS d "
                                                     "ON d.parent = f.parent AND d.id = f.id "
                                                     "WHERE f.parent = $1 AND f.field = $2 AND f.value = $3",
                            { "supportCases", "studentEmail", documents::orderKey(Value(studentOf(g))) }, { 0, 0, 1 }))
                            == kQueryCollection / kQueryGroups,
                        "direct query");
            });

        // A staff session's load: 2,000 student documents in one many-reads call.
        std::vector<ReadRequest> reads;
        for (int i = 0; i < kStudents; ++i)
            reads.emplace_back(db.doc(QStringLiteral("leads/") + idOf(i)));
        QByteArray ids = "{";
        for (int i = 0; i < kStudents; ++i)
            ids += (i ? "," : "") + idOf(i).toUtf8();
        ids += "}";
        compare(
            "load of 2,000 students", 2,
            [&] {
                const std::vector<ReadOutcome> outcomes = await(db.readMany(reads));
                check(outcomes.size() == size_t(kStudents) && outcomes.back().snapshot().exists, "load");
            },
            [&] {
                check(
                    direct.decodeRows(direct.run(
                        "SELECT id, data FROM documents WHERE parent = $1 AND id = ANY($2::text[])", { "leads", ids }))
                        == kStudents,
                    "direct load");
            });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_remote_document_database: %s\n", error.what());
        return 1;
    }
    return 0;
}
