/*
 * Tests how the store keeps a student's shortlist, course choices and application requests, and
 * the staff tasks, e-mails, logs and audit entries a request writes. The fixture holds a catalogue
 * of three universities: Manchester has two courses, the first naming CV and Portfolio documents,
 * while Edinburgh and Glasgow have one course each. It runs every test with a fallback advisor
 * address. Helpers sign Ana in, choose courses, rebuild a fresh store over cleared side
 * collections, and read collections back. The tests cover locking once a university is requested,
 * queries that leave the store unchanged, what each request names and counts, where a failed
 * request stops and how the next press finishes it, and whose task each student's request writes.
 */
#include "tests/store/store_fixture.h"
#include "tests/store/store_test_data.h"
#include "tests/support/people.h"

#include "platform/database/document_database.h"

namespace velmora::test {
namespace {

// Builds a catalogue entry from an id, a display name and its courses.
University university(const QString& id, const QString& name, QList<Course> courses)
{
    University u;
    u.id = id;
    u.name = name;
    u.courses = std::move(courses);
    return u;
}

// Sets kTeam as the fallback advisor, who gets the document task when a student's counsellor is
// "Unassigned".
Settings settingsWithFallbackAdvisor()
{
    Settings settings = storeTestSettings();
    settings.fallbackAdvisorEmail = kTeam;
    return settings;
}

class CourseChoicesTest : public StoreTest {
protected:
    CourseChoicesTest()
    {
        // Manchester's first course names two documents and its second names none, so a choice
        // between them gives two notifications or one.
        catalogue = { university(QStringLiteral("uom"), QStringLiteral("Manchester"),
                          { course(QStringLiteral("MSc Data Science"), { "CV", "Portfolio" }),
                              course(QStringLiteral("MSc AI")) }),
            university(QStringLiteral("ed"), QStringLiteral("Edinburgh"), { course(QStringLiteral("MA History")) }),
            university(QStringLiteral("gla"), QStringLiteral("Glasgow"), { course(QStringLiteral("BSc Law")) }) };
        store->universities = catalogue;
    }

    // Returns Ana's record from ensureStudent, so callers change the same record the store then
    // saves.
    StudentRecord& anaSignedIn()
    {
        signIn(UserRole::student, kAna);
        return store->ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} });
    }

    // Ana signed in at a new store, her course chosen, nothing of a request stored.
    void freshAna()
    {
        // Deletes every task, e-mail, audit entry, Ana's log and Ana's document, then rebuilds the
        // store. Each row of a failure test thus starts with nothing of an earlier request stored
        // or held in memory.
        for (const QString& path : { QStringLiteral("staffTasks"), QStringLiteral("outboundEmails"),
                 QStringLiteral("auditTrail"), QStringLiteral("students/ana@example.com/communicationLog") })
            for (const DocumentSnapshot& doc : await(db->collectionAt(path).get()))
                await(db->doc(doc.path).remove());
        await(db->doc(kAnaDoc).remove());
        // A new store object, so nothing from the earlier store's lists carries over.
        store = std::make_unique<VelmoraStore>(true, &services);
        store->universities = catalogue;
        anaSignedIn();
        choose(0);
        // Removes the audit entries written by choosing the course, so only entries from the
        // request are left to count.
        for (const DocumentSnapshot& doc : await(db->collection(QStringLiteral("auditTrail")).get()))
            await(db->doc(doc.path).remove());
    }

    // Saves the chosen course for Ana through the store, acting as whoever is signed in at the
    // time.
    void choose(int universityIndex, int courseIndex = 0)
    {
        const University& u = catalogue[universityIndex];
        await(store->saveCourseSelectionAndSync(u.courses[courseIndex], kAna, u));
    }

    // Returns only the document data, for any collection path, subcollections included.
    std::vector<ValueMap> collection(const QString& path)
    {
        std::vector<ValueMap> out;
        for (const DocumentSnapshot& doc : await(db->collectionAt(path).get()))
            out.push_back(doc.data);
        return out;
    }

    // Ben, at his own desk, asks for Manchester's first course.
    void benRequestsManchester()
    {
        // A second store on the shared services, so Ben's request reaches the same database as
        // Ana's and only through what it saves.
        VelmoraStore ben(true, &services);
        ben.universities = catalogue;
        ben.currentRole = UserRole::student;
        ben.currentUserEmail = kBen;
        ben.ensureStudent(kBen, { QStringLiteral("Ben"), {}, {}, {} });
        await(ben.saveCourseSelectionAndSync(catalogue[0].courses[0], kBen, catalogue[0]));
        await(ben.submitApplicationRequestsAndSync(kBen, { QStringLiteral("uom") }));
    }

    QStringList taskIds()
    {
        QStringList ids;
        for (const DocumentSnapshot& doc : await(db->collection(QStringLiteral("staffTasks")).get()))
            ids.append(doc.id);
        return ids;
    }

    QList<University> catalogue;
    // Built with the fixture, so every test here runs with kTeam as the fallback advisor.
    ScopedDeploymentSettings fallbackSettings { settingsWithFallbackAdvisor() };
};

