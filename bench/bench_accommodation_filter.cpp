// The accommodation search page's client-side filtering over 5 built-in, 24 backend
// and 500 feed listings: one sort-and-filter pass (what a load costs before drawing),
// the filter alone on the prepared listings (what a change of filter costs), beside a
// plain loop matching the same words against the same prepared search texts, with the
// ratio. Also the page itself: one change of room type with all 529 listings loaded,
// cards already built, as the UI thread sees it.

#include "app/records/deployment_settings.h"
#include "app/records/seed_catalogue.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/accommodation_page.h"
#include "app/student/discovery/accommodation_search.h"
#include "platform/core/service_registry.h"
#include "platform/os/fake_http_client.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Ten cities, five areas and five room types. makeListing picks each one by n modulo the array's
// count, so the generated listings repeat these values in cycles.
const char* const kCities[] = { "Leeds", "Manchester", "London", "Glasgow", "Bristol", "Sheffield", "York", "Liverpool",
    "Nottingham", "Cardiff" };
const char* const kAreas[] = { "North", "South", "East", "West", "Central" };
const char* const kRoomTypes[] = { "Studio · 1 bed", "Ensuite", "Studio", "Shared flat / Ensuite", "Twin room" };

// Example, n = 7: city Liverpool (7 % 10), title "East Liverpool House 7" (7 % 5 = 2), and price
// "Price on request" because 7 is a multiple of 7. It also gets "12 min walk", room type Studio,
// address "7 South Road" ((7 / 5) % 5 = 1) and "From 1 September" since 7 % 3 = 1. For n = 8 the
// price is "GBP 98-148/week".
AccommodationListing makeListing(const QString& id, int n)
{
    AccommodationListing l;
    l.id = id;
    l.city = QString::fromUtf8(kCities[n % std::size(kCities)]);
    l.title = QStringLiteral("%1 %2 House %3").arg(QString::fromUtf8(kAreas[n % std::size(kAreas)]), l.city).arg(n);
    l.type = QStringLiteral("Private Residence");
    l.price = n % 7 == 0 ? QStringLiteral("Price on request")
                         : QStringLiteral("GBP %1-%2/week").arg(90 + n % 120).arg(140 + n % 150);
    l.summary = QStringLiteral("Modern rooms with study space, close to the university and the city centre.");
    l.walkingDistance = QStringLiteral("%1 min walk").arg(5 + n % 20);
    l.roomType = QString::fromUtf8(kRoomTypes[n % std::size(kRoomTypes)]);
    l.bookingSupport = QStringLiteral("Velmora booking support");
    l.address = QStringLiteral("%1 %2 Road").arg(n).arg(QString::fromUtf8(kAreas[(n / 5) % std::size(kAreas)]));
    l.availability = n % 3 == 0 ? QStringLiteral("Available now") : QStringLiteral("From 1 September");
    l.features = { QStringLiteral("Gym"), QStringLiteral("Cinema room"), QStringLiteral("Bike store") };
    l.distances = { QStringLiteral("University campus · 0.8 km"), QStringLiteral("City centre · 1.4 km") };
    l.unitOptions = { QStringLiteral("Studio · 51 weeks · GBP 180/week") };
    l.commonAmenities = { QStringLiteral("Laundry"), QStringLiteral("24 hour security") };
    l.billsIncluded = { QStringLiteral("Wi-Fi"), QStringLiteral("Electricity") };
    return l;
}

// Starts with the repository's built-in listings. Then come 24 listings with ids amber-b0 to
// amber-b23, built from n = 1000 to 1023, and 500 with ids amber-0 to amber-499, built from n = 0
// to 499, so the ids stay distinct.
QList<AccommodationListing> allListings()
{
    QList<AccommodationListing> out = accommodationRepository();
    for (int i = 0; i < 24; ++i)
        out.append(makeListing(QStringLiteral("amber-b%1").arg(i), 1000 + i));
    for (int i = 0; i < 500; ++i)
        out.append(makeListing(QStringLiteral("amber-%1").arg(i), i));
    return out;
}

AccommodationFilters benchFilters()
{
    // Both location words, a room type and a price range given as strings; every filtering
    // benchmark uses the same filters, so their times compare.
    AccommodationFilters filters;
    filters.location = QStringLiteral("north leeds");
    filters.roomType = QStringLiteral("Studio");
    filters.minPrice = QStringLiteral("100");
    filters.maxPrice = QStringLiteral("150");
    return filters;
}

const QList<AccommodationListing>& shared()
{
    // Built on the first call and kept; main calls this before any benchmark runs, so the build is
    // not timed inside the first one.
    static const QList<AccommodationListing> listings = allListings();
    return listings;
}

void sortAndFilter(benchmark::State& state)
{
    const AccommodationFilters filters = benchFilters();
    size_t shown = 0;
    for (auto _ : state) {
        // The index is built inside the loop, so each iteration pays for preparing the listings as
        // well as for matching them.
        const AccommodationSearchIndex index(shared());
        shown = index.matching(filters).size();
        benchmark::DoNotOptimize(shown);
    }
    // Uses the last iteration's count, so the report shows how many listings the filters let
    // through.
    state.counters["shown"] = double(shown);
}

