// Reminders, dashboard counts and operational snapshots: derived views over the lists
// in memory.

#include "tests/store/store_fixture.h"

#include "app/store/automated_reminders.h"
#include "platform/storage/embedded_file_storage.h"

#include <functional>

namespace velmora::test {
namespace {

// Three advisor addresses; the fixture spells some of them in other letter cases to test address
// matching.
const QString kAdv1 = QStringLiteral("adv1@velmora.test");
const QString kAdv2 = QStringLiteral("adv2@velmora.test");
const QString kAdv3 = QStringLiteral("adv3@velmora.test");

// Builds students straight into the store's lists and reads the derived reminders and counts.
class StaffMetricsTest : public StoreTest {
protected:
    QDateTime now() const { return clock.now(); }
    // Converts fractional days to milliseconds: inDays(7) adds 604,800,000 ms, and a negative
    // value gives a time in the past.
    QDateTime inDays(double days) const { return now().addMSecs(qint64(days * 86400000.0)); }

    // Appends a new record to store->students and returns it. Because the list holds shared
    // pointers, the reference stays valid across later appends, but not across clearing the list.
    StudentRecord& student(const QString& email, const QString& name = QStringLiteral("Student"))
    {
        auto record = std::make_shared<StudentRecord>(name, email, QString(), QString(), QString());
        store->students.append(record);
        return *record;
    }

    // Uses the university as both id and name, so reminder texts can be checked against it.
    static StudentApplicationCase applicationCase(const QString& university, const QDateTime& deadline)
    {
        StudentApplicationCase c;
        c.id = university;
        c.universityName = university;
        c.deadline = deadline;
        return c;
    }

    // Builds one checklist entry with a label and a status.
    static ApplicationChecklistItem item(const char* label, const char* status)
    {
        ApplicationChecklistItem i;
        i.label = QString::fromUtf8(label);
        i.status = QString::fromUtf8(status);
        return i;
    }

