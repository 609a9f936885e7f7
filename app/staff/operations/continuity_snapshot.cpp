/*
 * Builds the admin continuity snapshot: headline counts, consultation availability, the fixed
 * playbooks and the recovery checklist, gathered into one value map and then written as JSON. It
 * also renders the checklist as plain text and names the snapshot file. The playbooks and
 * checklist are function-local statics, built on first use and returned by reference, so the
 * snapshot and the text form list the same entries in the same order. Every builder only reads the
 * store; apart from it, only the current clock and the deployment settings are consulted.
 */
#include "app/staff/operations/continuity_snapshot.h"

#include "app/records/deployment_settings.h"
#include "app/records/json_writer.h"
#include "app/staff/workspace/student_data_export.h"
#include "app/store/velmora_store.h"
#include "platform/core/clock.h"

#include <algorithm>

namespace velmora {

namespace {

// Counts the items the predicate accepts and widens the result to qint64, the type every count in
// the snapshot uses, so predicate counts and plain sizes sit side by side as one kind of value;
// e.g. three universities, two of them published, gives 2.
template <typename Items, typename Test> qint64 countOf(const Items& items, Test test)
{
    return qint64(std::count_if(items.begin(), items.end(), test));
}

// Size-based figures (students, staff advisors, referrals, published events) are raw totals.
// Universities, accommodations and jobs count only records with isPublished set. The lead,
// support, privacy and incident figures come from the store's own counting methods, so their
// meaning follows whatever those methods decide.
ValueMap counts(const VelmoraStore& store)
{
    // A generic lambda, so one predicate serves all three record types; each type must have an
    // isPublished member for this to compile.
    const auto published = [](const auto& record) { return record.isPublished; };
    ValueMap map;
    map.insert(QStringLiteral("students"), qint64(store.students.size()));
    map.insert(QStringLiteral("staffAdvisors"), qint64(store.staffAdvisors.size()));
    map.insert(QStringLiteral("publishedUniversities"), countOf(store.universities, published));
    map.insert(QStringLiteral("publishedAccommodations"), countOf(store.accommodations, published));
    map.insert(QStringLiteral("publishedJobs"), countOf(store.jobs, published));
    map.insert(QStringLiteral("activeLeads"), store.activeLeadCount());
    // A task is open unless its status is exactly "Completed"; the comparison is case-sensitive,
    // so "completed" or an empty status counts as open.
    map.insert(QStringLiteral("openTasks"), countOf(store.staffTasks, [](const StaffTaskEntry& task) {
        return task.status != QLatin1String("Completed");
    }));
    map.insert(QStringLiteral("openSupportCases"), store.openSupportCasesCount());
    map.insert(QStringLiteral("openPrivacyRequests"), store.openPrivacyRequestCount());
    map.insert(QStringLiteral("overduePrivacyRequests"), store.overduePrivacyRequestCount());
    map.insert(QStringLiteral("openIncidents"), store.openIncidentCount());
    map.insert(QStringLiteral("referrals"), qint64(store.referrals.size()));
    // Only the size of the returned list enters the snapshot, not the events themselves.
    map.insert(QStringLiteral("publishedEvents"), qint64(store.publishedEvents().size()));
    return map;
}

// Copies every weekly slot with its id, label and availability flag, whether or not it is
// available. Beside them go the labels the store reports as available, the guidance note and the
// last update time.
ValueMap consultationAvailability(const VelmoraStore& store)
{
    const ConsultationAvailabilityConfig& config = store.consultationAvailability;
    ValueList weekly;
    for (const ConsultationSlotDefinition& slot : config.weeklySlots)
        weekly.emplace_back(ValueMap {
            { QStringLiteral("id"), slot.id },
            { QStringLiteral("label"), slot.label },
            { QStringLiteral("isAvailable"), slot.isAvailable },
        });
    ValueList available;
    // Taken from the store's own query rather than filtered from weeklySlots here, so the two
    // lists are built independently of each other.
    for (const QString& label : store.availableConsultationSlots())
        available.emplace_back(label);
    ValueMap map;
    map.insert(QStringLiteral("guidanceNote"), config.guidanceNote);
    map.insert(QStringLiteral("slots"), Value(std::move(weekly)));
    map.insert(QStringLiteral("availableSlots"), Value(std::move(available)));
    // A missing or invalid timestamp becomes an empty Value instead of an invalid date, so the
    // export never carries a broken date.
    map.insert(QStringLiteral("lastUpdated"),
        config.lastUpdated && config.lastUpdated->isValid() ? Value(*config.lastUpdated) : Value());
    return map;
}

} // namespace

// Each entry holds a title, a summary, an icon and its ordered steps. The statics are initialised
// once, even across threads, as the language guarantees for function-local statics.
const QList<OperationsPlaybook>& operationsPlaybooks()
{
    static const QList<OperationsPlaybook> playbooks {
        { QStringLiteral("Privacy request response"),
            QStringLiteral("Use this when a student asks for correction, a data copy, or deletion review."),
            OpsIcon::PrivacyTip,
            {
                QStringLiteral("Check the request type, confirm the student identity, and review the target "
                               "response date."),
                QStringLiteral("Open Data Tools, generate the structured summary or JSON export, and log the "
                               "handling steps."),
                QStringLiteral("If deletion or anonymisation is requested, create a review task and incident before "
                               "making changes."),
            } },
        { QStringLiteral("Content and takedown review"),
            QStringLiteral("Use this for copyright, trademark, misleading content, or unsafe material complaints."),
            OpsIcon::Gavel,
            {
                QStringLiteral("Log an incident with the affected page or content area and who reported it."),
                QStringLiteral("Hide or restrict the content first if there is a clear safety or rights concern."),
                QStringLiteral("Review the source, keep an audit note, and confirm what was changed or removed."),
            } },
        { QStringLiteral("Unsafe community post"),
            QStringLiteral("Use this when a student post contains bad advice, contact-sharing, abuse, or spam."),
            OpsIcon::ReportProblem,
            {
                QStringLiteral("Review the post in the moderation queue and hide it if the content is unsafe."),
                QStringLiteral("Log the reason in an incident if rights, privacy, or safety concerns are involved."),
                QStringLiteral("Follow up with the student using the support workflow instead of allowing risky peer "
                               "advice to spread."),
            } },
        { QStringLiteral("Account recovery and access issue"),
            QStringLiteral("Use this when a student cannot access the portal or needs sign-in help."),
            OpsIcon::LockReset,
            {
                QStringLiteral("Check email verification status and confirm the student identity through existing "
                               "case details."),
                QStringLiteral("Guide the student through password reset, verification refresh, or staff-side case "
                               "follow-up."),
                QStringLiteral("Log the support action in the communication log if the issue affects deadlines or "
                               "document access."),
            } },
        { QStringLiteral("Deletion or anonymisation review"),
            QStringLiteral("Use this before deleting data, removing access, or changing stored identifiers."),
            OpsIcon::FactCheck,
            {
                QStringLiteral("Review active consultations, applications, finance or compliance needs, and "
                               "communication history."),
                QStringLiteral("Create a task and incident so the decision is documented before any destructive "
                               "action is taken."),
                QStringLiteral("Only the main admin should approve irreversible deletion once operational and legal "
                               "needs are checked."),
            } },
    };
    return playbooks;
}

// The third field of each entry is the highlight flag; it is set on the first and last of the five
// entries.
const QList<RecoveryChecklistItem>& recoveryChecklistItems()
{
    static const QList<RecoveryChecklistItem> items {
        { QStringLiteral("Keep two monitored company access points"),
            QStringLiteral("Make sure the main admin account, the server's owner account, and the operational mailbox are "
                           "all controlled by monitored company access."),
            true },
        { QStringLiteral("Export a continuity snapshot before major changes"),
            QStringLiteral("Download the admin continuity snapshot before major catalogue imports, policy changes, or "
                           "staff-account changes."),
            false },
        { QStringLiteral("Review staff access regularly"),
            QStringLiteral("Check online status, advisor availability, task ownership, and any staff accounts that "
                           "should be removed or restricted."),
            false },
        { QStringLiteral("Use incidents for rights and privacy issues"),
            QStringLiteral("Do not handle privacy, deletion, or takedown issues informally. Log them in the incident "
                           "flow first so the decision trail is preserved."),
            false },
        { QStringLiteral("Finish file storage setup"),
            QStringLiteral("Storage rules are prepared in code, but Velmora's file storage still needs one-time "
                           "activation before those stricter rules can go live."),
            true },
    };
    return items;
}

// generatedBy prefers the trimmed signed-in email and falls back to the main admin address when no
// user is signed in or the email is blank; e.g. "  " trims to empty and yields the main admin. The
// icons of the playbooks are left out: each one becomes its title, summary and a list of its
// steps.
ValueMap buildAdminContinuitySnapshotMap(const VelmoraStore& store)
{
    const QString mainAdmin = DeploymentSettings::current().mainAdminEmail;
    const QString signedIn = store.currentUserEmail.value_or(QString()).trimmed();
    ValueList playbooks;
    for (const OperationsPlaybook& playbook : operationsPlaybooks()) {
        ValueList steps;
        for (const QString& step : playbook.steps)
            steps.emplace_back(step);
        playbooks.emplace_back(ValueMap {
            { QStringLiteral("title"), playbook.title },
            { QStringLiteral("summary"), playbook.summary },
            { QStringLiteral("steps"), Value(std::move(steps)) },
        });
    }
    ValueList checklist;
    for (const RecoveryChecklistItem& item : recoveryChecklistItems())
        checklist.emplace_back(ValueMap {
            { QStringLiteral("title"), item.title },
            { QStringLiteral("detail"), item.detail },
            { QStringLiteral("highlight"), item.highlight },
        });

    ValueMap map;
    // Read from the current clock on every call, so two snapshots of an unchanged store still
    // differ in this field.
    map.insert(QStringLiteral("generatedAt"), Clock::current().now());
    map.insert(QStringLiteral("generatedBy"), signedIn.isEmpty() ? mainAdmin : signedIn);
    map.insert(QStringLiteral("mainAdminEmail"), mainAdmin);
    map.insert(QStringLiteral("policyLastUpdated"), kPolicyLastUpdated);
    map.insert(QStringLiteral("catalogueReviewPolicy"),
        QStringLiteral("Student-facing course summaries are reviewed regularly and should always be verified on the "
                       "official university page."));
    // The nested maps come from the helpers above, so counts and consultation availability appear
    // as sub-objects under these keys.
    map.insert(QStringLiteral("counts"), counts(store));
    map.insert(QStringLiteral("consultationAvailability"), consultationAvailability(store));
    map.insert(QStringLiteral("playbooks"), Value(std::move(playbooks)));
    map.insert(QStringLiteral("recoveryChecklist"), Value(std::move(checklist)));
    return map;
}

// Serialises the map with the shared JSON writer and decodes the writer's UTF-8 bytes into a
// QString.
QString buildAdminContinuitySnapshot(const VelmoraStore& store)
{
    return QString::fromUtf8(records::writeJson(Value(buildAdminContinuitySnapshotMap(store))));
}

// The empty string after the update line makes the join leave one blank line before the items.
// Each item then follows as "- title: detail".
QString buildAdminRecoveryChecklistText()
{
    QStringList lines {
        QStringLiteral("Velmora recovery and continuity checklist"),
        QStringLiteral("Updated: ") + kPolicyLastUpdated,
        QString(),
    };
    for (const RecoveryChecklistItem& item : recoveryChecklistItems())
        lines.append(QStringLiteral("- ") + item.title + QStringLiteral(": ") + item.detail);
    // trimmed() strips only the ends of the whole text, so there is no final line break; inner
    // blank lines stay.
    return lines.join(QLatin1Char('\n')).trimmed();
}

// The date part comes from formatFileDate in the student data export helpers, between the fixed
// prefix and the ".json" suffix.
QString continuitySnapshotFileName(const QDate& date)
{
    return QStringLiteral("velmora-continuity-snapshot-") + formatFileDate(date) + QStringLiteral(".json");
}

} // namespace velmora
