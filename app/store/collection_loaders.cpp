// The one-shot loaders that replace a stored list in memory.

#include "app/store/velmora_store.h"

#include "platform/database/document_database.h"

#include <algorithm>

namespace velmora {

namespace {

// Empties the list and appends one record per document in result order. A document its
// reader rejects stops here, leaving the records read before it.
template <typename Record, typename Read>
void refill(QList<Record>& list, const QuerySnapshot& result, Read read)
{
    list.clear();
    for (const DocumentSnapshot& doc : result)
        list.append(read(doc));
}

template <typename Record>
Record readWithId(const DocumentSnapshot& doc)
{
    return Record::fromMap(doc.id, doc.data);
}

template <typename Record>
Record readData(const DocumentSnapshot& doc)
{
    return Record::fromMap(doc.data);
}

} // namespace

QCoro::Task<> VelmoraStore::loadBroadcastsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("broadcasts"))
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .limit(60)
                                         .get();
        refill(broadcasts, result, readData<BroadcastMessage>);
    } catch (...) {
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadTestimonialsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("testimonials")).orderBy(QStringLiteral("createdAt"), true).get();
        refill(testimonials, result, readWithId<TestimonialEntry>);
    } catch (...) {
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadIncidentsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("incidents")).orderBy(QStringLiteral("createdAt"), true).get();
        refill(incidents, result, readWithId<IncidentRecord>);
    } catch (...) {
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadEventsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    try {
        const QuerySnapshot result = co_await database().collection(QStringLiteral("events")).get();
        refill(events, result, readWithId<EventWebinarRecord>);
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.startsAt < b.startsAt; });
    } catch (...) {
    }
    co_await loadEventBookingCountsFromCloud();
    notify();
}

QCoro::Task<> VelmoraStore::loadReferralsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    try {
        Query query = database().collection(QStringLiteral("referrals"));
        const QString own = sessionEmail();
        if (currentRole == UserRole::student && !own.isEmpty())
            query = query.where(QStringLiteral("referrerEmail"), own);
        const QuerySnapshot result = co_await query.get();
        refill(referrals, result, readData<ReferralRecord>);
        std::stable_sort(referrals.begin(), referrals.end(),
                         [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    } catch (...) {
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadSupportCasesFromCloud()
{
    if (!cloudEnabled)
        co_return;
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("supportCases")).orderBy(QStringLiteral("createdAt"), true).get();
        refill(supportCases, result, readWithId<SupportCase>);
    } catch (...) {
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadConsultationsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("consultations"))
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .get();
        refill(consultations, result, readWithId<ConsultationRecord>);
    } catch (...) {
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadLeadsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("leads")).orderBy(QStringLiteral("lastUpdated"), true).get();
        refill(leads, result, readWithId<LeadRecord>);
    } catch (...) {
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadStaffTasksFromCloud()
{
    if (!cloudEnabled)
        co_return;
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("staffTasks")).orderBy(QStringLiteral("deadline")).get();
        refill(staffTasks, result, readWithId<StaffTaskEntry>);
    } catch (...) {
    }
    notify();
}

} // namespace velmora
