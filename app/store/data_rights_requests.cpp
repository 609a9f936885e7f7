// A student's data-rights requests: privacy cases with a response target one calendar
// month ahead, and the counts of open and overdue requests.

#include "app/store/velmora_store.h"

#include "app/records/date_format.h"
#include "app/records/support_format.h"

#include "platform/core/clock.h"

namespace velmora {

namespace {

bool isOpenPrivacyRequest(const SupportCase& supportCase)
{
    // The category is trimmed and lower-cased before the comparison, so " Privacy & Data Rights"
    // also qualifies.
    return supportCase.category.trimmed().toLower() == QLatin1String("privacy & data rights")
        && !isClosedSupportStatus(supportCase.status);
}

} // namespace

// Access is checked first. After that the case, the contact-log entry and the audit entry are
// written one after another, and each write is awaited. The parameters are held by value, so they
// live in the coroutine frame across suspensions.
QCoro::Task<> VelmoraStore::submitDataRightsRequestAndSync(QString details, QString requestType, QString studentEmail)
{
    requireStudentAccess(studentEmail);
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    const QString type = requestType.trimmed();
    const QString request = dataRightsRequestName(type);
    const QString detail = details.trimmed();
    // This target appears only in the texts shown to the student. The staff log computes its own
    // date from the case that was created.
    const QString targetDate = formatCalendarDate(addCalendarMonths(Clock::current().now()));
    // An empty detail drops the "Details:" part, leaving only the request name, "submitted by" and
    // the student's name.
    const QString summary = detail.isEmpty()
        ? request + QStringLiteral(" submitted by ") + student->name + u'.'
        : request + QStringLiteral(" submitted by ") + student->name + QStringLiteral(". Details: ") + detail;

    const SupportCase opened = co_await createSupportCaseAndSync(QStringLiteral("Privacy & data rights"),
        QStringLiteral("Your ") + request
            + QStringLiteral(" has been sent to Velmora for review. Current target response date: ") + targetDate
            + u'.',
        QStringLiteral("Privacy request sent"),
        QStringLiteral("We have logged your ") + request
            + QStringLiteral(", assigned it to a staff member, and set a current target response date of ") + targetDate
            + u'.',
        QStringLiteral("Privacy request received"), studentEmail, summary);
    // If the session changed while the case was being created, the log and audit steps are skipped
    // and the case stays without them.
    if (!scope.current())
        co_return;

    // The case's own target is preferred. Only when it is missing is the date computed from the
    // case's creation time, so it can differ from targetDate.
    const QString respondBy = formatCalendarDate(opened.targetResponseAt.value_or(addCalendarMonths(opened.createdAt)));
    const QString logSummary = detail.isEmpty() ? request + QStringLiteral(" submitted.")
                                                : request + QStringLiteral(" submitted. ") + detail;
    co_await addCommunicationLogAndSync(QStringLiteral("Privacy request"), QStringLiteral("Student -> Staff"),
        opened.assignedStaffEmail, opened.assignedStaffName, student->email, student->name, logSummary,
        QStringLiteral("Review the student privacy request and respond by ") + respondBy + u'.');
    if (!scope.current())
        co_return;
    // The audit entry names the student as the actor, not the assigned staff member.
    const AuditActor actor { student->email, student->name };
    co_await appendAuditTrailAndSync(QStringLiteral("Submitted privacy request"),
        QStringLiteral("Student ") + student->name + QStringLiteral(" submitted a ") + request + u'.', type,
        QStringLiteral("Privacy request"), actor);
}

// Unlike the counts below, this list includes closed requests.
QList<SupportCase> VelmoraStore::privacyRequestsForStudent(const QString& email) const
{
    QList<SupportCase> requests;
    for (const SupportCase& supportCase : supportCasesForStudent(email))
        if (supportCase.category.trimmed().toLower() == QLatin1String("privacy & data rights"))
            requests.append(supportCase);
    return requests;
}

int VelmoraStore::openPrivacyRequestCount() const
{
    int count = 0;
    for (const SupportCase& supportCase : supportCases)
        if (isOpenPrivacyRequest(supportCase))
            ++count;
    return count;
}

int VelmoraStore::overduePrivacyRequestCount() const
{
    const QDateTime now = Clock::current().now();
    int count = 0;
    for (const SupportCase& supportCase : supportCases)
        if (isOpenPrivacyRequest(supportCase) && supportCase.targetResponseAt && *supportCase.targetResponseAt < now)
            ++count;
    return count;
}

} // namespace velmora
