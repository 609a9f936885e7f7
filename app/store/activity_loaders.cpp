// Loaders of the activity logs a staff session reviews: audit trail, captured errors,
// usage events and the backup log.

#include "app/store/velmora_store.h"
#include "app/store/unread_documents.h"

#include "platform/database/document_database.h"

namespace velmora {

QCoro::Task<> VelmoraStore::loadAuditTrailFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    // The scope is taken before the first await so that each later check can tell whether the
    // session changed while the query was pending. If it did, nothing from this load is kept,
    // reported or announced.
    const SessionScope scope = sessionScope();
    // Collects the documents that could not be read as records. readEachReadable leaves them out
    // of the list, and they are reported after the query block.
    UnreadDocuments unread;
    try {
        // At most 200 documents of auditTrail, ordered by createdAt, replace the whole in-memory
        // trail. The load runs only with cloud use on and staff data allowed for the session.
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("auditTrail"))
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .limit(200)
                                         .get();
        // A result that arrives after the session changed is dropped rather than written into
        // another session's list.
        if (!scope.current())
            co_return;
        auditTrail = readEachReadable<AuditTrailEntry>(result, readWithId<AuditTrailEntry>, unread);
    } catch (...) {
    }
    // A failed query is swallowed: auditTrail keeps its previous contents, yet any unread
    // documents are still reported and observers still notified.
    if (!scope.current())
        co_return;
    // The report itself awaits, so the scope is checked again before notify.
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadAuditTrailFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadAppErrorsFromCloud()
{
    // Same shape as the audit loader, with at most 60 appErrors ordered by occurredAt, except that
    // a failed query is captured once reporting is done.
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    // Holds the exception so it can be captured outside the catch handler, where the language does
    // not allow co_await.
    std::exception_ptr failure;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("appErrors"))
                                         .orderBy(QStringLiteral("occurredAt"), true)
                                         .limit(60)
                                         .get();
        if (!scope.current())
            co_return;
        appErrors = readEachReadable<AppErrorRecord>(result, readWithId<AppErrorRecord>, unread);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadAppErrorsFromCloud"));
    if (!scope.current())
        co_return;
    // Capturing happens only after unread documents are reported and while the session is still
    // current.
    if (failure) {
        // Kept in memory only: the backend that just failed is not written to again.
        ErrorCaptureOptions options;
        options.writeToCloud = false;
        co_await captureAppError(failure, QStringLiteral("loadAppErrorsFromCloud"),
                                 QStringLiteral("Failed to load runtime error reports"), std::move(options));
        // Capturing awaits, so notify is skipped if the session ended meanwhile.
        if (!scope.current())
            co_return;
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadAnalyticsEventsFromCloud()
{
    // Loads at most 240 appAnalytics events by occurredAt, the same count
    // trackAnalyticsEventAndSync keeps in memory. A failed query leaves analyticsEvents as it was.
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("appAnalytics"))
                                         .orderBy(QStringLiteral("occurredAt"), true)
                                         .limit(240)
                                         .get();
        if (!scope.current())
            co_return;
        analyticsEvents = readEachReadable<AnalyticsEventRecord>(result, readWithId<AnalyticsEventRecord>, unread);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadAnalyticsEventsFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadSystemBackupsFromCloud()
{
    // Loads at most 20 systemBackups by generatedAt. Unlike the other three loaders it reads
    // records with readData instead of readWithId.
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("systemBackups"))
                                         .orderBy(QStringLiteral("generatedAt"), true)
                                         .limit(20)
                                         .get();
        if (!scope.current())
            co_return;
        systemBackups = readEachReadable<PlatformBackupRecord>(result, readData<PlatformBackupRecord>, unread);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadSystemBackupsFromCloud"));
    if (scope.current())
        notify();
}

} // namespace velmora
