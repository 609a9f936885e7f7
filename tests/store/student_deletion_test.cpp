/*
 * Tests that deleting a student removes every stored document, subcollection document and stored
 * file of that student, as well as her record and local entries, and disables her account, while a
 * second student with the same kinds of records is left untouched. The fixture puts embedded file
 * storage and scripted authentication into the services, signs in as staff kAdmin, and arranges
 * kAna and kBen alike. storedFor and filesFor count what is left by scanning the database and the
 * storage. Other tests cover files that could not be removed, a failing query, the role check, a
 * refused disabling, and the deleted student's later sign-in.
 */
#include "tests/store/session_fixture.h"
#include "tests/store/store_fixture.h"
#include "tests/support/people.h"
#include "tests/support/scripted_authentication.h"
#include "tests/support/service_failure.h"

#include "platform/database/document_database.h"
#include "platform/storage/embedded_file_storage.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

namespace velmora::test {
namespace {

// The collections a student's records can live in, besides the student's own document.
const QStringList kTopLevel
    = { "supportCases", "consultations", "staffTasks", "leads", "referrals", "communityPosts", "eventBookings" };
// These are stored under students/<email>; arrange writes one document into each.
const QStringList kSubCollections = { "chats", "directMessages", "staffDocuments", "staffNotes", "communicationLog" };

class StudentDeletionTest : public StoreTest {
protected:
    // The storage is opened before services takes ownership of it. The raw pointers kept here let
    // the tests inspect the storage and the authentication afterwards.
    StudentDeletionTest()
    {
        auto fileStorage = std::make_unique<EmbeddedFileStorage>(dataDir.path() + QStringLiteral("/storage"));
        storage = fileStorage.get();
        await(storage->open());
        services.add<FileStorage>(QStringLiteral("storage"), std::move(fileStorage));
        auto scripted = std::make_unique<ScriptedAuthentication>();
        authentication = scripted.get();
        services.add<Authentication>(QStringLiteral("authentication"), std::move(scripted));
        signIn(UserRole::staff, kAdmin);
        arrange(kAna, QStringLiteral("Ana Diaz"));
        arrange(kBen, QStringLiteral("Ben Okafor"));
    }

