/*
 * Tests how the store handles a student's application cases. It covers the default document
 * checklist, syncing cases for requested universities, staff edits with change detection and
 * milestone e-mails, deletion, role checks, counsellor assignment and staff course
 * recommendations. Most tests first call staffWithAnasCase, which signs Rowan in as staff and
 * stores one case for Ana in the cloud. dialogCopy then returns that case stamped one minute
 * later, as the edit dialog submits it. queuedEmails reads the outbound e-mail collection back as
 * sorted template kinds, so tests check which e-mails went out without depending on write order.
 */
#include "tests/store/store_fixture.h"
#include "tests/store/store_test_data.h"
#include "tests/support/people.h"

#include "platform/database/document_database.h"

namespace velmora::test {
namespace {

// Reduces a checklist to its labels in their original order, so expectations compare plain string
// lists.
QStringList labels(const QList<ApplicationChecklistItem>& items)
{
    QStringList out;
    for (const ApplicationChecklistItem& item : items)
        out.append(item.label);
    return out;
}

class ApplicationCasesTest : public StoreTest {
protected:
    // Dereferences findStudent without a null check, so Ana's record must already exist, for
    // example from staffWithAnasCase.
    StudentRecord& ana() { return *store->findStudent(kAna); }

    // Ana with one case the staff dialog edits.
    void staffWithAnasCase()
    {
        signIn(UserRole::staff, kRowan);
        StudentRecord& record = store->ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} });
        StudentApplicationCase applicationCase;
        applicationCase.id = QStringLiteral("uom-msc-data-science");
        applicationCase.universityId = QStringLiteral("uom");
        applicationCase.universityName = QStringLiteral("Manchester");
        applicationCase.courseName = QStringLiteral("MSc Data Science");
        applicationCase.deadline = QDateTime(QDate(2026, 4, 1), QTime(9, 0), QTimeZone::utc());
        // Without a course the default checklist has four items, and mid(0, 2) keeps Passport copy
        // and Academic transcripts, so the case starts with two pending documents.
        applicationCase.documentChecklist = VelmoraStore::defaultChecklistForStudentApplication(std::nullopt).mid(0, 2);
        record.applicationCases = { applicationCase };
        // Saving here makes the stored document the baseline that later updates are compared
        // against.
        await(store->saveStudentToCloud(record));
    }

    // What the application manager hands in: a copy stamped now.
    StudentApplicationCase dialogCopy()
    {
        StudentApplicationCase copy = ana().applicationCases.first();
        // Moving the clock 60000 ms ahead gives the copy a newer lastUpdated than the stored case;
        // UnchangedSaveWritesAndSendsNothing shows that a newer stamp alone is not treated as a
        // change.
        clock.advanceMillis(60'000);
        copy.lastUpdated = clock.now();
        return copy;
    }

    QStringList queuedEmails()
    {
        QStringList kinds;
        for (const DocumentSnapshot& doc : await(db->collection(QStringLiteral("outboundEmails")).get()))
            kinds.append(doc.data.value(QStringLiteral("templateKind")).toText());
        // Sorted because the order in which e-mails are queued is not part of what is asserted.
        kinds.sort();
        return kinds;
    }
};

TEST_F(ApplicationCasesTest, DefaultChecklistAddsTheCoursesOwnDocumentsUpToSix)
{
    // The course's documents are trimmed and blanks are dropped. Passport copy is already a
    // default, so it is not added twice, and only Portfolio and CV are appended after the four
    // defaults.
    EXPECT_EQ(labels(VelmoraStore::defaultChecklistForStudentApplication(
                  course(QStringLiteral("MSc"), { "Passport copy", "  ", " Portfolio ", "CV  " }))),
        (QStringList { "Passport copy", "Academic transcripts", "English language evidence", "Personal statement",
            "Portfolio", "CV" }));
    // Four defaults plus A to D would make eight, but the list stops at six, so only A and B are
    // added.
    const QList<ApplicationChecklistItem> capped
        = VelmoraStore::defaultChecklistForStudentApplication(course(QStringLiteral("MSc"), { "A", "B", "C", "D" }));
    EXPECT_EQ(labels(capped).mid(4), (QStringList { "A", "B" }));
    EXPECT_EQ(capped.size(), 6);
    EXPECT_EQ(capped.last().status, QStringLiteral("Pending"));
    // With no course the list is just the four defaults.
    EXPECT_EQ(VelmoraStore::defaultChecklistForStudentApplication(std::nullopt).size(), 4);
}

