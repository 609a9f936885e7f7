/*
 * Exercises the store's student and staff document uploads against an embedded file storage kept
 * in the test's data directory. Each test signs someone in and drives uploadDocumentAndSync or
 * uploadStaffDocumentAndSync. It then checks three things: the bytes read back through the
 * storage's download URL, the names recorded on the student record and database document, and the
 * records the store adds (live updates, notifications, communication log, audit trail, analytics
 * and app errors). The storage gate lets a test hold storage calls so two uploads overlap, or make
 * the next call fail. Refused uploads, failed writes, a missing or wrong sign-in and the offline
 * store are checked for what they leave unchanged or record locally.
 */
#include "tests/store/store_fixture.h"
#include "tests/store/store_test_data.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "app/records/document_upload.h"

#include "platform/database/document_database.h"
#include "platform/storage/embedded_file_storage.h"

#include <QFile>
#include <QUrl>

namespace velmora::test {
namespace {

// Used as the uploadedDocuments key throughout; lookups match it exactly, so the lowercase
// spelling checked in the first test is not found.
const QString kPassport = QStringLiteral("Passport");

// Registers a real embedded file storage with the fixture's services, so uploads leave files that
// stored() can read back.
class DocumentsTest : public StoreTest {
protected:
    DocumentsTest()
    {
        // The storage root sits inside dataDir, so every test starts with an empty folder.
        auto fileStorage = std::make_unique<EmbeddedFileStorage>(dataDir.path() + QStringLiteral("/storage"));
        // The raw pointer must be taken before the move below, which leaves fileStorage empty.
        storage = fileStorage.get();
        // Opened synchronously, so the storage is ready before any test body runs.
        await(storage->open());
        // After this the services hold the only owning pointer; storage is a borrowed view of it.
        services.add<FileStorage>(QStringLiteral("storage"), std::move(fileStorage));
    }

    // Signs Ana in as a student and returns the record ensureStudent gives for her. Tests keep the
    // reference to see later changes to it.
    StudentRecord& anaSignedIn()
    {
        signIn(UserRole::student, kAna);
        return store->ensureStudent(kAna, {QStringLiteral("Ana"), {}, {}, {}});
    }

    // Always names kAna as the student, whoever is signed in. The default bytes start with the PDF
    // signature. The task is returned unawaited, so a test can start two uploads before awaiting
    // either.
    QCoro::Task<> upload(QString documentName, QString fileName, QByteArray bytes = QByteArrayLiteral("%PDF-1"))
    {
        return store->uploadDocumentAndSync(std::move(bytes), std::move(documentName), std::move(fileName), kAna);
    }

