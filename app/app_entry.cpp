#include "app/app_entry.h"

#include "app/shell/road/program_entry.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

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
