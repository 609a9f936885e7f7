// What the support and consultation screens recompute on every refresh, with 50 advisors
// who each saved a calendar and 5,000 open cases: the bookable slots, a workload-based
// assignment and one advisor's active case count, each beside a plain pass over the same
// data that does the least the answer needs. Each loop checks its answer so that no
// side can skip work.

#include "app/store/velmora_store.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

using namespace velmora;

namespace {

// Fifty advisors, each with one saved calendar; the slot checks below expect five bookable slots
// from each, 250 in all.
constexpr int kAdvisors = 50;
constexpr int kCases = 5000;

// Filled once by fill before any benchmark runs, read by all of them, and released in main before
// the benchmark library shuts down.
std::unique_ptr<VelmoraStore> store;

QString advisorEmail(int i)
{
    return QStringLiteral("advisor%1@velmora.test").arg(i, 2, 10, QLatin1Char('0'));
}

void fill()
{
    store = std::make_unique<VelmoraStore>(false);
    for (int i = 0; i < kAdvisors; ++i) {
        StaffAdvisor advisor;
        advisor.email = advisorEmail(i);
        advisor.name = QStringLiteral("Advisor %1").arg(i, 2, 10, QLatin1Char('0'));
        advisor.isOnline = true;
        store->staffAdvisors.append(advisor);
        StaffConsultationAvailability calendar;
        calendar.staffEmail = advisor.email;
        calendar.staffName = advisor.name;
        store->consultationAvailability.staffCalendars.append(calendar);
    }
    for (int i = 0; i < kCases; ++i) {
        SupportCase supportCase;
        supportCase.id = QStringLiteral("case-%1").arg(i);
        // Every advisor but the last gets cases, so the pick has one clear answer.
        supportCase.assignedStaffEmail = advisorEmail(i % (kAdvisors - 1));
        // Every tenth case (0, 10, 20, ...) is Resolved, leaving 4,500 open ones spread over
        // advisors 0 to 48.
        supportCase.status = i % 10 == 0 ? QStringLiteral("Resolved") : QStringLiteral("Open");
        store->supportCases.append(supportCase);
    }
}

// Throws instead of recording, so a wrong answer stops the run rather than producing a timing.
void check(bool ok)
{
    if (!ok)
        throw std::runtime_error("benchmark answer is wrong");
}

void bookableSlots(benchmark::State& state)
{
    for (auto _ : state) {
        const QList<BookableConsultationSlot> bookable = store->bookableConsultationSlots();
        check(bookable.size() == kAdvisors * 5);
    }
}

void plainSlotPass(benchmark::State& state)
{
    for (auto _ : state) {
        qsizetype count = 0;
        for (const StaffConsultationAvailability& calendar : store->consultationAvailability.staffCalendars)
            for (const ConsultationSlotDefinition& slot : calendar.weeklySlots)
                count += slot.isAvailable ? 1 : 0;
        check(count == kAdvisors * 5);
    }
}

void workloadAssignment(benchmark::State& state)
{
    // Advisor 49 is the only one fill gave no cases, so any other pick fails the check.
    for (auto _ : state)
        check(store->assignAdvisorForCategory(QStringLiteral("Admissions")).email == advisorEmail(kAdvisors - 1));
}

void plainCaseCount(benchmark::State& state)
{
    for (auto _ : state) {
        // Loads per advisor index, counting only Open cases; mid(7, 2) takes the two digits after
        // "advisor", so advisor07@... lands in loads[7].
        std::vector<int> loads(kAdvisors, 0);
        for (const SupportCase& supportCase : store->supportCases)
            if (supportCase.status == QLatin1String("Open"))
                ++loads[supportCase.assignedStaffEmail.mid(7, 2).toInt()];
        // Advisor 49 must stay at zero, the same fact the assignment check rests on.
        check(loads[kAdvisors - 1] == 0);
    }
}

void activeCases(benchmark::State& state)
{
    // Advisor 3 holds cases 3, 52, 101 and so on; case 3 is Open, so the count is above zero.
    for (auto _ : state)
        check(store->activeCasesForAdvisor(advisorEmail(3)) > 0);
}

void plainActivePass(benchmark::State& state)
{
    // Built once outside the loop so each pass times only the scan and its comparisons.
    const QString key = advisorEmail(3);
    for (auto _ : state) {
        int count = 0;
        for (const SupportCase& supportCase : store->supportCases)
            count += supportCase.assignedStaffEmail == key && supportCase.status == QLatin1String("Open") ? 1 : 0;
        check(count > 0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fill();
    using benchmark::kMicrosecond;
    // Each store call is followed by its indented plain baseline, so the two print side by side.
    benchmark::RegisterBenchmark("bookable slots", bookableSlots)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("  plain pass over the calendars", plainSlotPass)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("workload assignment", workloadAssignment)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("  plain count of every advisor's cases", plainCaseCount)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("activeCasesForAdvisor", activeCases)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("  plain pass over the cases", plainActivePass)->Unit(kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    // The store is released while the application object still exists and before the library shuts
    // down.
    store.reset();
    benchmark::Shutdown();
    return 0;
}
