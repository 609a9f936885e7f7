// The staff overview and operations screens' derived figures over a large staff
// session: 5,000 students (two cases, 10 messages, 3 notes and 5 contact-log entries
// each), 50 advisors, 20,000 each of support cases, consultations and tasks, and 5,000
// leads. Times one full computation through the store (every reminder, count, tile,
// advisor snapshot and operations view, once each) beside one plain loop over the same
// fields with each e-mail normalised once, and checks that both give the same answers.

#include "app/records/date_format.h"
#include "app/records/support_format.h"
#include "app/store/velmora_store.h"

#include "platform/core/clock.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace velmora;

namespace {

constexpr int kStudents = 5000;
constexpr int kAdvisors = 50;
constexpr int kRecords = 20000;
constexpr int kLeads = 5000;

const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc());

// Throws instead of returning, and main has no handler, so a mismatch found before timing ends the
// program through std::terminate rather than with an exit code.
void check(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("benchmark answer differs: ") + what);
}

// Mixed case on purpose for comparison: staffAdvisors keeps the lower-cased form, while
// counselors, message senders, note authors, log entries, cases, tasks and leads keep this form,
// so every match between them must trim and lower-case first.
QString advisorEmail(int i)
{
    return QStringLiteral("Advisor%1@velmora.test").arg(i);
}

QString studentEmail(int i)
{
    return QStringLiteral("student%1@example.com").arg(i);
}

// Every figure both computations produce.
struct Answers {
    qint64 reminders = 0;
    QString firstReminderTitle;
    std::vector<qint64> counts;
    std::vector<qint64> advisorFigures; // eight per advisor, in snapshot order
    std::vector<qint64> dropOff;
    std::vector<qint64> funnel;
    std::vector<qint64> sources;

    bool operator==(const Answers&) const = default;
};

// Members are built in declaration order and destroyed in reverse, so clock exists before
// scopedClock is made from it and both exist before store is built and after it is gone.
struct Session {
    FixedClock clock { kNow };
    ScopedClock scopedClock { clock };
    VelmoraStore store { false };