    // The bytes stored at the object path, or none.
    std::optional<QByteArray> stored(const QString& path)
    {
        // A ServiceError from the URL lookup counts as "not stored" rather than failing the test.
        std::optional<QString> url;
        try {
            url = await(storage->downloadUrl(path));
        } catch (const ServiceError&) {
            return std::nullopt;
        }
        // The embedded storage hands out file: URLs, so the local path is opened directly; an
        // unreadable file also yields nullopt.
        QFile file(QUrl(*url).toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    // Builds a case with one Requested checklist item per label, in order, so tests can index
    // items by label position.
    static StudentApplicationCase caseWith(const QString& id, QStringList labels)
    {
        StudentApplicationCase applicationCase;
        applicationCase.id = id;
        // A fixed time, so a later comparison against clock.now() shows the upload touched the
        // case.
        applicationCase.lastUpdated = QDateTime(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
        for (const QString& label : labels) {
            ApplicationChecklistItem item;
            item.label = label;
            item.status = QStringLiteral("Requested");
            applicationCase.documentChecklist.append(item);
        }
        return applicationCase;
    }

    // Non-owning; set once in the constructor and used for uploads, gate control and reads.
    EmbeddedFileStorage* storage = nullptr;
};

// One student upload should store the bytes, record the file name under the exact document name,
// and add an entry to each feed the store keeps.
TEST_F(DocumentsTest, UploadStoresRecordsAndTellsEveryone)
{
    StudentRecord& ana = anaSignedIn();
    // The first label has spaces around it and a lowercase first letter, yet it becomes Received,
    // so checklist matching trims the label and ignores case. Transcript and the second case's
    // item stay Requested.
    ana.applicationCases = {caseWith("c1", {" passport ", "Transcript"}), caseWith("c2", {"CAS letter"})};

    await(upload(kPassport, QStringLiteral("passport.pdf")));

    // The object path is the student's document path plus /documents/ plus the file name.
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/documents/passport.pdf")), QByteArrayLiteral("%PDF-1"));
    EXPECT_EQ(store->uploadedDocumentName(kPassport, kAna), QStringLiteral("passport.pdf"));
    EXPECT_TRUE(store->hasUploadedDocument(kPassport, kAna));
    EXPECT_FALSE(store->hasUploadedDocument(QStringLiteral("passport"), kAna));

    EXPECT_EQ(ana.applicationCases[0].documentChecklist[0].status, QStringLiteral("Received"));
    EXPECT_EQ(ana.applicationCases[0].documentChecklist[1].status, QStringLiteral("Requested"));
    EXPECT_EQ(ana.applicationCases[1].documentChecklist[0].status, QStringLiteral("Requested"));
    // Every case is touched, also one without a matching item.
    EXPECT_EQ(ana.applicationCases[1].lastUpdated, clock.now());

    ASSERT_FALSE(ana.liveUpdates.isEmpty());
    EXPECT_EQ(ana.liveUpdates.first().title, QStringLiteral("Document uploaded"));
    // Only the leading part of the detail is checked; any text after the document label is not
    // compared.
    EXPECT_TRUE(ana.liveUpdates.first().detail.startsWith(
        QStringLiteral("Passport has been uploaded successfully and is now visible to your consultant. Passport document")));
    ASSERT_FALSE(ana.notifications.isEmpty());
    EXPECT_EQ(ana.notifications.first().kind, QStringLiteral("Documents"));
    EXPECT_EQ(ana.notifications.first().title, QStringLiteral("Document uploaded"));

    // first() is taken as the entry this upload added, as elsewhere in these tests.
    const CommunicationLogEntry& logged = store->communicationLogByStudent.at(kAna).first();
    EXPECT_EQ(logged.summary, QStringLiteral("Student uploaded Passport."));
    EXPECT_EQ(logged.channel, QStringLiteral("Portal"));
    EXPECT_EQ(logged.direction, QStringLiteral("Inbound"));
    // For a student's own upload the log's staffEmail is the student's email.
    EXPECT_EQ(logged.staffEmail, kAna);

    ASSERT_FALSE(store->auditTrail.isEmpty());
    EXPECT_EQ(store->auditTrail.first().detail, QStringLiteral("Ana uploaded Passport to the live case folder."));
    EXPECT_EQ(store->auditTrail.first().actorLabel, QStringLiteral("Ana"));
    ASSERT_FALSE(store->analyticsEvents.isEmpty());
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("student_document_upload"));

    // The database document holds the same name map, so the result is persisted, not only kept in
    // memory.
    const ValueMap document = readDocument(kAnaDoc);
    EXPECT_EQ(document.value(QStringLiteral("uploadedDocuments")),
              Value::map({{kPassport, QStringLiteral("passport.pdf")}}));
}

// One refused upload: suffix for the test name, file name, payload size and the exact exception
// text expected.
struct RefusedCase {
    const char* name;
    const char* fileName;
    qsizetype size;
    const char* message;
};

class RefusedUpload : public DocumentsTest, public ::testing::WithParamInterface<RefusedCase> {};

// Ana is signed in but her record is never ensured. A refused upload must therefore leave
// findStudent empty, emit no changed signal and write no file.
TEST_P(RefusedUpload, ChangesNothing)
{
    const RefusedCase& c = GetParam();
    signIn(UserRole::student, kAna);
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    try {
        // QByteArray(size, 'x') builds a payload of exactly c.size bytes.
        await(upload(kPassport, QString::fromUtf8(c.fileName), QByteArray(c.size, 'x')));
        ADD_FAILURE() << "the upload was accepted";
    } catch (const std::runtime_error& e) {
        // The message is compared in full, so any change to the user-facing wording fails this
        // test.
        EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(store->findStudent(kAna), nullptr);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(stored(kAnaDoc + QStringLiteral("/documents/") + QString::fromUtf8(c.fileName)));
}

// A blocked extension, an unlisted one, and one byte over kMaxDocumentUploadBytes. The last uses
// an allowed extension, so only its size refuses it. The lambda names each instance by its name
// field.
INSTANTIATE_TEST_SUITE_P(
    Store, RefusedUpload,
    ::testing::Values(
        RefusedCase{"executable", "passport.exe", 10,
                    "This file type is blocked. Please upload a PDF, image, or Word document instead."},
        RefusedCase{"unlisted", "passport.txt", 10, "Supported formats are PDF, PNG, JPG, JPEG, DOC, and DOCX."},
        RefusedCase{"tooLarge", "passport.pdf", kMaxDocumentUploadBytes + 1,
                    "This file is too large for the secure student upload flow."}),
    [](const auto& info) { return std::string(info.param.name); });

// Files for different documents never overwrite one another. A taken name gets " (n)" before the
// extension, counting from 2.
TEST_F(DocumentsTest, SameFileNameForAnotherDocumentKeepsBothFiles)
{
    anaSignedIn();
    await(upload(kPassport, QStringLiteral("scan.pdf"), QByteArrayLiteral("passport")));
    await(upload(QStringLiteral("Transcript"), QStringLiteral("scan.pdf"), QByteArrayLiteral("transcript")));
    await(upload(QStringLiteral("Bank statement"), QStringLiteral("scan.pdf"), QByteArrayLiteral("bank")));

    EXPECT_EQ(store->uploadedDocumentName(kPassport, kAna), QStringLiteral("scan.pdf"));
    // Transcript's scan.pdf collides with Passport's, giving scan (2).pdf. Bank statement then
    // finds both taken and gets scan (3).pdf.
    EXPECT_EQ(store->uploadedDocumentName(QStringLiteral("Transcript"), kAna), QStringLiteral("scan (2).pdf"));
    EXPECT_EQ(store->uploadedDocumentName(QStringLiteral("Bank statement"), kAna), QStringLiteral("scan (3).pdf"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/documents/scan.pdf")), QByteArrayLiteral("passport"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/documents/scan (2).pdf")), QByteArrayLiteral("transcript"));

    // A new file for the same document replaces that document's own file.
    await(upload(kPassport, QStringLiteral("scan.pdf"), QByteArrayLiteral("passport v2")));
    // Reusing the document's own current name keeps it; the file is overwritten in place rather
    // than renumbered.
    EXPECT_EQ(store->uploadedDocumentName(kPassport, kAna), QStringLiteral("scan.pdf"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/documents/scan.pdf")), QByteArrayLiteral("passport v2"));
    // A different name for it records the new file; the first stays stored.
    await(upload(kPassport, QStringLiteral("passport.pdf"), QByteArrayLiteral("passport v3")));
    EXPECT_EQ(store->uploadedDocumentName(kPassport, kAna), QStringLiteral("passport.pdf"));
    // The superseded scan.pdf is still in storage even though Passport now points at passport.pdf.
    EXPECT_TRUE(stored(kAnaDoc + QStringLiteral("/documents/scan.pdf")));
}

TEST_F(DocumentsTest, TwoOverlappingUploadsWithOneFileNameKeepBothFiles)
{
    anaSignedIn();
    // Both uploads choose their stored name before either file has arrived.
    storage->gate().hold();
    // Neither task is awaited here; each runs until the held storage call stops it.
    QCoro::Task<> passport = upload(kPassport, QStringLiteral("scan.pdf"), QByteArrayLiteral("passport"));
    QCoro::Task<> transcript
        = upload(QStringLiteral("Transcript"), QStringLiteral("scan.pdf"), QByteArrayLiteral("transcript"));
    // Both uploads are parked at the gate, so each picked its name before either file existed.
    // They still get distinct names, so a name taken by an unfinished upload is not handed out
    // again.
    ASSERT_TRUE(waitUntil([&] { return storage->gate().waitingCalls() == 2; }));
    storage->gate().release();
    await(std::move(passport));
    await(std::move(transcript));

    EXPECT_EQ(store->uploadedDocumentName(kPassport, kAna), QStringLiteral("scan.pdf"));
    EXPECT_EQ(store->uploadedDocumentName(QStringLiteral("Transcript"), kAna), QStringLiteral("scan (2).pdf"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/documents/scan.pdf")), QByteArrayLiteral("passport"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/documents/scan (2).pdf")), QByteArrayLiteral("transcript"));
    // The persisted name map agrees with the in-memory names after the overlap.
    const Value storedNames = readDocument(kAnaDoc).value(QStringLiteral("uploadedDocuments"));
    EXPECT_EQ(storedNames[kPassport], Value(QStringLiteral("scan.pdf")));
    EXPECT_EQ(storedNames[QStringLiteral("Transcript")], Value(QStringLiteral("scan (2).pdf")));

    // Two staff shares of one file name are two documents as well.
    signIn(UserRole::staff, kAdvisor);
    // Staff shares go to the separate staff_documents folder and are numbered the same way when
    // two overlap.
    storage->gate().hold();
    QCoro::Task<> offer = store->uploadStaffDocumentAndSync(
        QByteArrayLiteral("offer"), QStringLiteral("letter.pdf"), kAna, QStringLiteral("Offer"), kAdvisor);
    QCoro::Task<> visa = store->uploadStaffDocumentAndSync(
        QByteArrayLiteral("visa"), QStringLiteral("letter.pdf"), kAna, QStringLiteral("Visa letter"), kAdvisor);
    ASSERT_TRUE(waitUntil([&] { return storage->gate().waitingCalls() == 2; }));
    storage->gate().release();
    await(std::move(offer));
    await(std::move(visa));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/staff_documents/letter.pdf")), QByteArrayLiteral("offer"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/staff_documents/letter (2).pdf")), QByteArrayLiteral("visa"));
}

TEST_F(DocumentsTest, StaffUploadsForAPlaceholderSeeTheStoredNames)
{
    // Ana is stored, but this staff session has not loaded her.
    writeDocument(kAnaDoc,
        { { "name", "Ana" }, { "email", kAna },
            { "uploadedDocuments", Value::map({ { kPassport, QStringLiteral("scan.pdf") } }) } });
    // The record lives under staffDocuments/<id>, while the bytes below sit under the
    // staff_documents folder.
    writeDocument(kAnaDoc + QStringLiteral("/staffDocuments/staff-doc-1"),
        { { "title", "Offer" }, { "fileName", "letter.pdf" }, { "uploadedBy", kAdvisor } });
    // The files are put straight into storage, not through the store, so this session has only the
    // stored data to learn of them.
    await(storage->upload(kAnaDoc + QStringLiteral("/documents/scan.pdf"), QByteArrayLiteral("passport")));
    await(storage->upload(kAnaDoc + QStringLiteral("/staff_documents/letter.pdf"), QByteArrayLiteral("offer")));
    // The staff session starts after these writes and has not loaded Ana's record.
    signIn(UserRole::staff, kAdvisor);

    // upload passes kAna, so this is a staff member uploading a student document on Ana's behalf.
    await(upload(QStringLiteral("Transcript"), QStringLiteral("scan.pdf"), QByteArrayLiteral("transcript")));
    await(store->uploadStaffDocumentAndSync(
        QByteArrayLiteral("visa"), QStringLiteral("letter.pdf"), kAna, QStringLiteral("Visa letter"), kAdvisor));

    // Without a loaded record, the new names still avoid the stored scan.pdf and letter.pdf, and
    // the stored Passport entry survives alongside the new one.
    EXPECT_EQ(store->uploadedDocumentName(QStringLiteral("Transcript"), kAna), QStringLiteral("scan (2).pdf"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/documents/scan.pdf")), QByteArrayLiteral("passport"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/documents/scan (2).pdf")), QByteArrayLiteral("transcript"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/staff_documents/letter.pdf")), QByteArrayLiteral("offer"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/staff_documents/letter (2).pdf")), QByteArrayLiteral("visa"));
    const Value storedNames = readDocument(kAnaDoc).value(QStringLiteral("uploadedDocuments"));
    EXPECT_EQ(storedNames[kPassport], Value(QStringLiteral("scan.pdf")));
    EXPECT_EQ(storedNames[QStringLiteral("Transcript")], Value(QStringLiteral("scan (2).pdf")));
}

