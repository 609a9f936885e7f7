// The explorer's catalogue search over 200 universities with 100 courses each (20,000
// courses), for a table of queries and filters, beside a plain linear substring scan of
// the same lower-cased course texts in the same run, with the ratio. Also the cost of
// building the search index once per catalogue revision, and the explorer page itself:
// opening it over the loaded catalogue, typing a query, and a catalogue change followed
// by one more letter.

#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/catalogue_search.h"
#include "app/student/discovery/explore_results.h"
#include "app/student/discovery/student_explore_page.h"
#include "bench/pictures.h"
#include "bench/step_blocks.h"
#include "bench/ui_thread_time.h"
#include "platform/core/service_registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace velmora;

namespace {

constexpr int kUniversities = 200;
constexpr int kCoursesEach = 100;

const char* const kCities[] = { "Manchester", "Salford", "Leeds", "Liverpool", "London", "Birmingham", "Coventry",
    "Sheffield", "Bristol", "Bath", "Oxford", "Cambridge", "Newcastle upon Tyne", "Southampton", "Nottingham", "York",
    "Exeter", "Reading", "Lancaster", "Durham" };
const char* const kSubjects[] = { "Computer Science", "Data Science", "Mechanical Engineering", "Business Management",
    "International Law", "Nursing", "Psychology", "Architecture", "Finance and Accounting", "Civil Engineering",
    "Marketing", "Biomedical Science", "Economics", "Public Health", "Artificial Intelligence", "Media Studies",
    "Education", "Pharmacy", "Physics", "Project Management" };
const char* const kLevels[] = { "Undergraduate", "Postgraduate", "Foundation" };
const char* const kPrefixes[] = { "BSc", "MSc", "Foundation in" };

QList<University> makeCatalogue()
{
    QList<University> out;
    for (int u = 0; u < kUniversities; ++u) {
        University university;
        university.id = QStringLiteral("university-%1").arg(u, 3, 10, QLatin1Char('0'));
        university.name = QStringLiteral("University of Benchmark %1").arg(u);
        university.city = QString::fromUtf8(kCities[u % std::size(kCities)]);
        university.country = QStringLiteral("UK");
        university.destination = QStringLiteral("England");
        university.description = QStringLiteral("A research university with a large international student community.");
        university.accommodation = QStringLiteral("Halls of residence guaranteed for first-year students.");
        university.jobs = QStringLiteral("Part-time roles on campus and in the city centre.");
        university.visaSupport = QStringLiteral("Dedicated international office for CAS and visa questions.");
        for (int c = 0; c < kCoursesEach; ++c) {
            const int level = c % 3;
            Course course;
            course.name = QStringLiteral("%1 %2 %3")
                              .arg(QString::fromUtf8(kPrefixes[level]),
                                  QString::fromUtf8(kSubjects[(c + u) % std::size(kSubjects)]))
                              .arg(c / std::size(kSubjects) + 1);
            course.level = QString::fromUtf8(kLevels[level]);
            course.duration = level == 1 ? QStringLiteral("1 year") : QStringLiteral("3 years");
            course.fee = QStringLiteral("GBP 20,050");
            course.summary = QStringLiteral("A course with placements, project work and a final dissertation.");
            course.intake = QStringLiteral("September");
            course.campus = QStringLiteral("City Campus");
            course.academicRequirements = QStringLiteral("A good first degree or equivalent.");
            course.englishRequirements = QStringLiteral("IELTS 6.5 overall");
            course.tags = { QStringLiteral("career"), QStringLiteral("international") };
            course.documentsRequired = { QStringLiteral("Passport"), QStringLiteral("Transcript") };
            university.courses.append(course);
        }
        out.append(university);
    }
    return out;
}

struct Case {
    std::string name;
    ExploreFilters filters;
};

std::vector<Case> cases()
{
    ExploreFilters twoWords;
    twoWords.query = QStringLiteral("data science");
    twoWords.area = QStringLiteral("Manchester");
    twoWords.level = QStringLiteral("Postgraduate");
    ExploreFilters oneToken;
    oneToken.query = QStringLiteral("engineering");
    ExploreFilters noMatch;
    noMatch.query = QStringLiteral("xylophone");
    ExploreFilters twoWordsNoMatch;
    twoWordsNoMatch.query = QStringLiteral("marine zoology");
    ExploreFilters empty;
    return { { "two words, area and level", twoWords }, { "one token", oneToken }, { "no match", noMatch },
        { "two words, no match", twoWordsNoMatch }, { "empty", empty } };
}

struct Shared {
    QList<University> universities = makeCatalogue();
    CatalogueSearchIndex index { universities };
    QStringList courseTexts; // the same lower-cased texts the search reads

