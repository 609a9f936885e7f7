// Loaders of the activity logs a staff session reviews: audit trail, captured errors,
// usage events and the backup log.

#include "app/store/velmora_store.h"

#include "platform/database/document_database.h"

namespace velmora {

QCoro::Task<> VelmoraStore::loadAuditTrailFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("auditTrail"))
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .limit(200)
                                         .get();
        if (!scope.current())
            co_return;
        auditTrail.clear();
        for (const DocumentSnapshot& doc : result)
            auditTrail.append(AuditTrailEntry::fromMap(doc.id, doc.data));
    } catch (...) {
    }
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadAppErrorsFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    std::exception_ptr failure;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("appErrors"))
                                         .orderBy(QStringLiteral("occurredAt"), true)
                                         .limit(60)
                                         .get();
        if (!scope.current())
            co_return;
        appErrors.clear();
        for (const DocumentSnapshot& doc : result)
            appErrors.append(AppErrorRecord::fromMap(doc.id, doc.data));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!scope.current())
        co_return;
    if (failure) {
        // Kept in memory only: the backend that just failed is not written to again.
        ErrorCaptureOptions options;
        options.writeToCloud = false;
        co_await captureAppError(failure, QStringLiteral("loadAppErrorsFromCloud"),
                                 QStringLiteral("Failed to load runtime error reports"), std::move(options));
        if (!scope.current())
            co_return;
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadAnalyticsEventsFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("appAnalytics"))
                                         .orderBy(QStringLiteral("occurredAt"), true)
                                         .limit(240)
                                         .get();
        if (!scope.current())
            co_return;
        analyticsEvents.clear();
        for (const DocumentSnapshot& doc : result)
            analyticsEvents.append(AnalyticsEventRecord::fromMap(doc.id, doc.data));
    } catch (...) {
    }
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadSystemBackupsFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("systemBackups"))
                                         .orderBy(QStringLiteral("generatedAt"), true)
                                         .limit(20)
                                         .get();
        if (!scope.current())
            co_return;
        systemBackups.clear();
        for (const DocumentSnapshot& doc : result)
            systemBackups.append(PlatformBackupRecord::fromMap(doc.data));
    } catch (...) {
    }
    if (scope.current())
        notify();
}

} // namespace velmora