TEST_F(CourseChoicesTest, ShortlistAndChoiceFollowTheLock)
{
    StudentRecord& ana = anaSignedIn();
    choose(0);
    EXPECT_TRUE(store->isShortlisted(kAna, QStringLiteral("uom")));
    // Two notifications follow, and the first one lists the documents the course names.
    EXPECT_EQ(ana.notifications.size(), 2); // the course names documents
    EXPECT_EQ(ana.notifications.first().detail,
        QStringLiteral("For MSc Data Science, Velmora expects to review documents such as CV, Portfolio once "
                       "you ask us to proceed."));
    // Choosing Manchester's second course replaces the first rather than adding to it; that course
    // names no documents, so only one notification is added.
    choose(0, 1); // a second course replaces the first
    EXPECT_EQ(store->selectedCourseForUniversity(kAna, QStringLiteral("uom"))->name, QStringLiteral("MSc AI"));
    EXPECT_EQ(ana.notifications.size(), 3); // no documents named: one notification
    EXPECT_EQ(store->auditTrail.first().targetLabel, QStringLiteral("Manchester · MSc AI"));

    // Unsaving a university also drops its chosen course.
    await(store->toggleShortlistAndSync(kAna, QStringLiteral("uom"))); // unsaving drops the choice
    EXPECT_FALSE(ana.selectedCourseByUniversity.contains(QStringLiteral("uom")));
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("university_unsaved"));
    await(store->toggleShortlistAndSync(kAna, QStringLiteral("uom")));
    // "elsewhere" is not in the catalogue, yet it is still stored in the shortlist ids; it yields
    // no course label.
    await(store->toggleShortlistAndSync(kAna, QStringLiteral("elsewhere"))); // not in the catalogue
    // Manchester is shortlisted again with no course chosen, so it is labelled as awaiting a
    // choice, and the by-id map stays empty.
    EXPECT_EQ(store->selectedUniversityCourseLabels(kAna), QStringList { "Manchester · awaiting course choice" });
    EXPECT_TRUE(store->selectedUniversityCourseLabelsByUniversityId(kAna).isEmpty());
    const ValueMap stored = readDocument(kAnaDoc);
    EXPECT_EQ(stored.value(QStringLiteral("shortlistedUniversityIds")),
        Value::list({ QStringLiteral("uom"), QStringLiteral("elsewhere") }));

    // A requested university is locked: nothing changes and nothing is said.
    choose(1);
    // Only Edinburgh has both a catalogue entry and a chosen course, so only it is requested and
    // locked; "elsewhere" stays unlocked.
    await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("ed"), QStringLiteral("elsewhere") }));
    EXPECT_TRUE(store->isApplicationChoiceLocked(kAna, QStringLiteral("ed")));
    EXPECT_FALSE(store->isApplicationChoiceLocked(kAna, QStringLiteral("elsewhere")));
    const qsizetype notifications = ana.notifications.size();
    // Once Edinburgh is locked, saving another course or toggling its shortlist, with or without
    // sync, changes nothing and adds no notification.
    await(store->saveCourseSelectionAndSync(course(QStringLiteral("Other")), kAna, catalogue[1]));
    await(store->toggleShortlistAndSync(kAna, QStringLiteral("ed")));
    store->toggleShortlist(kAna, QStringLiteral("ed"));
    EXPECT_EQ(ana.notifications.size(), notifications);
    EXPECT_EQ(store->applicationRequestLabels(kAna), QStringList { "Edinburgh · MA History" });
}

