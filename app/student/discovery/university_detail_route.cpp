/*
 * Finds the navigator and the scope above `from` and pushes a new detail page built on the scope's
 * store; if either is not found, nothing opens.
 */
#include "app/student/discovery/university_detail_route.h"

#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/student/discovery/university_detail_page.h"

namespace velmora {

void openUniversityDetail(QWidget* from, const QString& email, const University& university, const QString& courseQuery)
{
    Navigator* navigator = Navigator::find(from);
    VelmoraScope* scope = VelmoraScope::find(from);
    if (navigator && scope)
        navigator->push(new UniversityDetailPage(scope->store(), email, university, courseQuery));
}

} // namespace velmora
