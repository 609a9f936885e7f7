#include "app/staff/operations/operations_seams.h"

namespace velmora {

namespace {

// The workspace's own table. Each screen puts its maker or opener in its place here.
OperationsSeams workspaceSeams()
{
    OperationsSeams seams;
    return seams;
}

std::optional<OperationsSeams>& installed()
{
    static std::optional<OperationsSeams> seams;
    return seams;
}

} // namespace

const OperationsSeams& OperationsSeams::current()
{
    static const OperationsSeams own = workspaceSeams();
    return installed() ? *installed() : own;
}

void OperationsSeams::install(OperationsSeams seams)
{
    const bool empty = !seams.performance && !seams.playbooks && !seams.recovery && !seams.leadEditor
        && !seams.eventEditor && !seams.incidentEditor && !seams.successStoriesPage;
    if (empty)
        installed().reset();
    else
        installed() = std::move(seams);
}

} // namespace velmora
