#pragma once

#include "platform/core/value.h"

#include <QString>
#include <QStringList>

namespace velmora {

// One part-time job near a catalogue university (collection jobs).
struct JobListing {
    QString id; // such as "job1"
    QString universityId;
    QString title;
    QString employer;
    QString city;
    QString pay; // such as "GBP 12.40/hr"
    QString summary;
    QString category; // such as "Campus", "Retail", "Hospitality", "Events"
    QString schedule; // such as "12 hrs/week" or "Flexible"
    QString distance; // such as "On campus" or "14 min tram"
    QStringList highlights;
    QString imageUrl;
    bool isPublished = true;

    // Strict: a value of the wrong type fails the read.
    static JobListing fromMap(const QString& id, const ValueMap& map);
    // The 12 stored keys (every field but the id); only the catalogue seeding writes jobs.
    ValueMap toMap() const;
};

} // namespace velmora
