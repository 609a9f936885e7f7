#pragma once

#include "platform/core/export.h"
#include "platform/core/service_error.h"

#include <QString>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

enum class DatabaseAccess {
    Read, // get, collection read, query
    Write, // set, merge, delete, batch commit
};

// A call stopped by DatabaseFaults::hold() until the test lets it go.
class VELMORA_PLATFORM_EXPORT DatabaseHold {
public:
    // True once a call has arrived and is waiting here.
    bool reached() const { return reached_; }
    bool isReleased() const { return released_; }
    // Lets the waiting call (or the next one to arrive) go on, on a later event-loop turn.
    void release();

private:
    friend class DatabaseFaults;
    friend struct DatabaseHoldAwaiter;
    // Lets the waiting call go on to fail with "unavailable": its database is gone.
    void close();

    bool reached_ = false;
    bool released_ = false;
    bool closed_ = false;
    std::coroutine_handle<> waiting_;
};

// The test switches of the embedded document database (reach them through
// EmbeddedDocumentDatabase::faults()).
//
// A fault names a path: it applies to calls on that document or collection and on
// everything below it ("students" covers "students/a" and
// "students/a/communicationLog"); an empty path covers every call. A read's path is
// the document read or the collection queried; a write call matches when any of its
// writes does.
//
// A failed write fails inside the database's transaction at the first matching
// write, after the writes before it were applied, so a batch shows that it is rolled
// back as a whole. A held call waits before it reaches the database.
class VELMORA_PLATFORM_EXPORT DatabaseFaults {
public:
    DatabaseFaults() = default;
    DatabaseFaults(const DatabaseFaults&) = delete;
    DatabaseFaults& operator=(const DatabaseFaults&) = delete;
    // A call still held when the database is destroyed fails with "unavailable" on a
    // later event-loop turn, without touching the database.
    ~DatabaseFaults();

    // The next `count` calls of that kind on path fail with the error.
    void failNext(DatabaseAccess access, QString path, int count = 1,
        ServiceError error
        = ServiceError(QStringLiteral("unavailable"), QStringLiteral("The document database is unavailable.")));
    void failReads(QString path, int count = 1) { failNext(DatabaseAccess::Read, std::move(path), count); }
    void failWrites(QString path, int count = 1) { failNext(DatabaseAccess::Write, std::move(path), count); }

    // The next call of that kind on path waits until the returned hold is released.
    std::shared_ptr<DatabaseHold> hold(DatabaseAccess access, QString path);

    // True while a failure or a hold is pending; calls skip the matching otherwise.
    bool armed() const { return !failures_.empty() || !holds_.empty(); }

    // Drops every pending failure and releases every hold, reached or not.
    void clear();

    // For the database: takes the first pending failure or hold matching a call
    // touching `paths`. A failure comes with the index of the first path it hits.
    struct Taken {
        qsizetype index;
        ServiceError error;
    };
    std::optional<Taken> takeFailure(DatabaseAccess access, const QStringList& paths);
    std::shared_ptr<DatabaseHold> takeHold(DatabaseAccess access, const QStringList& paths);

private:
    struct Failure {
        DatabaseAccess access;
        QString path;
        int remaining;
        ServiceError error;
    };
    struct PendingHold {
        DatabaseAccess access;
        QString path;
        std::shared_ptr<DatabaseHold> hold;
    };
    std::vector<Failure> failures_;
    std::vector<PendingHold> holds_;
    std::vector<std::weak_ptr<DatabaseHold>> taken_;
};

// Awaited by a call that took a hold: resumes once the hold is released, and fails
// with "unavailable" when the database was destroyed meanwhile.
struct VELMORA_PLATFORM_EXPORT DatabaseHoldAwaiter {
    std::shared_ptr<DatabaseHold> hold;
    bool await_ready() const noexcept { return !hold || hold->released_; }
    void await_suspend(std::coroutine_handle<> handle) noexcept;
    void await_resume() const;
};

} // namespace velmora