    Session()
    {
        for (int a = 0; a < kAdvisors; ++a) {
            StaffAdvisor advisor;
            advisor.email = advisorEmail(a).toLower();
            advisor.name = QStringLiteral("Advisor %1").arg(a, 2, 10, QLatin1Char('0'));
            store.staffAdvisors.append(advisor);
        }
        // Student i gets stages[i % 4], so students 0, 4, 8 and so on sit in Discovery.
        const QStringList stages = { "Discovery", "Applications in progress", "Offer received", "Ready to travel" };
        for (int i = 0; i < kStudents; ++i) {
            auto s = std::make_shared<StudentRecord>(QStringLiteral("Student %1").arg(i), studentEmail(i),
                QStringLiteral("0700"), QStringLiteral("India"), QStringLiteral("September"));
            s->applicationStage = stages[i % stages.size()];
            s->accommodationStatus = i % 3 == 0 ? QStringLiteral("In progress") : QStringLiteral("Not started");
            // The padding and mixed case only match the lower-cased staffAdvisors entry after
            // trimming and lower-casing; student i belongs to advisor i % 50, which gives each
            // advisor exactly 100 students.
            s->assignedCounselor = QStringLiteral(" ") + advisorEmail(i % kAdvisors) + QStringLiteral(" ");
            if (i % 2 == 0)
                s->shortlistedUniversityIds.insert(QStringLiteral("uom"));
            // Students get i % 9 uploaded documents, from 0 to 8; the pending-document count adds
            // 7 minus that, floored at zero, so 8 documents add nothing.
            for (int d = 0; d < i % 9; ++d)
                s->uploadedDocuments.insert(QStringLiteral("Doc %1").arg(d), QStringLiteral("f%1.pdf").arg(d));
            for (int c = 0; c < 2; ++c) {
                StudentApplicationCase applicationCase;
                applicationCase.id = QStringLiteral("case-%1-%2").arg(i).arg(c);
                applicationCase.universityName = QStringLiteral("University %1").arg((i + c) % 40);
                // Deadlines fall from 10 days before kNow to 49 days after it; for student 1, case
                // 1 gives (7 + 13) % 60 - 10 = 10 days ahead.
                applicationCase.deadline = kNow.addDays((i * 7 + c * 13) % 60 - 10);
                applicationCase.stage = c == 0 ? QStringLiteral("Submitted") : QStringLiteral("Ready to travel");
                applicationCase.offerStatus
                    = (i + c) % 3 == 0 ? QStringLiteral("Offer received") : QStringLiteral("Offer accepted");
                applicationCase.casStatus = i % 4 == 0 ? QStringLiteral("Issued") : QStringLiteral("Requested");
                applicationCase.visaStatus = i % 5 == 0 ? QStringLiteral("Approved") : QStringLiteral("Pending");
                for (const char* label : { "Passport", "Transcript", "IELTS", "CV" }) {
                    ApplicationChecklistItem item;
                    item.label = QString::fromUtf8(label);
                    // The two cases of a student differ in the parity of i + c, so exactly one of
                    // them has all four checklist items Pending and yields a missing-documents
                    // reminder.
                    item.status = (i + c) % 2 == 0 ? QStringLiteral("Pending") : QStringLiteral("Received");
                    applicationCase.documentChecklist.append(item);
                }
                s->applicationCases.append(applicationCase);
            }
            for (int m = 0; m < 10; ++m) {
                DirectMessage message;
                // Odd-numbered messages come from staff, always sent under the student's own
                // advisor address in mixed case.
                message.fromStaff = m % 2 == 1;
                message.senderEmail = message.fromStaff ? advisorEmail(i % kAdvisors) : s->email;
                // Messages start five days before kNow and step one hour apart, plus i % 600
                // seconds, so all of them fall after every support case opens.
                message.createdAt = kNow.addSecs(-86400 * 5 + m * 3600 + i % 600);
                s->directMessages.append(message);
            }
            // operator[] creates the note list keyed by the student's address as stored, which is
            // already lower case, so normalised lookups in plainLoop find it.
            QList<StaffNoteEntry>& notes = store.staffNotesByStudent[s->email];
            for (int n = 0; n < 3; ++n) {
                StaffNoteEntry note;
                // Authors rotate with (i + n) % 50, so only note 0 is by the student's own
                // advisor.
                note.authorEmail = advisorEmail((i + n) % kAdvisors);
                note.createdAt = kNow.addSecs(-86400 * 4 + n * 5400);
                notes.append(note);
            }
            QList<CommunicationLogEntry>& log = store.communicationLogByStudent[s->email];
            for (int l = 0; l < 5; ++l) {
                CommunicationLogEntry entry;
                entry.staffEmail = advisorEmail((i + l) % kAdvisors);
                entry.occurredAt = kNow.addSecs(-86400 * 3 + l * 1800);
                log.append(entry);
            }
            store.students.append(s);
        }
        for (int r = 0; r < kRecords; ++r) {
            SupportCase supportCase;
            supportCase.id = QStringLiteral("case-%1").arg(r);
            // Because 5,000 is a multiple of 50, case r's advisor r % 50 is also the assigned
            // advisor of student r % 5000, so that student's staff messages count as responses.
            supportCase.studentEmail = studentEmail(r % kStudents);
            supportCase.assignedStaffEmail = advisorEmail(r % kAdvisors);
            supportCase.status = r % 4 == 0 ? QStringLiteral("Resolved") : QStringLiteral("Open");
            // Cases open six days before kNow plus r seconds; for r = 0 and student 0 the earliest
            // matching contact is message 1, 90,000 seconds later, which is 1,500 minutes.
            supportCase.createdAt = kNow.addSecs(-86400 * 6 + r % 86400);
            store.supportCases.append(supportCase);

            ConsultationRecord consultation;
            consultation.id = QStringLiteral("consultation-%1").arg(r);
            // Addresses run over 5,500 indices, so some name no student; since 3 and 5,500 share
            // no factor and r takes 20,000 values, all 5,500 addresses appear.
            consultation.studentEmail = studentEmail((r * 3) % (kStudents + 500));
            store.consultations.append(consultation);

            StaffTaskEntry task;
            task.id = QStringLiteral("task-%1").arg(r);
            task.assignedToEmail = advisorEmail(r % kAdvisors);
            task.status = r % 3 == 0 ? QStringLiteral("Completed") : QStringLiteral("Open");
            // Task deadlines run from 10 days before kNow to 9 days after, so open tasks with r %
            // 20 below 10 are overdue.
            task.deadline = kNow.addDays(r % 20 - 10);
            store.staffTasks.append(task);
        }
        // "Website" and "website" are different keys in plainLoop's exact-string grouping, giving
        // six source rows; with 5,000 leads the first two sources get 834 each and the rest 833.
        const QStringList sources = { "Website", "Instagram", "WhatsApp", "Walk-in", "Event", "website" };
        const QStringList statuses = { "New", "Contacted", "Converted", "Lost" };
        for (int l = 0; l < kLeads; ++l) {
            LeadRecord lead;
            lead.id = QStringLiteral("lead-%1").arg(l);
            lead.source = sources[l % sources.size()];
            lead.status = statuses[l % statuses.size()];
            lead.counselorOwnerEmail = advisorEmail(l % kAdvisors);
            lead.followUpDate = kNow.addDays(l % 10 - 5);
            store.leads.append(lead);
        }
    }
};