    Shared()
    {
        for (qsizetype u = 0; u < index.size(); ++u)
            courseTexts += index.courseHaystacks(u);
    }
};

Shared& shared()
{
    static Shared data;
    return data;
}

void search(benchmark::State& state, ExploreFilters filters)
{
    const Shared& data = shared();
    qsizetype listed = 0;
    for (auto _ : state) {
        const ExploreResults results = resolveExploreResults(data.index, filters);
        listed = results.areaResults.size() + results.nearbyResults.size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["listed"] = double(listed);
}

void plainScan(benchmark::State& state, QString query)
{
    const Shared& data = shared();
    const QString needle = query.trimmed().toLower();
    qsizetype hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const QString& text : data.courseTexts)
            hits += text.contains(needle) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}

void indexBuild(benchmark::State& state)
{
    const Shared& data = shared();
    for (auto _ : state) {
        CatalogueSearchIndex index(data.universities);
        index.buildSome(std::numeric_limits<qint64>::max());
        benchmark::DoNotOptimize(index.size());
    }
}

// Runs events for `ms` after each step while a zero-interval timer measures the longest
// gap between its runs: the longest stretch the UI thread could not react, by the wall
// clock and by the thread's own CPU time over the same gaps.
bench::Span longestBlockDuring(int ms, const std::function<void()>& step, int steps)
{
    bench::UiThreadTimer gap;
    bench::Span longest { 0, 0 };
    const auto gapEnded = [&] {
        longest = bench::longest(longest, gap.elapsed());
        gap = bench::UiThreadTimer();
    };
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, gapEnded);
    ticker.start();
    for (int i = 0; i < steps; ++i) {
        step();
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    gapEnded();
    return longest;
}

// The explorer on show over the whole catalogue, as a student sees it.
struct Explorer {
    ServiceRegistry services;
    VelmoraStore store { false, &services };
    VelmoraScope scope { store, services };
    StudentExplorePage* page = new StudentExplorePage(QStringLiteral("student@example.com"));
    QLineEdit* field = nullptr;

    Explorer()
    {
        scope.setChild(page);
        scope.resize(1280, 860);
        scope.show();
        QApplication::processEvents();
        // The offline catalogue request has published the built-in catalogue by now.
        store.universities = shared().universities;
        ++store.catalogRevision;
        store.notify();
        QApplication::processEvents();
        field = page->findChild<QLineEdit*>(QStringLiteral("exploreSearch"));
    }

