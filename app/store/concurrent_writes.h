#pragma once

// Writes that stay right when several desktops write the same database at once.

#include "platform/core/value.h"
#include "platform/database/document_database.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>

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

// Creates the document `document(id)` under `id` in `collection` only when nothing is
// stored there; when another desktop took that id, it tries again under `nextId()`.
// Returns the id the document was stored under.
QCoro::Task<QString> createUnderClockId(CollectionReference collection, QString id,
    std::function<QString()> nextId, std::function<ValueMap(const QString& id)> document);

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
