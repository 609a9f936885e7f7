#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// A prospective student whom the staff follow up (collection leads).
struct LeadRecord {
    QString id; // "lead-" and the time in milliseconds
    QString name;
    QString email;
    QString phone;
    QString source = QStringLiteral("Website"); // "Instagram", "WhatsApp", "Walk-in", "Event"
    // "New", "Qualified", "Consultation booked", "Application planning", "Converted" or
    // "Lost"; a lead is active unless exactly "Converted" or "Lost".
    QString status = QStringLiteral("New");
    QDateTime followUpDate;
    QString counselorOwnerEmail;
    QString counselorOwnerName;
    QString studyInterest;
    QString notes;
    QDateTime createdAt;
    QDateTime lastUpdated;

    // An absent follow-up date reads as 48 hours after the time of reading.
    static LeadRecord fromMap(const QString& id, const ValueMap& map);
    // The 12 stored keys.
    ValueMap toMap() const;
};

} // namespace velmora