TEST_F(ApplicationCasesTest, SyncFallsBackToSeedThenPlaceholderAndKeepsProgress)
{
    signIn(UserRole::student, kAna);
    StudentRecord& record = store->ensureStudent(kAna);
    University uom = universityRepository().first();
    // One id comes from the seed catalogue and one matches no university, so both fallbacks are
    // exercised in one sync.
    record.applicationRequestUniversityIds = { uom.id, QStringLiteral("nowhere") };
    record.selectedCourseByUniversity.insert(uom.id, uom.courses.first().slug());
    // A synced case's id is the university id and the course slug joined by a hyphen; the existing
    // case with that id must be kept, not replaced.
    const QString seedCaseId = uom.id + QStringLiteral("-") + uom.courses.first().slug();
    StudentApplicationCase progressed;
    progressed.id = seedCaseId;
    progressed.offerStatus = QStringLiteral("Offer received");
    progressed.statusNote = QStringLiteral("Offer in hand");
    progressed.documentChecklist
        = { ApplicationChecklistItem { QStringLiteral("CAS"), QStringLiteral("Received"), {} } };
    record.applicationCases = { progressed };

    await(store->syncApplicationCasesForRequestedUniversities(kAna));

    ASSERT_EQ(record.applicationCases.size(), 2);
    const StudentApplicationCase& kept = record.applicationCases[0];
    // Offer status, note and checklist below keep their progress, while the names are filled in
    // from the catalogue.
    EXPECT_EQ(kept.universityName, uom.name); // from the seed catalogue: the live one is not loaded
    EXPECT_EQ(kept.courseName, uom.courses.first().name);
    EXPECT_EQ(kept.offerStatus, QStringLiteral("Offer received"));
    EXPECT_EQ(kept.statusNote, QStringLiteral("Offer in hand"));
    EXPECT_EQ(labels(kept.documentChecklist), QStringList { "CAS" });
    // Sync stamps even a kept case with the current clock time.
    EXPECT_EQ(kept.lastUpdated, clock.now());

    const StudentApplicationCase& placeholder = record.applicationCases[1];
    // With no university to look up, the id is the raw id plus "-application", the name falls back
    // to the raw id, and the deadline is 30 days from now.
    EXPECT_EQ(placeholder.id, QStringLiteral("nowhere-application"));
    EXPECT_EQ(placeholder.universityName, QStringLiteral("nowhere"));
    EXPECT_EQ(placeholder.courseName, QStringLiteral("Selected course"));
    EXPECT_EQ(placeholder.courseSlug, QString());
    EXPECT_EQ(placeholder.stage, QStringLiteral("Planning"));
    EXPECT_EQ(placeholder.offerStatus, QStringLiteral("Awaiting submission"));
    EXPECT_EQ(placeholder.visaStatus, QStringLiteral("Planning"));
    EXPECT_EQ(placeholder.deadline, clock.now().addDays(30));
    EXPECT_EQ(placeholder.documentChecklist.size(), 4);
    // The sync also writes the cases to Ana's cloud document.
    EXPECT_TRUE(readDocument(kAnaDoc).value(QStringLiteral("applicationCases")).isList());
}

TEST_F(ApplicationCasesTest, UnchangedSaveWritesAndSendsNothing)
{
    staffWithAnasCase();
    const ValueMap before = readDocument(kAnaDoc);
    // Counts changed signals, to prove that an unchanged save does not notify the UI either.
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->updateApplicationCaseAndSync(kAna, dialogCopy()));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(readDocument(kAnaDoc), before);
    EXPECT_TRUE(queuedEmails().isEmpty());
    EXPECT_TRUE(store->auditTrail.isEmpty());
}

