/*
 * Converts an accommodation listing between its stored key-value map and the AccommodationListing
 * struct. fromMap takes the document id from the caller, because the map holds no id key, and
 * reads each field by its own key. toMap writes the same keys back without the id. Both directions
 * use the text-list helpers for the list fields.
 */
#include "app/records/accommodation_listing.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

// Each field is read independently by key, so fields come back in no particular dependency order.
// The partner-only fields use the same readers as the catalogue ones, so a catalogue listing
// simply reads them as whatever the readers give for absent keys.
AccommodationListing AccommodationListing::fromMap(const QString& id, const ValueMap& map)
{
    AccommodationListing l;
    l.id = id;
    l.universityId = readText(map, QStringLiteral("universityId"));
    l.title = readText(map, QStringLiteral("title"));
    l.city = readText(map, QStringLiteral("city"));
    l.type = readText(map, QStringLiteral("type"));
    l.price = readText(map, QStringLiteral("price"));
    l.summary = readText(map, QStringLiteral("summary"));
    l.walkingDistance = readText(map, QStringLiteral("walkingDistance"));
    l.roomType = readText(map, QStringLiteral("roomType"));
    l.bookingSupport = readText(map, QStringLiteral("bookingSupport"));
    // features and the five partner lists go through readTextList, so each is stored as a list of
    // texts rather than one joined string.
    l.features = readTextList(map, QStringLiteral("features"));
    l.imageUrl = readText(map, QStringLiteral("imageUrl"));
    l.listingUrl = readText(map, QStringLiteral("listingUrl"));
    l.address = readText(map, QStringLiteral("address"));
    l.country = readText(map, QStringLiteral("country"));
    l.deposit = readText(map, QStringLiteral("deposit"));
    l.availability = readText(map, QStringLiteral("availability"));
    l.leaseDuration = readText(map, QStringLiteral("leaseDuration"));
    l.facts = readTextList(map, QStringLiteral("facts"));
    l.distances = readTextList(map, QStringLiteral("distances"));
    l.unitOptions = readTextList(map, QStringLiteral("unitOptions"));
    l.commonAmenities = readTextList(map, QStringLiteral("commonAmenities"));
    l.roomAmenities = readTextList(map, QStringLiteral("roomAmenities"));
    l.billsIncluded = readTextList(map, QStringLiteral("billsIncluded"));
    // true is passed as the fallback, the same as the member's default, so both a fresh listing
    // and a read one start out published.
    l.isPublished = readBool(map, QStringLiteral("isPublished"), true);
    return l;
}

// Writes one entry per field except id. List fields are wrapped by textListValue so they come back
// through readTextList in fromMap.
ValueMap AccommodationListing::toMap() const
{
    // Key names here must match those in fromMap exactly; a key renamed on one side only would
    // store a value the other side never finds.
    return {
        {QStringLiteral("universityId"), universityId},
        {QStringLiteral("title"), title},
        {QStringLiteral("city"), city},
        {QStringLiteral("type"), type},
        {QStringLiteral("price"), price},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("walkingDistance"), walkingDistance},
        {QStringLiteral("roomType"), roomType},
        {QStringLiteral("bookingSupport"), bookingSupport},
        {QStringLiteral("features"), textListValue(features)},
        {QStringLiteral("imageUrl"), imageUrl},
        {QStringLiteral("listingUrl"), listingUrl},
        {QStringLiteral("address"), address},
        {QStringLiteral("country"), country},
        {QStringLiteral("deposit"), deposit},
        {QStringLiteral("availability"), availability},
        {QStringLiteral("leaseDuration"), leaseDuration},
        {QStringLiteral("facts"), textListValue(facts)},
        {QStringLiteral("distances"), textListValue(distances)},
        {QStringLiteral("unitOptions"), textListValue(unitOptions)},
        {QStringLiteral("commonAmenities"), textListValue(commonAmenities)},
        {QStringLiteral("roomAmenities"), textListValue(roomAmenities)},
        {QStringLiteral("billsIncluded"), textListValue(billsIncluded)},
        {QStringLiteral("isPublished"), isPublished},
    };
}

} // namespace velmora
