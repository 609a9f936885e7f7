// The stored form of a student: the students/{email} document a save writes and the
// rules by which a stored document is laid over a record.

#include "app/store/velmora_store.h"

#include "app/records/record_reading.h"

#include <algorithm>

namespace velmora {

namespace {

using records::OrderedMap;
using records::OrderedSet;

Value textSetValue(const OrderedSet<QString>& set)
{
    ValueList out;
    out.reserve(size_t(set.size()));
    for (const QString& item : set)
        out.emplace_back(item);
    return Value(std::move(out));
}

template <typename Record>
Value recordListValue(const QList<Record>& list)
{
    ValueList out;
    out.reserve(size_t(list.size()));
    for (const Record& record : list)
        out.emplace_back(record.toMap());
    return Value(std::move(out));
}

// An array (or absent) whose map elements are each read as one record; elements that
// are not maps are skipped.
template <typename Record>
QList<Record> readRecordList(const ValueMap& map, const QString& key)
{
    QList<Record> out;
    for (const Value& element : records::readList(map, key))
        if (element.isMap())
            out.append(Record::fromMap(element.toMap()));
    return out;
}

void refillSet(OrderedSet<QString>& set, const ValueMap& map, const QString& key)
{
    const QStringList items = records::readTextList(map, key);
    set.clear();
    for (const QString& item : items)
        set.insert(item);
}

void refillTextMap(OrderedMap<QString, QString>& target, const ValueMap& map, const QString& key)
{
    const ValueMap stored = records::readMap(map, key);
    target.clear();
    for (const auto& [entryKey, value] : stored)
        target.insert(entryKey, records::valueText(value));
}

template <typename Record, typename Earlier>
void sortBy(QList<Record>& list, Earlier earlier)
{
    std::stable_sort(list.begin(), list.end(), earlier);
}

} // namespace

ValueMap VelmoraStore::studentDocument(const StudentRecord& s)
{
    ValueMap checklist;
    for (const auto& [item, done] : s.arrivalChecklist)
        checklist.insert(item, done);

    return ValueMap{
        {QStringLiteral("name"), s.name},
        {QStringLiteral("email"), s.email},
        {QStringLiteral("phone"), s.phone},
        {QStringLiteral("countryOfOrigin"), s.countryOfOrigin},
        {QStringLiteral("currentCity"), s.currentCity},
        {QStringLiteral("studyInterest"), s.studyInterest},
        {QStringLiteral("budgetRange"), s.budgetRange},
        {QStringLiteral("intake"), s.intake},
        {QStringLiteral("acceptedPolicies"), s.acceptedPolicies},
        {QStringLiteral("marketingOptIn"), s.marketingOptIn},
        {QStringLiteral("assignedCounselor"), s.assignedCounselor},
        {QStringLiteral("applicationStage"), s.applicationStage},
        {QStringLiteral("visaStatus"), s.visaStatus},
        {QStringLiteral("accommodationStatus"), s.accommodationStatus},
        {QStringLiteral("jobSupportStatus"), s.jobSupportStatus},
        {QStringLiteral("communityOptIn"), s.communityOptIn},
        {QStringLiteral("communityNickname"), s.communityNickname},
        {QStringLiteral("notificationPreferences"), s.notificationPreferences.toMap()},
        {QStringLiteral("budgetPlanner"), s.budgetPlanner.toMap()},
        {QStringLiteral("pushSubscriptions"), recordListValue(s.pushSubscriptions)},
        // Whoever saves it, the document is a student's.
        {QStringLiteral("role"), QStringLiteral("student")},
        {QStringLiteral("shortlistedUniversityIds"), textSetValue(s.shortlistedUniversityIds)},
        {QStringLiteral("selectedCourseByUniversity"), records::textMapValue(s.selectedCourseByUniversity)},
        {QStringLiteral("applicationRequestUniversityIds"), textSetValue(s.applicationRequestUniversityIds)},
        {QStringLiteral("selectedAccommodationIds"), textSetValue(s.selectedAccommodationIds)},
        {QStringLiteral("accommodationRequestListingIds"), textSetValue(s.accommodationRequestListingIds)},
        {QStringLiteral("bookedEventIds"), textSetValue(s.bookedEventIds)},
        {QStringLiteral("uploadedDocuments"), records::textMapValue(s.uploadedDocuments)},
        {QStringLiteral("liveUpdates"), recordListValue(s.liveUpdates)},
        {QStringLiteral("staffCourseRecommendations"), recordListValue(s.staffCourseRecommendations)},
        {QStringLiteral("applicationCases"), recordListValue(s.applicationCases)},
        {QStringLiteral("notifications"), recordListValue(s.notifications)},
        {QStringLiteral("arrivalChecklist"), Value(std::move(checklist))},
        {QStringLiteral("updatedAt"), Value::serverTimestamp()},
    };
}

void VelmoraStore::applyStudentData(StudentRecord& s, const ValueMap& map)
{
    using records::readBool;
    using records::readText;

    // Absent or null keeps what the record holds.
    s.name = readText(map, QStringLiteral("name"), s.name);
    s.phone = readText(map, QStringLiteral("phone"), s.phone);
    s.countryOfOrigin = readText(map, QStringLiteral("countryOfOrigin"), s.countryOfOrigin);
    s.currentCity = readText(map, QStringLiteral("currentCity"), s.currentCity);
    s.studyInterest = readText(map, QStringLiteral("studyInterest"), s.studyInterest);
    s.budgetRange = readText(map, QStringLiteral("budgetRange"), s.budgetRange);
    s.intake = readText(map, QStringLiteral("intake"), s.intake);
    s.assignedCounselor = readText(map, QStringLiteral("assignedCounselor"), s.assignedCounselor);
    s.applicationStage = readText(map, QStringLiteral("applicationStage"), s.applicationStage);
    s.visaStatus = readText(map, QStringLiteral("visaStatus"), s.visaStatus);
    s.accommodationStatus = readText(map, QStringLiteral("accommodationStatus"), s.accommodationStatus);
    s.jobSupportStatus = readText(map, QStringLiteral("jobSupportStatus"), s.jobSupportStatus);
    s.acceptedPolicies = readBool(map, QStringLiteral("acceptedPolicies"), s.acceptedPolicies);
    s.marketingOptIn = readBool(map, QStringLiteral("marketingOptIn"), s.marketingOptIn);
    s.communityOptIn = readBool(map, QStringLiteral("communityOptIn"), s.communityOptIn);
    s.communityNickname = readText(map, QStringLiteral("communityNickname"), s.communityNickname);

    // An absent profile map resets the profile to its defaults.
    s.notificationPreferences =
        NotificationPreferenceProfile::fromMap(records::readMap(map, QStringLiteral("notificationPreferences")));
    s.budgetPlanner = BudgetPlannerProfile::fromMap(records::readMap(map, QStringLiteral("budgetPlanner")));

    s.pushSubscriptions = readRecordList<PushSubscriptionRecord>(map, QStringLiteral("pushSubscriptions"));
    sortBy(s.pushSubscriptions, [](const auto& a, const auto& b) { return a.updatedAt > b.updatedAt; });

    refillSet(s.shortlistedUniversityIds, map, QStringLiteral("shortlistedUniversityIds"));
    refillTextMap(s.selectedCourseByUniversity, map, QStringLiteral("selectedCourseByUniversity"));
    refillSet(s.applicationRequestUniversityIds, map, QStringLiteral("applicationRequestUniversityIds"));
    refillSet(s.selectedAccommodationIds, map, QStringLiteral("selectedAccommodationIds"));
    refillSet(s.accommodationRequestListingIds, map, QStringLiteral("accommodationRequestListingIds"));
    refillSet(s.bookedEventIds, map, QStringLiteral("bookedEventIds"));
    refillTextMap(s.uploadedDocuments, map, QStringLiteral("uploadedDocuments"));

    s.liveUpdates = readRecordList<StudentUpdateEntry>(map, QStringLiteral("liveUpdates"));
    sortBy(s.liveUpdates, [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });
    s.staffCourseRecommendations =
        readRecordList<StaffCourseRecommendation>(map, QStringLiteral("staffCourseRecommendations"));
    sortBy(s.staffCourseRecommendations, [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    s.applicationCases = readRecordList<StudentApplicationCase>(map, QStringLiteral("applicationCases"));
    sortBy(s.applicationCases, [](const auto& a, const auto& b) { return a.deadline < b.deadline; });
    s.notifications = readRecordList<StudentNotificationEntry>(map, QStringLiteral("notifications"));
    sortBy(s.notifications, [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });

    // The seven built-in tasks first, in their order; only a stored true counts as
    // done; the student's own tasks follow in stored order.
    OrderedMap<QString, bool> checklist = StudentRecord::defaultArrivalChecklistStatus();
    for (const auto& [item, done] : records::readMap(map, QStringLiteral("arrivalChecklist")))
        checklist.insert(item, done.isBool() && done.toBool());
    s.arrivalChecklist = std::move(checklist);
}

} // namespace velmora