TEST_F(DocumentsTest, FolderPartsOfAFileNameAreDropped)
{
    anaSignedIn();
    // Only the last segment of the name is kept, for forward and backslash separators alike, so
    // the file stays in Ana's own documents folder.
    await(upload(kPassport, QStringLiteral("../../bob@example.com/documents/passport.pdf")));
    await(upload(QStringLiteral("Transcript"), QStringLiteral("..\\..\\transcript.pdf")));
    EXPECT_EQ(store->uploadedDocumentName(kPassport, kAna), QStringLiteral("passport.pdf"));
    EXPECT_EQ(store->uploadedDocumentName(QStringLiteral("Transcript"), kAna), QStringLiteral("transcript.pdf"));
    EXPECT_TRUE(stored(kAnaDoc + QStringLiteral("/documents/passport.pdf")));
    // Nothing reaches the other student's folder that the relative segments pointed at.
    EXPECT_FALSE(stored(QStringLiteral("students/bob@example.com/documents/passport.pdf")));
    // Download lookups with such names find nothing and never fail.
    EXPECT_EQ(await(store->studentDocumentDownloadUrl(QStringLiteral("../passport.pdf"), kAna)), std::nullopt);
}

TEST_F(DocumentsTest, FailedStorageWriteIsReportedAndChangesNothing)
{
    StudentRecord& ana = anaSignedIn();
    // The next storage call fails with these values; the store's upload is the call that meets it.
    storage->gate().failNext(QStringLiteral("storage-io"), QStringLiteral("disk full"), QStringLiteral("upload"));
    try {
        await(upload(kPassport, QStringLiteral("passport.pdf")));
        ADD_FAILURE() << "the upload succeeded";
    } catch (const std::runtime_error& e) {
        // The storage's own message is not passed on; the user sees a fixed retry text.
        EXPECT_STREQ(e.what(), "Secure upload is unavailable right now. Please try again shortly.");
    }
    // The failed write leaves no recorded name and no notification on the record.
    EXPECT_TRUE(ana.uploadedDocuments.isEmpty());
    EXPECT_TRUE(ana.notifications.isEmpty());
    // Exactly one app error is added, and its context carries the document name.
    ASSERT_EQ(store->appErrors.size(), 1);
    EXPECT_EQ(store->appErrors.first().title, QStringLiteral("Student document upload failed"));
    EXPECT_EQ(store->appErrors.first().context.value(QStringLiteral("documentName")), kPassport);
}

