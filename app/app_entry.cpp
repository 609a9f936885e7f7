#include "app/app_entry.h"

#include "app/shell/road/program_entry.h"
#include "app/shell/road/session_router.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/student/workspace/student_shell.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

namespace {

// Handed to the router when the library is loaded, before anything can make a router:
// the program and every test program that links the library route alike.
[[maybe_unused]] const bool workspacesHandedIn = [] {
    velmora::SessionRouter::setWorkspaces({
        [](const QString& email) -> QWidget* { return new velmora::StudentShell(email); },
        [](const QString& email) -> QWidget* { return new velmora::StaffDashboard(email); },
    });
    return true;
}();

} // namespace

extern "C" int velmoraAppStart(const velmora::AppStartContext* context)
{
    if (!context || !context->view || !context->registry)
        return 1;
    // Lives as long as the view the host gave; the host does not wait for the start-up,
    // which finishes on the event loop once the backend is up.
    auto* entry = new velmora::ProgramEntry(*context, context->view);
    QCoro::connect(entry->start(), entry, [] {});
    return 0;
}