// Global so the benchmark functions can reach the session; main creates it before checks and
// timing and resets it before returning.
std::unique_ptr<Session> session;

// The order of counts here fixes the index each figure has in plainLoop's counts array; the five
// live tiles follow the fourteen counts.
Answers throughStore(VelmoraStore& store)
{
    Answers answers;
    const QList<AutomationReminder> reminders = store.allAutomatedReminders();
    answers.reminders = reminders.size();
    // value(0) returns a default reminder when the list is empty, so the title is then empty, as
    // in plainLoop.
    answers.firstReminderTitle = reminders.value(0).title;
    answers.counts = { store.applicationsInProgressCount(), store.offersReceivedCount(), store.visaReadyCount(),
        store.accommodationSupportCount(), store.openSupportCasesCount(), store.openTaskCount(),
        store.overdueTaskCount(), store.activeLeadCount(), store.openIncidentCount(), store.totalApplicationCaseCount(),
        store.submittedApplicationCaseCount(), store.offerStageApplicationCaseCount(),
        store.casIssuedApplicationCaseCount(), store.pendingDocumentCount() };
    for (const StaffMetric& tile : store.liveStaffMetrics())
        answers.counts.push_back(tile.value.toLongLong());
    // Each snapshot adds eight figures in the same order as plainLoop's Figures slots, with -1
    // standing for no measured first response.
    for (const CounselorPerformanceSnapshot& s : store.counselorPerformanceSnapshots())
        answers.advisorFigures.insert(answers.advisorFigures.end(),
            { s.activeStudents, s.offersReceived, s.visaCompletions,
                s.averageFirstResponse ? s.averageFirstResponse->count() : -1, s.openTasks, s.pendingCases,
                s.overdueFollowUps, s.overdueTasks });
    for (const FunnelRow& row : store.studentDropOffSnapshot())
        answers.dropOff.push_back(row.count);
    for (const FunnelRow& row : store.salesFunnelSnapshot())
        answers.funnel.push_back(row.count);
    for (const SourceTrackingRow& row : store.sourceTrackingSnapshot())
        answers.sources.insert(answers.sources.end(), { row.total, row.converted });
    // These three results are discarded; the calls are only there so the timed store computation
    // covers those views too.
    store.recentAuditTrail();
    store.recentAppErrors();
    store.recentSystemBackups();
    return answers;
}

