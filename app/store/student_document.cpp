// The stored form of a student: the students/{email} document a save writes and the
// rules by which a stored document is laid over a record.

#include "app/store/velmora_store.h"

#include "app/records/record_reading.h"

#include <algorithm>

namespace velmora {

namespace {

using records::OrderedMap;
using records::OrderedSet;

// The list holds the items in the set's own iteration order.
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
    // Elements that are not maps are dropped silently, so a stored list of three with one text
    // element reads as two records.
    const ValueList& list = records::readList(map, key);
    QList<Record> out;
    out.reserve(qsizetype(list.size()));
    for (const Value& element : list)
        if (element.isMap())
            out.append(Record::fromMap(element.toMap()));
    return out;
}

// Cleared first, so an item no longer stored is removed from the record; an absent key empties the
// set.
void refillSet(OrderedSet<QString>& set, const ValueMap& map, const QString& key)
{
    const QStringList items = records::readTextList(map, key);
    set.clear();
    for (const QString& item : items)
        set.insert(item);
}

// Each stored value is turned into text by valueText, so a non-text value still gives an entry
// rather than being skipped.
void refillTextMap(OrderedMap<QString, QString>& target, const ValueMap& map, const QString& key)
{
    const ValueMap stored = records::readMap(map, key);
    target.clear();
    for (const auto& [entryKey, value] : stored)
        target.insert(entryKey, records::valueText(value));
}

// Stable sort by one date of each record, each date turned into a number once: a
// local date-time costs a time-zone conversion on every comparison otherwise.
template <typename Record, typename Date>
void sortByDate(QList<Record>& list, Date date, bool newestFirst)
{
    // Each pair holds a date in milliseconds and the record's original index; ties keep their
    // original order because the sort is stable.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        order.emplace_back(date(list.at(i)).toMSecsSinceEpoch(), i);
    // Example: dates 5, 9, 9 newest first give indices 1, 2, 0; oldest first they give 0, 1, 2.
    std::stable_sort(order.begin(), order.end(), [newestFirst](const auto& a, const auto& b) {
        return newestFirst ? a.first > b.first : a.first < b.first;
    });
    QList<Record> sorted;
    sorted.reserve(list.size());
    // Each element is moved out exactly once, since every index appears once in order, and the
    // sorted list then replaces the original.
    for (const auto& [key, index] : order)
        sorted.append(std::move(list[index]));
    list = std::move(sorted);
}

Value checklistValue(const OrderedMap<QString, bool>& checklist)
{
    ValueMap out;
    // Each task is written with its done flag as a boolean value, under the task's name.
    for (const auto& [item, done] : checklist)
        out.insert(item, done);
    return Value(std::move(out));
}

// Of a partner listing only what its choice card and the request to staff show.
const QString kListingTitle = QStringLiteral("title");
// These four keys are the only listing fields written, and the only ones read back.
const QString kListingPrice = QStringLiteral("price");
const QString kListingAddress = QStringLiteral("address");
const QString kListingLink = QStringLiteral("listingUrl");

Value partnerListingsValue(const OrderedMap<QString, AccommodationListing>& listings)
{
    ValueMap out;
    // The listing id is the map key and is not repeated inside the entry.
    for (const auto& [id, listing] : listings)
        out.insert(id,
            ValueMap { { kListingTitle, listing.title }, { kListingPrice, listing.price },
                { kListingAddress, listing.address }, { kListingLink, listing.listingUrl } });
    return Value(std::move(out));
}

void refillPartnerListings(OrderedMap<QString, AccommodationListing>& target, const ValueMap& map, const QString& key)
{
    OrderedMap<QString, AccommodationListing> read;
    // A fresh map is filled and then assigned, so listings no longer stored are dropped and a
    // non-map entry is skipped; each listing's id comes from its key.
    for (const auto& [id, value] : records::readMap(map, key)) {
        if (!value.isMap())
            continue;
        const ValueMap& stored = value.toMap();
        AccommodationListing listing;
        listing.id = id;
        listing.title = records::readText(stored, kListingTitle);
        listing.price = records::readText(stored, kListingPrice);
        listing.address = records::readText(stored, kListingAddress);
        listing.listingUrl = records::readText(stored, kListingLink);
        read.insert(id, std::move(listing));
    }
    target = std::move(read);
}

} // namespace