TEST_F(ApplicationCasesTest, MilestonesAndMissingDocumentsGoOutOncePerChange)
{
    staffWithAnasCase();
    StudentApplicationCase offer = dialogCopy();
    offer.offerStatus = QStringLiteral("Offer received");
    // Only the offer status differs, so only offer_received is queued and the audit detail
    // summarises the new stage, offer, CAS and visa values.
    await(store->updateApplicationCaseAndSync(kAna, offer));
    // The pending list did not change: no missing-documents e-mail.
    EXPECT_EQ(queuedEmails(), QStringList { "offer_received" });
    EXPECT_EQ(ana().applicationCases.first().lastUpdated, clock.now());
    EXPECT_EQ(store->auditTrail.first().detail,
        QStringLiteral("Stage Planning, offer Offer received, CAS Not started, visa Not started."));

    // Resaving the same values queues nothing new, so each milestone e-mail goes out once per
    // change.
    await(store->updateApplicationCaseAndSync(kAna, dialogCopy())); // saved again unchanged
    EXPECT_EQ(queuedEmails(), QStringList { "offer_received" });

    StudentApplicationCase requested = dialogCopy();
    // Marking Passport copy received shrinks the pending list from two to one; that change queues
    // a missing_documents e-mail naming the remaining Academic transcripts.
    requested.documentChecklist.first().status = QStringLiteral("Received");
    await(store->updateApplicationCaseAndSync(kAna, requested));
    EXPECT_EQ(queuedEmails(), (QStringList { "missing_documents", "offer_received" }));
    const auto emails = await(db->collection(QStringLiteral("outboundEmails")).get());
    for (const DocumentSnapshot& doc : emails) {
        if (doc.data.value(QStringLiteral("templateKind")) == Value(QStringLiteral("missing_documents"))) {
            EXPECT_EQ(doc.data.value(QStringLiteral("context")).toMap().value(QStringLiteral("documents")),
                Value(QStringLiteral("Academic transcripts")));
        }
    }

    // A new case counts every value as reached.
    StudentApplicationCase added = dialogCopy();
    // A new id has no earlier case to compare with: stage Submitted queues application_submitted,
    // the copied Offer received queues a second offer_received, and the empty checklist adds no
    // missing_documents.
    added.id = QStringLiteral("new-case");
    added.stage = QStringLiteral("Submitted");
    added.documentChecklist.clear();
    await(store->updateApplicationCaseAndSync(kAna, added));
    EXPECT_EQ(queuedEmails(),
        (QStringList { "application_submitted", "missing_documents", "offer_received", "offer_received" }));
}

TEST_F(ApplicationCasesTest, SaveFailedAtItsFirstWriteIsStoredByTheNextOne)
{
    staffWithAnasCase();
    StudentApplicationCase offer = dialogCopy();
    offer.offerStatus = QStringLiteral("Offer received");
    // Only Ana's document rejects writes, so the outbound e-mail collection stays usable.
    db->faults().failWrites(kAnaDoc);
    EXPECT_THROW(await(store->updateApplicationCaseAndSync(kAna, offer)), ServiceError);
    // The update throws before queuing any e-mail, so a failed save announces nothing.
    EXPECT_TRUE(queuedEmails().isEmpty());

    // This copy is taken from the in-memory case, and the next save still writes Offer received
    // and sends its e-mail once. Deciding what changed therefore does not rest on the in-memory
    // copy alone.
    await(store->updateApplicationCaseAndSync(kAna, dialogCopy()));
    const ValueList stored = readDocument(kAnaDoc).value(QStringLiteral("applicationCases")).toList();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.front().toMap().value(QStringLiteral("offerStatus")), Value(QStringLiteral("Offer received")));
    EXPECT_EQ(queuedEmails(), QStringList { "offer_received" });
}

