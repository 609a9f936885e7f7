// The rules of event places for a student's writes, judged on the batch as a whole
// and on what each of its writes finds stored.

#include "server/event_places.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <map>

namespace velmora::server {

namespace {

const QString kBookings = QStringLiteral("eventBookings");
const QString kLedgers = QStringLiteral("eventPlaces");
const QString kPlacesTaken = QStringLiteral("bookingsMade");

bool isStudent(const Caller& caller)
{
    return caller.kind == Caller::Kind::Student;
}

// How far a write moves a ledger: none when it is not a merge of the count alone by a
// whole step.
std::optional<qint64> ledgerStep(const WriteOperation& write)
{
    const Value& moved = write.data.value(kPlacesTaken);
    if (write.kind != WriteOperation::Kind::Merge || write.data.size() != 1 || !moved.isIncrement()
        || !moved.incrementAmount().isInt())
        return std::nullopt;
    return moved.incrementAmount().toInt();
}

} // namespace

bool batchAllowed(const Caller& caller, const std::vector<WriteOperation>& writes)
{
    if (!isStudent(caller))
        return true;
    // A booking's id is its event's id and the hash of the student's address.
    const QString own = QString::fromStdString(caller.email);
    const QString suffix
        = u'-' + QString::fromLatin1(QCryptographicHash::hash(own.toUtf8(), QCryptographicHash::Sha256).toHex());
    // Per event: bookings made and released, and the ledger's moves up and down.
    std::map<QString, std::array<int, 2>> bookings;
    std::map<QString, std::array<int, 2>> ledger;
    for (const WriteOperation& write : writes) {
        const QStringList& path = write.document.segments();
        if (path.size() != 2)
            continue;
        if (path[0] == kBookings) {
            const QString eventId = path[1].chopped(std::min(suffix.size(), path[1].size()));
            if (!path[1].endsWith(suffix) || eventId.isEmpty())
                return false;
            switch (write.kind) {
            case WriteOperation::Kind::Set:
            case WriteOperation::Kind::Create:
                if (!(write.data.value(QStringLiteral("eventId")) == Value(eventId)))
                    return false;
                ++bookings[eventId][0];
                break;
            case WriteOperation::Kind::Delete:
                ++bookings[eventId][1];
                break;
            case WriteOperation::Kind::Merge:
                return false;
            }
        } else if (path[0] == kLedgers) {
            const std::optional<qint64> step = ledgerStep(write);
            // A booking counts the places taken while the ledger is as it read it.
            const bool underPrecondition = write.precondition.kind == Precondition::Kind::Unchanged
                || write.precondition.kind == Precondition::Kind::Absent;
            if (step == 1 && underPrecondition)
                ++ledger[path[1]][0];
            else if (step == -1)
                ++ledger[path[1]][1];
            else
                return false;
        }
    }
    return bookings == ledger;
}

bool judgedByStoredPlaces(const Caller& caller, const QStringList& path)
{
    return isStudent(caller) && path.size() == 2 && (path[0] == kBookings || path[0] == kLedgers);
}

bool placeWriteAllowed(
    const Caller& caller, const WriteOperation& write, const ValueMap* stored, const StoredDocumentAt& storedAt)
{
    const QStringList& path = write.document.segments();
    if (!judgedByStoredPlaces(caller, path))
        return true;
    // A write made against an earlier read is judged against that read: when another
    // desktop booked or released meanwhile, its precondition fails and the caller, who
    // may book, hears so and reads again ("already full") rather than a refusal.
    const Precondition::Kind against = write.precondition.kind;
    if (against == Precondition::Kind::Unchanged)
        stored = &write.precondition.read;
    else if (against == Precondition::Kind::Absent)
        stored = nullptr;
    if (path[0] == kBookings) {
        switch (write.kind) {
        case WriteOperation::Kind::Set:
        case WriteOperation::Kind::Create:
            return stored == nullptr;
        case WriteOperation::Kind::Delete:
            return stored != nullptr || against == Precondition::Kind::Exists;
        case WriteOperation::Kind::Merge:
            return false;
        }
        return false;
    }
    const std::optional<qint64> step = ledgerStep(write);
    if (step != 1)
        return step == -1;
    // A ledger not yet stored has counted no place.
    const Value* counted = stored ? stored->find(kPlacesTaken) : nullptr;
    if (counted && !counted->isNull() && !counted->isInt())
        return false;
    const qint64 taken = counted && counted->isInt() ? counted->toInt() : 0;
    const std::optional<ValueMap> event = storedAt({ QStringLiteral("events"), path[1] });
    const Value& capacity = event ? event->value(QStringLiteral("capacity")) : Value();
    return capacity.isInt() && taken < capacity.toInt();
}

} // namespace velmora::server
