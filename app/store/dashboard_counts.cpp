// The numbers the staff workspace shows at a glance: counts over the loaded lists,
// the overview's headline tiles and one performance snapshot per advisor. Screens call
// them while drawing, so each walks the lists once and indexes by e-mail where it would
// otherwise walk a list per student or per advisor.

#include "app/store/velmora_store.h"

#include "app/records/support_format.h"
#include "app/records/user_role.h"

#include "platform/core/clock.h"

#include <QHash>

#include <algorithm>

namespace velmora {

namespace {

// The documents of the student documents page.
constexpr int kRequiredUploads = 7;

// A task is open for any status other than exactly "Completed"; the comparison is case-sensitive,
// so a differently written status still counts as open.
bool taskOpen(const StaffTaskEntry& task)
{
    return task.status != QLatin1String("Completed");
}

// Overdue needs an open task whose deadline is strictly before nowMs. Callers read nowMs once, so
// every task in one pass is judged against the same instant.
bool taskOverdue(const StaffTaskEntry& task, qint64 nowMs)
{
    return taskOpen(task) && task.deadline.toMSecsSinceEpoch() < nowMs;
}

// Only the statuses "Converted" and "Lost" end a lead. Every other status, including an empty one,
// keeps it active.
bool leadActive(const LeadRecord& lead)
{
    return lead.status != QLatin1String("Converted") && lead.status != QLatin1String("Lost");
}

// This mirrors taskOverdue for leads: a follow-up is overdue when the lead is still active and its
// follow-up date is strictly before nowMs.
bool followUpOverdue(const LeadRecord& lead, qint64 nowMs)
{
    return leadActive(lead) && lead.followUpDate.toMSecsSinceEpoch() < nowMs;
}

// Counts the matching elements of any container that has const iterators, and narrows the result
// to int for the screens.
template <typename List, typename Predicate> int countWhere(const List& list, Predicate predicate)
{
    return int(std::count_if(list.cbegin(), list.cend(), predicate));
}

// Adds up matching application cases across all students. Each student pointer is dereferenced, so
// the list must hold no null entries.
template <typename Predicate> int countCases(const QList<std::shared_ptr<StudentRecord>>& students, Predicate predicate)
{
    int count = 0;
    for (const auto& student : students)
        count += countWhere(student->applicationCases, predicate);
    return count;
}

// What the advisor's first-response average reads of one student: the messages come
// with the loaded record; notes and the contact log are kept apart and also count for a
// student who is not loaded.
struct ResponseSources {
    // Each pointer is null when that source has nothing for the student, and firstResponseMinutes
    // then skips it. The pointers borrow from the store's own lists.
    const StudentRecord* student = nullptr;
    const QList<StaffNoteEntry>* notes = nullptr;
    const QList<CommunicationLogEntry>* log = nullptr;
};

// The case's response time in whole minutes, or none when the advisor has not answered
// since the case was opened.
std::optional<qint64> firstResponseMinutes(
    const SupportCase& supportCase, const QString& advisor, const ResponseSources& sources)
{
    const qint64 openedMs = supportCase.createdAt.toMSecsSinceEpoch();
    std::optional<qint64> earliest;
    // Keeps the earliest moment at or after the opening and ignores anything dated before it. For
    // example, a case opened at 10:00 with messages at 09:50 and 10:25 and a note at 10:12 settles
    // on 10:12.
    const auto consider = [&](const QDateTime& moment) {
        const qint64 ms = moment.toMSecsSinceEpoch();
        if (ms >= openedMs && (!earliest || ms < *earliest))
            earliest = ms;
    };
    if (sources.student)
        for (const DirectMessage& message : sources.student->directMessages)
            if (message.fromStaff && normalisedEmail(message.senderEmail) == advisor)
                consider(message.createdAt);
    if (sources.notes)
        for (const StaffNoteEntry& note : *sources.notes)
            if (normalisedEmail(note.authorEmail) == advisor)
                consider(note.createdAt);
    if (sources.log)
        for (const CommunicationLogEntry& entry : *sources.log)
            if (normalisedEmail(entry.staffEmail) == advisor)
                consider(entry.occurredAt);
    if (!earliest)
        return std::nullopt;
    // Integer division truncates toward zero, so a reply 12 minutes 59 seconds after opening
    // counts as 12.
    return (*earliest - openedMs) / 60000;
}

// The mean of whole minutes, halves rounded away from zero (the minutes are never
// negative).
std::optional<std::chrono::minutes> averageMinutes(qint64 sum, qint64 count)
{
    // With no answered cases there is no average, which is different from an average of zero.
    if (count == 0)
        return std::nullopt;
    // Adding count to twice the sum makes the division round halves up. For example, a sum of 5
    // over 2 cases gives (10+2)/4 = 3, and a sum of 4 over 3 gives (8+3)/6 = 1.
    return std::chrono::minutes((2 * sum + count) / (2 * count));
}

// Returns a pointer into the map, or nullptr when the key is absent. The pointer stays usable only
// while the map is left unchanged.
template <typename Map> const typename Map::mapped_type* entryOf(const Map& map, const QString& key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

} // namespace

// Each stage counter matches the stage string exactly and makes one pass over students.
int VelmoraStore::applicationsInProgressCount() const
{
    return countWhere(
        students, [](const auto& s) { return s->applicationStage == QLatin1String("Applications in progress"); });
}

int VelmoraStore::offersReceivedCount() const
{
    return countWhere(students, [](const auto& s) { return s->applicationStage == QLatin1String("Offer received"); });
}

int VelmoraStore::visaReadyCount() const
{
    return countWhere(students, [](const auto& s) { return s->applicationStage == QLatin1String("Ready to travel"); });
}

// Two accommodation statuses mean the student still needs support; any other status, including an
// empty one, does not count.
int VelmoraStore::accommodationSupportCount() const
{
    return countWhere(students, [](const auto& s) {
        return s->accommodationStatus == QLatin1String("In progress")
            || s->accommodationStatus == QLatin1String("Awaiting student");
    });
}

// A case counts as open for every status that isClosedSupportStatus rejects.
int VelmoraStore::openSupportCasesCount() const
{
    return countWhere(supportCases, [](const SupportCase& c) { return !isClosedSupportStatus(c.status); });
}

int VelmoraStore::openTaskCount() const
{
    return countWhere(staffTasks, taskOpen);
}

int VelmoraStore::overdueTaskCount() const
{
    // The clock is read once, so the whole count compares against a single moment.
    const qint64 nowMs = Clock::current().now().toMSecsSinceEpoch();
    return countWhere(staffTasks, [nowMs](const StaffTaskEntry& task) { return taskOverdue(task, nowMs); });
}

int VelmoraStore::activeLeadCount() const
{
    return countWhere(leads, leadActive);
}

int VelmoraStore::openIncidentCount() const
{
    return countWhere(incidents, [](const IncidentRecord& i) { return i.status != QLatin1String("Closed"); });
}

// Sums the list sizes without any test, so every case counts whatever its stage.
int VelmoraStore::totalApplicationCaseCount() const
{
    int count = 0;
    for (const auto& student : students)
        count += int(student->applicationCases.size());
    return count;
}

int VelmoraStore::submittedApplicationCaseCount() const
{
    return countCases(students, [](const StudentApplicationCase& c) { return c.stage == QLatin1String("Submitted"); });
}

int VelmoraStore::offerStageApplicationCaseCount() const
{
    return countCases(
        students, [](const StudentApplicationCase& c) { return c.offerStatus == QLatin1String("Offer received"); });
}

int VelmoraStore::casIssuedApplicationCaseCount() const
{
    return countCases(students, [](const StudentApplicationCase& c) { return c.casStatus == QLatin1String("Issued"); });
}

int VelmoraStore::pendingDocumentCount() const
{
    // A student with more uploads than required documents owes nothing, and does not
    // make up for another student's missing ones.
    int count = 0;
    for (const auto& student : students)
        count += std::max(0, kRequiredUploads - int(student->uploadedDocuments.size()));
    return count;
}

// Builds the five overview tiles in a fixed order. Each counter walks its own list again, so a
// single call makes five passes. Each count is shown as decimal text.
QList<StaffMetric> VelmoraStore::liveStaffMetrics() const
{
    const auto tile = [](const char* label, int count, RecordIcon icon, QRgb tint) {
        return StaffMetric { QString::fromUtf8(label), QString::number(count), icon, tint };
    };
    return {
        tile("Applications in progress", applicationsInProgressCount(), RecordIcon::Assignment, qRgb(0xE8, 0xF1, 0xF0)),
        tile("Offers received", offersReceivedCount(), RecordIcon::Verified, qRgb(0xF5, 0xE7, 0xDA)),
        tile("Visa-ready students", visaReadyCount(), RecordIcon::FlightTakeoff, qRgb(0xE9, 0xEE, 0xF8)),
        tile("Accommodation cases", accommodationSupportCount(), RecordIcon::Bed, qRgb(0xEF, 0xF3, 0xDD)),
        tile("Open support cases", openSupportCasesCount(), RecordIcon::SupportAgent, qRgb(0xEF, 0xE8, 0xF7)),
    };
}

int VelmoraStore::overdueFollowUpsForAdvisor(const QString& email) const
{
    // The given address is normalised once and compared with each lead's normalised owner. An
    // overdue lead owned by someone else does not count.
    const QString advisor = normalisedEmail(email);
    const qint64 nowMs = Clock::current().now().toMSecsSinceEpoch();
    return countWhere(leads, [&](const LeadRecord& lead) {
        return normalisedEmail(lead.counselorOwnerEmail) == advisor && followUpOverdue(lead, nowMs);
    });
}

// Takes the mean over every case assigned to the advisor. A case with no reply since opening is
// left out of the mean rather than counted as zero. The student is looked up with findStudent for
// each case.
std::optional<std::chrono::minutes> VelmoraStore::averageFirstResponseForAdvisor(const QString& email) const
{
    const QString advisor = normalisedEmail(email);
    qint64 sum = 0;
    qint64 counted = 0;
    for (const SupportCase& supportCase : supportCases) {
        if (normalisedEmail(supportCase.assignedStaffEmail) != advisor)
            continue;
        // Notes and the contact log are keyed by the normalised student address. They are still
        // read when findStudent returns null, that is, when the student is not loaded.
        const QString studentKey = normalisedEmail(supportCase.studentEmail);
        const ResponseSources sources { findStudent(studentKey), entryOf(staffNotesByStudent, studentKey),
            entryOf(communicationLogByStudent, studentKey) };
        if (const std::optional<qint64> minutes = firstResponseMinutes(supportCase, advisor, sources)) {
            sum += *minutes;
            ++counted;
        }
    }
    return averageMinutes(sum, counted);
}

QList<CounselorPerformanceSnapshot> VelmoraStore::counselorPerformanceSnapshots() const
{
    // With no advisors the result is empty, and the clock is never read.
    if (staffAdvisors.isEmpty())
        return {};
    const qint64 nowMs = Clock::current().now().toMSecsSinceEpoch();

    // Running totals for one advisor. responseSum and responsesCounted are turned into a mean by
    // averageMinutes only when the snapshots are built.
    struct Figures {
        qint64 activeStudents = 0;
        qint64 offersReceived = 0;
        qint64 visaCompletions = 0;
        qint64 responseSum = 0;
        qint64 responsesCounted = 0;
        qint64 openTasks = 0;
        qint64 pendingCases = 0;
        qint64 overdueFollowUps = 0;
        qint64 overdueTasks = 0;
    };
    // Keyed by normalised address. If two advisors normalise to the same address, they share one
    // entry and their snapshots show the same figures.
    QHash<QString, Figures> byAdvisor;
    byAdvisor.reserve(staffAdvisors.size());
    for (const StaffAdvisor& advisor : staffAdvisors)
        byAdvisor.insert(normalisedEmail(advisor.email), Figures());
    // Records name their advisor by a handful of addresses, each written the same way
    // throughout, so each written form is normalised and looked up once.
    QHash<QString, Figures*> byWrittenEmail;
    // The lookup is cached under the exact written form, and misses are cached too as nullptr, so
    // even an unknown address is normalised only once. byAdvisor gets no new keys after it is
    // filled, so the stored pointers stay valid.
    const auto figuresOf = [&byAdvisor, &byWrittenEmail](const QString& email) -> Figures* {
        const auto known = byWrittenEmail.constFind(email);
        if (known != byWrittenEmail.cend())
            return *known;
        const auto found = byAdvisor.find(normalisedEmail(email));
        Figures* figures = found == byAdvisor.end() ? nullptr : &found.value();
        byWrittenEmail.insert(email, figures);
        return figures;
    };

    QHash<QString, const StudentRecord*> studentsByEmail;
    studentsByEmail.reserve(students.size());
    // The first record of an address wins, as findStudent finds it.
    for (auto it = students.crbegin(); it != students.crend(); ++it)
        studentsByEmail.insert((*it)->email, it->get());

    for (const auto& student : students) {
        // A student whose counselor matches no advisor is skipped, and so are that student's
        // application cases.
        Figures* figures = figuresOf(student->assignedCounselor);
        if (!figures)
            continue;
        ++figures->activeStudents;
        for (const StudentApplicationCase& applicationCase : student->applicationCases) {
            // Each comparison's bool adds 0 or 1, so one student can add several offers and visa
            // approvals.
            figures->offersReceived += applicationCase.offerStatus == QLatin1String("Offer received");
            figures->visaCompletions += applicationCase.visaStatus == QLatin1String("Approved");
        }
    }

    // Tasks, leads and cases are credited through their own assignee field, independently of the
    // counselor of any student involved.
    for (const StaffTaskEntry& task : staffTasks)
        if (Figures* figures = figuresOf(task.assignedToEmail)) {
            figures->openTasks += taskOpen(task);
            figures->overdueTasks += taskOverdue(task, nowMs);
        }

    for (const LeadRecord& lead : leads)
        if (Figures* figures = figuresOf(lead.counselorOwnerEmail))
            figures->overdueFollowUps += followUpOverdue(lead, nowMs);

    for (const SupportCase& supportCase : supportCases) {
        Figures* figures = figuresOf(supportCase.assignedStaffEmail);
        if (!figures)
            continue;
        // Only open cases count as pending, but the response time below also counts closed cases.
        figures->pendingCases += !isClosedSupportStatus(supportCase.status);
        const QString studentKey = normalisedEmail(supportCase.studentEmail);
        const ResponseSources sources { studentsByEmail.value(studentKey), entryOf(staffNotesByStudent, studentKey),
            entryOf(communicationLogByStudent, studentKey) };
        if (const std::optional<qint64> minutes
            = firstResponseMinutes(supportCase, normalisedEmail(supportCase.assignedStaffEmail), sources)) {
            figures->responseSum += *minutes;
            ++figures->responsesCounted;
        }
    }

    QList<CounselorPerformanceSnapshot> out;
    out.reserve(staffAdvisors.size());
    for (const StaffAdvisor& advisor : staffAdvisors) {
        // Every key was inserted at the start, so operator[] finds an existing entry here and adds
        // none.
        const Figures& figures = byAdvisor[normalisedEmail(advisor.email)];
        CounselorPerformanceSnapshot snapshot;
        snapshot.advisor = advisor;
        snapshot.activeStudents = figures.activeStudents;
        snapshot.offersReceived = figures.offersReceived;
        snapshot.visaCompletions = figures.visaCompletions;
        snapshot.averageFirstResponse = averageMinutes(figures.responseSum, figures.responsesCounted);
        snapshot.openTasks = figures.openTasks;
        snapshot.pendingCases = figures.pendingCases;
        snapshot.overdueFollowUps = figures.overdueFollowUps;
        snapshot.overdueTasks = figures.overdueTasks;
        out.append(std::move(snapshot));
    }
    // The sort is stable, so advisors with equal active-student counts keep their staffAdvisors
    // order.
    std::stable_sort(
        out.begin(), out.end(), [](const CounselorPerformanceSnapshot& a, const CounselorPerformanceSnapshot& b) {
            return a.activeStudents > b.activeStudents;
        });
    return out;
}

} // namespace velmora
