#pragma once

#include "platform/core/value.h"

#include <QString>
#include <QStringList>

namespace velmora {

// One place to live (collection accommodations): either a catalogue listing near a
// catalogue university or a copy of a partner listing, which fills the partner-only
// fields (listing link to the lease texts and the six partner lists). Partner copies
// also carry a sourceProvider key that this record neither reads nor writes.
struct AccommodationListing {
    QString id; // such as "acc1"; partner listings begin with "amber-"
    QString universityId; // empty for partner listings
    QString title;
    QString city;
    QString type; // such as "University Residence", "Private Residence", "Shared House"
    QString price; // display text such as "GBP 175/week"
    QString summary;
    QString walkingDistance; // such as "8 min walk" or "12 min tram"
    QString roomType;
    QString bookingSupport;
    QStringList features;
    QString imageUrl;
    QString listingUrl;
    QString address;
    QString country;
    QString deposit;
    QString availability;
    QString leaseDuration;
    QStringList facts;
    QStringList distances;
    QStringList unitOptions;
    QStringList commonAmenities;
    QStringList roomAmenities;
    QStringList billsIncluded;
    bool isPublished = true;

    // Strict: a value of the wrong type fails the read, including an isPublished
    // stored as text.
    static AccommodationListing fromMap(const QString& id, const ValueMap& map);
    // The 24 stored keys (every field but the id).
    ValueMap toMap() const;
};

} // namespace velmora
