#include "app/student/workspace/explore_tab.h"

#include "app/student/workspace/workspace_stand_ins.h"

namespace velmora {

QWidget* buildExploreTab(const QString& email)
{
    return workspaceStandIn(QStringLiteral("Explore"), email);
}

} // namespace velmora
