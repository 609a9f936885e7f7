/*
 * Holds the test switches that the embedded database consults for each call: queued failures that
 * fail a number of calls, and holds that park a coroutine until released. Both match by access
 * kind and by path prefix through firstMatch, and each take removes or counts down what it
 * matched. Released holds resume their coroutine through a zero-delay timer on the application's
 * event loop. Taken holds are tracked weakly, so clearing or destroying the switches can still
 * release or close calls that are already parked.
 */
#include "platform/database/database_faults.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

namespace velmora {

namespace {

// A fault path matches itself and anything below it on a "/" boundary: "students" matches
// "students/a" but not "studentsX". An empty fault path matches index 0. An empty paths list gives
// -1 whatever the fault path.
qsizetype firstMatch(const QString& faultPath, const QStringList& paths)
{
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        if (faultPath.isEmpty() || path == faultPath
            || (path.startsWith(faultPath) && path.size() > faultPath.size() && path[faultPath.size()] == u'/'))
            return i;
    }
    return -1;
}

} // namespace

// Idempotent. With no call parked yet, released_ alone lets the next arrival pass, because
// await_ready is then true. The resume is posted rather than called directly, so the coroutine
// never runs inside release's caller.
void DatabaseHold::release()
{
    if (released_)
        return;
    released_ = true;
    if (auto handle = std::exchange(waiting_, {}))
        QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
}

void DatabaseHold::close()
{
    // Set before releasing, so the resumed call sees closed_ in await_resume and throws.
    closed_ = true;
    release();
}

void DatabaseHoldAwaiter::await_suspend(std::coroutine_handle<> handle) noexcept
{
    hold->reached_ = true;
    hold->waiting_ = handle;
}

void DatabaseHoldAwaiter::await_resume() const
{
    if (hold && hold->closed_)
        throw ServiceError(
            QStringLiteral("unavailable"), QStringLiteral("The document database closed during the call."));
}

DatabaseFaults::~DatabaseFaults()
{
    // A released hold whose call has not resumed yet is closed as well.
    for (const auto& taken : taken_)
        if (auto hold = taken.lock())
            hold->close();
}

void DatabaseFaults::failNext(DatabaseAccess access, QString path, int count, ServiceError error)
{
    // A count of zero or less queues nothing.
    if (count > 0)
        failures_.push_back({ access, std::move(path), count, std::move(error) });
}

std::shared_ptr<DatabaseHold> DatabaseFaults::hold(DatabaseAccess access, QString path)
{
    auto hold = std::make_shared<DatabaseHold>();
    holds_.push_back({ access, std::move(path), hold });
    return hold;
}

void DatabaseFaults::clear()
{
    failures_.clear();
    for (PendingHold& pending : holds_)
        pending.hold->release();
    holds_.clear();
    // The taken holds stay known, so that the database's end still reaches their calls.
    for (const auto& taken : taken_)
        if (auto hold = taken.lock())
            hold->release();
}

// Failures are tried in the order they were queued, and the first one matching both access and a
// path wins. Its error is copied out, and it is dropped once its count reaches zero.
std::optional<DatabaseFaults::Taken> DatabaseFaults::takeFailure(DatabaseAccess access, const QStringList& paths)
{
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->access != access)
            continue;
        const qsizetype index = firstMatch(it->path, paths);
        if (index < 0)
            continue;
        Taken taken { index, it->error };
        if (--it->remaining == 0)
            failures_.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::shared_ptr<DatabaseHold> DatabaseFaults::takeHold(DatabaseAccess access, const QStringList& paths)
{
    for (auto it = holds_.begin(); it != holds_.end(); ++it) {
        if (it->access == access && firstMatch(it->path, paths) >= 0) {
            auto hold = std::move(it->hold);
            holds_.erase(it);
            // Expired entries are pruned on each take, so taken_ does not grow with holds whose
            // calls have finished.
            std::erase_if(taken_, [](const std::weak_ptr<DatabaseHold>& taken) { return taken.expired(); });
            taken_.push_back(hold);
            return hold;
        }
    }
    return nullptr;
}

} // namespace velmora
