/*
 * Builds the display rows for each operations list segment from the store's records, plus the
 * summary counters and the tint colours. Each row builder maps one record to an OperationsRow:
 * key, icon, tint, title, a detail of newline-separated lines, and optionally small print, a link,
 * a trailing relative time and a Manage flag. A negative limit means no limit. Events are sorted
 * earliest first. Communications and audit entries are sorted newest first and also capped by
 * kCommsShown and kAuditShown. Leads, tasks, stories and incidents keep store order. The icon and
 * tint helpers match exact, case-sensitive strings and fall back to a default for anything else.
 */
#include "app/staff/operations/operations_rows.h"

#include "app/records/date_format.h"
#include "app/store/velmora_store.h"

#include <algorithm>

namespace velmora {

namespace {

// Separates the fields within each detail line.
const QString kRowSeparator = QStringLiteral(" · ");

// A name field that may be empty, with the e-mail standing in.
QString nameOr(const QString& name, const QString& email)
{
    // When both are empty the result is empty.
    return name.isEmpty() ? email : name;
}

QString dateText(const QDateTime& time)
{
    // An invalid time gives empty text, so "Follow-up " or "Due " is then followed by nothing.
    return time.isValid() ? formatCalendarDate(time) : QString();
}

qsizetype shownOf(qsizetype size, qsizetype limit)
{
    // For example, 120 records with limit 30 give 30, 10 records give 10, limit 0 gives 0, and
    // limit -1 gives all 120.
    return limit < 0 ? size : std::min(size, limit);
}

// The records by time, newest first or earliest first, ties in list order. The times
// are read once: comparing local times converts both on every comparison, which made
// sorting thousands of entries slow.
template <typename Record>
QList<const Record*> byTime(const QList<Record>& records, QDateTime Record::*time, bool newestFirst)
{
    // Each key pairs a record's time in milliseconds with its index. stable_sort keeps equal times
    // in list order, so times [5, 9, 5] sorted newest first give indexes [1, 0, 2].
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(size_t(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i)
        keys.emplace_back((records[i].*time).toMSecsSinceEpoch(), i);
    std::stable_sort(keys.begin(), keys.end(),
        [newestFirst](const auto& a, const auto& b) { return newestFirst ? a.first > b.first : a.first < b.first; });
    QList<const Record*> sorted;
    sorted.reserve(records.size());
    for (const auto& key : keys)
        sorted.append(&records[key.second]);
    return sorted;
}

std::optional<QDateTime> validTime(const QDateTime& time)
{
    // Turns an invalid time into nullopt for formatLastSeen().
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

OperationsIcon eventIcon(const QString& category)
{
    // Any other category, including an empty one, gets the generic event icon.
    if (category == QLatin1String("Visa briefing"))
        return OperationsIcon::Flight;
    if (category == QLatin1String("Pre-departure"))
        return OperationsIcon::Luggage;
    return OperationsIcon::EventNote;
}

OperationsIcon channelIcon(const QString& channel)
{
    // Matches channel names exactly; an unknown channel gets the note icon.
    if (channel == QLatin1String("Phone call"))
        return OperationsIcon::Phone;
    if (channel == QLatin1String("WhatsApp"))
        return OperationsIcon::Chat;
    if (channel == QLatin1String("Email"))
        return OperationsIcon::Mail;
    if (channel == QLatin1String("Consultation"))
        return OperationsIcon::EventNote;
    if (channel == QLatin1String("Portal chat"))
        return OperationsIcon::Forum;
    return OperationsIcon::Note;
}

OperationsIcon incidentIcon(const QString& type)
{
    // Any other incident type gets the warning icon.
    if (type == QLatin1String("Privacy"))
        return OperationsIcon::PrivacyTip;
    if (type == QLatin1String("Copyright"))
        return OperationsIcon::Gavel;
    if (type == QLatin1String("Trademark"))
        return OperationsIcon::Verified;
    if (type == QLatin1String("Security"))
        return OperationsIcon::Shield;
    return OperationsIcon::Warning;
}

OperationsTint priorityTint(const QString& priority)
{
    // Any priority other than "High" or "Medium", including an empty one, counts as calm.
    if (priority == QLatin1String("High"))
        return OperationsTint::alert;
    if (priority == QLatin1String("Medium"))
        return OperationsTint::caution;
    return OperationsTint::calm;
}

} // namespace

QColor operationsTintColor(OperationsTint tint)
{
    switch (tint) {
    case OperationsTint::alert:
        return QColor(0xFB, 0xE5, 0xDE);
    case OperationsTint::caution:
        return QColor(0xF7, 0xF1, 0xE4);
    case OperationsTint::calm:
        return QColor(0xEA, 0xF3, 0xF1);
    case OperationsTint::featured:
        return QColor(0xF6, 0xE9, 0xD5);
    }
    // Reached only for a value outside the enum, which is given the same colour as calm.
    return QColor(0xEA, 0xF3, 0xF1);
}

QList<SummaryStat> operationsCounters(const VelmoraStore& store)
{
    // One stat per counter, in display order, each value read from the store.
    return {
        { QStringLiteral("Active leads"), QString::number(store.activeLeadCount()) },
        { QStringLiteral("Open tasks"), QString::number(store.openTaskCount()) },
        { QStringLiteral("Overdue tasks"), QString::number(store.overdueTaskCount()) },
        { QStringLiteral("Privacy requests"), QString::number(store.openPrivacyRequestCount()) },
        { QStringLiteral("Privacy overdue"), QString::number(store.overduePrivacyRequestCount()) },
        { QStringLiteral("Published stories"), QString::number(store.publishedTestimonialCount()) },
        { QStringLiteral("Open incidents"), QString::number(store.openIncidentCount()) },
    };
}

QList<OperationsRow> leadRows(const VelmoraStore& store, qsizetype limit)
{
    QList<OperationsRow> rows;
    const qsizetype shown = shownOf(store.leads.size(), limit);
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const LeadRecord& lead = store.leads[i];
        OperationsRow row;
        row.key = lead.id;
        row.title = lead.name;
        row.boldTitle = true;
        // Two fixed lines, then "Interest:" and the notes only when they are non-empty; all are
        // joined with newlines.
        QStringList lines {
            lead.source + kRowSeparator + lead.status + QStringLiteral(" · Follow-up ") + dateText(lead.followUpDate),
            lead.email + kRowSeparator + lead.phone + QStringLiteral(" · Owner ")
                + nameOr(lead.counselorOwnerName, lead.counselorOwnerEmail),
        };
        if (!lead.studyInterest.isEmpty())
            lines.append(QStringLiteral("Interest: ") + lead.studyInterest);
        if (!lead.notes.isEmpty())
            lines.append(lead.notes);
        row.detail = lines.join(QLatin1Char('\n'));
        row.manage = true;
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> eventRows(const VelmoraStore& store, qsizetype limit)
{
    // Events are sorted by start time, earliest first.
    const QList<const EventWebinarRecord*> events = byTime(store.events, &EventWebinarRecord::startsAt, false);
    QList<OperationsRow> rows;
    const qsizetype shown = shownOf(events.size(), limit);
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const EventWebinarRecord* event = events[i];
        OperationsRow row;
        row.key = event->id;
        row.icon = eventIcon(event->category);
        row.circled = false;
        row.title = event->title;
        row.boldTitle = true;
        // An invalid start leaves only the separator, so the first line reads as the category
        // followed by two separators.
        const QString start = event->startsAt.isValid()
            ? formatCalendarDate(event->startsAt) + kRowSeparator + formatClockTime(event->startsAt)
            : kRowSeparator;
        // The third line reads like "12/40 booked · Draft", where the booked count comes from the
        // store for this event.
        row.detail = QStringList {
            event->category + kRowSeparator + start,
            event->location + QStringLiteral(" · Host ") + event->hostLabel,
            QString::number(store.bookedStudentCountForEvent(event->id)) + QLatin1Char('/')
                + QString::number(event->capacity) + QStringLiteral(" booked · ")
                + (event->isPublished ? QStringLiteral("Published") : QStringLiteral("Draft")),
            event->summary,
        }
                         .join(QLatin1Char('\n'));
        // Notes and the meeting link count only if they hold more than whitespace. The notes are
        // kept as written; the link is trimmed.
        if (!event->notes.trimmed().isEmpty())
            row.smallPrint = event->notes;
        if (!event->meetingUrl.trimmed().isEmpty())
            row.link = event->meetingUrl.trimmed();
        row.manage = true;
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> taskRows(const VelmoraStore& store, qsizetype limit)
{
    QList<OperationsRow> rows;
    const qsizetype shown = shownOf(store.staffTasks.size(), limit);
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const StaffTaskEntry& task = store.staffTasks[i];
        OperationsRow row;
        row.key = task.id;
        // Only the exact status "Completed" shows the check icon. The tint follows priority
        // whatever the status.
        const bool completed = task.status == QLatin1String("Completed");
        row.icon = completed ? OperationsIcon::Check : OperationsIcon::Assignment;
        row.tint = priorityTint(task.priority);
        row.title = task.title;
        row.detail = task.assignedToName + kRowSeparator + task.status + QStringLiteral(" · Due ") + dateText(task.deadline)
            + QLatin1Char('\n') + task.detail;
        row.manage = true;
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> commsRows(const VelmoraStore& store, qsizetype limit)
{
    // One list over every student, so the newest entries overall come first.
    QList<CommunicationLogEntry> all;
    // Entries are copied into `all`, which the pointers from byTime() point into. It lives until
    // the function returns.
    for (const auto& [email, log] : store.communicationLogByStudent)
        all.append(log);
    const QList<const CommunicationLogEntry*> entries = byTime(all, &CommunicationLogEntry::occurredAt, true);
    QList<OperationsRow> rows;
    // Capped first by kCommsShown and then by limit, so a limit of -1 still shows at most
    // kCommsShown entries.
    const qsizetype shown = shownOf(std::min<qsizetype>(entries.size(), kCommsShown), limit);
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const CommunicationLogEntry& entry = *entries[i];
        OperationsRow row;
        row.key = entry.id;
        row.icon = channelIcon(entry.channel);
        row.title = entry.summary;
        row.detail = entry.studentName + kRowSeparator + entry.channel + kRowSeparator + entry.direction + kRowSeparator + entry.staffName;
        // The "Next:" line appears only when a next step is set.
        if (!entry.nextStep.isEmpty())
            row.detail += QStringLiteral("\nNext: ") + entry.nextStep;
        // Shows how long ago the entry occurred; an invalid time is passed as nullopt.
        row.trailing = formatLastSeen(validTime(entry.occurredAt));
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> auditRows(const VelmoraStore& store, qsizetype limit)
{
    // The order of recentAuditTrail() (newest first, ties in list order), without
    // copying and sorting every entry through their local times.
    const QList<const AuditTrailEntry*> trail = byTime(store.auditTrail, &AuditTrailEntry::createdAt, true);
    QList<OperationsRow> rows;
    // Capped by kAuditShown before the caller's limit applies.
    const qsizetype shown = shownOf(std::min<qsizetype>(trail.size(), kAuditShown), limit);
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const AuditTrailEntry& entry = *trail[i];
        OperationsRow row;
        row.key = entry.id;
        row.icon = OperationsIcon::History;
        // Every audit row uses the caution tint and the history icon. Audit rows have no Manage.
        row.tint = OperationsTint::caution;
        row.title = entry.action;
        row.detail
            = entry.targetType + kRowSeparator + entry.targetLabel + QLatin1Char('\n') + entry.actorLabel + kRowSeparator + entry.detail;
        row.trailing = formatLastSeen(validTime(entry.createdAt));
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> storyRows(const VelmoraStore& store, qsizetype limit)
{
    QList<OperationsRow> rows;
    const qsizetype shown = shownOf(store.testimonials.size(), limit);
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const TestimonialEntry& story = store.testimonials[i];
        OperationsRow row;
        row.key = story.id;
        // Featured stories get both their own icon and the featured tint.
        row.icon = story.featured ? OperationsIcon::PremiumBadge : OperationsIcon::RecordVoice;
        row.tint = story.featured ? OperationsTint::featured : OperationsTint::calm;
        row.title = story.outcomeTitle;
        row.detail = story.studentLabel + kRowSeparator + story.universityName + kRowSeparator + story.courseName + QLatin1Char('\n')
            + (story.isPublished ? QStringLiteral("Published") : QStringLiteral("Draft"));
        row.manage = true;
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> incidentRows(const VelmoraStore& store, qsizetype limit)
{
    QList<OperationsRow> rows;
    const qsizetype shown = shownOf(store.incidents.size(), limit);
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const IncidentRecord& incident = store.incidents[i];
        OperationsRow row;
        row.key = incident.id;
        row.icon = incidentIcon(incident.type);
        // Only the exact status "Closed" is calm; every other status, including an empty one, is
        // alert.
        row.tint = incident.status == QLatin1String("Closed") ? OperationsTint::calm : OperationsTint::alert;
        row.title = incident.title;
        row.detail = incident.type + kRowSeparator + incident.status + kRowSeparator + incident.targetArea
            + QStringLiteral("\nAssigned to ") + nameOr(incident.assignedToName, incident.assignedToEmail);
        row.manage = true;
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace velmora