TEST_F(DocumentsTest, UploadsNeedTheStudentOrStaffWithTheBackend)
{
    // With no one signed in the upload is refused, and so it is for a different student signed in.
    EXPECT_THROW(await(upload(kPassport, QStringLiteral("passport.pdf"))), std::runtime_error);
    signIn(UserRole::student, QStringLiteral("bob@example.com"));
    EXPECT_THROW(await(upload(kPassport, QStringLiteral("passport.pdf"))), std::runtime_error);
    EXPECT_FALSE(stored(kAnaDoc + QStringLiteral("/documents/passport.pdf")));

    signIn(UserRole::staff, kAdvisor);
    // Staff may upload for Ana; the log then names the staff member instead of the student.
    await(upload(kPassport, QStringLiteral("passport.pdf")));
    EXPECT_EQ(store->communicationLogByStudent.at(kAna).first().staffEmail, kAdvisor);
    EXPECT_EQ(store->communicationLogByStudent.at(kAna).first().staffName, QStringLiteral("advisor"));
}

TEST_F(DocumentsTest, WithoutBackendTheUploadIsRecordedLocally)
{
    // makeOfflineStore gives a store without the backend. No sign-in happens here, and the record
    // is created by the upload itself.
    auto offline = makeOfflineStore();
    await(offline->uploadDocumentAndSync(QByteArrayLiteral("x"), kPassport, QStringLiteral("passport.pdf"), kAna));
    const StudentRecord& ana = *offline->findStudent(kAna);
    EXPECT_EQ(ana.uploadedDocuments.value(kPassport), QStringLiteral("passport.pdf"));
    // The offline path uses its own wording for the update, notification, log and audit entries.
    EXPECT_EQ(ana.liveUpdates.first().title, QStringLiteral("Document added"));
    EXPECT_EQ(ana.notifications.first().title, QStringLiteral("Document ready for review"));
    EXPECT_EQ(offline->communicationLogByStudent.at(kAna).first().summary,
              QStringLiteral("Student added Passport for case review."));
    EXPECT_EQ(offline->auditTrail.first().detail, QStringLiteral("New Student added Passport to the portal."));
    // No analytics event is recorded offline.
    EXPECT_TRUE(offline->analyticsEvents.isEmpty());
}

