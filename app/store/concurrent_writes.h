#pragma once

// Writes that stay right when several desktops write the same database at once.

#include "platform/core/value.h"
#include "platform/database/document_database.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace velmora {

// How often a write that lost a race to another desktop is tried afresh; after that
// its failure reaches the caller.
inline constexpr int kConcurrentWriteAttempts = 5;

// True for the failure of a write whose precondition no longer held: another desktop
// changed the document between this desktop's read and its write.
bool changedMeanwhile(const std::exception_ptr& error);

// Runs `attempt` (a read, then a write made under a precondition on what it read)
// until it commits. When another desktop changed the document in between, it reads
// and writes again; a race lost on every attempt throws the last failure.
QCoro::Task<> retryWhenChanged(std::function<QCoro::Task<>()> attempt);

// The failure of a write about a student that another desktop deleted meanwhile.
class StudentGoneError : public std::runtime_error {
public:
    StudentGoneError()
        : std::runtime_error("This student record no longer exists.")
    {
    }
};

bool studentGone(const std::exception_ptr& error);

// True for the failure of a write that was certainly not made: refused by the database
// or the store, as opposed to an answer lost on the way, after which it may have been.
bool writeRefused(const std::exception_ptr& error);

// Makes `batch` commit only while the student of `email` is still stored, so that a
// write about a student deleted on another desktop leaves nothing behind.
void requireStudentStored(DocumentDatabase& db, WriteBatch& batch, const QString& email);

// Commits a batch made with requireStudentStored for `email`: when the student is gone
// it fails with StudentGoneError; any other failure, and any with no address given, is
// the batch's own.
QCoro::Task<> commitAboutStudent(DocumentDatabase& db, WriteBatch batch, QString email);

// Creates the document `document(id)` under `id` in `collection` only when nothing is
// stored there; when another desktop took that id, it tries again under `nextId()`.
// With `studentEmail`, only while that student is still stored. Returns the id the
// document was stored under.
QCoro::Task<QString> createUnderClockId(CollectionReference collection, QString id,
    std::function<QString()> nextId, std::function<ValueMap(const QString& id)> document,
    QString studentEmail = {});

// For an id an editor made from the clock ("task-" and the milliseconds, with an
// optional "-" suffix), what makes the next id of the same form; none for any other id.
std::optional<std::function<QString()>> clockIdOfForm(const QString& id, const QString& prefix);

// `document(id)` for a record: the record's map under that id.
template <typename Record>
std::function<ValueMap(const QString&)> recordUnderId(Record record)
{
    return [record = std::move(record)](const QString& id) {
        Record stored = record;
        stored.id = id;
        return stored.toMap();
    };
}

// The record the store keeps under `madeId` takes the id it was stored under.
template <typename Records>
void takeStoredId(Records& records, const QString& madeId, const QString& storedId)
{
    if (madeId == storedId)
        return;
    for (auto& record : records)
        if (record.id == madeId) {
            record.id = storedId;
            return;
        }
}

} // namespace velmora
