// The operations tab's Performance and Recovery segments over a large office: 2,000
// students with cases, 2,000 leads, 2,000 tasks and 5,000 audit entries. For the first
// draw of each segment and for one store notification while it is shown, it prints the
// longest stretch the UI thread was busy, beside the time the store takes to work out
// the same figures without any widget. The records hold UTC instants, as the database gives
// them; each time is wall time with the UI thread's CPU time in brackets. Also switching
// segments with the tab on show, and saving a changed case stage over it the way the
// application manager does. The first draw and the segment switch are also timed turn
// by turn, as the window answers input between two turns of its event loop, until the
// last part the Performance body leaves for later turns is drawn.

#include "app/records/deployment_settings.h"
#include "app/records/student_record.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/staff/operations/operations_performance_segment.h"
#include "app/staff/operations/operations_recovery_segment.h"
#include "app/staff/operations/staff_operations_tab.h"
#include "app/store/velmora_store.h"
#include "bench/pictures.h"
#include "bench/step_blocks.h"
#include "bench/ui_thread_time.h"

#include "platform/core/clock.h"
#include "platform/core/service_registry.h"
#include "platform/core/settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

using namespace velmora;

namespace {

constexpr int kStudents = 2000;
constexpr int kLeads = 2000;
constexpr int kTasks = 2000;
constexpr int kAuditEntries = 5000;
constexpr int kRounds = 5;

const QString kAdmin = QStringLiteral("admin@velmora.test");

void fill(VelmoraStore& store)
{
    const QDateTime now = Clock::current().now().toUTC();
    for (int i = 0; i < 4; ++i) {
        StaffAdvisor advisor;
        advisor.email = QStringLiteral("advisor%1@velmora.test").arg(i);
        advisor.name = QStringLiteral("Advisor %1").arg(i);
        store.staffAdvisors.append(advisor);
    }
    for (int i = 0; i < kStudents; ++i) {
        auto student = std::make_shared<StudentRecord>(QStringLiteral("Student %1").arg(i),
            QStringLiteral("student%1@example.com").arg(i), QStringLiteral("+44 7700 900000"),
            i % 2 ? QStringLiteral("India") : QStringLiteral("Nigeria"), QStringLiteral("September 2026"));
        student->assignedCounselor = store.staffAdvisors[i % 4].email;
        student->applicationStage = i % 3 ? QStringLiteral("Offer received") : QStringLiteral("Discovery");
        StudentApplicationCase applicationCase;
        applicationCase.id = QStringLiteral("case-%1").arg(i);
        applicationCase.universityName = QStringLiteral("University %1").arg(i % 40);
        applicationCase.offerStatus = i % 2 ? QStringLiteral("Offer received") : QStringLiteral("Not started");
        applicationCase.deadline = now.addDays(i % 20);
        student->applicationCases.append(applicationCase);
        store.students.append(student);
    }
    const QStringList sources = { "Website", "Instagram", "WhatsApp", "Walk-in", "Event" };
    for (int i = 0; i < kLeads; ++i) {
        LeadRecord lead;
        lead.id = QStringLiteral("lead-%1").arg(i);
        lead.source = sources[i % sources.size()];
        lead.status = i % 4 ? QStringLiteral("New") : QStringLiteral("Converted");
        lead.counselorOwnerEmail = store.staffAdvisors[i % 4].email;
        lead.followUpDate = now.addDays(i % 7 - 3);
        store.leads.append(lead);
    }
    for (int i = 0; i < kTasks; ++i) {
        StaffTaskEntry task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.assignedToEmail = store.staffAdvisors[i % 4].email;
        task.deadline = now.addDays(i % 9 - 4);
        store.staffTasks.append(task);
    }
    for (int i = 0; i < kAuditEntries; ++i) {
        AuditTrailEntry entry;
        entry.id = QStringLiteral("audit-%1").arg(i);
        entry.action = QStringLiteral("Updated student case");
        entry.createdAt = now.addSecs(-i * 60);
        store.auditTrail.append(entry);
    }
    for (int i = 0; i < 60; ++i) {
        AppErrorRecord error;
        error.id = QStringLiteral("app-error-%1").arg(i);
        error.occurredAt = now.addSecs(-i * 300);
        store.appErrors.append(error);
    }
    for (int i = 0; i < 30; ++i) {
        PlatformBackupRecord backup;
        backup.filePath = QStringLiteral("backups/nightly-%1.json").arg(i);
        backup.generatedAt = now.addDays(-i);
        store.systemBackups.append(backup);
    }
}

// The figures the two segments show, worked out by the store alone.
void storeFigures(VelmoraStore& store, const QString& segment)
{
    if (segment == QLatin1String("Performance")) {
        volatile qsizetype sink = store.counselorPerformanceSnapshots().size() + store.salesFunnelSnapshot().size()
            + store.sourceTrackingSnapshot().size() + store.studentDropOffSnapshot().size()
            + store.recentAppErrors().size() + store.allAutomatedReminders().size();
        (void)sink;
    } else {
        volatile qsizetype sink = store.openPrivacyRequestCount() + store.overduePrivacyRequestCount()
            + store.openIncidentCount() + store.recentSystemBackups().size();
        (void)sink;
    }
}

struct Window {
    ServiceRegistry services;
    VelmoraStore store { false, &services };
    std::unique_ptr<VelmoraScope> scope;
    ScreenPage* page = nullptr;