TEST_F(CourseChoicesTest, QueriesInsertNobody)
{
    // Queries about a student the store has never seen must add no record and emit no changed
    // signal.
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    EXPECT_FALSE(store->isShortlisted(kAna, QStringLiteral("uom")));
    EXPECT_TRUE(store->selectedUniversityCourseLabels(kAna).isEmpty());
    EXPECT_TRUE(store->applicationRequestLabels(kAna).isEmpty());
    EXPECT_TRUE(store->applicationCasesForStudent(kAna).isEmpty());
    EXPECT_TRUE(store->students.isEmpty());
    EXPECT_EQ(changed.size(), 0);
}

TEST_F(CourseChoicesTest, RequestCountsEligibleIdsAndNamesTheNewOnes)
{
    StudentRecord& ana = anaSignedIn();
    choose(0);
    // The first request sets the stage to "Application planning"; the test then sets a later stage
    // by hand to show that a repeat request does not overwrite it.
    await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("uom") }));
    EXPECT_EQ(ana.applicationStage, QStringLiteral("Application planning"));
    const StaffTaskEntry first = store->staffTasks.first();
    ana.applicationStage = QStringLiteral("Offer stage");

    // Moves the clock one hour forward, so the refreshed task's new deadline differs from its
    // first one.
    clock.advanceMillis(3'600'000);
    choose(1);
    choose(2);
    await(store->submitApplicationRequestsAndSync(
        kAna, { QStringLiteral("gla"), QStringLiteral("uom"), QStringLiteral("ed"), QStringLiteral("unknown") }));

    EXPECT_EQ(ana.applicationStage, QStringLiteral("Offer stage"));
    // Ids already requested keep their place and new ones follow in the order given; "unknown" is
    // not in the catalogue and is dropped.
    EXPECT_EQ(ana.applicationRequestUniversityIds.values(), (std::vector<QString> { "uom", "gla", "ed" }));
    // The live update, the analytics label and the audit entry name only the two new choices,
    // while the log counts all three eligible ones.
    EXPECT_EQ(ana.liveUpdates.first().detail,
        QStringLiteral("You asked Velmora to proceed with: Glasgow · BSc Law, Edinburgh · MA History. Staff can "
                       "now prepare the application with you."));
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("application_request_submitted"));
    const auto submitted = std::find_if(store->analyticsEvents.begin(), store->analyticsEvents.end(),
        [](const auto& e) { return e.type == QStringLiteral("application_request_submitted"); });
    EXPECT_EQ(submitted->label, QStringLiteral("2 choices"));
    EXPECT_EQ(store->communicationLogForStudent(kAna).first().summary,
        QStringLiteral("Student asked Velmora to proceed with 3 university-course choices."));

    // One task per case of the three universities; the earlier one refreshed.
    ASSERT_EQ(store->staffTasks.size(), 3);
    // The task from the first request keeps its id; its deadline is reset to three days from the
    // current clock and it is reopened.
    const auto refreshed = std::find_if(
        store->staffTasks.begin(), store->staffTasks.end(), [&](const auto& t) { return t.id == first.id; });
    ASSERT_NE(refreshed, store->staffTasks.end());
    EXPECT_EQ(refreshed->deadline, clock.now().addDays(3));
    EXPECT_EQ(refreshed->status, QStringLiteral("Open"));
    EXPECT_EQ(collection(QStringLiteral("staffTasks")).size(), 3u);
    EXPECT_EQ(ana.applicationCases.size(), 3);

    // Each request queues its own application_submitted e-mail listing the choices new at that
    // time, so there is one for Manchester and one for the later pair.
    QStringList submittedChoices;
    for (const ValueMap& email : collection(QStringLiteral("outboundEmails")))
        if (email.value(QStringLiteral("templateKind")) == Value(QStringLiteral("application_submitted")))
            submittedChoices.append(
                email.value(QStringLiteral("context")).toMap().value(QStringLiteral("choices")).toText());
    submittedChoices.sort();
    EXPECT_EQ(submittedChoices,
        (QStringList { "Glasgow · BSc Law, Edinburgh · MA History", "Manchester · MSc Data Science" }));
    EXPECT_EQ(store->auditTrail.first().detail,
        QStringLiteral("Requested applications: Glasgow · BSc Law, Edinburgh · MA History."));

    // Nothing new: the student is only saved.
    const qsizetype audits = store->auditTrail.size();
    // A request with nothing new writes no audit entry.
    await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("uom") }));
    EXPECT_EQ(store->auditTrail.size(), audits);
}

