/*
 * Supplies the operations tab with the makers and openers it takes from other screens. It holds a
 * built-in workspace table and one slot that tests may fill. current() returns the filled slot
 * when there is one and the workspace table otherwise, and install() fills or clears that slot.
 * Both tables are function-local statics, so the workspace table is built on the first call to
 * current() and no start-up order is needed between files.
 */
#include "app/staff/operations/operations_seams.h"

#include "app/staff/operations/event_webinar_editor_dialog.h"
#include "app/staff/operations/incident_editor_dialog.h"
#include "app/staff/operations/lead_editor_dialog.h"
#include "app/staff/operations/operations_performance_segment.h"
#include "app/staff/operations/operations_playbooks_segment.h"
#include "app/staff/operations/operations_recovery_segment.h"
#include "app/staff/operations/success_stories_page.h"

namespace velmora {

namespace {

// The workspace's own table. Each screen puts its maker or opener in its place here.
OperationsSeams workspaceSeams()
{
    OperationsSeams seams;
    seams.performance = [](const OperationsSegmentContext& context) -> QWidget* {
        return new OperationsPerformanceSegment(*context.store, context.viewState);
    };
    // Playbooks needs nothing from the context, so its maker ignores it.
    seams.playbooks = [](const OperationsSegmentContext&) -> QWidget* { return new OperationsPlaybooksSegment; };
    seams.recovery = [](const OperationsSegmentContext& context) -> QWidget* {
        return new OperationsRecoverySegment(*context.store);
    };
    seams.leadEditor = openLeadEditor;
    seams.eventEditor = openEventWebinarEditor;
    seams.incidentEditor = openIncidentEditor;
    seams.successStoriesPage = []() -> QWidget* { return new SuccessStoriesPage; };
    return seams;
}

std::optional<OperationsSeams>& installedSeams()
{
    static std::optional<OperationsSeams> seams;
    return seams;
}

} // namespace

const OperationsSeams& OperationsSeams::current()
{
    // Built once, on first use. An installed table shadows it without replacing it, so clearing
    // the slot brings it back.
    static const OperationsSeams own = workspaceSeams();
    return installedSeams() ? *installedSeams() : own;
}

void OperationsSeams::install(OperationsSeams seams)
{
    // A table counts as empty only when all seven entries are unset. A single set entry is enough
    // to install it, and its unset entries then stay unset rather than falling back to the
    // workspace's.
    const bool empty = !seams.performance && !seams.playbooks && !seams.recovery && !seams.leadEditor
        && !seams.eventEditor && !seams.incidentEditor && !seams.successStoriesPage;
    if (empty)
        installedSeams().reset();
    else
        installedSeams() = std::move(seams);
}

} // namespace velmora
