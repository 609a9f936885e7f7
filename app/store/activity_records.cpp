// Usage events and the audit trail.

#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"

#include "app/records/deployment_settings.h"
#include "app/records/record_ids.h"
#include "app/records/text_format.h"
#include "app/records/user_role.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

namespace velmora {

namespace {

// Most usage events kept in memory; the list is newest first, so the oldest fall off past this
// count.
constexpr int kKeptEvents = 240;
// Most audit entries kept in memory; loadAuditTrailFromCloud replaces the list with at most 200.
constexpr int kKeptAuditEntries = 250;
// Longest label kept; truncateText cuts longer ones before the event is stored.
constexpr qsizetype kLabelLimit = 200;

} // namespace

QCoro::Task<> VelmoraStore::trackAnalyticsEventAndSync(QString category, QString label, QString type,
                                                       AnalyticsOptions options)
{
    const QString actor = sessionEmail();
    // Without a session email nothing is recorded, neither in memory nor in the backend.
    if (actor.isEmpty())
        co_return;

    AnalyticsEventRecord record;
    // The same id serves as the in-memory id and as the appAnalytics document id, so a repeated
    // merge overwrites one document.
    record.id = QStringLiteral("analytics-%1").arg(records::uniqueTimeMicros());
    record.type = std::move(type);
    record.category = std::move(category);
    record.label = truncateText(label, kLabelLimit);
    record.actorEmail = actor;
    record.roleLabel = sessionRoleLabel();
    record.occurredAt = Clock::current().now();
    record.durationMs = options.durationMs;
    record.context = std::move(options.context);

    // Prepending keeps the newest first; with 240 events held, adding one more drops the oldest.
    analyticsEvents.prepend(record);
    if (analyticsEvents.size() > kKeptEvents)
        analyticsEvents.resize(kKeptEvents);
    // Observers are told before the backend write, so the event shows even offline or when the
    // write fails.
    notify();

    if (!cloudEnabled)
        co_return;
    try {
        co_await database().collection(QStringLiteral("appAnalytics")).doc(record.id).merge(record.toMap());
    } catch (...) {
        // Usage figures are best effort; the event stays in memory.
    }
}

QCoro::Task<> VelmoraStore::appendAuditTrailAndSync(QString action, QString detail, QString targetLabel,
                                                    QString targetType, AuditActor actor)
{
    // The actor is taken from the explicit actor first, then the signed-in user, then the
    // deployment's system actor email.
    QString actorEmail = actor.email ? *actor.email
                         : currentUserEmail ? *currentUserEmail
                                            : DeploymentSettings::current().systemActorEmail;
    // Normalised so isStaffEmail, the label lookup and the stored actorEmail all see one form
    // regardless of case and surrounding spaces.
    actorEmail = actorEmail.trimmed().toLower();
    QString actorLabel;
    if (actor.label)
        actorLabel = *actor.label;
    else if (isStaffEmail(actorEmail))
        actorLabel = visibleStaffName(actorEmail, emailLocalPart(actorEmail));
    else
        actorLabel = emailLocalPart(actorEmail);

    AuditTrailEntry entry;
    // The slug is computed once and captured, so every id the lambda makes is "audit-", the
    // millisecond time, "-" and the same slug. createUnderClockId can call it again for a fresh
    // id.
    const auto newId = [slug = slugify(action)] {
        return QStringLiteral("audit-%1-%2").arg(records::uniqueTimeMillis()).arg(slug);
    };
    entry.id = newId();
    entry.actorEmail = actorEmail;
    entry.actorLabel = actorLabel;
    entry.action = std::move(action);
    entry.targetType = std::move(targetType);
    entry.targetLabel = std::move(targetLabel);
    entry.detail = std::move(detail);
    entry.createdAt = Clock::current().now();

    auditTrail.prepend(entry);
    if (auditTrail.size() > kKeptAuditEntries)
        auditTrail.resize(kKeptAuditEntries);
    notify();

    if (!cloudEnabled)
        co_return;
    // Returns the id the entry was stored under. takeStoredId finds the in-memory entry by its
    // original id and aligns it with that stored id.
    const QString storedId = co_await createUnderClockId(
        database().collection(QStringLiteral("auditTrail")), entry.id, newId, recordUnderId(entry));
    takeStoredId(auditTrail, entry.id, storedId);
}

} // namespace velmora