TEST_F(CourseChoicesTest, MissingDocumentsNameOnlyOutstandingItems)
{
    StudentRecord& ana = anaSignedIn();
    choose(2);
    // The checklist starts all pending; mark what the student already gave.
    StudentApplicationCase ready;
    // A Glasgow case whose default checklist is all Received, except the personal statement, which
    // is still Requested.
    ready.id = QStringLiteral("gla-bsc-law");
    ready.universityId = QStringLiteral("gla");
    ready.documentChecklist = VelmoraStore::defaultChecklistForStudentApplication(std::nullopt);
    for (ApplicationChecklistItem& item : ready.documentChecklist)
        item.status = item.label == QStringLiteral("Personal statement") ? QStringLiteral("Requested")
                                                                         : QStringLiteral("Received");
    ana.applicationCases = { ready };
    // Only items still Requested are listed in the missing-documents e-mail, so only the personal
    // statement is named.
    await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("gla") }));
    std::vector<QString> documents;
    for (const ValueMap& email : collection(QStringLiteral("outboundEmails")))
        if (email.value(QStringLiteral("templateKind")) == Value(QStringLiteral("missing_documents")))
            documents.push_back(
                email.value(QStringLiteral("context")).toMap().value(QStringLiteral("documents")).toText());
    EXPECT_EQ(documents, std::vector<QString> { QStringLiteral("Personal statement") });

    // Nothing outstanding: no e-mail.
    ana.applicationCases.first().documentChecklist.last().status = QStringLiteral("Accepted");
    choose(1);
    ana.applicationCases.append(ready);
    ana.applicationCases.last().id = QStringLiteral("ed-ma-history");
    ana.applicationCases.last().universityId = QStringLiteral("ed");
    ana.applicationCases.last().documentChecklist.last().status = QStringLiteral("Accepted");
    // Edinburgh is new and gets an application_submitted e-mail, and Glasgow is already requested;
    // neither case has anything outstanding, so the total is the two submissions plus the earlier
    // missing list.
    await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("ed"), QStringLiteral("gla") }));
    EXPECT_EQ(collection(QStringLiteral("outboundEmails")).size(), 3u); // two submissions, one missing list
}

