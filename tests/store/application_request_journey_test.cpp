/*
 * An end-to-end check that a student's application request reaches staff and that a recorded offer
 * comes back to the student. The fixture writes one university with one course that requires a CV,
 * registers accounts for Ana and the team, and stores Ana's document as registration leaves it.
 * The fallback advisor is set to the team account. The test runs the flow in three sessions: Ana
 * shortlists, selects and submits; the team finds the task and records an offer; Ana signs in
 * again and sees the case, updates, notifications and e-mails.
 */
#include "tests/store/session_fixture.h"
#include "tests/support/people.h"

#include "platform/database/document_database.h"

namespace velmora::test {
namespace {

// Making the team account the fallback advisor means Ana's request, which has no assigned
// counsellor, appears in the team's task list.
Settings journeySettings()
{
    Settings settings = storeTestSettings();
    settings.fallbackAdvisorEmail = kTeam;
    return settings;
}

class ApplicationRequestJourneyTest : public SessionTest {
protected:
    ApplicationRequestJourneyTest()
    {
        University uom;
        uom.id = QStringLiteral("uom");
        uom.name = QStringLiteral("University of Manchester");
        writeDocument(QStringLiteral("universities/uom"), uom.toMap());
        Course dataScience;
        dataScience.name = QStringLiteral("MSc Data Science");
        // The required CV is one more document pending at submission, which is what triggers
        // missing_documents.
        dataScience.documentsRequired = { QStringLiteral("CV") };
        writeDocument(QStringLiteral("universities/uom/courses/") + dataScience.slug(), dataScience.toMap());
        addAccount(kAna, QStringLiteral("Ana"));
        // As registration leaves the student.
        writeDocument(QStringLiteral("students/ana@example.com"),
            { { QStringLiteral("name"), QStringLiteral("Ana") }, { QStringLiteral("email"), kAna } });
        addAccount(kTeam, QStringLiteral("Team"));
    }

    QStringList queuedEmails()
    {
        QStringList kinds;
        for (const DocumentSnapshot& doc : await(db->collection(QStringLiteral("outboundEmails")).get()))
            kinds.append(doc.data.value(QStringLiteral("templateKind")).toText());
        kinds.sort();
        return kinds;
    }

    // Keeps these settings in effect for as long as the fixture exists.
    ScopedDeploymentSettings fallbackSettings { journeySettings() };
};

TEST_F(ApplicationRequestJourneyTest, StudentRequestReachesTheTeamAndTheOfferComesBack)
{
    // The student explores, chooses and asks Velmora to proceed.
    await(store->signInStudent(kAna, kPassword));
    await(store->ensureCatalogLoaded());
    const University uom = *store->universityById(QStringLiteral("uom"));
    await(store->toggleShortlistAndSync(kAna, uom.id));
    await(store->saveCourseSelectionAndSync(uom.courses.first(), kAna, uom));
    await(store->submitApplicationRequestsAndSync(kAna, { uom.id }));
    // Submitting queues application_submitted and, because documents are still pending,
    // missing_documents.
    EXPECT_EQ(queuedEmails(), (QStringList { "application_submitted", "missing_documents" }));
    await(store->signOut());

    // The fallback advisor finds the task and records the offer.
    await(store->signInStaff(kTeam, kPassword));
    const QList<StaffTaskEntry> tasks = store->tasksForAdvisor(kTeam);
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().title, QStringLiteral("Prepare Ana documents"));
    EXPECT_EQ(tasks.first().studentEmail, kAna);
    ASSERT_NE(store->findStudent(kAna), nullptr);
    // The loop takes each case by value, so it edits a copy and hands it in the way the dialog
    // does.
    for (StudentApplicationCase applicationCase : store->applicationCasesForStudent(kAna)) {
        applicationCase.offerStatus = QStringLiteral("Offer received");
        applicationCase.lastUpdated = clock.now();
        await(store->updateApplicationCaseAndSync(kAna, applicationCase));
    }
    await(store->signOut());

    // The student sees it on the next visit.
    await(store->signInStudent(kAna, kPassword));
    const QList<StudentApplicationCase> cases = store->applicationCasesForStudent(kAna);
    ASSERT_EQ(cases.size(), 1);
    EXPECT_EQ(cases.first().offerStatus, QStringLiteral("Offer received"));
    EXPECT_EQ(cases.first().courseName, QStringLiteral("MSc Data Science"));
    const QList<StudentUpdateEntry> updates = store->liveUpdatesForStudent(kAna);
    ASSERT_FALSE(updates.isEmpty());
    EXPECT_EQ(updates.first().title, QStringLiteral("Application progress updated"));
    const QList<StudentNotificationEntry> notifications = store->notificationsForStudent(kAna);
    ASSERT_FALSE(notifications.isEmpty());
    EXPECT_EQ(notifications.first().title, QStringLiteral("Application update"));
    // Once the case has moved on, the student can no longer change the choice for this university.
    EXPECT_TRUE(store->isApplicationChoiceLocked(kAna, uom.id));
    EXPECT_EQ(queuedEmails(), (QStringList { "application_submitted", "missing_documents", "offer_received" }));
}

} // namespace
} // namespace velmora::test
