// Reminders derived from each student's application cases and arrival checklist.

#include "app/store/velmora_store.h"

#include "app/records/date_format.h"

#include "platform/core/clock.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
constexpr qsizetype kNamedItems = 3;

AutomationReminder reminder(const StudentRecord& student, QString kind, QString priority, QString title, QString detail,
    const QDateTime& dueDate)
{
    AutomationReminder out;
    out.title = std::move(title);
    out.detail = std::move(detail);
    out.studentName = student.name;
    out.priority = std::move(priority);
    out.dueDate = dueDate;
    out.kind = std::move(kind);
    return out;
}

void appendCaseReminders(const StudentRecord& student, const StudentApplicationCase& applicationCase, qint64 dueMs,
    qint64 deadlineLimitMs, QList<AutomationReminder>& out)
{
    const QString& university = applicationCase.universityName;
    const QDateTime& due = applicationCase.deadline;

    QStringList missing;
    for (const ApplicationChecklistItem& item : applicationCase.documentChecklist)
        if (item.status == QLatin1String("Pending") || item.status == QLatin1String("Requested"))
            missing.append(item.label);
    if (!missing.isEmpty())
        out.append(reminder(student, QStringLiteral("Documents"), QStringLiteral("High"),
            QStringLiteral("Missing documents for ") + university,
            QStringLiteral("Still needed: ") + missing.mid(0, kNamedItems).join(QStringLiteral(", "))
                + QStringLiteral("."),
            due));

    if (applicationCase.offerStatus == QLatin1String("Offer received")
        && applicationCase.depositStatus != QLatin1String("Paid"))
        out.append(reminder(student, QStringLiteral("Deposit"), QStringLiteral("High"),
            QStringLiteral("Deposit still pending"),
            university + QStringLiteral(" is at offer stage, but the deposit is still not marked paid."), due));

    if (applicationCase.offerStatus == QLatin1String("Offer accepted")
        && applicationCase.casStatus != QLatin1String("Issued"))
        out.append(reminder(student, QStringLiteral("CAS"), QStringLiteral("Medium"),
            QStringLiteral("CAS follow-up needed"),
            university + QStringLiteral(" is waiting for CAS progress. Keep financial and identity documents ready."),
            due));

    if (applicationCase.stage == QLatin1String("Ready to travel")
        && applicationCase.visaStatus != QLatin1String("Approved"))
        out.append(reminder(student, QStringLiteral("Visa"), QStringLiteral("High"),
            QStringLiteral("Visa approval still pending"),
            QStringLiteral("Your ") + university
                + QStringLiteral(" case is almost travel-ready, but the visa stage still needs attention."),
            due));

    if (dueMs < deadlineLimitMs)
        out.append(reminder(student, QStringLiteral("Deadline"), QStringLiteral("High"),
            QStringLiteral("Application deadline approaching"),
            university + QStringLiteral(" has a live case deadline on ") + formatCalendarDate(due)
                + QStringLiteral("."),
            due));
}

// A reminder with its due date as an epoch value. Turning a local time into its epoch
// value goes through the time zone, so each case's deadline is turned once, and the
// sort compares the numbers.
struct Dated {
    qint64 dueMs;
    AutomationReminder reminder;
};

// In rule order: equal due dates keep the order the rules gave them.
QList<AutomationReminder> sortByDueDate(std::vector<Dated>& reminders)
{
    std::stable_sort(
        reminders.begin(), reminders.end(), [](const Dated& a, const Dated& b) { return a.dueMs < b.dueMs; });
    QList<AutomationReminder> sorted;
    sorted.reserve(qsizetype(reminders.size()));
    for (Dated& dated : reminders)
        sorted.append(std::move(dated.reminder));
    return sorted;
}

// Unsorted: the caller sorts once over everything it collects.
void appendStudentReminders(const StudentRecord& student, const QDateTime& now, std::vector<Dated>& out)
{
    std::vector<std::pair<qint64, const StudentApplicationCase*>> cases;
    cases.reserve(std::size_t(student.applicationCases.size()));
    for (const StudentApplicationCase& applicationCase : student.applicationCases)
        cases.emplace_back(applicationCase.deadline.toMSecsSinceEpoch(), &applicationCase);
    std::stable_sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 deadlineLimitMs = nowMs + 7 * kDayMs;
    QList<AutomationReminder> caseReminders;
    for (const auto& [dueMs, applicationCase] : cases) {
        caseReminders.clear();
        appendCaseReminders(student, *applicationCase, dueMs, deadlineLimitMs, caseReminders);
        for (AutomationReminder& r : caseReminders)
            out.push_back({ dueMs, std::move(r) });
    }

    if (student.applicationStage != QLatin1String("Ready to travel"))
        return;
    QStringList open;
    for (const auto& [task, done] : student.arrivalChecklist) {
        if (!done)
            open.append(task);
        if (open.size() == kNamedItems)
            break;
    }
    const QString items = open.join(QStringLiteral(", "));
    if (!items.isEmpty()) {
        const QDateTime due = now.addMSecs(5 * kDayMs);
        out.push_back({ due.toMSecsSinceEpoch(),
            reminder(student, QStringLiteral("Arrival"), QStringLiteral("Medium"),
                QStringLiteral("Arrival preparation still open"),
                QStringLiteral("Finish your remaining arrival tasks: ") + items + QStringLiteral("."), due) });
    }
}

} // namespace

QList<AutomationReminder> VelmoraStore::automatedRemindersForStudent(const QString& studentEmail) const
{
    // A student who is not loaded would only be a placeholder, which has no cases and
    // is not travelling yet.
    std::vector<Dated> out;
    if (const StudentRecord* student = findStudent(studentEmail))
        appendStudentReminders(*student, Clock::current().now(), out);
    return sortByDueDate(out);
}

QList<AutomationReminder> VelmoraStore::allAutomatedReminders() const
{
    const QDateTime now = Clock::current().now();
    std::vector<Dated> out;
    for (const auto& student : students)
        appendStudentReminders(*student, now, out);
    return sortByDueDate(out);
}

} // namespace velmora