TEST_F(CourseChoicesTest, StudentOperationsRefuseOtherAddressesAndSignedOutCallers)
{
    struct Row {
        const char* name;
        std::optional<UserRole> role;
        QString email;
        bool allowed;
    };
    // Ana herself, any staff member and the main administrator may act on Ana's choices; another
    // student or a signed-out caller is refused.
    const Row rows[] = {
        { "own student", UserRole::student, kAna, true },
        { "other student", UserRole::student, QStringLiteral("ben@example.com"), false },
        { "signed out", std::nullopt, QString(), false },
        { "staff", UserRole::staff, kRowan, true },
        { "main administrator", UserRole::staff, kAdmin, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh store for each row, so a refused row cannot lean on records made by an allowed
        // one.
        store = std::make_unique<VelmoraStore>(true, &services);
        store->universities = catalogue;
        store->currentRole = row.role;
        store->currentUserEmail = row.role ? std::optional<QString>(row.email) : std::nullopt;
        // True when the call throws runtime_error with the sign-in message; false when it returns
        // normally.
        const auto refused = [](auto run) {
            try {
                run();
                return false;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Sign in to your own student account to continue.");
                return true;
            }
        };
        EXPECT_EQ(refused([&] { store->toggleShortlist(kAna, QStringLiteral("gla")); }), !row.allowed);
        EXPECT_EQ(refused([&] { await(store->toggleShortlistAndSync(kAna, QStringLiteral("ed"))); }), !row.allowed);
        EXPECT_EQ(refused([&] { choose(0); }), !row.allowed);
        EXPECT_EQ(refused([&] { await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("uom") })); }),
            !row.allowed);
        EXPECT_EQ(refused([&] { await(store->syncApplicationCasesForRequestedUniversities(kAna)); }), !row.allowed);
        // Refused calls must create no student record and no task; allowed rows end with the one
        // automatic task for Manchester, whoever asked.
        if (!row.allowed) {
            EXPECT_TRUE(store->students.isEmpty());
            EXPECT_TRUE(store->staffTasks.isEmpty());
        } else {
            // The request's automatic task is made whoever asks.
            EXPECT_EQ(store->staffTasks.size(), 1);
        }
        // Removes Ana's stored document, so the next row starts with nothing of hers in storage.
        await(db->doc(kAnaDoc).remove());
    }
}

// What must remain stored after the write to failingPath fails: task count, whether a log entry
// exists, e-mail count, and whether the request's audit entry exists.
struct WriteFailureRow {
    const char* name;
    const char* failingPath;
    int tasksStored;
    bool logStored;
    int emailsStored;
    bool auditStored;
};

TEST_F(CourseChoicesTest, RequestStopsAtAFailedWriteKeepingWhatCameBefore)
{
    // The rows show the request's order of writes after the student document: task, then log, then
    // e-mail. Whatever fails stops the writes that come after it, while earlier writes stay.
    const WriteFailureRow rows[] = {
        { "task", "staffTasks", 0, false, 0, false },
        { "log", "students/ana@example.com/communicationLog", 1, false, 0, false },
        { "e-mail", "outboundEmails", 1, true, 0, false },
    };
    for (const WriteFailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        freshAna();

        db->faults().failWrites(QString::fromUtf8(row.failingPath));
        EXPECT_THROW(await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("uom") })), ServiceError);
        db->faults().clear();

        // The cases came first, whatever failed after.
        EXPECT_EQ(readDocument(kAnaDoc).value(QStringLiteral("applicationCases")).toList().size(), 1u);
        EXPECT_EQ(int(collection(QStringLiteral("staffTasks")).size()), row.tasksStored);
        EXPECT_EQ(!collection(QStringLiteral("students/ana@example.com/communicationLog")).empty(), row.logStored);
        EXPECT_EQ(int(collection(QStringLiteral("outboundEmails")).size()), row.emailsStored);
        const auto audits = collection(QStringLiteral("auditTrail"));
        const bool requestAudited = std::any_of(audits.begin(), audits.end(), [](const ValueMap& entry) {
            return entry.value(QStringLiteral("action")) == Value(QStringLiteral("Submitted application request"));
        });
        EXPECT_EQ(requestAudited, row.auditStored);
    }
}

