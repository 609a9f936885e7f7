// The staff catalogue section over 200 universities of 100 courses each while it is on
// show: opening it, a search typed letter by letter, a status change, "Load more",
// expanding a card and one store notification. For each step it prints the longest
// stretch the UI thread was busy with one input or one refresh, beside the same steps
// with the section's refresh switched off. Then a 10,000-row CSV course import into one
// university, read in slices and merged, against a one-piece read of the same file, and
// "Load 50 more" pressed again and again on that university's card.

#include "app/records/course_import.h"
#include "app/records/deployment_settings.h"
#include "app/records/user_role.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/staff/operations/course_file_reader.h"
#include "app/staff/operations/staff_catalog_admin_section.h"
#include "app/staff/operations/university_admin_card.h"
#include "app/store/velmora_store.h"
#include "bench/pictures.h"
#include "bench/ui_thread_time.h"

#include "platform/core/service_registry.h"
#include "platform/core/settings.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

using namespace velmora;

namespace {

constexpr int kUniversities = 200;
constexpr int kCourses = 100;
constexpr int kImportRows = 10000;
constexpr int kRounds = 3;
constexpr int kLoadMorePresses = 20;

// The same section with its refresh switched off: what the steps cost without it.
class FrozenSection : public StaffCatalogAdminSection {
public:
    using StaffCatalogAdminSection::StaffCatalogAdminSection;
    void render() override { }
};

QList<University> catalogue()
{
    QList<University> universities;
    for (int u = 0; u < kUniversities; ++u) {
        University university;
        university.id = QStringLiteral("uni-%1").arg(u);
        university.name = QStringLiteral("University %1 of %2").arg(u).arg(u % 2 ? "London" : "Leeds");
        university.city = u % 3 ? QStringLiteral("London") : QStringLiteral("Bath");
        university.country = QStringLiteral("UK");
        university.isPublished = u % 5 != 0;
        QList<Course> courses;
        for (int c = 0; c < kCourses; ++c) {
            Course course;
            course.name = QStringLiteral("Course %1").arg(c, 3, 10, QLatin1Char('0'));
            course.level = QStringLiteral("Postgraduate");
            course.fee = QStringLiteral("GBP 20,000");
            course.intake = QStringLiteral("September");
            courses.append(course);
        }
        universities.append(university.withCourses(courses));
    }
    return universities;
}

struct Window {
    ServiceRegistry services;
    VelmoraStore store { false, &services };
    std::unique_ptr<VelmoraScope> scope;
    StaffCatalogAdminSection* section = nullptr;
    // The longest turn from adding the section until its first window of cards is in.
    bench::Span open { 0, 0 };

