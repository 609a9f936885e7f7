// Support cases: opening a routed case with its side records, staff status changes and
// the lookups of one student's cases.

#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"

#include "app/records/date_format.h"
#include "app/records/record_ids.h"
#include "app/records/support_format.h"
#include "app/records/text_format.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

#include <algorithm>

namespace velmora {

namespace {

// Trims and lowercases before comparing, so " Privacy & Data Rights " counts as a privacy case;
// any other wording of the category does not.
bool isPrivacyCategory(const QString& category)
{
    return category.trimmed().toLower() == QLatin1String("privacy & data rights");
}

// Builds the id from the slugified address, a hyphen and the value of records::uniqueTimeMillis.
// storeNewSupportCase also hands this function to createUnderClockId as the way to make another
// id.
QString newSupportCaseId(const QString& studentEmail)
{
    return slugify(studentEmail) + u'-' + QString::number(records::uniqueTimeMillis());
}

} // namespace

// Builds the case only in memory: it puts the case first in supportCases and notifies, but stores
// nothing. An advisor is picked only when sharedInbox is false. For example, with sharedInbox true
// and no overrides, both assigned fields stay empty.
SupportCase VelmoraStore::openSupportCase(const QString& category, const QString& studentEmail, const QString& summary,
    const std::optional<QString>& assignedStaffEmailOverride, const std::optional<QString>& assignedStaffNameOverride,
    bool sharedInbox)
{
    const StudentRecord& student = studentByEmail(studentEmail);
    const std::optional<StaffAdvisor> advisor
        = sharedInbox ? std::nullopt : std::optional<StaffAdvisor>(assignAdvisorForCategory(category));
    const QDateTime now = Clock::current().now();

    SupportCase created;
    created.id = newSupportCaseId(studentEmail);
    created.studentEmail = studentEmail;
    created.studentName = student.name;
    created.category = category;
    created.summary = summary;
    // Each override replaces only its own field. Overriding the email alone keeps the picked
    // advisor's name beside the given address.
    created.assignedStaffName
        = assignedStaffNameOverride ? *assignedStaffNameOverride : (advisor ? advisor->name : QString());
    created.assignedStaffEmail
        = assignedStaffEmailOverride ? *assignedStaffEmailOverride : (advisor ? advisor->email : QString());
    created.status = QStringLiteral("Open");
    created.createdAt = now;
    created.updatedAt = now;
    // Only privacy cases get a target response time, from addCalendarMonths(now). Other cases
    // leave targetResponseAt as the record's default.
    if (isPrivacyCategory(category))
        created.targetResponseAt = addCalendarMonths(now);
    created.resolutionNote = QString();

    // Prepending keeps the newest case first, and notify shows it before anything is awaited.
    supportCases.prepend(created);
    notify();
    // The pointer moves before anything is awaited, so cases opened one after the other
    // rotate even before either is stored.
    if (advisor)
        unawaitedRecordAssignment(advisor->email);
    return created;
}

// Opens the case locally, stores it when cloud storage is on, then sends the live update and the
// notification, in that order. After each await, a changed session scope stops the work, and the
// case is returned as it stands.
QCoro::Task<SupportCase> VelmoraStore::createSupportCaseAndSync(QString category, QString liveUpdateDetail,
    QString liveUpdateTitle, QString notificationDetail, QString notificationTitle, QString studentEmail,
    QString summary, std::optional<QString> assignedStaffEmailOverride,
    std::optional<QString> assignedStaffNameOverride, bool sharedInbox)
{
    requireStudentAccess(studentEmail);
    const SessionScope scope = sessionScope();
    SupportCase created = openSupportCase(
        category, studentEmail, summary, assignedStaffEmailOverride, assignedStaffNameOverride, sharedInbox);

    // The case is stored before anyone is told about it.
    if (cloudEnabled) {
        // The stored copy replaces the local one, so the returned id can differ from the one
        // openSupportCase made.
        created = co_await storeNewSupportCase(created);
        if (!scope.current())
            co_return created;
    }
    co_await addStudentLiveUpdateAndSync(liveUpdateDetail, studentEmail, liveUpdateTitle);
    if (!scope.current())
        co_return created;
    co_await addStudentNotificationAndSync(
        notificationDetail, QStringLiteral("Support"), studentEmail, notificationTitle);
    co_return created;
}

// Keeps the id the case was made with so that takeStoredId can give the list entry the id it was
// stored under. The newId lambda holds its own copy of the address across the suspension.
QCoro::Task<SupportCase> VelmoraStore::storeNewSupportCase(SupportCase created)
{
    const QString madeId = created.id;
    const auto newId = [studentEmail = created.studentEmail] { return newSupportCaseId(studentEmail); };
    created.id = co_await createUnderClockId(database().collection(QStringLiteral("supportCases")), madeId, newId,
        recordUnderId(created), studentHeldToStored(created.studentEmail));
    takeStoredId(supportCases, madeId, created.id);
    co_return created;
}

QCoro::Task<> VelmoraStore::updateSupportCaseStatus(QString caseId, QString status)
{
    requireStaffSession(QStringLiteral("Only Velmora staff can change the status of a support case."));
    const SessionScope scope = sessionScope();
    const auto found = std::find_if(supportCases.begin(), supportCases.end(),
        [&](const SupportCase& supportCase) { return supportCase.id == caseId; });
    // An unknown case id ends the call quietly, without error or message.
    if (found == supportCases.end())
        co_return;
    // A second press would tell the student and audit the same change again.
    if (found->status.trimmed().compare(status.trimmed(), Qt::CaseInsensitive) == 0)
        co_return;

    // The existing resolution note is kept. The local list is changed and shown before the cloud
    // write is awaited.
    const SupportCase changed = found->withStatusChange(status, found->resolutionNote, Clock::current().now());
    *found = changed;
    notify();

    if (cloudEnabled) {
        ValueMap keys;
        keys.insert(QStringLiteral("status"), changed.status);
        keys.insert(QStringLiteral("resolutionNote"), changed.resolutionNote);
        keys.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
        // Only onto the stored case: a case deleted with its student is not made again.
        WriteBatch batch = database().batch();
        batch.merge(database().collection(QStringLiteral("supportCases")).doc(changed.id), std::move(keys),
            Precondition::exists());
        // An empty heldTo adds no requirement that the student is stored, but the batch is still
        // committed through commitAboutStudent.
        const QString heldTo = studentHeldToStored(changed.studentEmail);
        if (!heldTo.isEmpty())
            requireStudentStored(database(), batch, heldTo);
        co_await commitAboutStudent(database(), std::move(batch), heldTo);
        if (!scope.current())
            co_return;
    }

    // Privacy messages name the request and may add the target date. Other categories lead with
    // the category, as in "<category> support is now marked as <status> with <staff>."
    const bool privacy = isPrivacyCategory(changed.category);
    QString message;
    if (privacy) {
        message = QStringLiteral("Your privacy or data request is now marked as ") + status + QStringLiteral(" with ")
            + changed.assignedStaffName + u'.';
        // The target date is added only when one is set and the new status is not a closed one.
        if (changed.targetResponseAt && !isClosedSupportStatus(status))
            message += QStringLiteral(" Target response date: ") + formatCalendarDate(*changed.targetResponseAt) + u'.';
    } else {
        message = changed.category + QStringLiteral(" support is now marked as ") + status + QStringLiteral(" with ")
            + changed.assignedStaffName + u'.';
    }
    const QString title = privacy ? QStringLiteral("Privacy request updated") : QStringLiteral("Support update");

    co_await addStudentLiveUpdateAndSync(message, changed.studentEmail, title);
    if (!scope.current())
        co_return;
    co_await addStudentNotificationAndSync(message, QStringLiteral("Support"), changed.studentEmail, title);
    if (!scope.current())
        co_return;
    // The audit line lowercases the status, unlike the student's message.
    co_await appendAuditTrailAndSync(QStringLiteral("Updated support case"),
        changed.category + QStringLiteral(" support is now ") + status.toLower() + QStringLiteral(" with ")
            + changed.assignedStaffName + u'.',
        changed.studentName, QStringLiteral("Support"));
}

// Matches the address exactly, without trimming or case folding. The stable sort puts the latest
// activity first and leaves ties in list order.
QList<SupportCase> VelmoraStore::supportCasesForStudent(const QString& email) const
{
    QList<SupportCase> cases;
    for (const SupportCase& supportCase : supportCases)
        if (supportCase.studentEmail == email)
            cases.append(supportCase);
    std::stable_sort(cases.begin(), cases.end(),
        [](const SupportCase& a, const SupportCase& b) { return a.lastActivity() > b.lastActivity(); });
    return cases;
}

} // namespace velmora