TEST_F(CourseChoicesTest, ARequestThatFailedHalfWayIsFinishedByTheNextPress)
{
    // What the stored records say of Ana's request.
    const auto outcome = [&] {
        QStringList facts;
        QStringList tasks = taskIds();
        tasks.sort();
        facts += tasks;
        QStringList emails;
        for (const ValueMap& entry : collection(QStringLiteral("outboundEmails")))
            emails.append(entry.value(QStringLiteral("templateKind")).toText());
        emails.sort();
        facts += emails;
        facts.append(QStringLiteral("logs %1").arg(collection(kAnaDoc + QStringLiteral("/communicationLog")).size()));
        int audits = 0;
        for (const ValueMap& entry : collection(QStringLiteral("auditTrail")))
            audits += entry.value(QStringLiteral("action")) == Value(QStringLiteral("Submitted application request"));
        facts.append(QStringLiteral("audits %1").arg(audits));
        const ValueMap ana = readDocument(kAnaDoc);
        for (const char* list : { "liveUpdates", "notifications" })
            for (const Value& entry : ana.value(QString::fromUtf8(list)).toList())
                facts.append(entry.toMap().value(QStringLiteral("title")).toText());
        facts.append(QString::number(ana.value(QStringLiteral("applicationCases")).toList().size()));
        return facts;
    };

    QStringList unfailed;
    // The empty path must come first: that run has no fault and records the baseline the other
    // runs are compared with.
    for (const char* failing : { "", "students/ana@example.com", "staffTasks",
             "students/ana@example.com/communicationLog", "outboundEmails", "auditTrail" }) {
        SCOPED_TRACE(failing);
        freshAna();
        if (*failing) {
            db->faults().failWrites(QString::fromUtf8(failing));
            EXPECT_THROW(await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("uom") })), ServiceError);
            db->faults().clear();
        }
        // The second press must finish whatever the failed one left undone without repeating what
        // it already wrote.
        await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("uom") }));
        if (!*failing)
            unfailed = outcome();
        else
            EXPECT_EQ(outcome(), unfailed);
    }
    // Exactly one application_submitted e-mail in the baseline, so a retry that matches it has
    // queued no second one.
    EXPECT_EQ(unfailed.filter(QStringLiteral("application_submitted")).size(), 1);
}

TEST_F(CourseChoicesTest, TwoStudentsRequestingOneCourseKeepTheirOwnTasks)
{
    anaSignedIn();
    choose(0);
    await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("uom") }));

    // Staff start on Ana's documents.
    VelmoraStore staff(true, &services);
    staff.currentRole = UserRole::staff;
    staff.currentUserEmail = kRowan;
    await(staff.loadStaffTasksFromCloud());
    ASSERT_EQ(staff.staffTasks.size(), 1);
    StaffTaskEntry working = staff.staffTasks.first();
    working.status = QStringLiteral("In progress");
    await(staff.upsertStaffTaskAndSync(working));

    benRequestsManchester();

    await(staff.loadStaffTasksFromCloud());
    // Ben's request for the same course adds his own Open task and leaves Ana's status and title
    // alone, so the task id must tell the two students apart.
    ASSERT_EQ(staff.staffTasks.size(), 2);
    for (const StaffTaskEntry& task : staff.staffTasks) {
        SCOPED_TRACE(task.studentEmail.toStdString());
        EXPECT_EQ(task.status, task.studentEmail == kAna ? QStringLiteral("In progress") : QStringLiteral("Open"));
        EXPECT_EQ(task.title,
            task.studentEmail == kAna ? QStringLiteral("Prepare Ana documents")
                                      : QStringLiteral("Prepare Ben documents"));
    }
}

