// The store's catalogue load from the embedded database: 200 universities with 100
// courses each. Prints the time of a whole load and the longest stretch the UI thread
// could not run anything else (the longest gap between runs of a zero-interval timer),
// beside a plain sequential read of the same documents for comparison.

#include "app/store/velmora_store.h"

#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/support/await.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace velmora;

namespace {

constexpr int kUniversities = 200;
constexpr int kCoursesEach = 100;

using test::await;

struct Catalogue {
    QTemporaryDir dir;
    ServiceRegistry services;
    EmbeddedDocumentDatabase* db = nullptr;

    Catalogue()
    {
        auto database = std::make_unique<EmbeddedDocumentDatabase>(dir.path());
        db = database.get();
        services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
        await(db->open());
        WriteBatch batch = db->batch();
        const auto flush = [&] {
            await(batch.commit());
            batch = db->batch();
        };
        const auto add = [&](const QString& path, ValueMap data) {
            if (batch.size() >= WriteBatch::kMaxOperations)
                flush();
            batch.set(db->doc(path), std::move(data));
        };
        for (int u = 0; u < kUniversities; ++u) {
            University university;
            university.id = QStringLiteral("university-%1").arg(u, 3, 10, QLatin1Char('0'));
            university.name = QStringLiteral("University %1").arg(u);
            university.city = QStringLiteral("City %1").arg(u % 40);
            university.description = QStringLiteral("A university of the benchmark catalogue.");
            add(QStringLiteral("universities/") + university.id, university.toMap());
            for (int c = 0; c < kCoursesEach; ++c) {
                Course course;
                course.name = QStringLiteral("MSc Subject %1").arg(c);
                course.level = QStringLiteral("Postgraduate");
                course.duration = QStringLiteral("1 year");
                course.fee = QStringLiteral("GBP 20,050");
                course.summary = QStringLiteral("A course of the benchmark catalogue with a summary of some length.");
                course.tags = {QStringLiteral("data"), QStringLiteral("science")};
                course.documentsRequired = {QStringLiteral("Passport"), QStringLiteral("Transcript")};
                add(QStringLiteral("universities/%1/courses/%2").arg(university.id, course.slug()), course.toMap());
            }
        }
        flush();
    }
};

// Made once, and destroyed before the application object.
std::unique_ptr<Catalogue> sharedCatalogue;

Catalogue& catalogue()
{
    if (!sharedCatalogue)
        sharedCatalogue = std::make_unique<Catalogue>();
    return *sharedCatalogue;
}

// Runs the task to its end while a zero-interval timer measures the longest gap.
template <typename T>
qint64 longestBlockNs(QCoro::Task<T> task)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    await(std::move(task));
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return longest;
}

void catalogueLoad(benchmark::State& state)
{
    Catalogue& data = catalogue();
    qint64 longest = 0;
    for (auto _ : state) {
        VelmoraStore store(true, &data.services);
        longest = std::max(longest, longestBlockNs(store.loadCatalogFromCloud()));
        qsizetype courses = 0;
        for (const University& university : store.universities)
            courses += university.courses.size();
        if (store.universities.size() != kUniversities || courses != kUniversities * kCoursesEach)
            throw std::runtime_error("the catalogue load missed documents");
    }
    state.counters["longest_block_ms"] = double(longest) / 1e6;
}

QCoro::Task<qsizetype> readSequentially(DocumentDatabase* db)
{
    qsizetype courses = 0;
    const QuerySnapshot universities = co_await db->collection(QStringLiteral("universities")).get();
    for (const DocumentSnapshot& university : universities) {
        const QuerySnapshot snapshot =
            co_await db->collection(QStringLiteral("universities")).doc(university.id).collection(QStringLiteral("courses")).get();
        for (const DocumentSnapshot& course : snapshot)
            courses += Course::fromMap(course.data).name.isEmpty() ? 0 : 1;
    }
    co_return courses;
}

void sequentialRead(benchmark::State& state)
{
    Catalogue& data = catalogue();
    for (auto _ : state) {
        if (await(readSequentially(data.db)) != kUniversities * kCoursesEach)
            throw std::runtime_error("the sequential read missed documents");
    }
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            if (run.benchmark_name().rfind("catalogue load", 0) == 0) {
                load_ = seconds;
                const auto block = run.counters.find("longest_block_ms");
                if (block != run.counters.end())
                    block_ = block->second.value;
            } else {
                sequential_ = seconds;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\ncatalogue load, %d universities x %d courses: %.1f ms total, longest UI-thread block %.2f ms"
                    " (sequential read of the same documents %.1f ms, ratio %.2fx)\n",
                    kUniversities, kCoursesEach, load_ * 1e3, block_, sequential_ * 1e3,
                    sequential_ > 0 ? load_ / sequential_ : 0.0);
        std::fflush(stdout);
    }

private:
    double load_ = 0;
    double block_ = 0;
    double sequential_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    catalogue();
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("catalogue load", catalogueLoad)->Unit(kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("sequential read", sequentialRead)->Unit(kMillisecond)->UseRealTime()->Iterations(5);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    sharedCatalogue.reset();
    benchmark::Shutdown();
    return 0;
}
