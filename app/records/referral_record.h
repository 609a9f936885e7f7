#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// A friend referral made by a student (collection referrals). Referrals arrive from
// outside; the program only reads them.
struct ReferralRecord {
    QString referrerEmail;
    QString friendName;
    QString friendEmail;
    QString friendPhone;
    QString studyInterest;
    QString status = QStringLiteral("New");
    QDateTime createdAt;
    QString notes;
    QString convertedLeadId; // the lead made from the referral, or empty

    // The document id is not kept. referrerName and lastUpdated are type-checked but
    // not kept.
    static ReferralRecord fromMap(const ValueMap& map);
};

} // namespace velmora
