// The staff operations tab over 5,000 audit entries, 2,000 leads and 2,000 tasks: its
// first draw and one store notification with the Performance, Leads, Tasks and Audit
// segments shown. For each it prints the longest stretch the UI thread was busy, beside
// working out the same counters and rows without any widget in the same run. The records
// hold UTC instants, as the database gives them; each time is wall time with the UI
// thread's CPU time in brackets. The first draw is also timed turn by turn, as the window
// answers input between two turns of its event loop, until what the body draws on later
// turns is drawn.

#include "app/records/deployment_settings.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/staff/operations/operations_performance_segment.h"
#include "app/staff/operations/operations_row_list.h"
#include "app/staff/operations/operations_rows.h"
#include "app/staff/operations/staff_operations_tab.h"
#include "app/store/velmora_store.h"
#include "bench/step_blocks.h"
#include "bench/ui_thread_time.h"

#include "platform/core/service_registry.h"
#include "platform/core/settings.h"

#include <QApplication>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace velmora;

namespace {

constexpr int kAudit = 5000;
constexpr int kLeads = 2000;
constexpr int kTasks = 2000;
constexpr int kRounds = 5;

void fill(VelmoraStore& store)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kAudit; ++i) {
        AuditTrailEntry entry;
        entry.id = QStringLiteral("audit-%1").arg(i);
        entry.action = QStringLiteral("Updated application case");
        entry.targetType = QStringLiteral("Application");
        entry.targetLabel = QStringLiteral("Northfield · MSc Data %1").arg(i);
        entry.actorLabel = QStringLiteral("Rowan");
        entry.detail = QStringLiteral("Stage Submitted, offer Submitted.");
        entry.createdAt = now.addSecs(-60 * i);
        store.auditTrail.append(entry);
    }
    for (int i = 0; i < kLeads; ++i) {
        LeadRecord lead;
        lead.id = QStringLiteral("lead-%1").arg(i);
        lead.name = QStringLiteral("Lead %1").arg(i);
        lead.email = QStringLiteral("lead%1@example.com").arg(i);
        lead.status = i % 5 ? QStringLiteral("Contacted") : QStringLiteral("Converted");
        lead.followUpDate = now.addDays(i % 30);
        lead.counselorOwnerEmail = QStringLiteral("rowan@velmora.test");
        lead.studyInterest = QStringLiteral("Data science");
        store.leads.append(lead);
    }
    for (int i = 0; i < kTasks; ++i) {
        StaffTaskEntry task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.title = QStringLiteral("Follow up %1").arg(i);
        task.detail = QStringLiteral("Check the documents and call back.");
        task.assignedToName = QStringLiteral("Rowan");
        task.deadline = now.addDays(i % 14 - 7);
        task.status = i % 4 ? QStringLiteral("Open") : QStringLiteral("Completed");
        task.priority = i % 3 ? QStringLiteral("Medium") : QStringLiteral("High");
        store.staffTasks.append(task);
    }
}

// What the tab shows for a segment, worked out without widgets: the counters and the
// rows of its first window.
qsizetype computeRows(const VelmoraStore& store, const QString& segment)
{
    const qsizetype window = OperationsRowList::kWindow;
    qsizetype count = operationsCounters(store).size();
    if (segment == QLatin1String("Leads"))
        count += leadRows(store, window).size();
    else if (segment == QLatin1String("Tasks"))
        count += taskRows(store, window).size();
    else if (segment == QLatin1String("Audit"))
        count += auditRows(store, kAuditShown).size();
    return count;
}

struct Window {
    ServiceRegistry services;
    VelmoraStore store { false, &services };
    std::unique_ptr<VelmoraScope> scope;
    ScreenPage* page = nullptr;

    Window()
    {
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
    const bench::UiThreadTimer timer;
    action();
    // Everything the action set off, layout passes and paints included, so that none of
    // it spills into the next measurement.
    for (int pass = 0; pass < 4 || (drawn && !drawn() && pass < 100000); ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    const bench::Span span = timer.elapsed();
    // The paint of the last part, which Qt leaves for a few milliseconds on.
    if (drawn)
        bench::turnsOf([] {}, 30);
    return span;
}

// The Performance body draws what lies below the first screenful on later turns.
bool drawn(const StaffOperationsTab* tab)
{
    const auto* performance
        = qobject_cast<const OperationsPerformanceSegment*>(tab->segmentBody(QStringLiteral("Performance")));
    return !performance || !performance->remindersPending();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    ScopedDeploymentSettings deployment(settings);
    Window window;
    std::printf("staff operations tab, %d audit entries, %d leads, %d tasks, longest UI-thread block (best of %d):\n",
        kAudit, kLeads, kTasks, kRounds);
    for (const QString& segment :
        { QStringLiteral("Performance"), QStringLiteral("Leads"), QStringLiteral("Tasks"), QStringLiteral("Audit") }) {
        bench::Span firstDraw;
        bench::Span firstDrawTurn;
        bench::Span notification;
        bench::Span computed;
        for (int round = 0; round < kRounds; ++round) {
            StaffOperationsTab* tab = nullptr;
            firstDraw = bench::best(firstDraw,
                timed(
                    [&] {
                        tab = new StaffOperationsTab(window.store, QStringLiteral("rowan@velmora.test"), false);
                        tab->selectSegment(segment);
                        window.page->scrollColumn()->addWidget(tab);
                    },
                    [&] { return drawn(tab); }));
            if (OperationsRowList* list = tab->rowList(segment)) {
                if (list->rows().isEmpty())
                    throw std::runtime_error("the segment showed no rows");
            }
            notification = bench::best(notification, timed([&] {
                window.store.staffTasks[0].title = QStringLiteral("Renamed %1").arg(round);
                window.store.notify();
            }));
            computed = bench::best(computed, timed([&] {
                if (computeRows(window.store, segment) < 7)
                    throw std::runtime_error("no counters");
            }));
            delete tab;
            QApplication::processEvents();

            bench::Span slowestTurn { 0, 0 };
            for (const bench::Span& turn : bench::turnsOf(
                     [&] {
                         tab = new StaffOperationsTab(window.store, QStringLiteral("rowan@velmora.test"), false);
                         tab->selectSegment(segment);
                         window.page->scrollColumn()->addWidget(tab);
                     },
                     30, [&] { return drawn(tab); }))
                slowestTurn = bench::longest(slowestTurn, turn);
            firstDrawTurn = bench::best(firstDrawTurn, slowestTurn);
            delete tab;
            QApplication::processEvents();
        }
        const double worst = std::max(firstDraw.wallMs, notification.wallMs);
        std::printf("  %-12s first draw %7.2f ms (%6.2f), notification %6.2f ms (%6.2f) (rows without widgets %6.2f "
                    "ms (%6.2f), ratio %.1fx)\n",
            qPrintable(segment), firstDraw.wallMs, firstDraw.cpuMs, notification.wallMs, notification.cpuMs,
            computed.wallMs, computed.cpuMs, computed.wallMs > 0 ? worst / computed.wallMs : 0.0);
        std::printf("  %-12s first draw turn by turn: longest turn %6.2f ms (%6.2f)\n", qPrintable(segment),
            firstDrawTurn.wallMs, firstDrawTurn.cpuMs);
    }
    std::fflush(stdout);
    return 0;
}
