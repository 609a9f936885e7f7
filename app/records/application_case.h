#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace velmora {

// One required document of an application's checklist.
struct ApplicationChecklistItem {
    QString label;
    QString status = QStringLiteral("Pending"); // "Requested", "Received", "Needs update", "Accepted"
    QString note;

    static ApplicationChecklistItem fromMap(const ValueMap& map);
    ValueMap toMap() const;
};

// One application of the student to one course at one university (an element of
// the student document's `applicationCases` array). A changed case is a copy with
// fields assigned; `id`, the university and the course stay those of the original.
struct StudentApplicationCase {
    QString id;
    QString universityId;
    QString universityName;
    QString courseSlug;
    QString courseName;
    QString stage = QStringLiteral("Planning");
    QString offerStatus = QStringLiteral("Not started");
    QString depositStatus = QStringLiteral("Not started");
    QString casStatus = QStringLiteral("Not started");
    QString visaStatus = QStringLiteral("Not started");
    QDateTime deadline;
    QDateTime lastUpdated;
    QList<ApplicationChecklistItem> documentChecklist;
    QString statusNote;

    // An absent deadline reads as 30 days after the time of reading, an absent last
    // update as the time of reading. Checklist elements that are not maps are skipped.
    static StudentApplicationCase fromMap(const ValueMap& map);
    ValueMap toMap() const;

    // Checklist items whose status is exactly "Received" or "Accepted".
    int completedDocuments() const;
};

// A course a staff member recommended to the student (an element of the student
// document's `staffCourseRecommendations` array).
struct StaffCourseRecommendation {
    QString universityId;
    QString universityName;
    QString courseSlug;
    QString courseName;
    QString recommendedByEmail;
    QString recommendedByName = QStringLiteral("Velmora staff");
    QString note;
    QDateTime createdAt;

    static StaffCourseRecommendation fromMap(const ValueMap& map);
    ValueMap toMap() const;
};

} // namespace velmora