TEST_F(ApplicationCasesTest, DeletedCaseStaysDeleted)
{
    staffWithAnasCase();
    const StudentApplicationCase stale = dialogCopy();
    // Deleting records a live update for Ana and an audit entry.
    await(store->deleteApplicationCaseAndSync(stale.id, kAna));
    EXPECT_TRUE(ana().applicationCases.isEmpty());
    EXPECT_EQ(ana().liveUpdates.first().title, QStringLiteral("Application case removed"));
    EXPECT_EQ(store->auditTrail.first().action, QStringLiteral("Deleted application case"));

    // Saving a case that was already deleted does not bring it back, in memory or in the stored
    // document.
    await(store->updateApplicationCaseAndSync(kAna, stale)); // the dialog saves what it still shows
    EXPECT_TRUE(ana().applicationCases.isEmpty());
    EXPECT_TRUE(readDocument(kAnaDoc).value(QStringLiteral("applicationCases")).toList().empty());
    // Deleting an unknown id completes without throwing.
    await(store->deleteApplicationCaseAndSync(QStringLiteral("unknown"), kAna)); // nothing at all
}

TEST_F(ApplicationCasesTest, StaffOperationsRefuseStudentsAndSignedOutCallers)
{
    staffWithAnasCase();
    struct Row {
        const char* name;
        std::optional<UserRole> role;
        QString email;
    };
    const Row rows[] = { { "own student", UserRole::student, kAna },
        { "other student", UserRole::student, QStringLiteral("ben@example.com") },
        { "signed out", std::nullopt, QString() } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Role and e-mail are set directly rather than through signIn; the signed-out row clears
        // both.
        store->currentRole = row.role;
        store->currentUserEmail = row.role ? std::optional<QString>(row.email) : std::nullopt;
        StudentApplicationCase offer = dialogCopy();
        offer.offerStatus = QStringLiteral("Offer received");
        // Each staff operation must throw for these callers before it changes anything, which the
        // checks below confirm.
        EXPECT_THROW(await(store->updateApplicationCaseAndSync(kAna, offer)), std::runtime_error);
        EXPECT_THROW(await(store->deleteApplicationCaseAndSync(offer.id, kAna)), std::runtime_error);
        EXPECT_THROW(await(store->updateStudentCaseAndSync(kAna, { .applicationStage = QStringLiteral("Submitted") })),
            std::runtime_error);
        EXPECT_THROW(await(store->addStaffCourseRecommendationsAndSync(
                         { course(QStringLiteral("BSc")) }, QString(), kAna, University())),
            std::runtime_error);
        EXPECT_EQ(ana().applicationCases.size(), 1);
        // Not started is the value staffWithAnasCase left, so the refused offer edit was not
        // applied even in memory.
        EXPECT_EQ(ana().applicationCases.first().offerStatus, QStringLiteral("Not started"));
        EXPECT_EQ(ana().applicationStage, QStringLiteral("Discovery"));
        EXPECT_TRUE(ana().staffCourseRecommendations.isEmpty());
    }
}

TEST_F(ApplicationCasesTest, OnlyTheMainAdministratorChangesTheCounsellor)
{
    staffWithAnasCase();
    // Rowan, a staff member but not the main administrator, is both the signed-in user and the
    // stored counsellor.
    ana().assignedCounselor = kRowan;
    VelmoraStore::StudentCaseUpdate update { .accommodationStatus = QStringLiteral("Not started"),
        .applicationStage = QStringLiteral("Submitted"),
        .assignedCounselor = QStringLiteral("sky@velmora.test"),
        .jobSupportStatus = QStringLiteral("Not started"),
        .visaStatus = QStringLiteral("Planning") };
    // A different counsellor makes the whole update throw, so the stage change in the same update
    // is not applied either.
    EXPECT_THROW(await(store->updateStudentCaseAndSync(kAna, update)), std::runtime_error);
    EXPECT_EQ(ana().assignedCounselor, kRowan);
    EXPECT_EQ(ana().applicationStage, QStringLiteral("Discovery"));

    // Sending the counsellor already stored is not a change, so the rest of the update goes
    // through.
    update.assignedCounselor = kRowan; // the stored value passes
    await(store->updateStudentCaseAndSync(kAna, update));
    EXPECT_EQ(ana().applicationStage, QStringLiteral("Submitted"));
    // The live update lists each case field as "Name: value", joined by " · ".
    EXPECT_EQ(ana().liveUpdates.first().detail,
        QStringLiteral("Stage: Submitted · Counselor: rowan@velmora.test · Visa: Planning · Accommodation: Not "
                       "started · Jobs: Not started."));
    EXPECT_EQ(ana().notifications.first().title, QStringLiteral("Case progress updated"));
    EXPECT_EQ(store->auditTrail.first().action, QStringLiteral("Updated student case"));

    // The main administrator may move Ana to another counsellor.
    signIn(UserRole::staff, kAdmin);
    update.assignedCounselor = QStringLiteral("sky@velmora.test");
    await(store->updateStudentCaseAndSync(kAna, update));
    EXPECT_EQ(ana().assignedCounselor, QStringLiteral("sky@velmora.test"));
}

