// What a session left unsaved when it ended on its own, told in the words of the screens
// that make each change.

#include "app/store/velmora_store.h"

#include "app/records/user_role.h"
#include "app/store/document_changes.h"

#include <utility>

namespace velmora {

namespace {

// The stored fields of a student a person changes, as the screens name them. Fields
// only the system writes (the address, the role, the time of the last save, the
// timeline and the notifications the operations add) name no change of the person's.
QString changeWords(const QString& field)
{
    static const std::pair<const char*, const char*> kWords[] = {
        { "name", "Full name" },
        { "phone", "Phone number" },
        { "countryOfOrigin", "Country of origin" },
        { "currentCity", "Current city" },
        { "studyInterest", "Study interests" },
        { "budgetRange", "Budget range" },
        { "intake", "Target intake" },
        { "marketingOptIn", "Receive optional Velmora updates" },
        { "communityOptIn", "Community participation" },
        { "communityNickname", "Community nickname" },
        { "acceptedPolicies", "Accepted policies" },
        { "notificationPreferences", "Notification preferences" },
        { "budgetPlanner", "Budget planner" },
        { "shortlistedUniversityIds", "Saved universities" },
        { "selectedCourseByUniversity", "Course choices" },
        { "applicationRequestUniversityIds", "Application requests" },
        { "selectedAccommodationIds", "Accommodation choices" },
        { "selectedPartnerListings", "Accommodation choices" },
        { "accommodationRequestListingIds", "Accommodation review requests" },
        { "bookedEventIds", "Event bookings" },
        { "arrivalChecklist", "Arrival checklist" },
        { "uploadedDocuments", "Uploaded documents" },
        { "pushSubscriptions", "Push alerts on this device" },
        { "applicationCases", "Application cases" },
        { "staffCourseRecommendations", "Course recommendations" },
        { "accommodationStatus", "Accommodation status" },
        { "applicationStage", "Application stage" },
        { "assignedCounselor", "Assigned counsellor" },
        { "jobSupportStatus", "Job support status" },
        { "visaStatus", "Visa status" },
    };
    for (const auto& [key, words] : kWords)
        if (field == QLatin1String(key))
            return QString::fromUtf8(words);
    return QString();
}

} // namespace

QStringList VelmoraStore::unsavedStudentChanges() const
{
    QStringList out;
    for (const QString& address : savedThisSession_) {
        const StudentRecord* record = findStudent(address);
        if (!record)
            continue;
        const auto found = storedStudents_.find(record->email);
        if (found == storedStudents_.end() || found->second.record.lock().get() != record || !found->second.known)
            continue;
        const StoredStudentState& state = found->second;
        const ValueMap local = studentDocument(*record);
        StoredFields read = state.stored;
        for (const auto& [key, entries] : state.doubts)
            read.doubt(key, entries, local.value(key));
        QStringList words;
        for (const QString& field : DocumentChanges::between(read, local).fieldNames()) {
            const QString said = changeWords(field);
            if (!said.isEmpty() && !words.contains(said))
                words.append(said);
        }
        if (words.isEmpty())
            continue;
        // A student reads her own changes; staff learn whose they were.
        if (currentRole == UserRole::student)
            out.append(words);
        else
            out.append(record->name + QStringLiteral(" (") + words.join(QStringLiteral(", ")) + QStringLiteral(")"));
    }
    return out;
}

} // namespace velmora
