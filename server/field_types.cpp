// The type of every field the desktop's record readers read, by document kind: a write
// that leaves a value of another type would make the whole list of its kind unreadable
// on every desktop that loads it. The readers' agreement with this table is tested
// field by field.

#include "server/field_types.h"

#include "platform/core/service_error.h"
#include "server/access_rules.h"

#include <algorithm>
#include <cmath>

namespace velmora::server {

namespace {

using T = FieldType;

// Only the device-token row passes this as its limit. checkValue compares a text value's length
// against it after the type check, so a 512-character token is accepted and a 513-character one is
// refused.
constexpr int kMaxDeviceTokenLength = 512;

// Catalogue universities are read leniently (any value reads as its text), so they
// have no row.
// clang-format off
const TypedField kTypedFields[] = {
    { "students/*", "name", T::Text },
    { "students/*", "phone", T::Text },
    { "students/*", "countryOfOrigin", T::Text },
    { "students/*", "currentCity", T::Text },
    { "students/*", "studyInterest", T::Text },
    { "students/*", "budgetRange", T::Text },
    { "students/*", "intake", T::Text },
    { "students/*", "assignedCounselor", T::Text },
    { "students/*", "applicationStage", T::Text },
    { "students/*", "visaStatus", T::Text },
    { "students/*", "accommodationStatus", T::Text },
    { "students/*", "jobSupportStatus", T::Text },
    { "students/*", "acceptedPolicies", T::Bool },
    { "students/*", "marketingOptIn", T::Bool },
    { "students/*", "communityOptIn", T::Bool },
    { "students/*", "communityNickname", T::Text },
    { "students/*", "notificationPreferences", T::Map },
    { "students/*", "notificationPreferences.emailEnabled", T::Bool },
    { "students/*", "notificationPreferences.pushEnabled", T::Bool },
    { "students/*", "notificationPreferences.consultationAlerts", T::Bool },
    { "students/*", "notificationPreferences.documentAlerts", T::Bool },
    { "students/*", "notificationPreferences.offerAlerts", T::Bool },
    { "students/*", "notificationPreferences.supportReplyAlerts", T::Bool },
    { "students/*", "notificationPreferences.broadcastAlerts", T::Bool },
    // The planner's amounts read from numbers and from text alike.
    { "students/*", "budgetPlanner", T::Map },
    { "students/*", "budgetPlanner.notes", T::Text },
    { "students/*", "pushSubscriptions", T::List },
    // A device token names one desktop's push registration: the desktop makes 43
    // characters (32 random bytes), and the tokens of the common push services are a
    // few hundred at most. Each message waiting for a device carries its token, so a
    // longer one would only cost the server on every delivery.
    { "students/*", "pushSubscriptions[].token", T::Text, kMaxDeviceTokenLength },
    { "students/*", "pushSubscriptions[].platform", T::Text },
    { "students/*", "pushSubscriptions[].createdAt", T::Timestamp },
    { "students/*", "pushSubscriptions[].updatedAt", T::Timestamp },
    { "students/*", "pushSubscriptions[].enabled", T::Bool },
    { "students/*", "shortlistedUniversityIds", T::TextList },
    { "students/*", "selectedCourseByUniversity", T::Map },
    { "students/*", "applicationRequestUniversityIds", T::TextList },
    { "students/*", "selectedAccommodationIds", T::TextList },
    { "students/*", "selectedPartnerListings", T::Map },
    { "students/*", "selectedPartnerListings{}.title", T::Text },
    { "students/*", "selectedPartnerListings{}.price", T::Text },
    { "students/*", "selectedPartnerListings{}.address", T::Text },
    { "students/*", "selectedPartnerListings{}.listingUrl", T::Text },
    { "students/*", "accommodationRequestListingIds", T::TextList },
    { "students/*", "bookedEventIds", T::TextList },
    { "students/*", "uploadedDocuments", T::Map },
    { "students/*", "liveUpdates", T::List },
    { "students/*", "liveUpdates[].id", T::Text },
    { "students/*", "liveUpdates[].title", T::Text },
    { "students/*", "liveUpdates[].detail", T::Text },
    { "students/*", "liveUpdates[].timestamp", T::Timestamp },
    { "students/*", "liveUpdates[].isRead", T::Bool },
    { "students/*", "staffCourseRecommendations", T::List },
    { "students/*", "staffCourseRecommendations[].universityId", T::Text },
    { "students/*", "staffCourseRecommendations[].universityName", T::Text },
    { "students/*", "staffCourseRecommendations[].courseSlug", T::Text },
    { "students/*", "staffCourseRecommendations[].courseName", T::Text },
    { "students/*", "staffCourseRecommendations[].recommendedByEmail", T::Text },
    { "students/*", "staffCourseRecommendations[].recommendedByName", T::Text },
    { "students/*", "staffCourseRecommendations[].note", T::Text },
    { "students/*", "staffCourseRecommendations[].createdAt", T::Timestamp },
    { "students/*", "applicationCases", T::List },
    { "students/*", "applicationCases[].id", T::Text },
    { "students/*", "applicationCases[].universityId", T::Text },
    { "students/*", "applicationCases[].universityName", T::Text },
    { "students/*", "applicationCases[].courseSlug", T::Text },
    { "students/*", "applicationCases[].courseName", T::Text },
    { "students/*", "applicationCases[].stage", T::Text },
    { "students/*", "applicationCases[].offerStatus", T::Text },
    { "students/*", "applicationCases[].depositStatus", T::Text },
    { "students/*", "applicationCases[].casStatus", T::Text },
    { "students/*", "applicationCases[].visaStatus", T::Text },
    { "students/*", "applicationCases[].deadline", T::Timestamp },
    { "students/*", "applicationCases[].lastUpdated", T::Timestamp },
    { "students/*", "applicationCases[].documentChecklist", T::List },
    { "students/*", "applicationCases[].documentChecklist[].label", T::Text },
    { "students/*", "applicationCases[].documentChecklist[].status", T::Text },
    { "students/*", "applicationCases[].documentChecklist[].note", T::Text },
    { "students/*", "applicationCases[].statusNote", T::Text },
    { "students/*", "notifications", T::List },
    { "students/*", "notifications[].id", T::Text },
    { "students/*", "notifications[].title", T::Text },
    { "students/*", "notifications[].detail", T::Text },
    { "students/*", "notifications[].createdAt", T::Timestamp },
    { "students/*", "notifications[].kind", T::Text },
    { "students/*", "notifications[].isRead", T::Bool },
    { "students/*", "arrivalChecklist", T::Map },

    { "students/*/directMessages/*", "senderEmail", T::Text },
    { "students/*/directMessages/*", "senderName", T::Text },
    { "students/*/directMessages/*", "text", T::Text },
    { "students/*/directMessages/*", "createdAt", T::Timestamp },
    { "students/*/directMessages/*", "fromStaff", T::Bool },
    { "students/*/directMessages/*", "attachmentName", T::Text },
    { "students/*/directMessages/*", "attachmentFileName", T::Text },

    { "students/*/communicationLog/*", "channel", T::Text },
    { "students/*/communicationLog/*", "direction", T::Text },
    { "students/*/communicationLog/*", "summary", T::Text },
    { "students/*/communicationLog/*", "staffEmail", T::Text },
    { "students/*/communicationLog/*", "staffName", T::Text },
    { "students/*/communicationLog/*", "occurredAt", T::Timestamp },
    { "students/*/communicationLog/*", "studentEmail", T::Text },
    { "students/*/communicationLog/*", "studentName", T::Text },
    { "students/*/communicationLog/*", "leadId", T::Text },
    { "students/*/communicationLog/*", "nextStep", T::Text },

    { "students/*/chats/*", "sender", T::Text },
    { "students/*/chats/*", "text", T::Text },
    { "students/*/chats/*", "createdAt", T::Timestamp },

    { "students/*/staffDocuments/*", "title", T::Text },
    { "students/*/staffDocuments/*", "fileName", T::Text },
    { "students/*/staffDocuments/*", "uploadedBy", T::Text },
    { "students/*/staffDocuments/*", "uploadedAt", T::Timestamp },

    { "students/*/staffNotes/*", "authorEmail", T::Text },
    { "students/*/staffNotes/*", "authorName", T::Text },
    { "students/*/staffNotes/*", "note", T::Text },
    { "students/*/staffNotes/*", "createdAt", T::Timestamp },

    { "supportCases/*", "studentEmail", T::Text },
    { "supportCases/*", "studentName", T::Text },
    { "supportCases/*", "category", T::Text },
    { "supportCases/*", "summary", T::Text },
    { "supportCases/*", "assignedStaffName", T::Text },
    { "supportCases/*", "assignedStaffEmail", T::Text },
    { "supportCases/*", "status", T::Text },
    { "supportCases/*", "createdAt", T::Timestamp },
    { "supportCases/*", "targetResponseAt", T::Timestamp },
    { "supportCases/*", "updatedAt", T::Timestamp },
    { "supportCases/*", "resolutionNote", T::Text },

    { "consultations/*", "studentEmail", T::Text },
    { "consultations/*", "studentName", T::Text },
    { "consultations/*", "topic", T::Text },
    { "consultations/*", "timeSlot", T::Text },
    { "consultations/*", "notes", T::Text },
    { "consultations/*", "status", T::Text },

    { "referrals/*", "referrerEmail", T::Text },
    { "referrals/*", "referrerName", T::Text },
    { "referrals/*", "friendName", T::Text },
    { "referrals/*", "friendEmail", T::Text },
    { "referrals/*", "friendPhone", T::Text },
    { "referrals/*", "studyInterest", T::Text },
    { "referrals/*", "status", T::Text },
    { "referrals/*", "createdAt", T::Timestamp },
    { "referrals/*", "lastUpdated", T::Timestamp },
    { "referrals/*", "notes", T::Text },
    { "referrals/*", "convertedLeadId", T::Text },

    { "staffTasks/*", "title", T::Text },
    { "staffTasks/*", "detail", T::Text },
    { "staffTasks/*", "assignedToEmail", T::Text },
    { "staffTasks/*", "assignedToName", T::Text },
    { "staffTasks/*", "deadline", T::Timestamp },
    { "staffTasks/*", "status", T::Text },
    { "staffTasks/*", "priority", T::Text },
    { "staffTasks/*", "createdByEmail", T::Text },
    { "staffTasks/*", "createdByName", T::Text },
    { "staffTasks/*", "createdAt", T::Timestamp },
    { "staffTasks/*", "lastUpdated", T::Timestamp },
    { "staffTasks/*", "studentEmail", T::Text },
    { "staffTasks/*", "studentName", T::Text },
    { "staffTasks/*", "leadId", T::Text },
    { "staffTasks/*", "automated", T::Bool },

    { "communityPosts/*", "groupId", T::Text },
    { "communityPosts/*", "groupLabel", T::Text },
    { "communityPosts/*", "authorEmail", T::Text },
    { "communityPosts/*", "authorLabel", T::Text },
    { "communityPosts/*", "text", T::Text },
    { "communityPosts/*", "createdAt", T::Timestamp },
    { "communityPosts/*", "isHidden", T::Bool },
    { "communityPosts/*", "isPinned", T::Bool },
    { "communityPosts/*", "reportCount", T::Integer },
    { "communityPosts/*", "hiddenBy", T::Text },

    { "auditTrail/*", "actorEmail", T::Text },
    { "auditTrail/*", "actorLabel", T::Text },
    { "auditTrail/*", "action", T::Text },
    { "auditTrail/*", "targetType", T::Text },
    { "auditTrail/*", "targetLabel", T::Text },
    { "auditTrail/*", "detail", T::Text },
    { "auditTrail/*", "createdAt", T::Timestamp },

    { "appAnalytics/*", "type", T::Text },
    { "appAnalytics/*", "category", T::Text },
    { "appAnalytics/*", "label", T::Text },
    { "appAnalytics/*", "actorEmail", T::Text },
    { "appAnalytics/*", "roleLabel", T::Text },
    { "appAnalytics/*", "occurredAt", T::Timestamp },
    { "appAnalytics/*", "durationMs", T::WholeNumber },
    { "appAnalytics/*", "context", T::Map },

    { "appErrors/*", "title", T::Text },
    { "appErrors/*", "source", T::Text },
    { "appErrors/*", "severity", T::Text },
    { "appErrors/*", "detail", T::Text },
    { "appErrors/*", "stackTrace", T::Text },
    { "appErrors/*", "actorEmail", T::Text },
    { "appErrors/*", "roleLabel", T::Text },
    { "appErrors/*", "occurredAt", T::Timestamp },
    { "appErrors/*", "context", T::Map },

    { "leads/*", "name", T::Text },
    { "leads/*", "email", T::Text },
    { "leads/*", "phone", T::Text },
    { "leads/*", "source", T::Text },
    { "leads/*", "status", T::Text },
    { "leads/*", "followUpDate", T::Timestamp },
    { "leads/*", "counselorOwnerEmail", T::Text },
    { "leads/*", "counselorOwnerName", T::Text },
    { "leads/*", "studyInterest", T::Text },
    { "leads/*", "notes", T::Text },
    { "leads/*", "createdAt", T::Timestamp },
    { "leads/*", "lastUpdated", T::Timestamp },

    { "incidents/*", "title", T::Text },
    { "incidents/*", "type", T::Text },
    { "incidents/*", "status", T::Text },
    { "incidents/*", "targetArea", T::Text },
    { "incidents/*", "detail", T::Text },
    { "incidents/*", "reportedBy", T::Text },
    { "incidents/*", "assignedToEmail", T::Text },
    { "incidents/*", "assignedToName", T::Text },
    { "incidents/*", "createdAt", T::Timestamp },
    { "incidents/*", "lastUpdated", T::Timestamp },

    { "systemBackups/*", "filePath", T::Text },
    { "systemBackups/*", "status", T::Text },
    { "systemBackups/*", "generatedAt", T::Timestamp },
    { "systemBackups/*", "sizeBytes", T::WholeNumber },
    { "systemBackups/*", "summary", T::Map },

    { "staff/*", "email", T::Text },
    { "staff/*", "name", T::Text },
    { "staff/*", "displayName", T::Text },
    { "staff/*", "specialty", T::Text },
    { "staff/*", "isAvailable", T::Bool },
    { "staff/*", "isOnline", T::Bool },
    { "staff/*", "lastSeenAt", T::Timestamp },
    { "staff/*", "lastAssignedAt", T::Timestamp },

    // Older course documents name their link in one of five ways.
    { "universities/*/courses/*", "name", T::Text },
    { "universities/*/courses/*", "level", T::Text },
    { "universities/*/courses/*", "duration", T::Text },
    { "universities/*/courses/*", "fee", T::Text },
    { "universities/*/courses/*", "summary", T::Text },
    { "universities/*/courses/*", "tags", T::TextList },
    { "universities/*/courses/*", "sourceUrl", T::Text },
    { "universities/*/courses/*", "source_url", T::Text },
    { "universities/*/courses/*", "courseUrl", T::Text },
    { "universities/*/courses/*", "course_url", T::Text },
    { "universities/*/courses/*", "url", T::Text },
    { "universities/*/courses/*", "intake", T::Text },
    { "universities/*/courses/*", "campus", T::Text },
    { "universities/*/courses/*", "academicRequirements", T::Text },
    { "universities/*/courses/*", "englishRequirements", T::Text },
    { "universities/*/courses/*", "documentsRequired", T::TextList },

    { "accommodations/*", "universityId", T::Text },
    { "accommodations/*", "title", T::Text },
    { "accommodations/*", "city", T::Text },
    { "accommodations/*", "type", T::Text },
    { "accommodations/*", "price", T::Text },
    { "accommodations/*", "summary", T::Text },
    { "accommodations/*", "walkingDistance", T::Text },
    { "accommodations/*", "roomType", T::Text },
    { "accommodations/*", "bookingSupport", T::Text },
    { "accommodations/*", "features", T::TextList },
    { "accommodations/*", "imageUrl", T::Text },
    { "accommodations/*", "listingUrl", T::Text },
    { "accommodations/*", "address", T::Text },
    { "accommodations/*", "country", T::Text },
    { "accommodations/*", "deposit", T::Text },
    { "accommodations/*", "availability", T::Text },
    { "accommodations/*", "leaseDuration", T::Text },
    { "accommodations/*", "facts", T::TextList },
    { "accommodations/*", "distances", T::TextList },
    { "accommodations/*", "unitOptions", T::TextList },
    { "accommodations/*", "commonAmenities", T::TextList },
    { "accommodations/*", "roomAmenities", T::TextList },
    { "accommodations/*", "billsIncluded", T::TextList },
    { "accommodations/*", "isPublished", T::Bool },

    { "jobs/*", "universityId", T::Text },
    { "jobs/*", "title", T::Text },
    { "jobs/*", "employer", T::Text },
    { "jobs/*", "city", T::Text },
    { "jobs/*", "pay", T::Text },
    { "jobs/*", "summary", T::Text },
    { "jobs/*", "category", T::Text },
    { "jobs/*", "schedule", T::Text },
    { "jobs/*", "distance", T::Text },
    { "jobs/*", "highlights", T::TextList },
    { "jobs/*", "imageUrl", T::Text },
    { "jobs/*", "isPublished", T::Bool },

    { "events/*", "title", T::Text },
    { "events/*", "summary", T::Text },
    { "events/*", "category", T::Text },
    { "events/*", "startsAt", T::Timestamp },
    { "events/*", "location", T::Text },
    { "events/*", "capacity", T::Integer },
    { "events/*", "createdAt", T::Timestamp },
    { "events/*", "hostLabel", T::Text },
    { "events/*", "isPublished", T::Bool },
    { "events/*", "meetingUrl", T::Text },
    { "events/*", "notes", T::Text },

    { "testimonials/*", "studentLabel", T::Text },
    { "testimonials/*", "outcomeTitle", T::Text },
    { "testimonials/*", "story", T::Text },
    { "testimonials/*", "universityName", T::Text },
    { "testimonials/*", "courseName", T::Text },
    { "testimonials/*", "country", T::Text },
    { "testimonials/*", "intake", T::Text },
    { "testimonials/*", "createdAt", T::Timestamp },
    { "testimonials/*", "featured", T::Bool },
    { "testimonials/*", "isPublished", T::Bool },

    { "broadcasts/*", "title", T::Text },
    { "broadcasts/*", "detail", T::Text },
    { "broadcasts/*", "createdAt", T::Timestamp },
    { "broadcasts/*", "stageFilter", T::Text },
    { "broadcasts/*", "countryFilter", T::Text },
    { "broadcasts/*", "intakeFilter", T::Text },
    { "broadcasts/*", "pinned", T::Bool },
    { "broadcasts/*", "authorEmail", T::Text },

    { "publicConfig/consultationAvailability", "slots", T::List },
    { "publicConfig/consultationAvailability", "slots[].id", T::Text },
    { "publicConfig/consultationAvailability", "slots[].label", T::Text },
    { "publicConfig/consultationAvailability", "slots[].isAvailable", T::Bool },
    { "publicConfig/consultationAvailability", "availableSlots", T::List },
    { "publicConfig/consultationAvailability", "staffCalendars", T::List },
    { "publicConfig/consultationAvailability", "staffCalendars[].staffEmail", T::Text },
    { "publicConfig/consultationAvailability", "staffCalendars[].staffName", T::Text },
    { "publicConfig/consultationAvailability", "staffCalendars[].slots", T::List },
    { "publicConfig/consultationAvailability", "staffCalendars[].slots[].id", T::Text },
    { "publicConfig/consultationAvailability", "staffCalendars[].slots[].label", T::Text },
    { "publicConfig/consultationAvailability", "staffCalendars[].slots[].isAvailable", T::Bool },
    { "publicConfig/consultationAvailability", "guidanceNote", T::Text },
    { "publicConfig/consultationAvailability", "lastUpdated", T::Timestamp },

    { "publicConfig/runtimeServices", "pushDeliveryEnabled", T::Bool },
    { "publicConfig/runtimeServices", "pushWebVapidKey", T::Text },
    { "publicConfig/runtimeServices", "staffMfaRequired", T::Bool },
    { "publicConfig/runtimeServices", "updatedAt", T::Timestamp },

    { "settings/supportRouting", "assignmentMode", T::Text },
    { "settings/supportRouting", "lastAssignedStaffEmail", T::Text },
};
// clang-format on

// What a user reads in the refusal.
const char* described(FieldType type)
{
    // WholeNumber accepts a fractional double within range, so it is worded like Number as "a
    // number". Integer accepts only values held as integers, so it is worded "a whole number".
    switch (type) {
    case T::Text:
        return "text";
    case T::Bool:
        return "true or false";
    case T::Integer:
        return "a whole number";
    case T::WholeNumber:
    case T::Number:
        return "a number";
    case T::Timestamp:
        return "a date and time";
    case T::Map:
        return "a set of named values";
    case T::List:
        return "a list";
    case T::TextList:
        return "a list of texts";
    }
    // Reached only when the type holds a value outside the listed enumerators; it keeps the
    // function returning text on every path.
    return "another value";
}

// A written value as it will be stored: a server time is a timestamp, a step of a
// count is a number of the step's type, a removal leaves nothing.
bool writtenHasType(const Value& value, FieldType type)
{
    // Removal comes first and passes for any type, because the field will be absent afterwards,
    // and absence needs no type.
    if (value.isDeleteField())
        return true;
    // A server time becomes a timestamp only when stored, so it fits only a Timestamp field; the
    // same placeholder sent to a Text field is refused.
    if (value.isServerTimestamp())
        return type == T::Timestamp;
    // A step of a count is judged by its amount, which also sets the stored number's type: a step
    // of 1 passes for an Integer field, a step of 1.5 does not, and any step fails for a Text
    // field.
    if (value.isIncrement())
        return hasType(value.incrementAmount(), type);
    // A plain value goes to hasType, which lets null through for every type.
    return hasType(value, type);
}

// Builds the refusal around only the last segment of the field pattern. For
// "applicationCases[].documentChecklist[].status", find_last_of finds the '.' before "status", so
// the message names "status". A pattern such as "name" has no separator, so npos keeps the whole
// pattern.
ServiceError wrongType(std::string_view field, FieldType type)
{
    const size_t start = field.find_last_of(".]}");
    const std::string_view name = start == std::string_view::npos ? field : field.substr(start + 1);
    return ServiceError(QStringLiteral("invalid-argument"),
        QStringLiteral("The value given for %1 must be %2.")
            .arg(QString::fromLatin1(name.data(), qsizetype(name.size())), QString::fromLatin1(described(type))));
}

// Trims the pattern exactly as wrongType does, then adds the limit. For the device-token row the
// message reads "The value given for token must be at most 512 characters long."
ServiceError tooLong(std::string_view field, int maxLength)
{
    const size_t start = field.find_last_of(".]}");
    const std::string_view name = start == std::string_view::npos ? field : field.substr(start + 1);
    return ServiceError(QStringLiteral("invalid-argument"),
        QStringLiteral("The value given for %1 must be at most %2 characters long.")
            .arg(QString::fromLatin1(name.data(), qsizetype(name.size())))
            .arg(maxLength));
}

// Declared ahead because checkInMap and checkValue call each other while walking nested patterns.
void checkValue(const Value& value, std::string_view rest, const TypedField& row);

// The values `rest` names below a map ("a", "a.b", "a[].b", "a{}.b"), each checked.
void checkInMap(const ValueMap& map, std::string_view rest, const TypedField& row)
{
    // The key runs to the first '.', '[' or '{', or to the end. For "pushSubscriptions[].token"
    // the key is "pushSubscriptions", and "[].token" is handed on to checkValue.
    const size_t end = std::min(rest.find_first_of(".[{"), rest.size());
    const std::string_view key = rest.substr(0, end);
    const Value* found = map.find(QString::fromLatin1(key.data(), qsizetype(key.size())));
    // An absent key checks nothing. A write that does not carry this field, such as a merge of a
    // few other fields, is not refused for it.
    if (found)
        checkValue(*found, rest.substr(end), row);
}

// Consumes the pattern left after a key, one step at a time. It throws the first refusal it meets,
// so later fields of the same write are not checked.
void checkValue(const Value& value, std::string_view rest, const TypedField& row)
{
    // An empty remainder means this value is the field the row names, so the type and length are
    // judged here.
    if (rest.empty()) {
        // The type check runs before the length check, so the length is measured only on values
        // that already passed as the row's type.
        if (!writtenHasType(value, row.type))
            throw wrongType(row.field, row.type);
        // Length is measured only on text values, and only for rows whose maxLength is above zero.
        // A null or a removal on a limited field therefore passes.
        if (row.maxLength > 0 && value.isText() && value.toText().size() > row.maxLength)
            throw tooLong(row.field, row.maxLength);
        return;
    }
    // An entry or value of another type than a map is skipped by the reader; the
    // list's or map's own row says what it may hold.
    if (rest.starts_with("[]")) {
        // Each list entry is checked against the pattern after "[]". A non-list value is skipped
        // here; the list's own row (for example "pushSubscriptions" as List) is the one that
        // refuses it.
        if (value.isList())
            for (const Value& entry : value.toList())
                checkValue(entry, rest.substr(2), row);
    } else if (rest.starts_with("{}")) {
        // "{}" reaches every value of a map whatever its key. "selectedPartnerListings{}.title"
        // checks the title of each listing, and entries that are not maps are skipped by the '.'
        // step below.
        if (value.isMap())
            for (const auto& [key, entry] : value.toMap())
                checkValue(entry, rest.substr(2), row);
    } else if (rest.starts_with('.') && value.isMap()) {
        // Descends one map level. When the value is not a map, the deeper part of the pattern is
        // not checked, because the row for the outer field already judges its type.
        checkInMap(value.toMap(), rest.substr(1), row);
    }
}

} // namespace

// Exposes the table itself, in its stored order, so that tests can compare each row with the
// readers' expectations.
std::span<const TypedField> typedFields()
{
    return kTypedFields;
}

// Decides whether a single stored value fits a field type. It has no notion of server times or
// count steps; writtenHasType handles those before calling here.
bool hasType(const Value& value, FieldType type)
{
    // Null passes for every type, so setting a field to null is never refused by this table.
    if (value.isNull())
        return true;
    switch (type) {
    case T::Text:
        return value.isText();
    case T::Bool:
        return value.isBool();
    case T::Integer:
        // A value held as a double is refused here even when it is whole, for example 3.0.
        // WholeNumber accepts it.
        return value.isInt();
    case T::WholeNumber: {
        if (value.isInt())
            return true;
        if (!value.isDouble())
            return false;
        // After truncation, a double passes when it is finite and within [-2^63, 2^63), the bounds
        // of a 64-bit signed integer. So 2.5 passes as 2, while 1e19, infinities and NaN are
        // refused. The upper bound is exclusive because 2^63 itself does not fit.
        const double whole = std::trunc(value.toDouble());
        return std::isfinite(whole) && whole >= -9223372036854775808.0 && whole < 9223372036854775808.0;
    }
    case T::Number:
        // Number leaves the choice between integer and double to Value::isNumber.
        return value.isNumber();
    case T::Timestamp:
        return value.isTimestamp();
    case T::Map:
        return value.isMap();
    case T::List:
        return value.isList();
    case T::TextList:
        // An empty list passes. Each entry must be text itself, because isText is called directly
        // rather than hasType, so a null entry fails.
        return value.isList()
            && std::all_of(value.toList().begin(), value.toList().end(), [](const Value& v) { return v.isText(); });
    }
    // Reached only for a type outside the enumerators in the switch, which is refused.
    return false;
}

// True when at least one row's kind pattern matches the path according to pathMatchesPattern. The
// whole table is scanned until the first match.
bool hasTypedFields(const QStringList& path)
{
    return std::any_of(std::begin(kTypedFields), std::end(kTypedFields),
        [&](const TypedField& row) { return pathMatchesPattern(row.kind, path); });
}

// Throws a ServiceError at the first field of the written data with the wrong type or length, and
// returns normally when all fit. A delete carries no values, so there is nothing to check.
void checkFieldTypes(const QStringList& path, const WriteOperation& write)
{
    if (write.kind == WriteOperation::Kind::Delete)
        return;
    // A kind's rows stand together: each kind is matched against the path once.
    std::string_view kind;
    bool matches = false;
    for (const TypedField& row : kTypedFields) {
        if (row.kind != kind) {
            kind = row.kind;
            matches = pathMatchesPattern(kind, path);
        }
        if (matches)
            checkInMap(write.data, row.field, row);
    }
}

} // namespace velmora::server
