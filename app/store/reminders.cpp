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

void appendCaseReminders(const StudentRecord& student, const StudentApplicationCase& applicationCase,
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

    if (due.toMSecsSinceEpoch() < deadlineLimitMs)
        out.append(reminder(student, QStringLiteral("Deadline"), QStringLiteral("High"),
            QStringLiteral("Application deadline approaching"),
            university + QStringLiteral(" has a live case deadline on ") + formatCalendarDate(due)
                + QStringLiteral("."),
            due));
}

// In rule order: equal due dates keep the order the rules gave them. Each due date is
// read once: turning a local time into its epoch value goes through the time zone, and
// a comparison sort over every student's reminders would do that tens of thousands of
// times.
void sortByDueDate(QList<AutomationReminder>& reminders)
{
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(std::size_t(reminders.size()));
    for (qsizetype i = 0; i < reminders.size(); ++i)
        order.emplace_back(reminders[i].dueDate.toMSecsSinceEpoch(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<AutomationReminder> sorted;
    sorted.reserve(reminders.size());
    for (const auto& [due, index] : order)
        sorted.append(std::move(reminders[index]));
    reminders = std::move(sorted);
}

// Unsorted: the caller sorts once over everything it collects.
void appendStudentReminders(const StudentRecord& student, const QDateTime& now, QList<AutomationReminder>& out)
{
    QList<const StudentApplicationCase*> cases;
    cases.reserve(student.applicationCases.size());
    for (const StudentApplicationCase& applicationCase : student.applicationCases)
        cases.append(&applicationCase);
    std::stable_sort(cases.begin(), cases.end(), [](const StudentApplicationCase* a, const StudentApplicationCase* b) {
        return a->deadline.toMSecsSinceEpoch() < b->deadline.toMSecsSinceEpoch();
    });

    const qint64 deadlineLimitMs = now.toMSecsSinceEpoch() + 7 * kDayMs;
    for (const StudentApplicationCase* applicationCase : cases)
        appendCaseReminders(student, *applicationCase, deadlineLimitMs, out);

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
    if (!items.isEmpty())
        out.append(reminder(student, QStringLiteral("Arrival"), QStringLiteral("Medium"),
            QStringLiteral("Arrival preparation still open"),
            QStringLiteral("Finish your remaining arrival tasks: ") + items + QStringLiteral("."),
            now.addMSecs(5 * kDayMs)));
}

} // namespace

QList<AutomationReminder> VelmoraStore::automatedRemindersForStudent(const QString& studentEmail) const
{
    // A student who is not loaded would only be a placeholder, which has no cases and
    // is not travelling yet.
    QList<AutomationReminder> out;
    if (const StudentRecord* student = findStudent(studentEmail)) {
        appendStudentReminders(*student, Clock::current().now(), out);
        sortByDueDate(out);
    }
    return out;
}

QList<AutomationReminder> VelmoraStore::allAutomatedReminders() const
{
    const QDateTime now = Clock::current().now();
    QList<AutomationReminder> out;
    for (const auto& student : students)
        appendStudentReminders(*student, now, out);
    sortByDueDate(out);
    return out;
}

} // namespace velmora