    // A student with every kind of record, in memory and stored.
    void arrange(const QString& email, const QString& name)
    {
        // The in-memory record names p.pdf twice and cv.pdf once. Five files are stored, so "p
        // (2).pdf" exists only in storage and is named by no record.
        auto student = std::make_shared<StudentRecord>(name, email, QString(), QString(), QString());
        student->uploadedDocuments.insert(QStringLiteral("Passport"), QStringLiteral("p.pdf"));
        student->uploadedDocuments.insert(QStringLiteral("Visa"), QStringLiteral("p.pdf"));
        student->uploadedDocuments.insert(QStringLiteral("CV"), QStringLiteral("cv.pdf"));
        DirectMessage withFile;
        // The padded name still leads to the removal of direct_messages/a.png, so attachment names
        // are trimmed.
        withFile.attachmentFileName = QStringLiteral(" a.png ");
        student->directMessages = { withFile, DirectMessage() };
        SharedDocument shared;
        shared.fileName = QStringLiteral("s.pdf");
        student->sharedDocuments = { shared };
        student->bookedEventIds.insert(QStringLiteral("e1"));
        store->students.append(student);

        const QString doc = QStringLiteral("students/") + email;
        writeDocument(doc, ValueMap { { QStringLiteral("name"), name } });
        for (const QString& sub : kSubCollections)
            writeDocument(doc + u'/' + sub + QStringLiteral("/x"), ValueMap { { QStringLiteral("n"), 1 } });
        for (const char* file : { "documents/p.pdf", "documents/cv.pdf", "documents/p (2).pdf", "direct_messages/a.png",
                 "staff_documents/s.pdf" })
            await(storage->upload(doc + u'/' + QString::fromUtf8(file), "bytes"));

        // The part before '@' goes into each top-level document id, which is how storedFor finds
        // them.
        const QString key = email.section(u'@', 0, 0);
        const QString capitals = email.toUpper();
        writeDocument(
            QStringLiteral("supportCases/case-") + key, ValueMap { { QStringLiteral("studentEmail"), email } });
        writeDocument(QStringLiteral("consultations/c-") + key, ValueMap { { QStringLiteral("studentEmail"), email } });
        writeDocument(QStringLiteral("staffTasks/t-") + key, ValueMap { { QStringLiteral("studentEmail"), email } });
        writeDocument(QStringLiteral("leads/l-") + key, ValueMap { { QStringLiteral("email"), email } });
        // The same lead is stored once with the exact address and once in capitals, and both must
        // be deleted, so addresses are matched without regard to case.
        writeDocument(QStringLiteral("leads/caps-") + key, ValueMap { { QStringLiteral("email"), capitals } });
        writeDocument(QStringLiteral("referrals/friend-") + key, ValueMap { { QStringLiteral("friendEmail"), email } });
        // A leading space and capitals: the referrer address is matched after trimming as well.
        writeDocument(QStringLiteral("referrals/referrer-") + key,
            ValueMap { { QStringLiteral("referrerEmail"), " " + capitals } });
        writeDocument(QStringLiteral("communityPosts/p-") + key, ValueMap { { QStringLiteral("authorEmail"), email } });
        // The booking id is "e1_" followed by the SHA-256 hex of the address. The event e1 is also
        // in bookedEventIds, so the booking can be found from the record.
        const QString hash
            = QString::fromLatin1(QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex());
        writeDocument(QStringLiteral("eventBookings/e1_") + hash, ValueMap { { QStringLiteral("eventId"), "e1" } });

        SupportCase supportCase;
        supportCase.id = QStringLiteral("case-") + key;
        supportCase.studentEmail = email;
        store->supportCases.append(supportCase);
        LeadRecord lead;
        lead.id = QStringLiteral("caps-") + key;
        lead.email = capitals;
        store->leads.append(lead);
        ReferralRecord referral;
        referral.referrerEmail = " " + capitals;
        store->referrals.append(referral);
        CommunityPost post;
        post.id = QStringLiteral("p-") + key;
        post.authorEmail = email;
        store->communityPosts.append(post);
        // One entry in each per-student map, so the tests can check that the key for the student
        // is gone.
        store->staffNotesByStudent[email] = { StaffNoteEntry() };
        store->communicationLogByStudent[email] = { CommunicationLogEntry() };
    }

    // Every stored document that belongs to the student.
    QStringList storedFor(const QString& email)
    {
        QStringList out;
        const QString key = email.section(u'@', 0, 0);
        for (const QString& collection : kTopLevel)
            for (const DocumentSnapshot& document : await(db->collection(collection).get()))
                if (document.id.contains(key)
                    || document.id.contains(QString::fromLatin1(
                        QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex())))
                    out.append(document.path);
        const QString doc = QStringLiteral("students/") + email;
        if (documentExists(doc))
            out.append(doc);
        for (const QString& sub : kSubCollections)
            for (const DocumentSnapshot& document : await(db->collectionAt(doc + u'/' + sub).get()))
                out.append(document.path);
        return out;
    }

    // Every stored file under the student's folder, found by scanning the storage.
    QStringList filesFor(const QString& email)
    {
        QStringList out;
        QDirIterator it(storage->rootFolder(), { QStringLiteral(".path") }, QDir::Files | QDir::Hidden,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile record(it.next());
            if (record.open(QIODevice::ReadOnly)) {
                const QString path = QString::fromUtf8(record.readAll());
                if (path.startsWith(QStringLiteral("students/") + email + u'/'))
                    out.append(path);
            }
        }
        return out;
    }