TEST_F(CourseChoicesTest, ATaskStoredUnderTheCaseIdAloneStaysThatStudentsTask)
{
    // Ana's Manchester request was sent when the task's id named the case alone; her
    // advisor sends the next one for her.
    StudentRecord& ana = anaSignedIn();
    choose(0);
    // Marks Manchester as already requested, next to a stored task whose id names the case but not
    // the student.
    ana.applicationRequestUniversityIds.insert(QStringLiteral("uom"));
    StaffTaskEntry earlier;
    earlier.id = QStringLiteral("task-uom-msc-data-science-documents");
    earlier.studentEmail = kAna;
    earlier.automated = true;
    writeDocument(QStringLiteral("staffTasks/") + earlier.id, earlier.toMap());

    choose(1);
    signIn(UserRole::staff, kRowan);
    // Sent by a staff member on Ana's behalf: the old task is refreshed in place and Edinburgh
    // gets a new one, making two.
    await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("uom"), QStringLiteral("ed") }));
    // Refreshed in place beside the new case's task.
    EXPECT_EQ(taskIds().size(), 2);
    EXPECT_TRUE(taskIds().contains(earlier.id));
    const QString refreshed = readDocument(QStringLiteral("staffTasks/") + earlier.id).value("title").toText();
    EXPECT_EQ(refreshed, QStringLiteral("Prepare Ana documents"));

    // Ben's request for the same course leaves it to Ana.
    benRequestsManchester();
    // Ben's request adds a third task, and the old task still belongs to Ana.
    EXPECT_EQ(taskIds().size(), 3);
    EXPECT_EQ(readDocument(QStringLiteral("staffTasks/") + earlier.id).value("studentEmail"), Value(kAna));
}

TEST_F(CourseChoicesTest, AStudentsOwnRequestReadsNoStaffTask)
{
    // Staff tasks are not hers to read: her own request writes the task whose id names
    // her, beside one stored under the case id alone, which it leaves as it was.
    anaSignedIn();
    choose(0);
    StaffTaskEntry earlier;
    earlier.id = QStringLiteral("task-uom-msc-data-science-documents");
    earlier.studentEmail = kAna;
    earlier.automated = true;
    writeDocument(QStringLiteral("staffTasks/") + earlier.id, earlier.toMap());
    // Every read of staffTasks fails, yet the student's request still completes, so it writes its
    // task without reading others.
    db->faults().failReads(QStringLiteral("staffTasks"));

    await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("uom") }));
    db->faults().clear();

    EXPECT_EQ(taskIds().size(), 2);
    // The new task has its own id beside the old one, and the old document is left exactly as
    // written.
    EXPECT_EQ(readDocument(QStringLiteral("staffTasks/") + earlier.id), earlier.toMap());
}

TEST_F(CourseChoicesTest, DocumentTaskGoesToSomeoneWhoWillSeeIt)
{
    struct Row {
        const char* name;
        std::optional<UserRole> role;
        QString caller;
        QString counsellor;
        bool offline;
        QString expected;
    };
    // The task goes to the counsellor when one is set. With "Unassigned" it goes to the fallback
    // advisor if a student asks, or to the staff caller if staff ask. On an offline store with
    // nobody signed in, it goes to kAdmin.
    const Row rows[] = {
        { "counsellor with an address", UserRole::student, kAna, kRowan, false, kRowan },
        { "student without counsellor", UserRole::student, kAna, QStringLiteral("Unassigned"), false, kTeam },
        { "staff caller", UserRole::staff, QStringLiteral("sky@velmora.test"), QStringLiteral("Unassigned"), false,
            QStringLiteral("sky@velmora.test") },
        { "nobody signed in", std::nullopt, QString(), QStringLiteral("Unassigned"), true, kAdmin },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the signed-out row uses the offline store, and that store accepts the call without
        // a sign-in.
        store = row.offline ? makeOfflineStore() : std::make_unique<VelmoraStore>(true, &services);
        store->universities = catalogue;
        store->currentRole = row.role;
        store->currentUserEmail = row.role ? std::optional<QString>(row.caller) : std::nullopt;
        StudentRecord& ana = store->ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} });
        ana.assignedCounselor = row.counsellor;
        choose(0);
        await(store->submitApplicationRequestsAndSync(kAna, { QStringLiteral("uom") }));
        ASSERT_EQ(store->staffTasks.size(), 1);
        EXPECT_EQ(store->staffTasks.first().assignedToEmail, row.expected);
        EXPECT_TRUE(store->staffTasks.first().automated);
        // Removes Ana's document so the next row's store does not find her earlier request.
        await(db->doc(kAnaDoc).remove());
    }
}

} // namespace
} // namespace velmora::test
