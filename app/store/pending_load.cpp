/*
 * Marks a shared load finished at most once, emitting finished(); wait() then returns at once or
 * suspends until that signal.
 */
#include "app/store/pending_load.h"

#include <qcoro/qcorosignal.h>

namespace velmora {

void PendingLoad::finish()
{
    if (finished_)
        return;
    finished_ = true;
    emit finished();
}

QCoro::Task<> PendingLoad::wait()
{
    if (finished_)
        co_return;
    co_await qCoro(this, &PendingLoad::finished);
}

} // namespace velmora