const QStringList& VelmoraStore::keyedMapNames()
{
    // The four fields the document writes as maps keyed by entry. The profile maps
    // notificationPreferences and budgetPlanner are not among them.
    static const QStringList names = {
        QStringLiteral("selectedCourseByUniversity"),
        QStringLiteral("uploadedDocuments"),
        QStringLiteral("arrivalChecklist"),
        QStringLiteral("selectedPartnerListings"),
    };
    return names;
}

ValueMap VelmoraStore::studentDocument(const StudentRecord& s)
{
    // email and role are written but never read back by applyStudentData, and updatedAt is set by
    // the server when the write lands.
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
        {QStringLiteral("selectedPartnerListings"), partnerListingsValue(s.selectedPartnerListings)},
        {QStringLiteral("accommodationRequestListingIds"), textSetValue(s.accommodationRequestListingIds)},
        {QStringLiteral("bookedEventIds"), textSetValue(s.bookedEventIds)},
        {QStringLiteral("uploadedDocuments"), records::textMapValue(s.uploadedDocuments)},
        {QStringLiteral("liveUpdates"), recordListValue(s.liveUpdates)},
        {QStringLiteral("staffCourseRecommendations"), recordListValue(s.staffCourseRecommendations)},
        {QStringLiteral("applicationCases"), recordListValue(s.applicationCases)},
        {QStringLiteral("notifications"), recordListValue(s.notifications)},
        {QStringLiteral("arrivalChecklist"), checklistValue(s.arrivalChecklist)},
        {QStringLiteral("updatedAt"), Value::serverTimestamp()},
    };
}

void VelmoraStore::applyStudentData(StudentRecord& s, const ValueMap& map)
{
    using records::readBool;
    using records::readText;

    // Absent or null keeps what the record holds.
    s.name = readText(map, QStringLiteral("name"), s.name);
    // email is not read, so a stored document never changes the address a record is held under.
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

    // Subscriptions are ordered by updatedAt, newest first, whatever order they were stored in.
    s.pushSubscriptions = readRecordList<PushSubscriptionRecord>(map, QStringLiteral("pushSubscriptions"));
    sortByDate(s.pushSubscriptions, [](const auto& r) { return r.updatedAt; }, true);

    // Unlike the text fields above, the sets and maps are replaced wholesale, so an absent key
    // empties them instead of keeping the record's values.
    refillSet(s.shortlistedUniversityIds, map, QStringLiteral("shortlistedUniversityIds"));
    refillTextMap(s.selectedCourseByUniversity, map, QStringLiteral("selectedCourseByUniversity"));
    refillSet(s.applicationRequestUniversityIds, map, QStringLiteral("applicationRequestUniversityIds"));
    refillSet(s.selectedAccommodationIds, map, QStringLiteral("selectedAccommodationIds"));
    refillPartnerListings(s.selectedPartnerListings, map, QStringLiteral("selectedPartnerListings"));
    refillSet(s.accommodationRequestListingIds, map, QStringLiteral("accommodationRequestListingIds"));
    refillSet(s.bookedEventIds, map, QStringLiteral("bookedEventIds"));
    refillTextMap(s.uploadedDocuments, map, QStringLiteral("uploadedDocuments"));

    // Live updates, recommendations and notifications are ordered newest first, while application
    // cases go by earliest deadline first.
    s.liveUpdates = readRecordList<StudentUpdateEntry>(map, QStringLiteral("liveUpdates"));
    sortByDate(s.liveUpdates, [](const auto& r) { return r.timestamp; }, true);
    s.staffCourseRecommendations =
        readRecordList<StaffCourseRecommendation>(map, QStringLiteral("staffCourseRecommendations"));
    sortByDate(s.staffCourseRecommendations, [](const auto& r) { return r.createdAt; }, true);
    s.applicationCases = readRecordList<StudentApplicationCase>(map, QStringLiteral("applicationCases"));
    sortByDate(s.applicationCases, [](const auto& r) { return r.deadline; }, false);
    s.notifications = readRecordList<StudentNotificationEntry>(map, QStringLiteral("notifications"));
    sortByDate(s.notifications, [](const auto& r) { return r.createdAt; }, true);

    // The seven built-in tasks first, in their order; only a stored true counts as
    // done; the student's own tasks follow in stored order.
    OrderedMap<QString, bool> checklist = StudentRecord::defaultArrivalChecklistStatus();
    // A stored value that is not a boolean, such as the text "true", counts as not done.
    for (const auto& [item, done] : records::readMap(map, QStringLiteral("arrivalChecklist")))
        checklist.insert(item, done.isBool() && done.toBool());
    s.arrivalChecklist = std::move(checklist);
}

} // namespace velmora
