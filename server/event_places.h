#pragma once

#include "platform/core/value.h"
#include "platform/database/document_database.h"
#include "server/caller.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velmora::server {

// An event's bookings and its place ledger, as a student's writes may move them: each
// booking made moves the ledger by +1 and each booking released by -1, in one batch,
// so that the ledger counts the bookings stored and of two desktops counting the same
// last place only one books it.

// What a student's batch must hold as a whole: an event booking's create comes with
// its event's place ledger moved by +1 under a precondition, a booking's delete with
// the ledger moved by -1, and the ledger moves in no other way.
bool batchAllowed(const Caller& caller, const std::vector<WriteOperation>& writes);

// Whether placeWriteAllowed judges this caller's write to the document at the path:
// a student's to a booking or a place ledger.
bool judgedByStoredPlaces(const Caller& caller, const QStringList& path);

// The document stored at a path as the writing transaction sees it; none when it is
// absent or does not read.
using StoredDocumentAt = std::function<std::optional<ValueMap>(const QStringList& path)>;

// What such a write must find stored where it comes in its batch (`stored`: the
// document at its path, null when absent): a booking is made only where none of the
// student's is stored and released only where one is, and the ledger moves on only
// while it counts fewer places than the stored event's capacity.
bool placeWriteAllowed(
    const Caller& caller, const WriteOperation& write, const ValueMap* stored, const StoredDocumentAt& storedAt);

} // namespace velmora::server
