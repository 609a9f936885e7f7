// The staff students tab over 2,000 students while it is on show: a search typed letter
// by letter, clearing it, a query that matches nobody and one store notification. For
// each step it prints the longest stretch the UI thread was busy with one input or one
// refresh, beside the same steps with the tab's refresh switched off.

#include "app/records/deployment_settings.h"
#include "app/records/student_record.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/store/velmora_store.h"
#include "bench/ui_thread_time.h"

#include "platform/core/service_registry.h"
#include "platform/core/settings.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace velmora;

namespace {

constexpr int kStudents = 2000;
constexpr int kRounds = 5;

// The same tab with its refresh switched off: what typing costs without the tab's work.
class FrozenStudentsTab : public StaffStudentsTab {
public:
    using StaffStudentsTab::StaffStudentsTab;
    // An empty render means any refresh the tab routes through render does nothing here, so the
    // frozen window measures the text field, layout and event loop alone.
    void render() override { }
};

struct Step {
    const char* name;
    std::function<void(StaffStudentsTab&, VelmoraStore&, std::vector<std::function<void()>>&)> actions;
};

const QString kQuery = QStringLiteral("student 1234");

// Each step fills a list of actions, and each action is timed on its own. The first action sets
// the field to a known text, so every round starts alike whatever the previous step left behind.
const Step kSteps[] = {
    { "type a search letter by letter",
        [](StaffStudentsTab& tab, VelmoraStore&, std::vector<std::function<void()>>& out) {
            out.push_back([&tab] { tab.searchField()->clear(); });
            // The query has 12 characters, so this step has 13 actions, and one keystroke's
            // refresh is the slowest of them.
            for (const QChar letter : kQuery)
                out.push_back([&tab, letter] { tab.searchField()->insert(QString(letter)); });
        } },
    { "clear the search",
        [](StaffStudentsTab& tab, VelmoraStore&, std::vector<std::function<void()>>& out) {
            // The field is filled first so that the clear below is a real change. The reported
            // time is the longer of the two actions, and filling the field may be the longer one.
            out.push_back([&tab] { tab.searchField()->setText(kQuery); });
            out.push_back([&tab] { tab.searchField()->clear(); });
        } },
    { "a query matching nobody",
        [](StaffStudentsTab& tab, VelmoraStore&, std::vector<std::function<void()>>& out) {
            out.push_back([&tab] { tab.searchField()->clear(); });
            out.push_back([&tab] { tab.searchField()->setText(QStringLiteral("zzz-nobody")); });
        } },
    { "one store notification",
        [](StaffStudentsTab& tab, VelmoraStore& store, std::vector<std::function<void()>>& out) {
            out.push_back([&tab] { tab.searchField()->clear(); });
            // The same stage is written every round, so only the first round changes the value,
            // but the notification is sent every round.
            out.push_back([&store] {
                store.students.first()->applicationStage = QStringLiteral("Application planning");
                store.notify();
            });
        } },
};

struct Window {
    ServiceRegistry services;
    VelmoraStore store { false, &services };
    std::unique_ptr<VelmoraScope> scope;
    StaffStudentsTab* tab = nullptr;

    // Each window owns its own services and store, so the store edits made in the frozen window's
    // steps never reach the live window, and the reverse.
    explicit Window(bool frozen)
    {
        for (int i = 0; i < kStudents; ++i) {
            // Countries alternate between odd and even indices, 1,000 students each.
            auto student = std::make_shared<StudentRecord>(QStringLiteral("Student %1").arg(i),
                QStringLiteral("student%1@example.com").arg(i), QStringLiteral("+44 7700 900000"),
                i % 2 ? QStringLiteral("India") : QStringLiteral("Nigeria"), QStringLiteral("September 2026"));
            store.students.append(student);
        }
        scope = std::make_unique<VelmoraScope>(store, services);
        auto* page = new ScreenPage(QStringLiteral("Students"));
        tab = frozen ? new FrozenStudentsTab(store, false) : new StaffStudentsTab(store, false);
        page->scrollColumn()->addWidget(tab);
        scope->setChild(new VelmoraApp(page));
        scope->resize(1200, 900);
        scope->show();
        // The first show's layout and paints run here, so that none of them is counted in the
        // first measured step.
        QApplication::processEvents();
    }
};

// The longest single action of the step, each with the events it set off.
bench::Span longestBlock(Window& window, const Step& step)
{
    std::vector<std::function<void()>> actions;
    step.actions(*window.tab, window.store, actions);
    // The running longest starts at zero, so a step with no actions reports 0 ms.
    bench::Span longest { 0, 0 };
    for (const auto& action : actions) {
        const bench::UiThreadTimer timer;
        action();
        // The second pass handles events posted while the first pass ran, such as deferred layout
        // or paints. This keeps that work inside this action's time.
        QApplication::processEvents();
        QApplication::processEvents();
        longest = bench::longest(longest, timer.elapsed());
    }
    return longest;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    ScopedDeploymentSettings deployment(settings);
    Window live(false);
    Window frozen(true);
    // Timing a tab that never drew its first page of cards would measure nothing, so the run stops
    // with an exception.
    if (live.tab->cards().size() != StaffStudentsTab::kPageSize)
        throw std::runtime_error("the tab did not show its first window of cards");
    std::printf(
        "staff students tab, %d students, longest UI-thread block per step (best of %d rounds):\n", kStudents, kRounds);
    for (const Step& step : kSteps) {
        bench::Span withTab;
        bench::Span without;
        for (int round = 0; round < kRounds; ++round) {
            // Live and frozen run back to back within each round, so a busy moment on the machine
            // hits both sides alike. Only the best of the five rounds is kept.
            withTab = bench::best(withTab, longestBlock(live, step));
            without = bench::best(without, longestBlock(frozen, step));
        }
        std::printf("  %-32s %7.2f ms (%6.2f CPU)  (refresh off %6.2f ms, ratio %.1fx)\n", step.name, withTab.wallMs,
            withTab.cpuMs, without.wallMs, without.wallMs > 0 ? withTab.wallMs / without.wallMs : 0.0);
    }
    if (live.tab->matchChip() == nullptr)
        throw std::runtime_error("no match chip");
    std::fflush(stdout);
    return 0;
}
