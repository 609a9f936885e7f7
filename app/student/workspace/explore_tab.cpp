/*
 * Returns a new StudentExplorePage for the given email as the tab.
 */
#include "app/student/workspace/explore_tab.h"

#include "app/student/discovery/student_explore_page.h"

namespace velmora {

QWidget* buildExploreTab(const QString& email)
{
    return new StudentExplorePage(email);
}

} // namespace velmora