    // Keeps reminder kinds in returned order, so tests compare both which rules fired and their
    // order.
    static QStringList kinds(const QList<AutomationReminder>& reminders)
    {
        QStringList out;
        for (const AutomationReminder& r : reminders)
            out.append(r.kind);
        return out;
    }
};

// ---- Reminders ----------------------------------------------------------------------

TEST_F(StaffMetricsTest, ReminderRulesOverOneCase)
{
    // One scenario: a name for the trace, a change to the student or the case, and the reminder
    // kinds expected.
    struct Row {
        const char* name;
        std::function<void(StudentRecord&, StudentApplicationCase&)> arrange;
        QStringList kinds;
    };
    // Every row starts from a student with one Leeds case due in 30 days, far enough out that the
    // deadline rule stays quiet unless the row moves it.
    const std::vector<Row> rows = {
        { "nothing outstanding", [](StudentRecord&, StudentApplicationCase&) {}, {} },
        { "pending and requested documents",
            [](StudentRecord&, StudentApplicationCase& c) {
                // Pending and Requested items still give a single Documents reminder, not one per
                // item.
                c.documentChecklist = { item("Passport", "Pending"), item("Transcript", "Received"),
                    item("CV", "Pending"), item("IELTS", "Requested"), item("Essay", "Pending") };
            },
            { "Documents" } },
        { "offer without deposit",
            [](StudentRecord&, StudentApplicationCase& c) { c.offerStatus = QStringLiteral("Offer received"); },
            { "Deposit" } },
        { "offer with deposit paid",
            [](StudentRecord&, StudentApplicationCase& c) {
                // A paid deposit removes the Deposit reminder that the offer alone would raise.
                c.offerStatus = QStringLiteral("Offer received");
                c.depositStatus = QStringLiteral("Paid");
            },
            {} },
        { "accepted, CAS issued",
            [](StudentRecord&, StudentApplicationCase& c) {
                // An accepted offer needs its CAS issued; only the Requested row below raises a
                // CAS reminder.
                c.offerStatus = QStringLiteral("Offer accepted");
                c.casStatus = QStringLiteral("Issued");
            },
            {} },
        { "accepted, CAS requested",
            [](StudentRecord&, StudentApplicationCase& c) {
                c.offerStatus = QStringLiteral("Offer accepted");
                c.casStatus = QStringLiteral("Requested");
            },
            { "CAS" } },
        { "offer status in other letter case",
            [](StudentRecord&, StudentApplicationCase& c) { c.offerStatus = QStringLiteral("offer received"); }, {} },
        { "case ready to travel without visa",
            [](StudentRecord&, StudentApplicationCase& c) { c.stage = QStringLiteral("Ready to travel"); },
            { "Visa" } },
        { "only the student ready to travel, arrival all done",
            [](StudentRecord& s, StudentApplicationCase&) {
                s.applicationStage = QStringLiteral("Ready to travel");
                // Marks every task in the student's existing arrival checklist done, whatever
                // those tasks are.
                for (const QString& task : s.arrivalChecklist.keys())
                    s.arrivalChecklist.insert(task, true);
            },
            {} },
        { "deadline exactly seven days away",
            [this](StudentRecord&, StudentApplicationCase& c) { c.deadline = inDays(7); }, {} },
        { "deadline a second inside seven days",
            [this](StudentRecord&, StudentApplicationCase& c) { c.deadline = inDays(7).addSecs(-1); }, { "Deadline" } },
        { "deadline passed", [this](StudentRecord&, StudentApplicationCase& c) { c.deadline = inDays(-3); },
            { "Deadline" } },
    };
    // Each row runs on a fresh store list and reports its name through SCOPED_TRACE on failure.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the previous row's student, so lookups find only this row's record.
        store->students.clear();
        StudentRecord& s = student(QStringLiteral("ana@example.com"));
        // The case is a copy, so it is put on the student only after arrange has edited it.
        StudentApplicationCase c = applicationCase(QStringLiteral("Leeds"), inDays(30));
        row.arrange(s, c);
        s.applicationCases = { c };
        // The address is looked up with spaces and capitals to show the lookup trims it and
        // ignores letter case.
        EXPECT_EQ(kinds(store->automatedRemindersForStudent(QStringLiteral(" ANA@example.com "))), row.kinds);
    }
}

// Checks reminder texts and how reminders across two cases and the arrival rule are ordered.
TEST_F(StaffMetricsTest, ReminderTextsAndOrder)
{
    StudentRecord& s = student(QStringLiteral("ana@example.com"), QStringLiteral("Ana Diaz"));
    // A student ready to travel, with the default arrival checklist still open, gets an Arrival
    // reminder.
    s.applicationStage = QStringLiteral("Ready to travel");
    // Leeds, 20 days out with an offer, adds only a Deposit reminder: too far away for the
    // deadline rule.
    StudentApplicationCase late = applicationCase(QStringLiteral("Leeds"), inDays(20));
    late.offerStatus = QStringLiteral("Offer received");
    // Three rules on one case share its deadline and keep their rule order.
    StudentApplicationCase soon = applicationCase(QStringLiteral("York"), inDays(2));
    // Four outstanding items, though the detail checked below names only the first three.
    soon.documentChecklist
        = { item("Passport", "Pending"), item("CV", "Requested"), item("Essay", "Pending"), item("IELTS", "Pending") };
    soon.offerStatus = QStringLiteral("Offer received");
    s.applicationCases = { late, soon };

    const QList<AutomationReminder> reminders = store->automatedRemindersForStudent(s.email);

    // Ordered by due date: York's three share its 2-day deadline, Arrival falls due at 5 days, and
    // Leeds at 20.
    EXPECT_EQ(kinds(reminders), (QStringList { "Documents", "Deposit", "Deadline", "Arrival", "Deposit" }));
    EXPECT_EQ(reminders[0].title, QStringLiteral("Missing documents for York"));
    EXPECT_EQ(reminders[0].detail, QStringLiteral("Still needed: Passport, CV, Essay."));
    EXPECT_EQ(reminders[0].studentName, QStringLiteral("Ana Diaz"));
    // Two days after the fixture clock's date gives 4 Mar 2026.
    EXPECT_EQ(reminders[2].detail, QStringLiteral("York has a live case deadline on 4 Mar 2026."));
    // The expected arrival text is built from the checklist keys in their own order, not from
    // fixed task names.
    const std::vector<QString> tasks = s.arrivalChecklist.keys();
    EXPECT_EQ(reminders[3].detail,
        QStringLiteral("Finish your remaining arrival tasks: ") + tasks[0] + QStringLiteral(", ") + tasks[1]
            + QStringLiteral(", ") + tasks[2] + QStringLiteral("."));
    // The arrival reminder is due five days from now, with Medium priority.
    EXPECT_EQ(reminders[3].dueDate, inDays(5));
    EXPECT_EQ(reminders[3].priority, QStringLiteral("Medium"));
    EXPECT_EQ(
        reminders[4].detail, QStringLiteral("Leeds is at offer stage, but the deposit is still not marked paid."));
}

// Reminders from several students are merged into one list sorted by due date, not grouped by
// student.
TEST_F(StaffMetricsTest, AllRemindersMergeStudentsByDueDate)
{
    StudentRecord& a = student(QStringLiteral("a@example.com"), QStringLiteral("A"));
    // A's Leeds case is 10 days out, so it raises a Deposit reminder but no Deadline reminder.
    StudentApplicationCase ac = applicationCase(QStringLiteral("Leeds"), inDays(10));
    ac.offerStatus = QStringLiteral("Offer received");
    a.applicationCases = { ac };
    StudentRecord& b = student(QStringLiteral("b@example.com"), QStringLiteral("B"));
    // B's York case is 3 days out, so it raises both Deposit and Deadline.
    StudentApplicationCase bc = applicationCase(QStringLiteral("York"), inDays(3));
    bc.offerStatus = QStringLiteral("Offer received");
    b.applicationCases = { bc };
    StudentRecord& c = student(QStringLiteral("c@example.com"), QStringLiteral("C"));
    c.applicationStage = QStringLiteral("Ready to travel");

    const QList<AutomationReminder> all = store->allAutomatedReminders();

    QStringList seen;
    for (const AutomationReminder& r : all)
        seen.append(r.studentName + u':' + r.kind);
    // B at day 3, C's arrival at day 5, then A at day 10.
    EXPECT_EQ(seen, (QStringList { "B:Deposit", "B:Deadline", "C:Arrival", "A:Deposit" }));
    // An unknown address gives no reminders, and no error.
    EXPECT_TRUE(store->automatedRemindersForStudent(QStringLiteral("nobody@example.com")).isEmpty());
}

// The first reminders a screen shows, and how many there are, without writing the rest:
// the same reminders in the same order as the whole list, ties included.
TEST_F(StaffMetricsTest, FirstRemindersAreTheHeadOfAllReminders)
{
    // Deadlines fall at 0, 1 or 2 days, so every student gets Documents, Deposit and Deadline;
    // odd-numbered students add Arrival: 6 × 3 + 3 = 21.
    for (int i = 0; i < 6; ++i) {
        StudentRecord& s = student(QStringLiteral("s%1@example.com").arg(i), QStringLiteral("S%1").arg(i));
        StudentApplicationCase c = applicationCase(QStringLiteral("Uni %1").arg(i), inDays(i % 3));
        c.offerStatus = QStringLiteral("Offer received");
        c.documentChecklist = { item("Passport", "Pending") };
        s.applicationCases = { c };
        if (i % 2) {
            s.applicationStage = QStringLiteral("Ready to travel");
            s.arrivalChecklist.insert(QStringLiteral("Book a flight"), false);
        }
    }
    const QList<AutomationReminder> all = store->allAutomatedReminders();
    // Asserted first so the head checks below test against the full 21.
    ASSERT_EQ(all.size(), 21);
    // The count helper must agree with the length of the full list.
    EXPECT_EQ(automatedReminderCount(*store), all.size());
    // Counts from zero to past the end; mid(0, 50) returns the whole list, so asking for more than
    // exist gives everything.
    for (const qsizetype count : { qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(20), qsizetype(21), qsizetype(50) })
        EXPECT_EQ(firstAutomatedReminders(*store, count), all.mid(0, count)) << count;
}

// ---- Counts and snapshots -------------------------------------------------------------

class MetricsFixture : public StaffMetricsTest {
protected:
    // One shared scene for the count and advisor tests. All support cases open at t0, three days
    // ago, and the messages, notes and log are timed from t0 to give known response times.
    MetricsFixture()
    {
        const QDateTime t0 = now().addDays(-3);

        StudentRecord& ana = student(QStringLiteral("ana@example.com"));
        ana.applicationStage = QStringLiteral("Applications in progress");
        ana.accommodationStatus = QStringLiteral("In progress");
        // Padding and capitals show the advisor match ignores both; Ana counts as one of Abe's
        // active students.
        ana.assignedCounselor = QStringLiteral(" Adv1@Velmora.test ");
        StudentApplicationCase first = applicationCase(QStringLiteral("Leeds"), inDays(40));
        first.stage = QStringLiteral("Submitted");
        first.offerStatus = QStringLiteral("Offer received");
        first.visaStatus = QStringLiteral("Approved");
        StudentApplicationCase second = applicationCase(QStringLiteral("York"), inDays(40));
        second.casStatus = QStringLiteral("Issued");
        ana.applicationCases = { first, second };
        // Nine uploads, more than the count owed, so Ana owes nothing.
        for (int i = 0; i < 9; ++i)
            ana.uploadedDocuments.insert(QStringLiteral("doc%1").arg(i), QStringLiteral("f%1.pdf").arg(i));
        DirectMessage reply;
        reply.fromStaff = true;
        reply.senderEmail = QStringLiteral("ADV1@velmora.test");
        // Answers Ana's case c1 after 59 seconds.
        reply.createdAt = t0.addSecs(59);
        ana.directMessages = { reply };

        StudentRecord& ben = student(QStringLiteral("ben@example.com"));
        // A lower-case stage, which the offer count does not match.
        ben.applicationStage = QStringLiteral("offer received");
        ben.accommodationStatus = QStringLiteral("Awaiting student");
        ben.assignedCounselor = kAdv1;
        DirectMessage early;
        early.fromStaff = true;
        early.senderEmail = kAdv1;
        // One second before the case opened, so Ben's first answer comes from the staff note at 3
        // minutes 30 seconds instead.
        early.createdAt = t0.addSecs(-1);
        ben.directMessages = { early };
        StaffNoteEntry note;
        note.authorEmail = kAdv1;
        note.createdAt = t0.addSecs(210);
        store->staffNotesByStudent[ben.email] = { note };

        // Cy's case has an offer and belongs to Bo, giving Bo one offer.
        StudentRecord& cy = student(QStringLiteral("cy@example.com"));
        cy.applicationStage = QStringLiteral("Ready to travel");
        cy.assignedCounselor = kAdv2;
        StudentApplicationCase travel = applicationCase(QStringLiteral("Hull"), inDays(40));
        travel.offerStatus = QStringLiteral("Offer received");
        cy.applicationCases = { travel };
        // Two uploads, so Cy still owes five.
        cy.uploadedDocuments.insert(QStringLiteral("a"), QStringLiteral("a.pdf"));
        cy.uploadedDocuments.insert(QStringLiteral("b"), QStringLiteral("b.pdf"));

        StudentRecord& dee = student(QStringLiteral("dee@example.com"));
        // The one stage spelled exactly Offer received.
        dee.applicationStage = QStringLiteral("Offer received");

        // The ghost student is not loaded: the log kept for the address still counts.
        CommunicationLogEntry logged;
        logged.staffEmail = kAdv2;
        logged.occurredAt = t0.addSecs(600);
        store->communicationLogByStudent[QStringLiteral("ghost@example.com")] = { logged };
        DirectMessage tooEarly;
        tooEarly.fromStaff = true;
        tooEarly.senderEmail = kAdv3;
        tooEarly.createdAt = t0.addSecs(-1);
        dee.directMessages = { tooEarly };

        // " Resolved " is padded, yet it still counts as closed; c4 uses a capitalised address
        // that must match the log stored under lower case.
        store->supportCases = {
            supportCase("c1", ana.email, kAdv1, QStringLiteral(" Resolved "), t0),
            supportCase("c2", ben.email, kAdv1, QStringLiteral("Open"), t0),
            supportCase("c3", cy.email, kAdv2, QStringLiteral("Open"), t0),
            supportCase("c4", QStringLiteral("Ghost@example.com"), kAdv2, QStringLiteral("In progress"), t0),
            supportCase("c5", dee.email, kAdv3, QStringLiteral("Open"), t0),
        };
        // "Done" is not treated as closed, so t1 stays open and overdue; "Completed" is closed.
        store->staffTasks = { task("t1", kAdv1, "Done", inDays(-1)), task("t2", kAdv1, "Completed", inDays(-1)),
            task("t3", kAdv2, "Open", inDays(2)) };
        // Owners are upper-cased by the helper below, so follow-up matching must ignore letter
        // case.
        store->leads = { lead("l1", kAdv1, "New", inDays(-1)), lead("l2", kAdv1, "Lost", inDays(-1)),
            lead("l3", kAdv2, "Converted", inDays(-1)), lead("l4", kAdv2, "Contacted", inDays(1)) };
        IncidentRecord lower;
        lower.status = QStringLiteral("closed");
        IncidentRecord closed;
        closed.status = QStringLiteral("Closed");
        // Only the exact "Closed" closes an incident; the lower-case one stays open.
        store->incidents = { lower, closed };
        // Stored as Cara, Abe, Bo, so the output order can be checked against the stored order.
        store->staffAdvisors = { advisor(kAdv3, "Cara"), advisor(kAdv1, "Abe"), advisor(kAdv2, "Bo") };
    }