    // Non-owning; services owns the storage.
    EmbeddedFileStorage* storage = nullptr;
    ScriptedAuthentication* authentication = nullptr;
};

// A padded, mixed-case address deletes Ana. The result lists what could not be removed and is
// empty on full success. The account is disabled under the normalized address, and Ben keeps his
// 15 documents and 5 files.
TEST_F(StudentDeletionTest, EverythingOfTheStudentGoesAndNothingElse)
{
    ASSERT_EQ(storedFor(kAna).size(), 15);
    ASSERT_EQ(filesFor(kAna).size(), 5);

    const QStringList notRemoved = await(store->deleteStudentRecordAndSync(QStringLiteral("  ANA@Example.com ")));

    EXPECT_TRUE(notRemoved.isEmpty()) << notRemoved.join(u' ').toStdString();
    EXPECT_EQ(storedFor(kAna), QStringList());
    EXPECT_EQ(filesFor(kAna), QStringList());
    EXPECT_EQ(authentication->disabledAccounts, std::vector<QString> { kAna });
    EXPECT_EQ(storedFor(kBen).size(), 15);
    EXPECT_EQ(filesFor(kBen).size(), 5);

    EXPECT_EQ(store->findStudent(kAna), nullptr);
    EXPECT_NE(store->findStudent(kBen), nullptr);
    // Each list held one entry per student, so one left means only Ben's remains.
    EXPECT_EQ(store->supportCases.size(), 1);
    EXPECT_EQ(store->leads.size(), 1);
    EXPECT_EQ(store->referrals.size(), 1);
    EXPECT_EQ(store->communityPosts.size(), 1);
    EXPECT_EQ(store->staffNotesByStudent.count(kAna), 0u);
    EXPECT_EQ(store->communicationLogByStudent.count(kAna), 0u);
    EXPECT_EQ(store->auditTrail.first().action, QStringLiteral("Deleted student record"));
    // The audit detail uses the record's name and the normalized address.
    EXPECT_EQ(store->auditTrail.first().detail,
        QStringLiteral("The full student record for Ana Diaz (ana@example.com) was removed from the staff "
                       "workspace."));
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("student_record_deleted"));