TEST_F(DocumentsTest, StaffShareIsStoredRecordedAndAnnounced)
{
    // Ana's record exists before the staff member signs in, so shares attach to that same record.
    StudentRecord& ana = store->ensureStudent(kAna, {QStringLiteral("Ana"), {}, {}, {}});
    signIn(UserRole::staff, kAdvisor);
    await(store->uploadStaffDocumentAndSync(QByteArrayLiteral("offer"), QStringLiteral("offer.pdf"), kAna,
                                            QStringLiteral("Offer letter"), kAdvisor));
    await(store->uploadStaffDocumentAndSync(QByteArrayLiteral("offer 2"), QStringLiteral("offer.pdf"), kAna,
                                            QStringLiteral("Revised offer"), kAdvisor));

    // Each share adds one SharedDocument, newest first, even when the file name repeats.
    ASSERT_EQ(ana.sharedDocuments.size(), 2);
    const SharedDocument& newest = ana.sharedDocuments.first();
    EXPECT_EQ(newest.title, QStringLiteral("Revised offer"));
    // The second share's offer.pdf collides with the first and becomes offer (2).pdf; both files
    // stay stored.
    EXPECT_EQ(newest.fileName, QStringLiteral("offer (2).pdf"));
    EXPECT_TRUE(newest.id.startsWith(QStringLiteral("staff-doc-")));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/staff_documents/offer.pdf")), QByteArrayLiteral("offer"));
    EXPECT_EQ(stored(kAnaDoc + QStringLiteral("/staff_documents/offer (2).pdf")), QByteArrayLiteral("offer 2"));
    // The database record at staffDocuments/<id> equals toMap() of the in-memory entry.
    EXPECT_EQ(readDocument(kAnaDoc + QStringLiteral("/staffDocuments/") + newest.id), newest.toMap());

    EXPECT_EQ(ana.liveUpdates.first().title, QStringLiteral("Document shared by staff"));
    EXPECT_EQ(ana.notifications.first().detail, QStringLiteral("Revised offer is now available in your student profile."));
    const CommunicationLogEntry& logged = store->communicationLogByStudent.at(kAna).first();
    EXPECT_EQ(logged.channel, QStringLiteral("Email"));
    EXPECT_EQ(logged.direction, QStringLiteral("Outbound"));
    EXPECT_EQ(logged.nextStep, QStringLiteral("Student should review the file in the portal."));
    EXPECT_EQ(store->auditTrail.first().detail, QStringLiteral("Revised offer was uploaded for Ana."));
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("staff_document_upload"));

    // A download URL resolves for the stored staff file name; the embedded storage gives a file:
    // URL.
    const auto url = await(store->staffSharedDocumentDownloadUrl(newest.fileName, kAna));
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->startsWith(QStringLiteral("file:")));
}

