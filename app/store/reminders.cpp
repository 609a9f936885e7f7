// Reminders derived from each student's application cases and arrival checklist.

#include "app/store/automated_reminders.h"
#include "app/store/velmora_store.h"

#include "app/records/date_format.h"

#include "platform/core/clock.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// One day in milliseconds: 86,400,000.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
// Limits how many open arrival tasks and missing documents a reminder names.
constexpr qsizetype kNamedItems = 3;

enum class Rule { Documents, Deposit, Cas, Visa, Deadline, Arrival };

// A reminder that is due, before its texts are written: deciding which reminders apply
// and their order needs no text, and a screen that shows the first few writes only those.
struct Due {
    qint64 dueMs;
    // Points into the store's student records, so collection and writing happen within one call,
    // before those records can change.
    const StudentRecord* student;
    const StudentApplicationCase* applicationCase; // none for the arrival reminder
    Rule rule;
};

bool documentMissing(const ApplicationChecklistItem& item)
{
    // Exact, case-sensitive status match; any other status counts as provided.
    return item.status == QLatin1String("Pending") || item.status == QLatin1String("Requested");
}

QStringList openArrivalTasks(const StudentRecord& student)
{
    QStringList open;
    // Stops after three open tasks. That is enough both for the emptiness test and for the names
    // in the arrival text.
    for (const auto& [task, done] : student.arrivalChecklist) {
        if (!done)
            open.append(task);
        if (open.size() == kNamedItems)
            break;
    }
    return open;
}

// The reminders of one student in rule order, cases by deadline; unsorted against other
// students, so the caller sorts once over everything it collects.
void appendStudentReminders(const StudentRecord& student, qint64 nowMs, std::vector<Due>& out)
{
    std::vector<std::pair<qint64, const StudentApplicationCase*>> cases;
    cases.reserve(std::size_t(student.applicationCases.size()));
    for (const StudentApplicationCase& applicationCase : student.applicationCases)
        cases.emplace_back(applicationCase.deadline.toMSecsSinceEpoch(), &applicationCase);
    // Stable, so cases with the same deadline keep their order in the student's list.
    std::stable_sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Past deadlines are included. Example: with now at day 0, a deadline at day 6.5 or day -3
    // gives a reminder, and one at exactly day 7 does not.
    const qint64 deadlineLimitMs = nowMs + 7 * kDayMs;
    for (const auto& [dueMs, applicationCase] : cases) {
        // The bindings are copied into init-captures because a lambda cannot capture structured
        // bindings before C++20.
        const auto add = [&, dueMs = dueMs, applicationCase = applicationCase](Rule rule) {
            out.push_back({ dueMs, &student, applicationCase, rule });
        };
        // One case can give several reminders, all with the case deadline as due time. Example: a
        // missing document plus a deadline in 3 days gives Documents, then Deadline.
        if (std::any_of(applicationCase->documentChecklist.begin(), applicationCase->documentChecklist.end(),
                documentMissing))
            add(Rule::Documents);
        if (applicationCase->offerStatus == QLatin1String("Offer received")
            && applicationCase->depositStatus != QLatin1String("Paid"))
            add(Rule::Deposit);
        if (applicationCase->offerStatus == QLatin1String("Offer accepted")
            && applicationCase->casStatus != QLatin1String("Issued"))
            add(Rule::Cas);
        if (applicationCase->stage == QLatin1String("Ready to travel")
            && applicationCase->visaStatus != QLatin1String("Approved"))
            add(Rule::Visa);
        if (dueMs < deadlineLimitMs)
            add(Rule::Deadline);
    }

    // Uses the student's own stage, not a case stage. The due time is fixed at 5 days from now.
    if (student.applicationStage == QLatin1String("Ready to travel") && !openArrivalTasks(student).isEmpty())
        out.push_back({ nowMs + 5 * kDayMs, &student, nullptr, Rule::Arrival });
}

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