    // A student who is not loaded cannot be deleted: nothing is asked or written.
    const qsizetype audit = store->auditTrail.size();
    // A second call finds no loaded student, returns an empty list and adds no audit entry.
    EXPECT_TRUE(await(store->deleteStudentRecordAndSync(kAna)).isEmpty());
    EXPECT_EQ(store->auditTrail.size(), audit);
}

TEST_F(StudentDeletionTest, FilesThatStayAreReported)
{
    // The next single-file removal and the next folder-wide removal each fail once.
    storage->gate().failNext(QStringLiteral("storage-io"), {}, QStringLiteral("remove"));
    storage->gate().failNext(QStringLiteral("unavailable"), {}, QStringLiteral("removeAll"));

    const QStringList notRemoved = await(store->deleteStudentRecordAndSync(kAna));

    // The failed single removal was p.pdf, and the failed folder removal is reported as the folder
    // path with a trailing '/'. cv.pdf, a.png and s.pdf were removed one by one. "p (2).pdf",
    // named by no record, was left because only the folder removal would reach it.
    EXPECT_EQ(notRemoved, (QStringList { "students/ana@example.com/documents/p.pdf", "students/ana@example.com/" }));
    QStringList left = filesFor(kAna);
    left.sort();
    EXPECT_EQ(left,
        (QStringList { "students/ana@example.com/documents/p (2).pdf", "students/ana@example.com/documents/p.pdf" }));
    // Failed file removals do not stop the stored documents from being deleted, and the student
    // still leaves memory.
    EXPECT_EQ(storedFor(kAna), QStringList());
    ASSERT_FALSE(store->appErrors.isEmpty());
    EXPECT_EQ(store->appErrors.first().source, QStringLiteral("deleteStudentRecordAndSync"));
    EXPECT_EQ(store->findStudent(kAna), nullptr);
}

// Reads of consultations fail partway through the deletion.
TEST_F(StudentDeletionTest, AFailingQueryLeavesMemoryAndAuditAlone)
{
    db->faults().failReads(QStringLiteral("consultations"));
    const qsizetype audit = store->auditTrail.size();
    const qsizetype cases = store->supportCases.size();

    EXPECT_THROW(await(store->deleteStudentRecordAndSync(kAna)), ServiceError);

    // The support case was already deleted before the failing query and is not restored. The
    // consultation stays, and memory and the audit trail are unchanged.
    EXPECT_FALSE(documentExists(QStringLiteral("supportCases/case-ana")));
    EXPECT_TRUE(documentExists(QStringLiteral("consultations/c-ana")));
    EXPECT_NE(store->findStudent(kAna), nullptr);
    EXPECT_EQ(store->supportCases.size(), cases);
    EXPECT_EQ(store->auditTrail.size(), audit);
}

// Another staff address and the student herself are both refused with std::runtime_error, before
// anything is deleted or any account is disabled.
TEST_F(StudentDeletionTest, OnlyTheMainAdministratorDeletes)
{
    for (const auto& [role, email] : { std::pair { UserRole::staff, QStringLiteral("advisor@velmora.test") },
             std::pair { UserRole::student, kAna } }) {
        signIn(role, email);
        EXPECT_THROW(await(store->deleteStudentRecordAndSync(kAna)), std::runtime_error);
    }
    EXPECT_EQ(storedFor(kAna).size(), 15);
    EXPECT_NE(store->findStudent(kAna), nullptr);
    EXPECT_TRUE(authentication->disabledAccounts.empty());
}

// When disabling the account is refused, nothing is deleted, so the account is disabled before any
// deletion.
TEST_F(StudentDeletionTest, ARefusedDisablingDeletesNothing)
{
    authentication->gate.failNext(QStringLiteral("permission-denied"), {}, QStringLiteral("disableAccount"));

    EXPECT_THROW(await(store->deleteStudentRecordAndSync(kAna)), ServiceError);

    EXPECT_EQ(storedFor(kAna).size(), 15);
    EXPECT_NE(store->findStudent(kAna), nullptr);
}

// The person whose record was deleted, at their own desk afterwards.
class DeletedStudentSignIn : public SessionTest {
protected:
    // SessionTest's own authentication service is used here; only the file storage is added.
    DeletedStudentSignIn()
    {
        auto fileStorage = std::make_unique<EmbeddedFileStorage>(dataDir.path() + QStringLiteral("/storage"));
        await(fileStorage->open());
        services.add<FileStorage>(QStringLiteral("storage"), std::move(fileStorage));
    }
};

// After the admin deletes Ana and signs out, her sign-in fails with "user-disabled" and leaves no
// current user.
TEST_F(DeletedStudentSignIn, CannotSignInAgainNorComeBackAsANewStudent)
{
    addAccount(kAna, QStringLiteral("Ana Diaz"));
    addAccount(kAdmin, QStringLiteral("Admin"));
    writeDocument(QStringLiteral("students/") + kAna, ValueMap { { QStringLiteral("name"), "Ana Diaz" } });
    signInAtService(kAdmin);
    signIn(UserRole::staff, kAdmin);
    await(store->loadStudentsFromCloud());
    ASSERT_NE(store->findStudent(kAna), nullptr);

    await(store->deleteStudentRecordAndSync(kAna));
    await(auth->signOut());

    EXPECT_EQ(failureCode(auth->signIn(kAna, kPassword)), QStringLiteral("user-disabled"));
    EXPECT_FALSE(auth->currentUser().has_value());
    // The next staff load finds nobody in her place.
    VelmoraStore staff(true, &services);
    staff.currentRole = UserRole::staff;
    staff.currentUserEmail = kAdmin;
    await(staff.loadStudentsFromCloud());
    EXPECT_TRUE(staff.students.isEmpty());
    EXPECT_FALSE(documentExists(QStringLiteral("students/") + kAna));
}

} // namespace
} // namespace velmora::test