TEST_F(DocumentsTest, StaffShareFailures)
{
    // The first attempt runs before any staff sign-in, with a plain staff label as uploader, and
    // must throw.
    StudentRecord& ana = store->ensureStudent(kAna, {QStringLiteral("Ana"), {}, {}, {}});
    // Only staff may share when the backend is ready.
    EXPECT_THROW(await(store->uploadStaffDocumentAndSync(QByteArrayLiteral("x"), QStringLiteral("a.pdf"), kAna,
                                                         QStringLiteral("A"), QStringLiteral("Velmora Staff"))),
                 std::runtime_error);
    signIn(UserRole::staff, kAdvisor);
    try {
        // nullopt bytes stand for a file that could not be read. With the backend ready the share
        // is refused and an app error is logged.
        await(store->uploadStaffDocumentAndSync(std::nullopt, QStringLiteral("a.pdf"), kAna, QStringLiteral("A"),
                                                kAdvisor));
        ADD_FAILURE() << "shared without bytes";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "The selected file could not be read in this browser. Please choose it again and retry.");
    }
    // appErrors.first() is the newest error; the later check reads the next failure the same way.
    EXPECT_EQ(store->appErrors.first().title, QStringLiteral("Staff document bytes missing"));

    // Writes under Ana's staffDocuments path now fail, so this share must throw and leave no
    // shared document or notification.
    db->faults().failWrites(kAnaDoc + QStringLiteral("/staffDocuments"));
    try {
        await(store->uploadStaffDocumentAndSync(QByteArrayLiteral("x"), QStringLiteral("a.pdf"), kAna,
                                                QStringLiteral("A"), kAdvisor));
        ADD_FAILURE() << "shared although the record write failed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The document could not be uploaded right now. Please try again shortly.");
    }
    EXPECT_EQ(store->appErrors.first().title, QStringLiteral("Staff document upload failed"));
    EXPECT_TRUE(ana.sharedDocuments.isEmpty());
    EXPECT_TRUE(ana.notifications.isEmpty());
}

