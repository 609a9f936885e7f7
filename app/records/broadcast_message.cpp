/*
 * Reads an announcement from its stored map into BroadcastMessage, keeping the struct's "All" and
 * unpinned defaults when filters or the pinned flag are absent.
 */
#include "app/records/broadcast_message.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

BroadcastMessage BroadcastMessage::fromMap(const ValueMap& map)
{
    BroadcastMessage b;
    b.title = readText(map, QStringLiteral("title"));
    b.detail = readText(map, QStringLiteral("detail"));
    b.createdAt = readDate(map, QStringLiteral("createdAt"));
    // Each filter falls back to the member default "All", so a broadcast stored without filters
    // reads as unfiltered.
    b.stageFilter = readText(map, QStringLiteral("stageFilter"), b.stageFilter);
    b.countryFilter = readText(map, QStringLiteral("countryFilter"), b.countryFilter);
    b.intakeFilter = readText(map, QStringLiteral("intakeFilter"), b.intakeFilter);
    b.pinned = readBool(map, QStringLiteral("pinned"), b.pinned);
    // The value is read only for its type check: a non-text authorEmail still fails the read even
    // though nothing keeps it.
    readText(map, QStringLiteral("authorEmail"));
    return b;
}

} // namespace velmora
