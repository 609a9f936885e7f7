// Read-only views of the staff operations screens: the newest backups, errors and audit
// entries, where students stall, lead sources and the sales funnel; and the download
// address of a backup file.

#include "app/store/velmora_store.h"

#include "platform/core/service_registry.h"
#include "platform/storage/file_storage.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velmora {

namespace {

// Copies the list and sorts the copy newest first by the given time member, compared as
// milliseconds since the epoch. stable_sort keeps the stored order for equal times.
template <typename Record> QList<Record> newestFirst(const QList<Record>& list, QDateTime Record::*time)
{
    QList<Record> out = list;
    std::stable_sort(out.begin(), out.end(), [time](const Record& a, const Record& b) {
        return (a.*time).toMSecsSinceEpoch() > (b.*time).toMSecsSinceEpoch();
    });
    return out;
}

// Fills the row in the struct's field order: count, detail, then label.
FunnelRow row(const char* label, qint64 count, const char* detail)
{
    return FunnelRow { count, QString::fromUtf8(detail), QString::fromUtf8(label) };
}

} // namespace

QList<PlatformBackupRecord> VelmoraStore::recentSystemBackups() const
{
    return newestFirst(systemBackups, &PlatformBackupRecord::generatedAt);
}

QList<AppErrorRecord> VelmoraStore::recentAppErrors() const
{
    return newestFirst(appErrors, &AppErrorRecord::occurredAt);
}

QList<AuditTrailEntry> VelmoraStore::recentAuditTrail() const
{
    return newestFirst(auditTrail, &AuditTrailEntry::createdAt);
}

QList<FunnelRow> VelmoraStore::studentDropOffSnapshot() const
{
    // A consultation belongs to a student when its address is exactly the student's,
    // as the student's own consultation list finds them.
    QSet<QString> consulted;
    // Addresses are matched exactly here, unlike in salesFunnelSnapshot. A consultation stored
    // under a differently cased address leaves the student counted as having no consultation.
    consulted.reserve(consultations.size());
    for (const ConsultationRecord& consultation : consultations)
        consulted.insert(consultation.studentEmail);

    qint64 needsProfileWork = 0;
    qint64 noShortlist = 0;
    qint64 shortlistedNoConsultation = 0;
    qint64 noDocuments = 0;
    // A student counts in every row it meets. Only students with a shortlist can count as
    // shortlisted with no consultation, so that row and "No shortlist yet" never overlap.
    for (const auto& student : students) {
        // A bool adds as 0 or 1: a score of 49 counts, 50 does not.
        needsProfileWork += student->completionScore() < 50;
        if (student->shortlistedUniversityIds.isEmpty())
            ++noShortlist;
        else
            shortlistedNoConsultation += !consulted.contains(student->email);
        noDocuments += student->uploadedDocuments.isEmpty();
    }
    return {
        row("Needs profile work", needsProfileWork, "Students under 50% completion who may need onboarding help."),
        row("No shortlist yet", noShortlist, "Students who have not saved a university choice yet."),
        row("Shortlisted but no consultation", shortlistedNoConsultation,
            "Potential drop-off after discovery and before advisor contact."),
        row("No documents uploaded", noDocuments, "Students who may be blocked before application submission."),
    };
}

QList<SourceTrackingRow> VelmoraStore::sourceTrackingSnapshot() const
{
    QList<SourceTrackingRow> out;
    // Maps each source to its row index in out, so rows first appear in the order their source
    // first appears among leads. An empty source gets a row of its own.
    QHash<QString, qsizetype> rowOfSource;
    for (const LeadRecord& lead : leads) {
        auto found = rowOfSource.find(lead.source);
        if (found == rowOfSource.end()) {
            found = rowOfSource.insert(lead.source, out.size());
            out.append(SourceTrackingRow { lead.source, 0, 0, 0 });
        }
        SourceTrackingRow& source = out[found.value()];
        ++source.total;
        source.converted += lead.status == QLatin1String("Converted");
    }
    for (SourceTrackingRow& source : out)
        source.conversionRate = double(source.converted) / double(source.total) * 100.0;
    // Sorted by total, largest first. Sources with equal totals keep their first-seen order.
    std::stable_sort(out.begin(), out.end(),
        [](const SourceTrackingRow& a, const SourceTrackingRow& b) { return a.total > b.total; });
    return out;
}

QList<FunnelRow> VelmoraStore::salesFunnelSnapshot() const
{
    // Addresses are trimmed and lower-cased, so one student's consultations under differing case
    // count once.
    QSet<QString> consulted;
    consulted.reserve(consultations.size());
    for (const ConsultationRecord& consultation : consultations)
        consulted.insert(consultation.studentEmail.trimmed().toLower());

    qint64 shortlisted = 0;
    qint64 applied = 0;
    qint64 offered = 0;
    qint64 enrolled = 0;
    for (const auto& student : students) {
        shortlisted += !student->shortlistedUniversityIds.isEmpty();
        applied += !student->applicationCases.isEmpty();
        const auto& cases = student->applicationCases;
        // A student counts at most once per stage, however many of its cases match. The rows are
        // separate counts, so a later stage need not be a subset of an earlier one.
        offered += std::any_of(cases.cbegin(), cases.cend(),
            [](const StudentApplicationCase& c) { return c.offerStatus == QLatin1String("Offer received"); });
        enrolled += std::any_of(cases.cbegin(), cases.cend(), [](const StudentApplicationCase& c) {
            return c.stage == QLatin1String("Enrolled") || c.stage == QLatin1String("Ready to travel");
        });
    }
    return {
        row("Lead", leads.size(), "New and active opportunities currently tracked by the team."),
        row("Consultation", consulted.size(), "Students who have already spoken with Velmora."),
        row("Shortlisted", shortlisted, "Students who saved at least one university in the portal."),
        row("Applied", applied, "Students with live application cases in progress."),
        row("Offered", offered, "Students who already have at least one offer on record."),
        row("Enrolled", enrolled, "Students who reached travel-ready or enrolled stage."),
    };
}

QCoro::Task<std::optional<QString>> VelmoraStore::systemBackupDownloadUrl(QString filePath)
{
    // Offline gives nullopt before the admin check. Past that, a caller who is not the main admin
    // gets the throw from requireMainAdmin.
    if (!cloudEnabled)
        co_return std::nullopt;
    requireMainAdmin(QStringLiteral("Only the main administrator can download platform backups."));
    const QString path = filePath.trimmed();
    if (path.isEmpty())
        co_return std::nullopt;
    const SessionScope scope = sessionScope();
    std::optional<QString> url;
    // A storage failure and a session change during the wait both give nullopt rather than an
    // error.
    try {
        url = co_await fileStorage().downloadUrl(path);
    } catch (...) {
        url.reset();
    }
    if (!scope.current())
        co_return std::nullopt;
    co_return url;
}

} // namespace velmora