TEST_F(DocumentsTest, OfflineStaffShareWithoutBytesSucceedsLocally)
{
    auto offline = makeOfflineStore();
    // Offline, missing bytes are accepted. The staff name passed in appears unchanged in the log.
    await(offline->uploadStaffDocumentAndSync(std::nullopt, QStringLiteral("a.pdf"), kAna, QStringLiteral("A"),
                                              QStringLiteral("Velmora Staff")));
    const StudentRecord& ana = *offline->findStudent(kAna);
    ASSERT_EQ(ana.sharedDocuments.size(), 1);
    EXPECT_EQ(offline->communicationLogByStudent.at(kAna).first().staffName, QStringLiteral("Velmora Staff"));
}

TEST_F(DocumentsTest, DownloadAddressesAreNoneForBlankOrMissingFiles)
{
    anaSignedIn();
    // A name that is only spaces gives nullopt instead of an error.
    EXPECT_EQ(await(store->studentDocumentDownloadUrl(QStringLiteral("   "), kAna)), std::nullopt);
    // An unknown file also gives nullopt; after the upload below, the same lookup style finds the
    // stored name.
    EXPECT_EQ(await(store->studentDocumentDownloadUrl(QStringLiteral("missing.pdf"), kAna)), std::nullopt);
    await(upload(kPassport, QStringLiteral("passport.pdf")));
    EXPECT_TRUE(await(store->studentDocumentDownloadUrl(QStringLiteral("passport.pdf"), kAna)));
    auto offline = makeOfflineStore();
    // The offline store gives no address even for a name that another store uploaded.
    EXPECT_EQ(await(offline->studentDocumentDownloadUrl(QStringLiteral("passport.pdf"), kAna)), std::nullopt);
}

} // namespace
} // namespace velmora::test