AutomationReminder written(const Due& due, const QDateTime& now)
{
    const StudentRecord& student = *due.student;
    // Arrival is handled before the case is dereferenced, because its applicationCase is null.
    if (due.rule == Rule::Arrival)
        return reminder(student, QStringLiteral("Arrival"), QStringLiteral("Medium"),
            QStringLiteral("Arrival preparation still open"),
            QStringLiteral("Finish your remaining arrival tasks: ")
                + openArrivalTasks(student).join(QStringLiteral(", ")) + QStringLiteral("."),
            now.addMSecs(5 * kDayMs));

    const StudentApplicationCase& applicationCase = *due.applicationCase;
    const QString& university = applicationCase.universityName;
    const QDateTime& deadline = applicationCase.deadline;
    switch (due.rule) {
    case Rule::Documents: {
        QStringList missing;
        for (const ApplicationChecklistItem& item : applicationCase.documentChecklist)
            if (documentMissing(item))
                missing.append(item.label);
        return reminder(student, QStringLiteral("Documents"), QStringLiteral("High"),
            QStringLiteral("Missing documents for ") + university,
            QStringLiteral("Still needed: ") + missing.mid(0, kNamedItems).join(QStringLiteral(", "))
                + QStringLiteral("."),
            deadline);
    }
    case Rule::Deposit:
        return reminder(student, QStringLiteral("Deposit"), QStringLiteral("High"),
            QStringLiteral("Deposit still pending"),
            university + QStringLiteral(" is at offer stage, but the deposit is still not marked paid."), deadline);
    case Rule::Cas:
        return reminder(student, QStringLiteral("CAS"), QStringLiteral("Medium"),
            QStringLiteral("CAS follow-up needed"),
            university + QStringLiteral(" is waiting for CAS progress. Keep financial and identity documents ready."),
            deadline);
    case Rule::Visa:
        return reminder(student, QStringLiteral("Visa"), QStringLiteral("High"),
            QStringLiteral("Visa approval still pending"),
            QStringLiteral("Your ") + university
                + QStringLiteral(" case is almost travel-ready, but the visa stage still needs attention."),
            deadline);
    case Rule::Deadline:
    // Deadline and Arrival leave the switch and use the Deadline text below; Arrival has already
    // returned above.
    case Rule::Arrival:
        break;
    }
    return reminder(student, QStringLiteral("Deadline"), QStringLiteral("High"),
        QStringLiteral("Application deadline approaching"),
        university + QStringLiteral(" has a live case deadline on ") + formatCalendarDate(deadline)
            + QStringLiteral("."),
        deadline);
}

// The first `count` reminders, earliest due first; reminders due together keep the order
// they were collected in. Only those are written out.
QList<AutomationReminder> firstByDueDate(std::vector<Due>& reminders, qsizetype count, const QDateTime& now)
{
    // A negative count shows nothing; a count above the total shows everything.
    const auto shown = std::min<std::size_t>(reminders.size(), std::size_t(std::max<qsizetype>(count, 0)));
    std::vector<std::pair<qint64, std::size_t>> order;
    order.reserve(reminders.size());
    for (std::size_t i = 0; i < reminders.size(); ++i)
        order.emplace_back(reminders[i].dueMs, i);
    // Example: due times [30, 10, 10] with count 2 sort to (10,1), (10,2), so reminders 1 and 2
    // are written, in that order.
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(shown), order.end());
    QList<AutomationReminder> out;
    out.reserve(qsizetype(shown));
    for (std::size_t i = 0; i < shown; ++i)
        out.append(written(reminders[order[i].second], now));
    return out;
}

std::vector<Due> everyStudentsReminders(const QList<std::shared_ptr<StudentRecord>>& students, qint64 nowMs)
{
    std::vector<Due> out;
    for (const auto& student : students)
        appendStudentReminders(*student, nowMs, out);
    return out;
}

} // namespace

QList<AutomationReminder> VelmoraStore::automatedRemindersForStudent(const QString& studentEmail) const
{
    // A student who is not loaded would only be a placeholder, which has no cases and
    // is not travelling yet.
    const QDateTime now = Clock::current().now();
    std::vector<Due> out;
    if (const StudentRecord* student = findStudent(studentEmail))
        appendStudentReminders(*student, now.toMSecsSinceEpoch(), out);
    // Passing the collected size writes every reminder of this student.
    return firstByDueDate(out, qsizetype(out.size()), now);
}

QList<AutomationReminder> VelmoraStore::allAutomatedReminders() const
{
    // The largest count writes every reminder of every student.
    return firstAutomatedReminders(*this, std::numeric_limits<qsizetype>::max());
}

QList<AutomationReminder> firstAutomatedReminders(const VelmoraStore& store, qsizetype count)
{
    const QDateTime now = Clock::current().now();
    std::vector<Due> out = everyStudentsReminders(store.students, now.toMSecsSinceEpoch());
    return firstByDueDate(out, count, now);
}

qsizetype automatedReminderCount(const VelmoraStore& store)
{
    // Counts by collecting without writing any text.
    return qsizetype(everyStudentsReminders(store.students, Clock::current().nowMillis()).size());
}

} // namespace velmora
