// The store's catalogue load from the embedded database: 200 universities with 100
// courses each. Prints the time of a whole load and the longest stretch the UI thread
// could not run anything else (the longest gap between runs of a zero-interval timer),
// beside a plain sequential read of the same documents for comparison. The same load once
// more with the explorer on show, as a student who opens it first starts it: each
// publication of a part of the catalogue refreshes the page.

#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/student_explore_page.h"

#include "bench/ui_thread_time.h"
#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"

#include <QApplication>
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

// Runs `run` while a zero-interval timer measures the longest gap, by the wall clock and
// by the UI thread's CPU time over the same gaps: on a busy machine the wall clock also
// counts the time other programs held the processor.
template <typename Run> bench::Span longestGap(Run run)
{
    bench::UiThreadTimer gap;
    bench::Span longest { 0, 0 };
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = bench::longest(longest, gap.elapsed());
        gap = bench::UiThreadTimer();
    });
    ticker.start();
    run();
    return bench::longest(longest, gap.elapsed());
}

// Runs the task to its end while a zero-interval timer measures the longest gap.
template <typename T> bench::Span longestBlock(QCoro::Task<T> task)
{
    return longestGap([&] { await(std::move(task)); });
}

void requireWholeCatalogue(const VelmoraStore& store)
{
    qsizetype courses = 0;
    for (const University& university : store.universities)
        courses += university.courses.size();
    if (store.universities.size() != kUniversities || courses != kUniversities * kCoursesEach)
        throw std::runtime_error("the catalogue load missed documents");
}

void reportBlock(benchmark::State& state, bench::Span longest)
{
    state.counters["longest_block_ms"] = longest.wallMs;
    state.counters["longest_block_cpu_ms"] = longest.cpuMs;
}

void catalogueLoad(benchmark::State& state)
{
    Catalogue& data = catalogue();
    bench::Span longest { 0, 0 };
    for (auto _ : state) {
        VelmoraStore store(true, &data.services);
        longest = bench::longest(longest, longestBlock(store.loadCatalogFromCloud()));
        requireWholeCatalogue(store);
    }
    reportBlock(state, longest);
}

// Runs events for `ms` while a zero-interval timer measures the longest gap.
bench::Span longestBlockFor(int ms)
{
    return longestGap([ms] {
        QEventLoop idle;
        QTimer::singleShot(ms, &idle, &QEventLoop::quit);
        idle.exec();
    });
}

void catalogueLoadWithExplorer(benchmark::State& state)
{
    Catalogue& data = catalogue();
    {
        // The first page of the process loads fonts and styles once; that is no part of
        // a load.
        ServiceRegistry services;
        VelmoraStore store(false, &services);
        VelmoraScope scope(store, services);
        scope.setChild(new VelmoraApp(new StudentExplorePage(QStringLiteral("student@example.com"))));
        scope.show();
        longestBlockFor(100);
    }
    bench::Span longest { 0, 0 };
    for (auto _ : state) {
        VelmoraStore store(true, &data.services);
        VelmoraScope scope(store, data.services);
        scope.resize(1280, 860);
        scope.show();
        QApplication::processEvents();
        // The page asks for the catalogue when it is first shown; the load awaited here is
        // that same shared one. Inside the application frame, with its style sheet, as the
        // program shows it.
        scope.setChild(new VelmoraApp(new StudentExplorePage(QStringLiteral("student@example.com"))));
        longest = bench::longest(longest, longestBlock(store.ensureCatalogLoaded()));
        // The page's refresh after the last publication, and what it leaves for later.
        longest = bench::longest(longest, longestBlockFor(300));
        requireWholeCatalogue(store);
    }
    reportBlock(state, longest);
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
            if (run.benchmark_name().rfind("catalogue load with explorer", 0) == 0) {
                explorerBlock_ = blockOf(run);
            } else if (run.benchmark_name().rfind("catalogue load", 0) == 0) {
                load_ = seconds;
                block_ = blockOf(run);
            } else {
                sequential_ = seconds;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\ncatalogue load, %d universities x %d courses: %.1f ms total, longest UI-thread block %.2f ms"
                    " (%.2f CPU) (sequential read of the same documents %.1f ms, ratio %.2fx)\n",
                    kUniversities, kCoursesEach, load_ * 1e3, block_.wallMs, block_.cpuMs, sequential_ * 1e3,
                    sequential_ > 0 ? load_ / sequential_ : 0.0);
        std::printf("the same load with the explorer on show: longest UI-thread block %.2f ms (%.2f CPU)\n",
                    explorerBlock_.wallMs, explorerBlock_.cpuMs);
        std::fflush(stdout);
    }

private:
    static bench::Span blockOf(const Run& run)
    {
        const auto wall = run.counters.find("longest_block_ms");
        const auto cpu = run.counters.find("longest_block_cpu_ms");
        if (wall == run.counters.end() || cpu == run.counters.end())
            return { 0, 0 };
        return { wall->second.value, cpu->second.value };
    }

    double load_ = 0;
    bench::Span block_ { 0, 0 };
    double sequential_ = 0;
    bench::Span explorerBlock_ { 0, 0 };
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    catalogue();
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("catalogue load", catalogueLoad)->Unit(kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("catalogue load with explorer", catalogueLoadWithExplorer)
        ->Unit(kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("sequential read", sequentialRead)->Unit(kMillisecond)->UseRealTime()->Iterations(5);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    sharedCatalogue.reset();
    benchmark::Shutdown();
    return 0;
}