    Window()
    {
        store.currentRole = UserRole::staff;
        store.currentUserEmail = kAdmin;
        fill(store);
        scope = std::make_unique<VelmoraScope>(store, services);
        page = new ScreenPage(QStringLiteral("Operations"));
        scope->setChild(new VelmoraApp(page));
        scope->resize(1200, 900);
        scope->show();
        QApplication::processEvents();
    }
};

bench::Span timed(const std::function<void()>& action, const std::function<bool()>& drawn = {})
{
    return bench::longestBlockWithPaint(action, 30, drawn);
}

// The Performance and Recovery bodies draw what lies below the first screenful on later
// turns: a step is timed until its last part is drawn.
bool bodyDrawn(const QWidget* body)
{
    if (const auto* performance = qobject_cast<const OperationsPerformanceSegment*>(body))
        return !performance->remindersPending();
    if (const auto* recovery = qobject_cast<const OperationsRecoverySegment*>(body))
        return !recovery->laterCardsPending();
    return true;
}

bool drawn(const StaffOperationsTab* tab)
{
    return bodyDrawn(tab->segmentBody(QStringLiteral("Performance")))
        && bodyDrawn(tab->segmentBody(QStringLiteral("Recovery")));
}

// Runs the event loop until `done`: the whole time and the longest single turn.
struct Turns {
    bench::Span whole;
    bench::Span longest { 0, 0 };
};

Turns turnsUntil(const std::function<void()>& action, const std::function<bool()>& done)
{
    Turns turns;
    const bench::UiThreadTimer whole;
    bench::UiThreadTimer turn;
    action();
    QElapsedTimer bound;
    bound.start();
    do {
        QApplication::processEvents();
        turns.longest = bench::longest(turns.longest, turn.elapsed());
        turn = bench::UiThreadTimer();
        if (bound.elapsed() > 60000)
            throw std::runtime_error("the step never finished");
    } while (!done());
    // The paint that shows the outcome.
    QApplication::processEvents();
    turns.longest = bench::longest(turns.longest, turn.elapsed());
    turns.whole = whole.elapsed();
    return turns;
}

struct Switching {
    bench::Span first { 0, 0 };
    bench::Span firstTurn { 0, 0 };
    bench::Span later { 0, 0 };
    bench::Span laterTurn { 0, 0 };
};

const QStringList& switchedSegments()
{
    static const QStringList segments = { QStringLiteral("Performance"), QStringLiteral("Leads"),
        QStringLiteral("Tasks"), QStringLiteral("Audit"), QStringLiteral("Recovery") };
    return segments;
}

// Pressing each segment's button in turn with the tab on show: the slowest first switch
// to a segment (its body drawn then), and the slowest switch once every body was drawn,
// each as one block with its paint and as the longest single turn of the loop. The tab
// is opened on Playbooks so that the first press of Performance draws its body too.
Switching segmentSwitching(Window& window, bool byTurn)
{
    auto* tab = new StaffOperationsTab(window.store, kAdmin, true);
    tab->selectSegment(QStringLiteral("Playbooks"));
    window.page->scrollColumn()->addWidget(tab);
    timed([] {}, [&] { return drawn(tab); });
    const QStringList& segments = switchedSegments();
    for (const QString& segment : segments)
        if (!tab->segmentButton(segment))
            throw std::runtime_error("a segment has no button");
    Switching switching;
    const auto press = [&](const QString& segment, bench::Span& block, bench::Span& turn) {
        if (!byTurn) {
            block = bench::longest(
                block, timed([&] { tab->segmentButton(segment)->click(); }, [&] { return drawn(tab); }));
            return;
        }
        for (const bench::Span& one :
            bench::turnsOf([&] { tab->segmentButton(segment)->click(); }, 30, [&] { return drawn(tab); }))
            turn = bench::longest(turn, one);
    };
    for (const QString& segment : segments)
        press(segment, switching.first, switching.firstTurn);
    for (int round = 0; round < kRounds; ++round)
        for (const QString& segment : segments)
            press(segment, switching.later, switching.laterTurn);
    delete tab;
    QApplication::processEvents();
    return switching;
}

// With the tab on show at Performance, one changed case stage saved the way the
// application manager's "Save" does: from the start of the save until it is done.
Turns applicationCaseSave(Window& window, int round)
{
    auto* tab = new StaffOperationsTab(window.store, kAdmin, true);
    window.page->scrollColumn()->addWidget(tab);
    timed([] {}, [&] { return drawn(tab); });
    const std::shared_ptr<StudentRecord> student = window.store.students.first();
    StudentApplicationCase changed = student->applicationCases.first();
    changed.stage = round % 2 ? QStringLiteral("Submitted") : QStringLiteral("Offer received");
    bool saved = false;
    auto saving = [](VelmoraStore& store, QString email, StudentApplicationCase c, bool& done) -> QCoro::Task<> {
        co_await store.updateApplicationCaseAndSync(email, c);
        done = true;
    };
    QCoro::Task<> running;
    const Turns save
        = turnsUntil([&] { running = saving(window.store, student->email, changed, saved); }, [&] { return saved; });
    if (student->applicationCases.first().stage != changed.stage)
        throw std::runtime_error("the case was not saved");
    delete tab;
    QApplication::processEvents();
    return save;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    settings.mainAdminEmail = kAdmin;
    ScopedDeploymentSettings deployment(settings);
    Window window;
    std::printf("operations tab, %d students, %d leads, %d tasks, %d audit entries, longest UI-thread block "
                "(best of %d rounds):\n",
        kStudents, kLeads, kTasks, kAuditEntries, kRounds);
    for (const QString& segment : { QStringLiteral("Performance"), QStringLiteral("Recovery") }) {
        bench::Span draw, drawTurn, notification, figures, bodyDraw, bodyNotification;
        for (int round = 0; round < kRounds; ++round) {
            StaffOperationsTab* tab = nullptr;
            draw = bench::best(draw,
                timed(
                    [&] {
                        tab = new StaffOperationsTab(window.store, kAdmin, true);
                        tab->selectSegment(segment);
                        window.page->scrollColumn()->addWidget(tab);
                    },
                    [&] { return drawn(tab); }));
            if (!tab->segmentBody(segment))
                throw std::runtime_error("the segment drew no body");
            if (round == 0) {
                bench::savePicture(window.scope.get(), QStringLiteral("operations-window-") + segment);
                bench::savePicture(tab, QStringLiteral("operations-tab-") + segment);
            }
            notification = bench::best(notification, timed([&] {
                window.store.students.first()->applicationStage
                    = round % 2 ? QStringLiteral("Discovery") : QStringLiteral("Offer received");
                window.store.notify();
            }));
            figures = bench::best(figures, timed([&] { storeFigures(window.store, segment); }));
            delete tab;
            QApplication::processEvents();

            // The same first draw turn by turn: the window answers between two turns.
            bench::Span slowestTurn { 0, 0 };
            for (const bench::Span& turn : bench::turnsOf(
                     [&] {
                         tab = new StaffOperationsTab(window.store, kAdmin, true);
                         tab->selectSegment(segment);
                         window.page->scrollColumn()->addWidget(tab);
                     },
                     30, [&] { return drawn(tab); }))
                slowestTurn = bench::longest(slowestTurn, turn);
            drawTurn = bench::best(drawTurn, slowestTurn);
            delete tab;
            QApplication::processEvents();

            // The body alone, without the tab's counters and switch, details shown.
            QWidget* body = nullptr;
            bodyDraw = bench::best(bodyDraw,
                timed(
                    [&] {
                        if (segment == QLatin1String("Performance")) {
                            auto state = std::make_shared<OperationsViewState>();
                            state->runtimeDetails = true;
                            auto* performance = new OperationsPerformanceSegment(window.store, state);
                            window.page->scrollColumn()->addWidget(performance);
                            performance->refresh();
                            body = performance;
                        } else {
                            auto* recovery = new OperationsRecoverySegment(window.store);
                            window.page->scrollColumn()->addWidget(recovery);
                            recovery->refresh();
                            body = recovery;
                        }
                        VelmoraScope::of(body);
                    },
                    [&] { return bodyDrawn(body); }));
            bodyNotification = bench::best(bodyNotification, timed([&] {
                window.store.students.first()->applicationStage
                    = round % 2 ? QStringLiteral("Offer received") : QStringLiteral("Discovery");
                window.store.notify();
            }));
            delete body;
            QApplication::processEvents();
        }
        const double f = figures.wallMs;
        std::printf("  %-12s first draw %7.2f ms (%6.2f), notification %7.2f ms (%6.2f)  (store figures alone "
                    "%6.2f ms (%6.2f); ratios %.1fx, %.1fx)\n",
            qPrintable(segment), draw.wallMs, draw.cpuMs, notification.wallMs, notification.cpuMs, f, figures.cpuMs,
            f > 0 ? draw.wallMs / f : 0.0, f > 0 ? notification.wallMs / f : 0.0);
        std::printf("  %-12s first draw turn by turn: longest turn %7.2f ms (%6.2f)\n", qPrintable(segment),
            drawTurn.wallMs, drawTurn.cpuMs);
        std::printf("  %-12s body alone: first draw %7.2f ms (%6.2f), notification %7.2f ms (%6.2f)  (ratios %.1fx, "
                    "%.1fx)\n",
            qPrintable(segment), bodyDraw.wallMs, bodyDraw.cpuMs, bodyNotification.wallMs, bodyNotification.cpuMs,
            f > 0 ? bodyDraw.wallMs / f : 0.0, f > 0 ? bodyNotification.wallMs / f : 0.0);
    }
    // Each figure is the best of a few tabs: a first switch happens once per tab.
    Switching blocks { { 1e9, 1e9 }, {}, { 1e9, 1e9 }, {} };
    Switching turns { {}, { 1e9, 1e9 }, {}, { 1e9, 1e9 } };
    for (int round = 0; round < 3; ++round) {
        const Switching asBlocks = segmentSwitching(window, false);
        blocks.first = bench::best(blocks.first, asBlocks.first);
        blocks.later = bench::best(blocks.later, asBlocks.later);
        const Switching byTurn = segmentSwitching(window, true);
        turns.firstTurn = bench::best(turns.firstTurn, byTurn.firstTurn);
        turns.laterTurn = bench::best(turns.laterTurn, byTurn.laterTurn);
    }
    std::printf("  switching segments with the tab on show: slowest first switch %7.2f ms (%6.2f), slowest switch "
                "after %7.2f ms (%6.2f)\n",
        blocks.first.wallMs, blocks.first.cpuMs, blocks.later.wallMs, blocks.later.cpuMs);
    std::printf("  switching segments turn by turn: longest turn of a first switch %7.2f ms (%6.2f), of a later "
                "switch %7.2f ms (%6.2f)\n",
        turns.firstTurn.wallMs, turns.firstTurn.cpuMs, turns.laterTurn.wallMs, turns.laterTurn.cpuMs);
    Turns save { { 1e9, 1e9 }, { 1e9, 1e9 } };
    for (int round = 0; round < kRounds; ++round) {
        const Turns turns = applicationCaseSave(window, round);
        save = { bench::best(save.whole, turns.whole), bench::best(save.longest, turns.longest) };
    }
    std::printf(
        "  saving a changed case stage over the tab: %7.2f ms (%6.2f) until saved, longest block %7.2f ms (%6.2f)\n",
        save.whole.wallMs, save.whole.cpuMs, save.longest.wallMs, save.longest.cpuMs);
    // Where the Performance figures' time goes.
    const std::pair<const char*, std::function<void()>> parts[] = {
        { "counselorPerformanceSnapshots", [&] { (void)window.store.counselorPerformanceSnapshots(); } },
        { "salesFunnelSnapshot", [&] { (void)window.store.salesFunnelSnapshot(); } },
        { "sourceTrackingSnapshot", [&] { (void)window.store.sourceTrackingSnapshot(); } },
        { "studentDropOffSnapshot", [&] { (void)window.store.studentDropOffSnapshot(); } },
        { "recentAppErrors", [&] { (void)window.store.recentAppErrors(); } },
        { "allAutomatedReminders", [&] { (void)window.store.allAutomatedReminders(); } },
    };
    for (const auto& [name, part] : parts) {
        bench::Span fastest;
        for (int round = 0; round < kRounds; ++round)
            fastest = bench::best(fastest, timed(part));
        std::printf("    %-30s %7.2f ms (%6.2f)\n", name, fastest.wallMs, fastest.cpuMs);
    }
    std::fflush(stdout);
    return 0;
}