TEST_F(ApplicationCasesTest, CounsellorEntryResolvesThroughTheDirectory)
{
    StaffAdvisor rowan;
    rowan.email = kRowan;
    rowan.name = QStringLiteral("Rowan Hale");
    // The directory holds only Rowan, so every other entry should come back as Unassigned.
    store->staffAdvisors = { rowan };
    struct Row {
        const char* entry;
        const char* expected;
    };
    // Names are matched after trimming and ignoring case, e-mails ignoring case, and both return
    // the stored lower-case e-mail; unknown or blank entries become Unassigned.
    const Row rows[] = {
        { "  rowan HALE ", "rowan@velmora.test" },
        { "ROWAN@velmora.test", "rowan@velmora.test" },
        { "nobody@velmora.test", "Unassigned" },
        { "Someone Else", "Unassigned" },
        { "   ", "Unassigned" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(store->normalizeCounselorAssignment(QString::fromUtf8(row.entry)), QString::fromUtf8(row.expected))
            << row.entry;
}

TEST_F(ApplicationCasesTest, RecommendationsPutTheLastCourseFirstAndKeep24)
{
    staffWithAnasCase();
    University uom;
    uom.id = QStringLiteral("uom");
    uom.name = QStringLiteral("Manchester");
    QList<Course> many;
    for (int i = 0; i < 24; ++i)
        many.append(course(QStringLiteral("Course %1").arg(i)));
    // A blank note counts as no note, so the message says "Open Explore" rather than mentioning a
    // staff note.
    await(store->addStaffCourseRecommendationsAndSync(many, QStringLiteral("  "), kAna, uom));
    // Courses are added in reverse, so the last one given, Course 23, ends up first.
    EXPECT_EQ(ana().staffCourseRecommendations.first().courseName, QStringLiteral("Course 23"));
    EXPECT_EQ(ana().liveUpdates.first().detail,
        QStringLiteral("rowan recommended 24 courses at Manchester. Open Explore to review them."));

    // New goes first and Course 5 moves to second place instead of being repeated. That makes 25
    // entries, and keeping 24 drops the oldest, Course 0, which leaves Course 1 last.
    await(store->addStaffCourseRecommendationsAndSync(
        { course(QStringLiteral("Course 5")), course(QStringLiteral("New")) }, QStringLiteral(" Strong fit "), kAna,
        uom));
    const QList<StaffCourseRecommendation>& kept = ana().staffCourseRecommendations;
    ASSERT_EQ(kept.size(), 24);
    EXPECT_EQ(kept[0].courseName, QStringLiteral("New"));
    EXPECT_EQ(kept[1].courseName, QStringLiteral("Course 5")); // moved, not repeated
    // The note is stored trimmed.
    EXPECT_EQ(kept[1].note, QStringLiteral("Strong fit"));
    EXPECT_EQ(kept.last().courseName, QStringLiteral("Course 1")); // the oldest went
    EXPECT_EQ(ana().notifications.first().detail,
        QStringLiteral("2 courses from Manchester were added to your Explore page with a staff note."));
}

} // namespace
} // namespace velmora::test