    // Builds a support case with the given student, assigned staff address, status and opening
    // time.
    static SupportCase supportCase(
        const char* id, const QString& student, const QString& advisor, const QString& status, const QDateTime& created)
    {
        SupportCase c;
        c.id = QString::fromUtf8(id);
        c.studentEmail = student;
        c.assignedStaffEmail = advisor;
        c.status = status;
        c.createdAt = created;
        return c;
    }
    // Builds a staff task with the given assignee, status and deadline.
    static StaffTaskEntry task(const char* id, const QString& advisor, const char* status, const QDateTime& deadline)
    {
        StaffTaskEntry t;
        t.id = QString::fromUtf8(id);
        t.assignedToEmail = advisor;
        t.status = QString::fromUtf8(status);
        t.deadline = deadline;
        return t;
    }
    // Builds a lead whose owner address is upper-cased on purpose.
    static LeadRecord lead(const char* id, const QString& owner, const char* status, const QDateTime& followUp)
    {
        LeadRecord l;
        l.id = QString::fromUtf8(id);
        l.counselorOwnerEmail = owner.toUpper();
        l.status = QString::fromUtf8(status);
        l.followUpDate = followUp;
        return l;
    }
    // Builds an advisor entry from an address and a name.
    static StaffAdvisor advisor(const QString& email, const char* name)
    {
        StaffAdvisor a;
        a.email = email;
        a.name = QString::fromUtf8(name);
        return a;
    }
};

// Each dashboard count matches its status words exactly as written; near spellings do not count.
TEST_F(MetricsFixture, CountsFollowTheExactWords)
{
    EXPECT_EQ(store->applicationsInProgressCount(), 1);
    EXPECT_EQ(store->offersReceivedCount(), 1); // "offer received" in small letters is not an offer
    EXPECT_EQ(store->visaReadyCount(), 1);
    EXPECT_EQ(store->accommodationSupportCount(), 2);
    EXPECT_EQ(store->openSupportCasesCount(), 4); // " Resolved " is closed
    EXPECT_EQ(store->openTaskCount(), 2); // "Done" is still open
    EXPECT_EQ(store->overdueTaskCount(), 1);
    EXPECT_EQ(store->activeLeadCount(), 2);
    EXPECT_EQ(store->openIncidentCount(), 1); // "closed" in small letters is open
    EXPECT_EQ(store->totalApplicationCaseCount(), 3);
    EXPECT_EQ(store->submittedApplicationCaseCount(), 1);
    EXPECT_EQ(store->offerStageApplicationCaseCount(), 2);
    EXPECT_EQ(store->casIssuedApplicationCaseCount(), 1);
    // Nine uploads owe nothing and make up for nobody: 0 + 7 + 5 + 7.
    EXPECT_EQ(store->pendingDocumentCount(), 19);

    // The five tiles repeat the counts above in fixed order, each with its label, icon and colour.
    const QList<StaffMetric> tiles = store->liveStaffMetrics();
    ASSERT_EQ(tiles.size(), 5);
    EXPECT_EQ(tiles[0], (StaffMetric { "Applications in progress", "1", RecordIcon::Assignment, 0xFFE8F1F0 }));
    EXPECT_EQ(tiles[1], (StaffMetric { "Offers received", "1", RecordIcon::Verified, 0xFFF5E7DA }));
    EXPECT_EQ(tiles[2], (StaffMetric { "Visa-ready students", "1", RecordIcon::FlightTakeoff, 0xFFE9EEF8 }));
    EXPECT_EQ(tiles[3], (StaffMetric { "Accommodation cases", "2", RecordIcon::Bed, 0xFFEFF3DD }));
    EXPECT_EQ(tiles[4], (StaffMetric { "Open support cases", "4", RecordIcon::SupportAgent, 0xFFEFE8F7 }));
}

// Checks per-advisor response times, overdue follow-ups, and the snapshot row for each advisor.
TEST_F(MetricsFixture, AdvisorSnapshots)
{
    // 59 seconds and 3 minutes 30 seconds give 0 and 3 whole minutes: 1.5 rounds to 2.
    EXPECT_EQ(store->averageFirstResponseForAdvisor(QStringLiteral(" ADV1@velmora.test")), std::chrono::minutes(2));
    // One case unanswered, one answered in the log of a student not loaded.
    EXPECT_EQ(store->averageFirstResponseForAdvisor(kAdv2), std::chrono::minutes(10));
    // An answer one second before the case was opened is no answer to it.
    EXPECT_EQ(store->averageFirstResponseForAdvisor(kAdv3), std::nullopt);
    // Of Abe's two overdue leads, only the New one counts.
    EXPECT_EQ(store->overdueFollowUpsForAdvisor(kAdv1), 1); // the lost lead never counts

    // One snapshot per listed advisor, sorted as Abe, Bo, Cara rather than in stored order; names
    // and addresses sort alike here.
    const QList<CounselorPerformanceSnapshot> snapshots = store->counselorPerformanceSnapshots();
    ASSERT_EQ(snapshots.size(), 3);
    EXPECT_EQ(snapshots[0].advisor.email, kAdv1);
    EXPECT_EQ(snapshots[1].advisor.email, kAdv2);
    EXPECT_EQ(snapshots[2].advisor.email, kAdv3);

    const CounselorPerformanceSnapshot& abe = snapshots[0];
    // Ana and Ben are Abe's students; c1 is resolved, so c2 is Abe's only pending case.
    EXPECT_EQ(abe.activeStudents, 2);
    EXPECT_EQ(abe.offersReceived, 1);
    EXPECT_EQ(abe.visaCompletions, 1);
    EXPECT_EQ(abe.averageFirstResponse, std::chrono::minutes(2));
    EXPECT_EQ(abe.openTasks, 1);
    EXPECT_EQ(abe.pendingCases, 1);
    EXPECT_EQ(abe.overdueFollowUps, 1);
    EXPECT_EQ(abe.overdueTasks, 1);

    const CounselorPerformanceSnapshot& bo = snapshots[1];
    // Bo has c3 and c4 pending; the unanswered c3 is left out of Bo's 10-minute average.
    EXPECT_EQ(bo.activeStudents, 1);
    EXPECT_EQ(bo.offersReceived, 1);
    EXPECT_EQ(bo.visaCompletions, 0);
    EXPECT_EQ(bo.averageFirstResponse, std::chrono::minutes(10));
    EXPECT_EQ(bo.openTasks, 1);
    EXPECT_EQ(bo.pendingCases, 2);
    EXPECT_EQ(bo.overdueFollowUps, 0);
    EXPECT_EQ(bo.overdueTasks, 0);

    // Cara's only answer came before her case opened, so she has no average.
    EXPECT_EQ(snapshots[2].activeStudents, 0);
    EXPECT_EQ(snapshots[2].averageFirstResponse, std::nullopt);

    // With no advisors listed, there are no snapshots, even though students still name counselors.
    store->staffAdvisors.clear();
    EXPECT_TRUE(store->counselorPerformanceSnapshots().isEmpty());
}

// Running every derived query must not add students, add records for unknown addresses, or emit
// changed.
TEST_F(MetricsFixture, QueriesChangeNothing)
{
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    // Taken before the queries so any record a query creates would show up.
    const qsizetype loaded = store->students.size();

    store->allAutomatedReminders();
    store->automatedRemindersForStudent(QStringLiteral("ghost@example.com"));
    store->liveStaffMetrics();
    store->pendingDocumentCount();
    store->counselorPerformanceSnapshots();
    store->averageFirstResponseForAdvisor(kAdv2);
    store->overdueFollowUpsForAdvisor(kAdv2);
    store->studentDropOffSnapshot();
    store->sourceTrackingSnapshot();
    store->salesFunnelSnapshot();
    store->recentAuditTrail();

    EXPECT_EQ(store->students.size(), loaded);
    // Querying the ghost address must not create a record for it.
    EXPECT_EQ(store->findStudent(QStringLiteral("ghost@example.com")), nullptr);
    EXPECT_EQ(changed.count(), 0);
}

// Drop-off rows and the sales funnel, built from students, consultations and leads.
TEST_F(StaffMetricsTest, DropOffAndFunnel)
{
    // Exactly 50: phone, a shortlist and an upload.
    StudentRecord& fifty = student(QStringLiteral("fifty@example.com"));
    fifty.phone = QStringLiteral("0700");
    fifty.shortlistedUniversityIds.insert(QStringLiteral("uom"));
    fifty.uploadedDocuments.insert(QStringLiteral("Passport"), QStringLiteral("p.pdf"));
    // Shortlisted, consulted only under an address with capitals: not matched.
    StudentRecord& caps = student(QStringLiteral("caps@example.com"));
    caps.shortlistedUniversityIds.insert(QStringLiteral("uom"));
    StudentApplicationCase enrolled = applicationCase(QStringLiteral("Leeds"), inDays(10));
    enrolled.stage = QStringLiteral("Enrolled");
    enrolled.offerStatus = QStringLiteral("Offer received");
    caps.applicationCases = { enrolled };
    // No shortlist: never "shortlisted but no consultation".
    student(QStringLiteral("bare@example.com"));

    // A cancelled consultation under the same address with padding and capitals.
    ConsultationRecord one;
    one.studentEmail = QStringLiteral("fifty@example.com");
    ConsultationRecord cancelled = one;
    cancelled.studentEmail = QStringLiteral(" FIFTY@example.com");
    cancelled.status = QStringLiteral("Cancelled");
    ConsultationRecord capital;
    capital.studentEmail = QStringLiteral("Caps@example.com");
    store->consultations = { one, cancelled, capital };
    // Two blank leads fill the first funnel step.
    store->leads = { LeadRecord(), LeadRecord() };

    const QList<FunnelRow> dropOff = store->studentDropOffSnapshot();
    // Four drop-off rows, checked by position.
    ASSERT_EQ(dropOff.size(), 4);
    EXPECT_EQ(dropOff[0].label, QStringLiteral("Needs profile work"));
    EXPECT_EQ(dropOff[0].count, 2);
    EXPECT_EQ(dropOff[1].count, 1);
    EXPECT_EQ(dropOff[2].label, QStringLiteral("Shortlisted but no consultation"));
    EXPECT_EQ(dropOff[2].count, 1);
    EXPECT_EQ(dropOff[3].count, 2);

    // Six funnel steps; only the counts and one detail are checked.
    const QList<FunnelRow> funnel = store->salesFunnelSnapshot();
    QList<qint64> counts;
    for (const FunnelRow& row : funnel)
        counts.append(row.count);
    // Two consultations of one student count once; the capital address is another.
    EXPECT_EQ(counts, (QList<qint64> { 2, 2, 2, 1, 1, 1 }));
    EXPECT_EQ(funnel[1].detail, QStringLiteral("Students who have already spoken with Velmora."));
}

// Lead sources are grouped exactly as stored, so "website" and "Website" form separate rows.
TEST_F(StaffMetricsTest, SourceRowsKeepSourcesAsStored)
{
    const auto lead = [](const char* source, const char* status) {
        LeadRecord l;
        l.source = QString::fromUtf8(source);
        l.status = QString::fromUtf8(status);
        return l;
    };
    // Three Website leads, one website lead and one Event lead; the Lost lead still counts toward
    // Website's total.
    store->leads = { lead("website", "New"), lead("Website", "Converted"), lead("Website", "New"),
        lead("Website", "Lost"), lead("Event", "Converted") };

    const QList<SourceTrackingRow> rows = store->sourceTrackingSnapshot();

    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].source, QStringLiteral("Website"));
    EXPECT_EQ(rows[0].total, 3);
    EXPECT_EQ(rows[0].converted, 1);
    // One converted out of three gives 100 / 3, about 33.3 percent.
    EXPECT_DOUBLE_EQ(rows[0].conversionRate, 100.0 / 3.0);
    EXPECT_EQ(rows[1].source, QStringLiteral("website"));
    // The two one-lead rows follow the order their leads were stored in.
    EXPECT_EQ(rows[2].source, QStringLiteral("Event"));
    EXPECT_DOUBLE_EQ(rows[2].conversionRate, 100.0);
}

