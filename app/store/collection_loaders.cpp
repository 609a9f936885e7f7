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
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("broadcasts"))
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .limit(60)
                                         .get();
        if (!scope.current())
            co_return;
        refill(broadcasts, result, readData<BroadcastMessage>);
    } catch (...) {
    }
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadTestimonialsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("testimonials")).orderBy(QStringLiteral("createdAt"), true).get();
        if (!scope.current())
            co_return;
        refill(testimonials, result, readWithId<TestimonialEntry>);
    } catch (...) {
    }
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadIncidentsFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("incidents")).orderBy(QStringLiteral("createdAt"), true).get();
        if (!scope.current())
            co_return;
        refill(incidents, result, readWithId<IncidentRecord>);
    } catch (...) {
    }
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadEventsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result = co_await database().collection(QStringLiteral("events")).get();
        if (!scope.current())
            co_return;
        refill(events, result, readWithId<EventWebinarRecord>);
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.startsAt < b.startsAt; });
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await loadEventBookingCountsFromCloud();
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadReferralsFromCloud()
{
    const QString own = sessionEmail();
    const bool ownOnly = currentRole == UserRole::student && !own.isEmpty();
    // Everyone's referrals are staff data.
    if (!cloudEnabled || (!ownOnly && !staffDataAllowed()))
        co_return;
    const SessionScope scope = sessionScope();
    try {
        Query query = database().collection(QStringLiteral("referrals"));
        if (ownOnly)
            query = query.where(QStringLiteral("referrerEmail"), own);
        const QuerySnapshot result = co_await query.get();
        if (!scope.current())
            co_return;
        refill(referrals, result, readData<ReferralRecord>);
        std::stable_sort(referrals.begin(), referrals.end(),
                         [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    } catch (...) {
    }
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadSupportCasesFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("supportCases")).orderBy(QStringLiteral("createdAt"), true).get();
        if (!scope.current())
            co_return;
        refill(supportCases, result, readWithId<SupportCase>);
    } catch (...) {
    }
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadConsultationsFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("consultations"))
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .get();
        if (!scope.current())
            co_return;
        refill(consultations, result, readWithId<ConsultationRecord>);
    } catch (...) {
    }
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadLeadsFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("leads")).orderBy(QStringLiteral("lastUpdated"), true).get();
        if (!scope.current())
            co_return;
        refill(leads, result, readWithId<LeadRecord>);
    } catch (...) {
    }
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadStaffTasksFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("staffTasks")).orderBy(QStringLiteral("deadline")).get();
        if (!scope.current())
            co_return;
        refill(staffTasks, result, readWithId<StaffTaskEntry>);
    } catch (...) {
    }
    if (scope.current())
        notify();
}

} // namespace velmora