    explicit Window(bool frozen)
    {
        store.currentRole = UserRole::staff;
        store.currentUserEmail = QStringLiteral("admin@velmora.test");
        store.universities = catalogue();
        scope = std::make_unique<VelmoraScope>(store, services);
        auto* page = new ScreenPage(QStringLiteral("Catalogue"));
        scope->setChild(new VelmoraApp(page));
        scope->resize(1200, 900);
        scope->show();
        QApplication::processEvents();
        {
            const bench::UiThreadTimer turn;
            section = frozen ? new FrozenSection(store) : new StaffCatalogAdminSection(store);
            page->scrollColumn()->addWidget(section);
            QApplication::processEvents();
            open = turn.elapsed();
        }
        // The first window's cards are built over the next turns.
        // The frozen section never finishes what its first pass started.
        while (!frozen && section->building()) {
            const bench::UiThreadTimer turn;
            QApplication::processEvents();
            open = bench::longest(open, turn.elapsed());
        }
        // The first-frame catalogue request without backend puts the built-in lists in
        // place; the benchmark's own catalogue goes back in after it.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        store.universities = catalogue();
        store.notify();
        do
            QApplication::processEvents();
        while (!frozen && section->building());
    }
};

// Whether the window on test still builds cards or rows on later turns.
std::function<bool()> stillBuilding = [] { return false; };

// The turns that follow an input until nothing is left to build; the longest counts, by
// the wall clock and by the UI thread's CPU time.
bench::Span followingTurns()
{
    bench::Span longest { 0, 0 };
    do {
        const bench::UiThreadTimer turn;
        QApplication::processEvents();
        longest = bench::longest(longest, turn.elapsed());
    } while (stillBuilding());
    return longest;
}

// Runs one input and the events it set off; the longest single turn counts.
bench::Span timedTurns(const std::function<void()>& action, int waitMs = 0)
{
    bench::Span longest;
    {
        const bench::UiThreadTimer turn;
        action();
        QApplication::processEvents();
        longest = turn.elapsed();
    }
    longest = bench::longest(longest, followingTurns());
    if (waitMs > 0) {
        // Idle until the delayed search is due; then the turns that apply it.
        QThread::msleep(waitMs);
        longest = bench::longest(longest, followingTurns());
    }
    return longest;
}

struct Step {
    const char* name;
    std::function<bench::Span(Window&)> run;
};

const QString kQuery = QStringLiteral("university 1");

const Step kSteps[] = {
    { "type a search letter by letter",
        [](Window& w) {
            bench::Span longest = timedTurns(
                [&] { w.section->searchField()->clear(); }, StaffCatalogAdminSection::kSearchDelayMillis + 30);
            for (const QChar letter : kQuery)
                longest
                    = bench::longest(longest, timedTurns([&] { w.section->searchField()->insert(QString(letter)); }));
            return bench::longest(longest, timedTurns([] {}, StaffCatalogAdminSection::kSearchDelayMillis + 30));
        } },
    { "change the status filter",
        [](Window& w) {
            return bench::longest(timedTurns([&] { w.section->statusBox()->setCurrentText(QStringLiteral("Draft")); }),
                timedTurns([&] { w.section->statusBox()->setCurrentText(QStringLiteral("All")); }));
        } },
    { "load more universities",
        [](Window& w) {
            timedTurns([&] { w.section->searchField()->clear(); }, StaffCatalogAdminSection::kSearchDelayMillis + 30);
            return timedTurns([&] { w.section->loadMoreButton()->click(); });
        } },
    { "expand a card",
        [](Window& w) {
            const QList<UniversityAdminCard*> cards = w.section->universityCards();
            if (cards.isEmpty())
                return bench::Span { 0, 0 };
            UniversityAdminCard* card = cards.first();
            stillBuilding = [card] { return card->building(); };
            const bench::Span open = timedTurns([&] { card->toggleButton()->click(); });
            timedTurns([&] { card->toggleButton()->click(); });
            stillBuilding = [] { return false; };
            return open;
        } },
    { "one store notification",
        [](Window& w) {
            return timedTurns([&] {
                w.store.universities.first().name += QLatin1Char('!');
                w.store.notify();
            });
        } },
};

QByteArray importFile()
{
    QByteArray bytes = "course_name,level,duration,fee,summary,intake,tags\n";
    for (int i = 0; i < kImportRows; ++i)
        bytes += QStringLiteral("\"Imported course %1\",Postgraduate,1 year,\"GBP %1\",\"A course, with a comma\","
                                "September,\"Data, AI\"\n")
                     .arg(i)
                     .toUtf8();
    return bytes;
}

// The longest turn of the event loop while a task runs to its end. What the task gives is
// freed after the timed turns: the import that reads a file keeps what it read for the
// merge, so freeing it is no part of the read.
template <typename T> bench::Span longestTurnWhile(QCoro::Task<T> task, double& totalMs)
{
    bool done = false;
    using Kept = std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>;
    Kept kept;
    auto wrapper = [](QCoro::Task<T> inner, bool& finished, Kept& into) -> QCoro::Task<> {
        if constexpr (std::is_void_v<T>)
            co_await std::move(inner);
        else
            into.emplace(co_await std::move(inner));
        finished = true;
    };
    QElapsedTimer total;
    total.start();
    bench::Span longest;
    std::optional<QCoro::Task<>> running;
    {
        const bench::UiThreadTimer turn;
        running.emplace(wrapper(std::move(task), done, kept));
        longest = turn.elapsed();
    }
    while (!done) {
        const bench::UiThreadTimer turn;
        QApplication::processEvents();
        longest = bench::longest(longest, turn.elapsed());
    }
    totalMs = double(total.nsecsElapsed()) / 1e6;
    return longest;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    settings.mainAdminEmail = QStringLiteral("admin@velmora.test");
    ScopedDeploymentSettings deployment(settings);
    Window live(false);
    Window frozen(true);
    if (live.section->universityCards().size() != StaffCatalogAdminSection::kPageSize)
        throw std::runtime_error("the section did not show its first window of cards");
    bench::savePicture(live.scope.get(), QStringLiteral("catalogue-window"));
    bench::savePicture(live.section, QStringLiteral("catalogue-section"));
    std::printf("staff catalogue section, %d universities x %d courses, longest UI-thread block per step, wall "
                "and CPU (best of %d rounds; the first round, which builds what later rounds reuse, after it):\n",
        kUniversities, kCourses, kRounds);
    std::printf("  %-32s %7.2f ms %6.2f CPU                              (refresh off %6.2f ms %6.2f CPU)\n", "open the section",
        live.open.wallMs, live.open.cpuMs, frozen.open.wallMs, frozen.open.cpuMs);
    for (const Step& step : kSteps) {
        bench::Span withSection;
        bench::Span first;
        bench::Span without;
        for (int round = 0; round < kRounds; ++round) {
            stillBuilding = [&live] { return live.section->building(); };
            const bench::Span span = step.run(live);
            if (round == 0)
                first = span;
            withSection = bench::best(withSection, span);
            stillBuilding = [] { return false; };
            without = bench::best(without, step.run(frozen));
        }
        std::printf("  %-32s %7.2f ms %6.2f CPU (first %6.2f ms %6.2f CPU) (refresh off %6.2f ms %6.2f CPU)\n",
            step.name, withSection.wallMs, withSection.cpuMs, first.wallMs, first.cpuMs, without.wallMs,
            without.cpuMs);
    }

    const QByteArray bytes = importFile();
    // The best of a few reads, by each clock: on a busy machine the wall time also holds
    // the time other processes had the core.
    CourseImport onePiece;
    bench::Span onePieceRead;
    for (int round = 0; round < kRounds; ++round) {
        const bench::UiThreadTimer whole;
        onePiece = importCoursesFromCsv(bytes);
        onePieceRead = bench::best(onePieceRead, whole.elapsed());
    }
    double slicedTotal = 0;
    const bench::Span slicedLongest = longestTurnWhile(readCourseCsvInSlices(bytes), slicedTotal);
    QList<Course> courses(onePiece.courses.cbegin(), onePiece.courses.cend());
    QElapsedTimer merge;
    merge.start();
    double mergeTotal = 0;
    const bench::Span mergeLongest
        = longestTurnWhile(live.store.upsertCourses(courses, live.store.universities.first().id), mergeTotal);
    // "Load 50 more" on the card of the university that now holds the imported courses,
    // pressed again and again: each press's longest turn and the time until its rows are in.
    timedTurns([] {});
    UniversityAdminCard* imported = nullptr;
    for (UniversityAdminCard* card : live.section->universityCards())
        if (card->university().id == live.store.universities.first().id)
            imported = card;
    if (!imported || imported->university().courses.size() < kImportRows)
        throw std::runtime_error("the imported courses did not reach their card");
    stillBuilding = [imported] { return imported->building(); };
    timedTurns([&] { imported->toggleButton()->click(); });
    struct Press {
        bench::Span longest; // the longest turn
        bench::Span untilIn; // until the rows are in, by the wall clock and the UI thread's CPU time
    };
    std::vector<Press> presses;
    for (int press = 0; press < kLoadMorePresses; ++press) {
        const bench::UiThreadTimer untilIn;
        const int before = imported->courseWindow();
        const bench::Span longest = timedTurns([&] { imported->loadMoreButton()->click(); });
        presses.push_back({ longest, untilIn.elapsed() });
        if (imported->courseWindow() != before + UniversityAdminCard::kWindowStep
            || imported->shownCourseRows().size() != imported->courseWindow())
            throw std::runtime_error("load more did not show its rows");
    }
    stillBuilding = [] { return false; };
    bench::savePicture(imported, QStringLiteral("catalogue-expanded-card"));

    std::printf("CSV import of %d rows into one university:\n", kImportRows);
    std::printf("  one-piece read                   %7.2f ms in one block (%.2f ms CPU, best of %d)\n",
        onePieceRead.wallMs, onePieceRead.cpuMs, kRounds);
    std::printf("  sliced read                      %7.2f ms longest block (%.2f ms CPU), %7.2f ms in all\n",
        slicedLongest.wallMs, slicedLongest.cpuMs, slicedTotal);
    std::printf("  merge into the university        %7.2f ms longest block (%.2f ms CPU), %7.2f ms in all\n",
        mergeLongest.wallMs, mergeLongest.cpuMs, mergeTotal);
    std::printf("\"Load 50 more\" courses on the card of that university, rows shown -> longest block, until the "
                "rows are in:\n");
    for (int press = 0; press < kLoadMorePresses; press += kLoadMorePresses - 1)
        std::printf("  %4d -> %4d rows   %7.2f ms longest block (%.2f ms CPU), %7.2f ms until in (%.2f ms CPU)\n",
            UniversityAdminCard::kFirstWindow + press * UniversityAdminCard::kWindowStep,
            UniversityAdminCard::kFirstWindow + (press + 1) * UniversityAdminCard::kWindowStep,
            presses[press].longest.wallMs, presses[press].longest.cpuMs, presses[press].untilIn.wallMs,
            presses[press].untilIn.cpuMs);
    std::fflush(stdout);
    return 0;
}