    void type(QChar c)
    {
        QKeyEvent press(
            QEvent::KeyPress, c == u' ' ? int(Qt::Key_Space) : int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
};

constexpr int kSettleMs = StudentExplorePage::kSearchPauseMs + 80;
// Long enough for everything an opened page leaves for later turns.
constexpr int kOpenSettleMs = 1500;

bench::Span openLongest;
bench::Span openWithNextTwo;
bench::Span typingLongest;
bench::Span changeLongest;
bench::Span keystrokeAfterChangeLongest;

// Opens the explorer over the loaded catalogue as the student shell does on a tab switch
// (a new page, added to the shell's body inside the application frame with its style
// sheet, and refreshed at once): the longest turn of the UI thread from
// building the page to the last turn of the work it left for later, its paints included.
// Beside it, the page's own turn and the two after it together, as this step counted
// before the page built its cards over several turns.
void explorerOpen(benchmark::State& state)
{
    ServiceRegistry services;
    VelmoraStore store { false, &services };
    store.universities = shared().universities;
    ++store.catalogRevision;
    // Loaded already: the page asks for no load of its own.
    store.catalogLive = true;
    VelmoraScope scope { store, services };
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    scope.setChild(new VelmoraApp(body));
    scope.resize(1280, 860);
    scope.show();
    QApplication::processEvents();
    bench::Span longest { 0, 0 };
    bench::Span withNextTwo { 0, 0 };
    bool pictured = false;
    const auto open = [&] {
        StudentExplorePage* page = nullptr;
        const std::vector<bench::Span> turns = bench::turnsOf(
            [&] {
                page = new StudentExplorePage(QStringLiteral("student@example.com"));
                bodyLayout->addWidget(page);
                page->refresh();
            },
            kOpenSettleMs);
        if (!page->resultCardsBuilt() || !page->searchIndexComplete())
            state.SkipWithError("the page was not built within the settling time");
        if (!std::exchange(pictured, true)) {
            bench::savePicture(&scope, QStringLiteral("explore-window"));
            bench::savePicture(
                page->findChild<QWidget*>(QStringLiteral("exploreBody")), QStringLiteral("explore-body"));
        }
        delete page;
        QApplication::processEvents();
        bench::Span firstThree { 0, 0 };
        for (size_t i = 0; i < turns.size() && i < 3; ++i)
            firstThree = { firstThree.wallMs + turns[i].wallMs, firstThree.cpuMs + turns[i].cpuMs };
        withNextTwo = bench::longest(withNextTwo, firstThree);
        for (const bench::Span& turn : turns)
            longest = bench::longest(longest, turn);
    };
    // The first page of the process loads fonts and styles once.
    open();
    longest = withNextTwo = { 0, 0 };
    for (auto _ : state)
        open();
    openLongest = longest;
    openWithNextTwo = withNextTwo;
    state.counters["longest_block_ms"] = longest.wallMs;
}

// Types a query into the explorer at 40 ms a key over the whole catalogue, waits for
// the settled search to be drawn, and clears it again.
void explorerTyping(benchmark::State& state)
{
    Explorer explorer;
    // The page's first full draw comes with opening it, long before a student types.
    longestBlockDuring(
        kSettleMs, [] {}, 1);
    const QString query = QStringLiteral("data science");
    bench::Span longest { 0, 0 };
    for (auto _ : state) {
        qsizetype typed = 0;
        longest = bench::longest(longest,
            longestBlockDuring(
                40, [&] { explorer.type(query.at(typed++)); }, int(query.size())));
        longest = bench::longest(longest,
            longestBlockDuring(
                kSettleMs, [] {}, 1));
        longest = bench::longest(longest,
            longestBlockDuring(
                kSettleMs, [&] { explorer.field->clear(); }, 1));
    }
    typingLongest = longest;
    state.counters["longest_block_ms"] = longest.wallMs;
}

// With a settled search on show, the catalogue changes (one course renamed in a new
// revision, as a staff edit arrives), then the student types one more letter: the
// notification's longest block and the keystroke's, each up to the redrawn results.
void explorerAfterCatalogueChange(benchmark::State& state)
{
    Explorer explorer;
    explorer.field->setText(QStringLiteral("data scienc"));
    longestBlockDuring(
        kSettleMs, [] {}, 1);
    bench::Span change { 0, 0 };
    bench::Span keystroke { 0, 0 };
    int revision = 0;
    for (auto _ : state) {
        change = bench::longest(change,
            longestBlockDuring(
                kSettleMs,
                [&] {
                    QList<University> universities = explorer.store.universities;
                    University& changed = universities[revision % universities.size()];
                    changed.courses[0].name += QStringLiteral(" (revised)");
                    explorer.store.universities = universities;
                    ++explorer.store.catalogRevision;
                    ++revision;
                    explorer.store.notify();
                },
                1));
        keystroke = bench::longest(keystroke,
            longestBlockDuring(
                kSettleMs, [&] { explorer.type(u'e'); }, 1));
        explorer.field->backspace();
        longestBlockDuring(
            kSettleMs, [] {}, 1);
    }
    changeLongest = change;
    keystrokeAfterChangeLongest = keystroke;
    state.counters["keystroke_block_ms"] = keystroke.wallMs;
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // CPU time of the UI thread: on a shared machine the wall clock also counts
            // the time other programs held the processor.
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find('/'));
            times_[name] = run.cpu_accumulated_time / double(run.iterations);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\ncatalogue search, %d universities x %d courses (%d courses); index build %.1f ms per revision\n",
            kUniversities, kCoursesEach, kUniversities * kCoursesEach, times_["index build"] * 1e3);
        std::printf("%-28s %12s %12s %8s   (CPU time per query)\n", "query", "search ms", "scan ms", "ratio");
        for (const Case& c : cases()) {
            const double searchTime = times_["search: " + c.name];
            const double scanTime = times_["plain scan: " + c.name];
            std::printf("%-28s %12.3f %12.3f %7.2fx\n", c.name.c_str(), searchTime * 1e3, scanTime * 1e3,
                scanTime > 0 ? searchTime / scanTime : 0.0);
        }
        std::printf("opening the explorer over the loaded catalogue: longest UI-thread block %.2f ms (%.2f CPU); its "
                    "own turn and the next two together %.2f ms (%.2f CPU)\n",
            openLongest.wallMs, openLongest.cpuMs, openWithNextTwo.wallMs, openWithNextTwo.cpuMs);
        std::printf("typing \"data science\" into the explorer: longest UI-thread block %.2f ms (%.2f CPU)\n",
            typingLongest.wallMs, typingLongest.cpuMs);
        std::printf("a catalogue change under a settled search: longest UI-thread block %.2f ms (%.2f CPU); the "
                    "next keystroke %.2f ms (%.2f CPU)\n",
            changeLongest.wallMs, changeLongest.cpuMs, keystrokeAfterChangeLongest.wallMs,
            keystrokeAfterChangeLongest.cpuMs);
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    shared();
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("index build", indexBuild)->Unit(kMillisecond)->UseRealTime();
    for (const Case& c : cases()) {
        benchmark::RegisterBenchmark(("search: " + c.name).c_str(), search, c.filters)
            ->Unit(kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("plain scan: " + c.name).c_str(), plainScan, c.filters.query)
            ->Unit(kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("explorer open", explorerOpen)->Unit(kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("explorer typing", explorerTyping)->Unit(kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("explorer after a catalogue change", explorerAfterCatalogueChange)
        ->Unit(kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
