#pragma once

#include "app/records/accommodation_listing.h"

#include "app/records/application_case.h"
#include "app/records/budget_planner.h"
#include "app/records/notification_preferences.h"
#include "app/records/ordered.h"
#include "app/records/push_subscription.h"
#include "app/records/student_notification.h"
#include "app/records/student_subcollections.h"

#include <QList>
#include <QString>

namespace velmora {

// One student as the application holds it, identified by its lower-case e-mail (also
// the id of the stored student document). Unlike every other record it is changed in
// place by the store's operations, which then save it whole; it owns its collections,
// so a copy never shares a list, set or map with the original. It has no equality of
// its own: the store finds a record by `email`.
//
// Every field up to `arrivalChecklist` is stored in the student document under its own
// name; the last two lists are filled from the student's sub-collections, and so is
// `sharedDocuments`.
struct StudentRecord {
    // Every other field takes its value for a new student. The e-mail is kept as given.
    StudentRecord(QString name, QString email, QString phone, QString countryOfOrigin, QString intake);

    QString name;
    QString email;
    QString phone;
    QString countryOfOrigin;
    QString currentCity;
    QString studyInterest;
    QString budgetRange; // as the student typed it
    QString intake;
    QString assignedCounselor = QStringLiteral("Unassigned"); // a staff e-mail, or "Unassigned"
    QString applicationStage = QStringLiteral("Discovery");
    QString visaStatus = QStringLiteral("Not started");
    QString accommodationStatus = QStringLiteral("Not started");
    QString jobSupportStatus = QStringLiteral("Not started");
    bool acceptedPolicies = false;
    bool marketingOptIn = false;
    bool communityOptIn = false;
    QString communityNickname;
    NotificationPreferenceProfile notificationPreferences;
    BudgetPlannerProfile budgetPlanner;
    QList<PushSubscriptionRecord> pushSubscriptions; // most recently updated first
    records::OrderedSet<QString> shortlistedUniversityIds;
    // University id to the slug of the course chosen there.
    records::OrderedMap<QString, QString> selectedCourseByUniversity;
    // Universities sent to staff for an application: their shortlist entry and course
    // choice can no longer change.
    records::OrderedSet<QString> applicationRequestUniversityIds;
    records::OrderedSet<QString> selectedAccommodationIds;
    // Selected partner listings that no catalogue holds, by id: their title, price text,
    // address and link, so that the choice can still be shown and sent to staff.
    records::OrderedMap<QString, AccommodationListing> selectedPartnerListings;
    // Listings sent to staff for review: they can no longer be unselected.
    records::OrderedSet<QString> accommodationRequestListingIds;
    records::OrderedSet<QString> bookedEventIds;
    // Checklist document name to the stored file name of the student's upload.
    records::OrderedMap<QString, QString> uploadedDocuments;
    QList<SharedDocument> sharedDocuments;                      // newest first
    QList<StudentUpdateEntry> liveUpdates;                      // newest first
    QList<StaffCourseRecommendation> staffCourseRecommendations; // newest first
    QList<StudentApplicationCase> applicationCases;
    QList<StudentNotificationEntry> notifications; // newest first
    // Arrival task to done; the seven built-in tasks always come first.
    records::OrderedMap<QString, bool> arrivalChecklist = defaultArrivalChecklistStatus();
    QList<ChatMessage> chatMessages;
    QList<DirectMessage> directMessages; // oldest first

    // The seven built-in arrival tasks in their order, none done. A fresh map on every
    // call; the student document reader lays the stored checklist over it.
    static records::OrderedMap<QString, bool> defaultArrivalChecklistStatus();

    // How complete the profile and case are, 0 to 100; derived on every call.
    int completionScore() const;
};

} // namespace velmora