// Backup links are given only to the main administrator; a blank path, a storage failure or a
// missing file each give nullopt rather than an error.
TEST_F(StaffMetricsTest, BackupAddressIsForTheMainAdministrator)
{
    // The file storage is registered with the store's services, while the raw pointer keeps access
    // to its gate.
    auto fileStorage = std::make_unique<EmbeddedFileStorage>(dataDir.path() + QStringLiteral("/storage"));
    EmbeddedFileStorage* storage = fileStorage.get();
    await(storage->open());
    services.add<FileStorage>(QStringLiteral("storage"), std::move(fileStorage));
    // One real backup file, so the success case has something to link to.
    await(storage->upload(QStringLiteral("backups/b1.json"), QByteArrayLiteral("{}")));

    signIn(UserRole::staff, QStringLiteral("advisor@velmora.test"));
    // A staff account that is not the main administrator is refused with an exception.
    EXPECT_THROW(await(store->systemBackupDownloadUrl(QStringLiteral("backups/b1.json"))), std::runtime_error);

    signIn(UserRole::staff, QStringLiteral("admin@velmora.test"));
    // A blank path asks nothing: a call would wait at the held gate.
    storage->gate().hold();
    EXPECT_EQ(await(store->systemBackupDownloadUrl(QStringLiteral("   "))), std::nullopt);
    EXPECT_EQ(storage->gate().waitingCalls(), 0);
    // Released before the failure mode is set, so later calls are not left waiting.
    storage->gate().release();
    // A storage failure is reported as nullopt, not thrown.
    storage->gate().failAlways(QStringLiteral("unavailable"));
    EXPECT_EQ(await(store->systemBackupDownloadUrl(QStringLiteral(" backups/b1.json "))), std::nullopt);
    storage->gate().clearFailures();
    // The padded path is trimmed, and the returned link is a file: URL.
    const std::optional<QString> url = await(store->systemBackupDownloadUrl(QStringLiteral(" backups/b1.json ")));
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->startsWith(QStringLiteral("file:")));
    // A path with no stored file gives nullopt.
    EXPECT_EQ(await(store->systemBackupDownloadUrl(QStringLiteral("backups/none.json"))), std::nullopt);
}

} // namespace
} // namespace velmora::test