// The same figures in one plain pass per list, each address normalised once.
Answers plainLoop(const VelmoraStore& store)
{
    // Derived from kNow, the same instant the session's FixedClock holds, so both computations
    // judge overdue and upcoming against one time.
    const qint64 nowMs = kNow.toMSecsSinceEpoch();
    const qint64 dayMs = 86400000;
    Answers answers;

    // Slots 0 to 7 follow the snapshot order: active students, offers, visa approvals, first
    // response, open tasks, open support cases, overdue follow-ups, overdue tasks; slot 3 stays
    // zero and is replaced at output from responseSum and responses.
    struct Figures {
        qint64 values[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
        qint64 responseSum = 0;
        qint64 responses = 0;
    };
    // Keyed by the normalised advisor address; any record whose normalised owner isn't found here
    // adds to global counts but to no advisor.
    QHash<QString, Figures> advisors;
    for (const StaffAdvisor& advisor : store.staffAdvisors)
        advisors.insert(advisor.email.trimmed().toLower(), Figures());
    // Keyed by the address as stored, yet looked up with a normalised one, which only finds
    // students whose stored address is already trimmed lower case.
    QHash<QString, const StudentRecord*> byEmail;

    qint64 counts[14] = {};
    qint64 drop[4] = {};
    qint64 funnel[6] = {};
    // Two sets because drop-off tests the exact stored address while the funnel counts distinct
    // normalised addresses.
    QSet<QString> consulted;
    for (const ConsultationRecord& c : store.consultations)
        consulted.insert(c.studentEmail);
    QSet<QString> consultedNormalised;
    for (const ConsultationRecord& c : store.consultations)
        consultedNormalised.insert(c.studentEmail.trimmed().toLower());

    struct Reminder {
        qint64 due;
        QString title;
        QString detail;
    };
    std::vector<Reminder> reminders;
    for (const auto& pointer : store.students) {
        const StudentRecord& s = *pointer;
        byEmail.insert(s.email, &s);
        // Each bool adds 0 or 1 to its count.
        counts[0] += s.applicationStage == u"Applications in progress";
        counts[1] += s.applicationStage == u"Offer received";
        counts[2] += s.applicationStage == u"Ready to travel";
        counts[3] += s.accommodationStatus == u"In progress" || s.accommodationStatus == u"Awaiting student";
        counts[9] += s.applicationCases.size();
        counts[13] += std::max<qint64>(0, 7 - s.uploadedDocuments.size());
        Figures* figures = nullptr;
        const auto found = advisors.find(s.assignedCounselor.trimmed().toLower());
        if (found != advisors.end()) {
            figures = &found.value();
            ++figures->values[0];
        }
        bool offered = false;
        bool enrolled = false;
        QList<const StudentApplicationCase*> cases;
        for (const StudentApplicationCase& c : s.applicationCases) {
            cases.append(&c);
            counts[10] += c.stage == u"Submitted";
            counts[11] += c.offerStatus == u"Offer received";
            counts[12] += c.casStatus == u"Issued";
            offered = offered || c.offerStatus == u"Offer received";
            enrolled = enrolled || c.stage == u"Enrolled" || c.stage == u"Ready to travel";
            if (figures) {
                figures->values[1] += c.offerStatus == u"Offer received";
                figures->values[2] += c.visaStatus == u"Approved";
            }
        }
        // Stable, so cases with equal deadlines keep their list order; together with the stable
        // sort of all reminders below, ties in due time stay in student, case and rule order,
        // which decides the first reminder title.
        std::stable_sort(cases.begin(), cases.end(), [](const auto* a, const auto* b) {
            return a->deadline.toMSecsSinceEpoch() < b->deadline.toMSecsSinceEpoch();
        });
        for (const StudentApplicationCase* c : cases) {
            const qint64 due = c->deadline.toMSecsSinceEpoch();
            QStringList missing;
            for (const ApplicationChecklistItem& item : c->documentChecklist)
                if (item.status == u"Pending" || item.status == u"Requested")
                    missing.append(item.label);
            const QString& university = c->universityName;
            if (!missing.isEmpty())
                reminders.push_back({ due, QStringLiteral("Missing documents for ") + university,
                    QStringLiteral("Still needed: ") + missing.mid(0, 3).join(QStringLiteral(", "))
                        + QStringLiteral(".") });
            if (c->offerStatus == u"Offer received" && c->depositStatus != u"Paid")
                reminders.push_back({ due, QStringLiteral("Deposit still pending"),
                    university
                        + QStringLiteral(" is at offer stage, but the deposit is still not "
                                         "marked paid.") });
            if (c->offerStatus == u"Offer accepted" && c->casStatus != u"Issued")
                reminders.push_back({ due, QStringLiteral("CAS follow-up needed"),
                    university
                        + QStringLiteral(" is waiting for CAS progress. Keep financial and "
                                         "identity documents ready.") });
            if (c->stage == u"Ready to travel" && c->visaStatus != u"Approved")
                reminders.push_back({ due, QStringLiteral("Visa approval still pending"),
                    QStringLiteral("Your ") + university
                        + QStringLiteral(" case is almost travel-ready, but the visa stage still "
                                         "needs attention.") });
            // A deadline already passed also counts as approaching, since only the upper bound is
            // tested.
            if (due < nowMs + 7 * dayMs)
                reminders.push_back({ due, QStringLiteral("Application deadline approaching"),
                    university + QStringLiteral(" has a live case deadline on ") + formatCalendarDate(c->deadline)
                        + QStringLiteral(".") });
        }
        // Lists at most the first three unfinished arrival tasks and gives the reminder a due time
        // five days after kNow.
        if (s.applicationStage == u"Ready to travel") {
            QStringList open;
            for (const auto& [task, done] : s.arrivalChecklist)
                if (!done && open.size() < 3)
                    open.append(task);
            if (!open.isEmpty())
                reminders.push_back({ nowMs + 5 * dayMs, QStringLiteral("Arrival preparation still open"),
                    QStringLiteral("Finish your remaining arrival tasks: ") + open.join(QStringLiteral(", "))
                        + QStringLiteral(".") });
        }

        drop[0] += s.completionScore() < 50;
        // drop[1] counts students with no shortlist, and drop[2] counts shortlisted students with
        // no consultation under their exact address.
        if (s.shortlistedUniversityIds.isEmpty())
            ++drop[1];
        else
            drop[2] += !consulted.contains(s.email);
        drop[3] += s.uploadedDocuments.isEmpty();
        funnel[2] += !s.shortlistedUniversityIds.isEmpty();
        funnel[3] += !s.applicationCases.isEmpty();
        funnel[4] += offered;
        funnel[5] += enrolled;
    }
    std::stable_sort(
        reminders.begin(), reminders.end(), [](const Reminder& a, const Reminder& b) { return a.due < b.due; });
    answers.reminders = qint64(reminders.size());
    answers.firstReminderTitle = reminders.empty() ? QString() : reminders.front().title;

    for (const SupportCase& c : store.supportCases) {
        const bool open = !isClosedSupportStatus(c.status);
        counts[4] += open;
        const QString advisor = c.assignedStaffEmail.trimmed().toLower();
        const auto found = advisors.find(advisor);
        if (found == advisors.end())
            continue;
        Figures& figures = found.value();
        figures.values[5] += open;
        const qint64 opened = c.createdAt.toMSecsSinceEpoch();
        std::optional<qint64> earliest;
        // Keeps the earliest contact at or after the case opened; earlier contacts are ignored.
        const auto consider = [&](const QDateTime& at) {
            const qint64 ms = at.toMSecsSinceEpoch();
            if (ms >= opened && (!earliest || ms < *earliest))
                earliest = ms;
        };
        // Normalised so it can match byEmail and both per-student maps, whose keys are stored
        // lower-case addresses.
        const QString student = c.studentEmail.trimmed().toLower();
        if (const StudentRecord* s = byEmail.value(student))
            for (const DirectMessage& m : s->directMessages)
                if (m.fromStaff && m.senderEmail.trimmed().toLower() == advisor)
                    consider(m.createdAt);
        if (const auto notes = store.staffNotesByStudent.find(student); notes != store.staffNotesByStudent.end())
            for (const StaffNoteEntry& n : notes->second)
                if (n.authorEmail.trimmed().toLower() == advisor)
                    consider(n.createdAt);
        if (const auto log = store.communicationLogByStudent.find(student);
            log != store.communicationLogByStudent.end())
            for (const CommunicationLogEntry& e : log->second)
                if (e.staffEmail.trimmed().toLower() == advisor)
                    consider(e.occurredAt);
        if (earliest) {
            // Minutes are truncated per case before summing.
            figures.responseSum += (*earliest - opened) / 60000;
            ++figures.responses;
        }
    }
    for (const StaffTaskEntry& t : store.staffTasks) {
        const bool open = t.status != u"Completed";
        const bool overdue = open && t.deadline.toMSecsSinceEpoch() < nowMs;
        counts[5] += open;
        counts[6] += overdue;
        const auto found = advisors.find(t.assignedToEmail.trimmed().toLower());
        if (found != advisors.end()) {
            found->values[4] += open;
            found->values[7] += overdue;
        }
    }
    std::vector<std::pair<QString, std::pair<qint64, qint64>>> sources;
    QHash<QString, size_t> sourceRow;
    for (const LeadRecord& l : store.leads) {
        const bool active = l.status != u"Converted" && l.status != u"Lost";
        counts[7] += active;
        const auto found = advisors.find(l.counselorOwnerEmail.trimmed().toLower());
        if (found != advisors.end())
            found->values[6] += active && l.followUpDate.toMSecsSinceEpoch() < nowMs;
        // Rows are numbered in order of first appearance; the stable sort below orders them by
        // total descending and keeps that order among equal totals.
        auto row = sourceRow.find(l.source);
        if (row == sourceRow.end()) {
            row = sourceRow.insert(l.source, sources.size());
            sources.push_back({ l.source, { 0, 0 } });
        }
        ++sources[row.value()].second.first;
        // A lead counts as converted only when its status is exactly Converted, which here is
        // every lead with l % 4 == 2.
        sources[row.value()].second.second += l.status == u"Converted";
    }
    for (const IncidentRecord& incident : store.incidents)
        counts[8] += incident.status != u"Closed";

    // Fourteen counts, then the five tiles that plainLoop takes to equal its first five counts.
    answers.counts.assign(std::begin(counts), std::end(counts));
    for (const qint64 tile : { counts[0], counts[1], counts[2], counts[3], counts[4] })
        answers.counts.push_back(tile);

    std::vector<std::pair<qint64, const Figures*>> order;
    for (const StaffAdvisor& advisor : store.staffAdvisors) {
        // Every staff advisor was inserted at the start, so operator[] finds an entry rather than
        // adding an empty one.
        const Figures& f = advisors[advisor.email.trimmed().toLower()];
        order.push_back({ f.values[0], &f });
    }
    // Stable and descending by active students; with 100 students each all advisors tie, so the
    // output keeps staffAdvisors order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [students, f] : order)
        for (int v = 0; v < 8; ++v)
            answers.advisorFigures.push_back(
                v == 3 ? (f->responses ? (2 * f->responseSum + f->responses) / (2 * f->responses) : -1) : f->values[v]);

    answers.dropOff.assign(std::begin(drop), std::end(drop));
    // The funnel opens with all leads and then the distinct normalised consultation addresses,
    // 5,500 with this data.
    funnel[0] = store.leads.size();
    funnel[1] = consultedNormalised.size();
    answers.funnel.assign(std::begin(funnel), std::end(funnel));
    std::stable_sort(
        sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    for (const auto& [source, figures] : sources)
        answers.sources.insert(answers.sources.end(), { figures.first, figures.second });
    return answers;
}

void computeThroughStore(benchmark::State& state)
{
    for (auto _ : state) {
        const Answers answers = throughStore(session->store);
        // Keeps the computation from being dropped as unused; the rest of the answers are only
        // compared once in main.
        benchmark::DoNotOptimize(answers.reminders);
    }
}

void computePlainLoop(benchmark::State& state)
{
    for (auto _ : state) {
        const Answers answers = plainLoop(session->store);
        benchmark::DoNotOptimize(answers.reminders);
    }
}

// Records each benchmark's mean real time per iteration and, once all runs are reported, prints
// the store time as a multiple of the plain-loop time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                seconds_[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Matched by prefix because UseRealTime adds a suffix such as /real_time to the reported
        // names.
        const auto store = find("metrics/store");
        const auto plain = find("metrics/plain");
        // When a filter skips either benchmark, only the standard console report appears and no
        // ratio is printed.
        if (store && plain) {
            std::printf("\n%d students (2 cases, 10 messages, 3 notes, 5 log entries each), %d advisors, %d support "
                        "cases, consultations and tasks, %d leads\n",
                kStudents, kAdvisors, kRecords, kLeads);
            std::printf("%-52s %9.2f ms\n", "plain loop, each address normalised once", *plain * 1e3);
            std::printf(
                "%-52s %9.2f ms %7.2fx plain\n", "store: every derived view once", *store * 1e3, *store / *plain);
        }
        std::fflush(stdout);
    }

private:
    // rfind at position 0 tests for a leading prefix; the first match in the map's alphabetical
    // order wins.
    std::optional<double> find(const std::string& prefix) const
    {
        for (const auto& [name, seconds] : seconds_)
            if (name.rfind(prefix, 0) == 0)
                return seconds;
        return std::nullopt;
    }

    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    session = std::make_unique<Session>();
    // Both answers are computed and compared before any timing, so the benchmarks only run on data
    // where the two ways agree.
    const Answers viaStore = throughStore(session->store);
    const Answers viaLoop = plainLoop(session->store);
    check(viaStore.reminders == viaLoop.reminders, "reminder count");
    check(viaStore.firstReminderTitle == viaLoop.firstReminderTitle, "first reminder");
    check(viaStore.counts == viaLoop.counts, "counts and tiles");
    check(viaStore.advisorFigures == viaLoop.advisorFigures, "advisor snapshots");
    check(viaStore.dropOff == viaLoop.dropOff, "drop-off");
    check(viaStore.funnel == viaLoop.funnel, "funnel");
    check(viaStore.sources == viaLoop.sources, "sources");

    benchmark::RegisterBenchmark("metrics/plain", computePlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("metrics/store", computeThroughStore)->Unit(benchmark::kMillisecond)->UseRealTime();
    // Initialize parses and removes the benchmark flags after registration, so filters on the
    // command line apply to both registered benchmarks.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The session, with its store and scoped clock, is destroyed while the QCoreApplication still
    // exists.
    session.reset();
    return 0;
}