void filterOnly(benchmark::State& state)
{
    // Built once outside the loop, so only the matching is timed.
    const AccommodationSearchIndex index(shared());
    const AccommodationFilters filters = benchFilters();
    size_t shown = 0;
    for (auto _ : state) {
        shown = index.matching(filters).size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = double(shown);
}

void plainLoop(benchmark::State& state)
{
    // Uses the same prepared texts the index matches against. Only the two location words are
    // checked, and room type and price are left out. contains is case-sensitive by default.
    const QStringList texts = AccommodationSearchIndex(shared()).searchTexts();
    const QStringList words = { QStringLiteral("north"), QStringLiteral("leeds") };
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const QString& text : texts)
            hits += text.contains(words[0]) && text.contains(words[1]) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}

// The partner answer holding all 529 listings' worth of feed objects.
QByteArray feedBody()
{
    // Builds 529 feed objects: odd i gives unit "studio", even i gives "ensuite", and the price is
    // 100 + i % 150. For i = 3 the object has id 3, name "House 3, Glasgow", price 103 and unit
    // studio. The %1 marker appears twice, and arg fills both.
    QByteArray items;
    for (int i = 0; i < 529; ++i) {
        if (i)
            items += ',';
        const char* unit = i % 2 ? "studio" : "ensuite";
        items += QStringLiteral(R"({"id":%1,"name":"House %1, %2","pricing":{"price":%3,"duration":"weekly"},)"
                                R"("meta":{"unit_types":["%4"]}})")
                     .arg(i)
                     .arg(QString::fromUtf8(kCities[i % std::size(kCities)]))
                     .arg(100 + i % 150)
                     .arg(QString::fromUtf8(unit))
                     .toUtf8();
    }
    // The objects are wrapped as data.result next to an empty data.meta.
    return "{\"data\":{\"meta\":{},\"result\":[" + items + "]}}";
}

double pageChangeMs = 0;

void pageRoomTypeChange(benchmark::State& state)
{
    // The deployment settings point the partner feed at a fixed base URL. The fake HTTP client
    // registered as "http" answers that URL with status 200 and the feed body, so loading needs no
    // network.
    Settings settings;
    settings.partner.apiBaseUrl = QStringLiteral("https://partner.example");
    settings.partner.partnerId = QStringLiteral("velmora");
    ScopedDeploymentSettings scoped(settings);
    ServiceRegistry services;
    auto& feed = static_cast<FakeHttpClient&>(
        services.add<HttpClient>(QStringLiteral("http"), std::make_unique<FakeHttpClient>()));
    feed.respond(QStringLiteral("https://partner.example"), 200, feedBody());
    VelmoraStore store(false, &services);
    VelmoraScope scope(store, services);
    auto* page = new AccommodationPage(QStringLiteral("student@example.com"));
    scope.setChild(page);
    scope.resize(1280, 900);
    scope.show();
    QElapsedTimer wait;
    wait.start();
    // Pumps events until the page holds 529 listings and has finished loading, giving up after 20
    // s so a feed that never arrives cannot hang the run. The final processEvents drains whatever
    // the last load posted.
    while ((page->listings().size() < 529 || page->isLoading()) && wait.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
    QComboBox* menu = page->roomTypeMenu();
    int step = 0;
    for (auto _ : state) {
        // Cycles through indices 1 to count - 1 and never picks 0, so each iteration is a real
        // change; with 4 entries, steps 0 to 3 give 1, 2, 3, 1. Going back to 0 restores the first
        // entry before the next iteration.
        const int index = 1 + (step++ % (menu->count() - 1));
        emit menu->activated(index);
        emit menu->activated(0);
        // Runs the work the two choices posted, so that work falls inside the timed iteration.
        QApplication::processEvents();
    }
    state.counters["listings"] = double(page->listings().size());
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each plain run's CPU time per iteration, in seconds, under its name cut at the first
    // '/', because the library appends options such as the iteration count to the name. Aggregates
    // and failed runs are skipped.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // CPU time of the UI thread, so that other programs on the machine do not count.
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find('/'));
            times_[name] = run.cpu_accumulated_time / double(run.iterations);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // A benchmark that produced no entry reads as 0 through operator[]. The ratios are
        // guarded, so a zero plain-loop time prints 0 instead of dividing by it.
        const double pass = times_["sort and filter"];
        const double filter = times_["filter only"];
        const double plain = times_["plain loop"];
        std::printf("\naccommodation filters over %lld listings (5 built-in, 24 backend, 500 feed), "
                    "\"north leeds\", Studio, 100-150:\n",
            static_cast<long long>(shared().size()));
        // The stored times are seconds per iteration, so multiplying by 1e3 prints milliseconds.
        std::printf("sort and filter pass %.3f ms, filter only %.3f ms, plain word loop %.3f ms; "
                    "ratio pass/plain %.1fx, filter/plain %.1fx\n",
            pass * 1e3, filter * 1e3, plain * 1e3, plain > 0 ? pass / plain : 0.0, plain > 0 ? filter / plain : 0.0);
        std::printf("page: one room-type change and back with 529 listings, %.2f ms (CPU)\n",
            times_["page room-type change"] * 1e3);
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    // The QApplication must exist before the page benchmark builds widgets; Initialize removes the
    // library's own flags from argc and argv.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    shared();
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("sort and filter", sortAndFilter)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("filter only", filterOnly)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("plain loop", plainLoop)->Unit(kMillisecond);
    // Fixed at 20 iterations, so the library does not choose the count for this widget-driven run.
    benchmark::RegisterBenchmark("page room-type change", pageRoomTypeChange)->Unit(kMillisecond)->Iterations(20);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
