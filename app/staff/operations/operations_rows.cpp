#include "app/staff/operations/operations_rows.h"

#include "app/records/date_format.h"
#include "app/store/velmora_store.h"

#include <algorithm>

namespace velmora {

namespace {

const QString kDot = QStringLiteral(" · ");

// A name field that may be empty, with the e-mail standing in.
QString nameOr(const QString& name, const QString& email)
{
    return name.isEmpty() ? email : name;
}

QString dateText(const QDateTime& time)
{
    return time.isValid() ? formatCalendarDate(time) : QString();
}

std::optional<QDateTime> validTime(const QDateTime& time)
{
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

OperationsIcon eventIcon(const QString& category)
{
    if (category == QLatin1String("Visa briefing"))
        return OperationsIcon::Flight;
    if (category == QLatin1String("Pre-departure"))
        return OperationsIcon::Luggage;
    return OperationsIcon::EventNote;
}

OperationsIcon channelIcon(const QString& channel)
{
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
    return QColor(0xEA, 0xF3, 0xF1);
}

QList<SummaryStat> operationsCounters(const VelmoraStore& store)
{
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

QList<OperationsRow> leadRows(const VelmoraStore& store)
{
    QList<OperationsRow> rows;
    rows.reserve(store.leads.size());
    for (const LeadRecord& lead : store.leads) {
        OperationsRow row;
        row.key = lead.id;
        row.title = lead.name;
        row.boldTitle = true;
        QStringList lines {
            lead.source + kDot + lead.status + QStringLiteral(" · Follow-up ") + dateText(lead.followUpDate),
            lead.email + kDot + lead.phone + QStringLiteral(" · Owner ")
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

QList<OperationsRow> eventRows(const VelmoraStore& store)
{
    QList<const EventWebinarRecord*> events;
    events.reserve(store.events.size());
    for (const EventWebinarRecord& event : store.events)
        events.append(&event);
    std::stable_sort(events.begin(), events.end(),
        [](const EventWebinarRecord* a, const EventWebinarRecord* b) { return a->startsAt < b->startsAt; });
    QList<OperationsRow> rows;
    rows.reserve(events.size());
    for (const EventWebinarRecord* event : events) {
        OperationsRow row;
        row.key = event->id;
        row.icon = eventIcon(event->category);
        row.circled = false;
        row.title = event->title;
        row.boldTitle = true;
        const QString start = event->startsAt.isValid()
            ? formatCalendarDate(event->startsAt) + kDot + formatClockTime(event->startsAt)
            : kDot;
        row.detail = QStringList {
            event->category + kDot + start,
            event->location + QStringLiteral(" · Host ") + event->hostLabel,
            QString::number(store.bookedStudentCountForEvent(event->id)) + QLatin1Char('/')
                + QString::number(event->capacity) + QStringLiteral(" booked · ")
                + (event->isPublished ? QStringLiteral("Published") : QStringLiteral("Draft")),
            event->summary,
        }
                         .join(QLatin1Char('\n'));
        if (!event->notes.trimmed().isEmpty())
            row.smallPrint = event->notes;
        if (!event->meetingUrl.trimmed().isEmpty())
            row.link = event->meetingUrl.trimmed();
        row.manage = true;
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> taskRows(const VelmoraStore& store)
{
    QList<OperationsRow> rows;
    rows.reserve(store.staffTasks.size());
    for (const StaffTaskEntry& task : store.staffTasks) {
        OperationsRow row;
        row.key = task.id;
        const bool completed = task.status == QLatin1String("Completed");
        row.icon = completed ? OperationsIcon::Check : OperationsIcon::Assignment;
        row.tint = priorityTint(task.priority);
        row.title = task.title;
        row.detail = task.assignedToName + kDot + task.status + QStringLiteral(" · Due ") + dateText(task.deadline)
            + QLatin1Char('\n') + task.detail;
        row.manage = true;
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> commsRows(const VelmoraStore& store)
{
    QList<const CommunicationLogEntry*> entries;
    for (const auto& [email, log] : store.communicationLogByStudent) {
        for (const CommunicationLogEntry& entry : log)
            entries.append(&entry);
    }
    const auto newestFirst
        = [](const CommunicationLogEntry* a, const CommunicationLogEntry* b) { return a->occurredAt > b->occurredAt; };
    std::stable_sort(entries.begin(), entries.end(), newestFirst);
    QList<OperationsRow> rows;
    const qsizetype shown = std::min<qsizetype>(entries.size(), kCommsShown);
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const CommunicationLogEntry& entry = *entries[i];
        OperationsRow row;
        row.key = entry.id;
        row.icon = channelIcon(entry.channel);
        row.title = entry.summary;
        row.detail = entry.studentName + kDot + entry.channel + kDot + entry.direction + kDot + entry.staffName;
        if (!entry.nextStep.isEmpty())
            row.detail += QStringLiteral("\nNext: ") + entry.nextStep;
        row.trailing = formatLastSeen(validTime(entry.occurredAt));
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> auditRows(const VelmoraStore& store)
{
    const QList<AuditTrailEntry> trail = store.recentAuditTrail();
    QList<OperationsRow> rows;
    const qsizetype shown = std::min<qsizetype>(trail.size(), kAuditShown);
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const AuditTrailEntry& entry = trail[i];
        OperationsRow row;
        row.key = entry.id;
        row.icon = OperationsIcon::History;
        row.tint = OperationsTint::caution;
        row.title = entry.action;
        row.detail
            = entry.targetType + kDot + entry.targetLabel + QLatin1Char('\n') + entry.actorLabel + kDot + entry.detail;
        row.trailing = formatLastSeen(validTime(entry.createdAt));
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> storyRows(const VelmoraStore& store)
{
    QList<OperationsRow> rows;
    rows.reserve(store.testimonials.size());
    for (const TestimonialEntry& story : store.testimonials) {
        OperationsRow row;
        row.key = story.id;
        row.icon = story.featured ? OperationsIcon::PremiumBadge : OperationsIcon::RecordVoice;
        row.tint = story.featured ? OperationsTint::featured : OperationsTint::calm;
        row.title = story.outcomeTitle;
        row.detail = story.studentLabel + kDot + story.universityName + kDot + story.courseName + QLatin1Char('\n')
            + (story.isPublished ? QStringLiteral("Published") : QStringLiteral("Draft"));
        row.manage = true;
        rows.append(std::move(row));
    }
    return rows;
}

QList<OperationsRow> incidentRows(const VelmoraStore& store)
{
    QList<OperationsRow> rows;
    rows.reserve(store.incidents.size());
    for (const IncidentRecord& incident : store.incidents) {
        OperationsRow row;
        row.key = incident.id;
        row.icon = incidentIcon(incident.type);
        row.tint = incident.status == QLatin1String("Closed") ? OperationsTint::calm : OperationsTint::alert;
        row.title = incident.title;
        row.detail = incident.type + kDot + incident.status + kDot + incident.targetArea
            + QStringLiteral("\nAssigned to ") + nameOr(incident.assignedToName, incident.assignedToEmail);
        row.manage = true;
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace velmora
