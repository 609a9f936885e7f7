// The one-shot loaders that replace a stored list in memory.

#include "app/store/velmora_store.h"
#include "app/store/unread_documents.h"

#include "platform/database/document_database.h"

#include <algorithm>

namespace velmora {

namespace {

// Replaces the list with one record per readable document, in result order.
template <typename Record, typename Read>
void refill(QList<Record>& list, const QuerySnapshot& result, Read read, UnreadDocuments& unread)
{
    // Assigning replaces the whole list, so records the query no longer returns disappear from
    // memory; documents that fail to read are left out and gathered in `unread` for the caller to
    // report.
    list = readEachReadable<Record>(result, read, unread);
}

} // namespace

// With the cloud off nothing is read and the list keeps what it holds. The scope is taken before
// the query so that a session change while the query is pending can be detected afterwards. At
// most 60 broadcasts are read, ordered by createdAt.
QCoro::Task<> VelmoraStore::loadBroadcastsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("broadcasts"))
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .limit(60)
                                         .get();
        // A result arriving after the session changed is dropped rather than written into the new
        // session's list.
        if (!scope.current())
            co_return;
        // Any failure of the query or the read is swallowed, so the list stays as it was, and
        // whatever `unread` gathered is still reported below.
        refill(broadcasts, result, readData<BroadcastMessage>, unread);
    } catch (...) {
    }
    // Checked again because the failure path reaches here without the check inside the try.
    if (!scope.current())
        co_return;
    // Unreadable documents are reported before screens are notified; the scope is checked once
    // more after this await before notifying.
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadBroadcastsFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadTestimonialsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("testimonials")).orderBy(QStringLiteral("createdAt"), true).get();
        if (!scope.current())
            co_return;
        refill(testimonials, result, readWithId<TestimonialEntry>, unread);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadTestimonialsFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadIncidentsFromCloud()
{
    // Incidents, like support cases, consultations, leads and staff tasks below, are read only
    // when the session may see staff data.
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("incidents")).orderBy(QStringLiteral("createdAt"), true).get();
        if (!scope.current())
            co_return;
        refill(incidents, result, readWithId<IncidentRecord>, unread);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadIncidentsFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadEventsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        // Events are read without ordering and sorted here instead; the sort sits inside the try,
        // so a failed query leaves both the list and its order untouched.
        const QuerySnapshot result = co_await database().collection(QStringLiteral("events")).get();
        if (!scope.current())
            co_return;
        refill(events, result, readWithId<EventWebinarRecord>, unread);
        // Ascending by startsAt; the stable sort keeps the query's order among events that start
        // at the same moment.
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.startsAt < b.startsAt; });
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadEventsFromCloud"));
    if (!scope.current())
        co_return;
    // Booking counts are loaded only after the events themselves, and only while the session is
    // unchanged; a single notify follows both.
    co_await loadEventBookingCountsFromCloud();
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadReferralsFromCloud()
{
    const QString own = sessionEmail();
    // A student with a session address reads only their own referrals. A student without an
    // address, or any other role, must be allowed staff data, or nothing is loaded.
    const bool ownOnly = currentRole == UserRole::student && !own.isEmpty();
    // Everyone's referrals are staff data.
    if (!cloudEnabled || (!ownOnly && !staffDataAllowed()))
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        Query query = database().collection(QStringLiteral("referrals"));
        // The filter on referrerEmail is what limits a student to their own referrals; without it
        // the query reads every referral.
        if (ownOnly)
            query = query.where(QStringLiteral("referrerEmail"), own);
        const QuerySnapshot result = co_await query.get();
        if (!scope.current())
            co_return;
        refill(referrals, result, readData<ReferralRecord>, unread);
        // Newest first by createdAt; equal timestamps keep the query's order.
        std::stable_sort(referrals.begin(), referrals.end(),
                         [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadReferralsFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadSupportCasesFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("supportCases")).orderBy(QStringLiteral("createdAt"), true).get();
        if (!scope.current())
            co_return;
        refill(supportCases, result, readWithId<SupportCase>, unread);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadSupportCasesFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadConsultationsFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("consultations"))
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .get();
        if (!scope.current())
            co_return;
        refill(consultations, result, readWithId<ConsultationRecord>, unread);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadConsultationsFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadLeadsFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("leads")).orderBy(QStringLiteral("lastUpdated"), true).get();
        if (!scope.current())
            co_return;
        refill(leads, result, readWithId<LeadRecord>, unread);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadLeadsFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadStaffTasksFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        const QuerySnapshot result =
            co_await database().collection(QStringLiteral("staffTasks")).orderBy(QStringLiteral("deadline")).get();
        if (!scope.current())
            co_return;
        refill(staffTasks, result, readWithId<StaffTaskEntry>, unread);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadStaffTasksFromCloud"));
    if (scope.current())
        notify();
}

} // namespace velmora
