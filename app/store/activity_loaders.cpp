// Loaders of the activity logs a staff session reviews: audit trail, captured errors,
// usage events and the backup log.

#include "app/store/velmora_store.h"

#include "platform/database/document_database.h"

namespace velmora {

QCoro::Task<> VelmoraStore::loadAuditTrailFromCloud()
{
    if (!cloudEnabled)
        co_return;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("auditTrail"))
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .limit(200)
                                         .get();
        auditTrail.clear();
        for (const DocumentSnapshot& doc : result)
            auditTrail.append(AuditTrailEntry::fromMap(doc.id, doc.data));
    } catch (...) {
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadAppErrorsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    std::exception_ptr failure;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("appErrors"))
                                         .orderBy(QStringLiteral("occurredAt"), true)
                                         .limit(60)
                                         .get();
        appErrors.clear();
        for (const DocumentSnapshot& doc : result)
            appErrors.append(AppErrorRecord::fromMap(doc.id, doc.data));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Kept in memory only: the backend that just failed is not written to again.
        ErrorCaptureOptions options;
        options.writeToCloud = false;
        co_await captureAppError(failure, QStringLiteral("loadAppErrorsFromCloud"),
                                 QStringLiteral("Failed to load runtime error reports"), std::move(options));
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadAnalyticsEventsFromCloud()
{
    if (!cloudEnabled || currentRole != UserRole::staff)
        co_return;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("appAnalytics"))
                                         .orderBy(QStringLiteral("occurredAt"), true)
                                         .limit(240)
                                         .get();
        analyticsEvents.clear();
        for (const DocumentSnapshot& doc : result)
            analyticsEvents.append(AnalyticsEventRecord::fromMap(doc.id, doc.data));
    } catch (...) {
    }
    notify();
}

QCoro::Task<> VelmoraStore::loadSystemBackupsFromCloud()
{
    if (!cloudEnabled || currentRole != UserRole::staff)
        co_return;
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("systemBackups"))
                                         .orderBy(QStringLiteral("generatedAt"), true)
                                         .limit(20)
                                         .get();
        systemBackups.clear();
        for (const DocumentSnapshot& doc : result)
            systemBackups.append(PlatformBackupRecord::fromMap(doc.data));
    } catch (...) {
    }
    notify();
}

} // namespace velmora
