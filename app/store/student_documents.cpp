// A student's files: application documents the student uploads against the checklist,
// documents staff share with the student, and their download addresses.

#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"

#include "app/records/document_upload.h"
#include "app/records/record_ids.h"
#include "app/records/user_role.h"

#include "platform/core/clock.h"
#include "platform/core/service_registry.h"
#include "platform/database/document_database.h"
#include "platform/storage/file_storage.h"

#include <QScopeGuard>

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

// Shown to the user for every failure on the cloud student upload path, whether reading the stored
// record or sending the file failed; the underlying exception goes to captureAppError instead.
const QString kUploadUnavailable =
    QStringLiteral("Secure upload is unavailable right now. Please try again shortly.");
// Raised only when cloud storage is on and the staff upload arrived without any bytes.
const QString kStaffBytesMissing =
    QStringLiteral("The selected file could not be read in this browser. Please choose it again and retry.");
// Used by both staff failure exits: reading the stored share names, and sending the file or
// writing the share record.
const QString kStaffUploadFailed =
    QStringLiteral("The document could not be uploaded right now. Please try again shortly.");

// Folder for files the student uploads, built from the email exactly as passed; upload callers
// pass the record's email, while the download methods trim and lower-case the email first.
QString studentUploadFolder(const QString& email)
{
    return QStringLiteral("students/") + email + QStringLiteral("/documents/");
}

// Staff files sit in this sibling folder, so a staff file and a student file with the same name
// get different paths.
QString sharedDocumentFolder(const QString& email)
{
    return QStringLiteral("students/") + email + QStringLiteral("/staff_documents/");
}

// Upload callers pass a name already cleaned by safeUploadFileName; download callers pass the name
// they hold unchanged.
QString studentUploadPath(const QString& email, const QString& fileName)
{
    return studentUploadFolder(email) + fileName;
}

QString sharedDocumentPath(const QString& email, const QString& fileName)
{
    return sharedDocumentFolder(email) + fileName;
}

// "scan.pdf" becomes "scan (2).pdf", "scan (3).pdf"...; the extension stays last so
// that the file still opens with its application.
QString numberedFileName(const QString& baseName, int number)
{
    // The last dot wins, so "a.tar.gz" becomes "a.tar (2).gz". A dot <= 0 covers both no dot (-1)
    // and a leading dot, so ".env" becomes ".env (2)".
    const qsizetype dot = baseName.lastIndexOf(u'.');
    const QString suffix = QStringLiteral(" (%1)").arg(number);
    if (dot <= 0)
        return baseName + suffix;
    return baseName.left(dot) + suffix + baseName.mid(dot);
}

QString safeUploadFileName(const QString& fileName)
{
    // A picked name is a label, never a place: whatever folders it names are dropped.
    QString name = fileName;
    // Both separators are checked and the later one wins: "C:\tmp/x\scan.pdf" keeps "scan.pdf".
    // With neither present, max gives -1 and the whole name is kept.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    // Control and format characters are removed before trimming, so trimmed() then sees the real
    // leading and trailing spaces.
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    name = name.trimmed();
    // An empty result, or one naming the folder itself or its parent, falls back to the fixed name
    // "document", which the numbering loops can still suffix.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("document");
    return name;
}

// The three context entries of an upload failure.
ErrorCaptureOptions uploadContext(const char* key1, const QString& value1, const char* key2, const QString& value2,
                                  const char* key3, const QString& value3)
{
    // Callers pass literal keys, which are converted here from UTF-8.
    ErrorCaptureOptions options;
    options.context.insert(QString::fromUtf8(key1), value1);
    options.context.insert(QString::fromUtf8(key2), value2);
    options.context.insert(QString::fromUtf8(key3), value3);
    return options;
}

} // namespace

FileStorage& VelmoraStore::fileStorage() const
{
    // Throws logic_error when no service registry was given, before any storage call is attempted.
    if (!services_)
        throw std::logic_error("the store has no platform services");
    return services_->get<FileStorage>();
}

QString VelmoraStore::storedUploadName(const StudentRecord& student, const QString& documentName,
                                       const QString& fileName) const
{
    // One stored file per document name: a file of the same name that another document
    // already points at gets a numbered name instead of replacing that document's file.
    const QString base = safeUploadFileName(fileName);
    const QString folder = studentUploadFolder(student.email);
    // Two things block a candidate: a stored upload in the record that belongs to another
    // document, or an in-flight reservation in the same folder held for another document. The
    // current document's own entries never block it, so uploading "scan.pdf" again for the same
    // document reuses "scan.pdf".
    const auto takenByOther = [&](const QString& candidate) {
        for (const auto& [document, stored] : student.uploadedDocuments)
            if (stored == candidate && document != documentName)
                return true;
        return uploadNameReserved(folder, candidate, documentName);
    };
    QString candidate = base;
    // Numbering starts at 2 and climbs until a name is free. If "scan.pdf" belongs to Transcript
    // and "scan (2).pdf" is reserved by another upload, Passport gets "scan (3).pdf".
    for (int n = 2; takenByOther(candidate); ++n)
        candidate = numberedFileName(base, n);
    return candidate;
}

void VelmoraStore::applyUploadLocally(StudentRecord& student, const QString& documentName, const QString& storedName)
{
    // notify() runs after the document mapping changes but before the checklist statuses and
    // timestamps below are updated.
    student.uploadedDocuments.insert(documentName, storedName);
    notify();
    // Matching ignores case and surrounding spaces, so " passport " marks an item labelled
    // "Passport" as Received. Every application case gets lastUpdated set, whether or not any of
    // its items matched.
    const QString wanted = documentName.trimmed().toLower();
    const QDateTime now = Clock::current().now();
    for (StudentApplicationCase& applicationCase : student.applicationCases) {
        for (ApplicationChecklistItem& item : applicationCase.documentChecklist)
            if (item.label.trimmed().toLower() == wanted)
                item.status = QStringLiteral("Received");
        applicationCase.lastUpdated = now;
    }
}

void VelmoraStore::uploadDocument(const QString& documentName, const QString& fileName, const QString& studentEmail)
{
    // Access is checked before the record is looked up. This path only changes the in-memory
    // record and touches no storage.
    requireStudentAccess(studentEmail);
    StudentRecord& student = studentByEmail(studentEmail);
    applyUploadLocally(student, documentName, storedUploadName(student, documentName, fileName));
}

std::optional<QString> VelmoraStore::uploadedDocumentName(const QString& documentName,
                                                          const QString& studentEmail) const
{
    // Returns the stored name, which may be numbered, not the name the user picked. An unknown
    // student and an unrecorded document both give nullopt.
    const StudentRecord* student = findStudent(studentEmail);
    if (!student)
        return std::nullopt;
    if (const QString* stored = student->uploadedDocuments.find(documentName))
        return *stored;
    return std::nullopt;
}

bool VelmoraStore::hasUploadedDocument(const QString& documentName, const QString& studentEmail) const
{
    return uploadedDocumentName(documentName, studentEmail).has_value();
}

void VelmoraStore::releaseUploadName(const QString& folder, const QString& storedName, const QString& owner)
{
    // One claim only: another upload of the same document may hold the same name.
    for (qsizetype i = 0; i < uploadReservations_.size(); ++i) {
        // All three fields must match, so releasing one owner's claim never frees a name that
        // another document or share holds in the same folder.
        const UploadReservation& r = uploadReservations_.at(i);
        if (r.folder == folder && r.storedName == storedName && r.owner == owner) {
            uploadReservations_.removeAt(i);
            return;
        }
    }
}

bool VelmoraStore::uploadNameReserved(const QString& folder, const QString& storedName, const QString& owner) const
{
    // A claim by the same owner does not count, so an owner's own reservation never blocks its own
    // name. For staff shares the owner is the share id.
    return std::any_of(uploadReservations_.begin(), uploadReservations_.end(), [&](const UploadReservation& r) {
        return r.folder == folder && r.storedName == storedName && r.owner != owner;
    });
}

QCoro::Task<> VelmoraStore::uploadDocumentAndSync(QByteArray bytes, QString documentName, QString fileName,
                                                  QString studentEmail)
{
    // The assessment runs before any access check or state change. Its summary is later appended
    // to the student's live-update text.
    const DocumentUploadAssessment check = assessDocumentUpload(fileName, bytes);
    if (!check.accepted)
        throw std::runtime_error(check.message.toStdString());
    // Files go to the student's folder in shared storage, which checks nobody itself.
    requireStudentAccess(studentEmail);
    // The scope is captured once. After the awaits below, a scope that is no longer current ends
    // the coroutine quietly, with no error report and no further writes.
    const SessionScope scope = sessionScope();

    // The shared pointer keeps the record object alive across the awaits below; the email is
    // copied into a local for the same stretch.
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    const QString email = student->email;
    // Reports the exception with the three upload context entries. The callers then throw the
    // generic kUploadUnavailable, so the raw error text does not reach the user.
    const auto failUpload = [&](std::exception_ptr failure) -> QCoro::Task<> {
        co_await captureAppError(failure, QStringLiteral("uploadDocumentAndSync"),
            QStringLiteral("Student document upload failed"),
            uploadContext("studentEmail", studentEmail, "documentName", documentName, "fileName", fileName));
    };
    if (cloudEnabled && !storedState(student).known) {
        // A placeholder (staff uploading for a student the list does not hold yet) knows
        // nothing of the stored uploads; their names are read before one is chosen.
        std::exception_ptr failure;
        try {
            co_await adoptStoredStudent(student);
        } catch (...) {
            failure = std::current_exception();
        }
        // Checked before the failure, so a session that is no longer current neither reports nor
        // throws.
        if (!scope.current())
            co_return;
        if (failure) {
            co_await failUpload(failure);
            throw std::runtime_error(kUploadUnavailable.toStdString());
        }
    }
    const QString storedName = storedUploadName(*student, documentName, fileName);
    // Claimed until this upload is recorded or has failed, so that an upload started
    // meanwhile for another document does not pick the same name.
    uploadReservations_.append({ studentUploadFolder(email), storedName, documentName });
    // The guard releases the claim on every exit, including co_return and throws. QPointer turns
    // it into a no-op if the store was destroyed while the coroutine was suspended.
    const auto releaseName = qScopeGuard(
        [self = QPointer<VelmoraStore>(this), folder = studentUploadFolder(email), storedName, documentName] {
            if (self)
                self->releaseUploadName(folder, storedName, documentName);
        });
    // With nobody signed in, the student is the actor. Otherwise the name comes from
    // visibleStaffName, with the email's local part passed alongside.
    const QString signedIn = sessionEmail();
    const QString staffEmail = signedIn.isEmpty() ? studentEmail : signedIn;
    const QString staffName = signedIn.isEmpty() ? student->name : visibleStaffName(signedIn, emailLocalPart(signedIn));
    const AuditActor studentActor{studentEmail, student->name};

    // Without cloud storage no bytes are stored, and only the record update and the four sync
    // calls run. The name is still chosen and reserved exactly as on the cloud path.
    if (!cloudEnabled) {
        applyUploadLocally(*student, documentName, storedName);
        co_await addStudentLiveUpdateAndSync(
            documentName + QStringLiteral(" was attached to your file list and is ready for staff review. ") +
                check.summary,
            studentEmail, QStringLiteral("Document added"));
        co_await addStudentNotificationAndSync(
            documentName + QStringLiteral(" is now attached to your case and visible to the Velmora team."),
            QStringLiteral("Documents"), studentEmail, QStringLiteral("Document ready for review"));
        co_await addCommunicationLogAndSync(QStringLiteral("Portal"), QStringLiteral("Inbound"), staffEmail, staffName,
                                            studentEmail, student->name,
                                            QStringLiteral("Student added ") + documentName +
                                                QStringLiteral(" for case review."));
        co_await appendAuditTrailAndSync(QStringLiteral("Uploaded student document"),
                                         student->name + QStringLiteral(" added ") + documentName +
                                             QStringLiteral(" to the portal."),
                                         documentName, QStringLiteral("Document"), studentActor);
        co_return;
    }

    std::exception_ptr failure;
    try {
        // The bytes go to the stored name, which may be numbered, so an earlier document's file is
        // not overwritten.
        co_await fileStorage().upload(studentUploadPath(email, storedName), bytes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!scope.current())
        co_return;
    if (failure) {
        co_await failUpload(failure);
        throw std::runtime_error(kUploadUnavailable.toStdString());
    }

    // The record is updated only after the file is in storage, so a failed transfer leaves no
    // entry pointing at a file that is not there.
    applyUploadLocally(*student, documentName, storedName);
    // Unlike the later steps this is not an AndSync call; the next awaited step is saveStudent.
    addStudentLiveUpdate(documentName +
                             QStringLiteral(" has been uploaded successfully and is now visible to your consultant. ") +
                             check.summary,
                         studentEmail, QStringLiteral("Document uploaded"));
    // Each await from here on is followed by a scope check, so a session that ends mid-sequence
    // leaves the later notification, log, audit and analytics steps unwritten.
    co_await saveStudent(student);
    if (!scope.current())
        co_return;
    co_await addStudentNotificationAndSync(
        documentName + QStringLiteral(" is now in your portal and can be checked against your active application "
                                      "checklist."),
        QStringLiteral("Documents"), studentEmail, QStringLiteral("Document uploaded"));
    if (!scope.current())
        co_return;
    co_await addCommunicationLogAndSync(QStringLiteral("Portal"), QStringLiteral("Inbound"), staffEmail, staffName,
                                        studentEmail, student->name,
                                        QStringLiteral("Student uploaded ") + documentName + QStringLiteral("."));
    if (!scope.current())
        co_return;
    co_await appendAuditTrailAndSync(QStringLiteral("Uploaded student document"),
                                     student->name + QStringLiteral(" uploaded ") + documentName +
                                         QStringLiteral(" to the live case folder."),
                                     documentName, QStringLiteral("Document"), studentActor);
    if (!scope.current())
        co_return;
    AnalyticsOptions analytics;
    analytics.context.insert(QStringLiteral("studentEmail"), studentEmail);
    co_await trackAnalyticsEventAndSync(QStringLiteral("Documents"), documentName,
                                        QStringLiteral("student_document_upload"), std::move(analytics));
}

QCoro::Task<> VelmoraStore::uploadStaffDocumentAndSync(std::optional<QByteArray> bytes, QString fileName,
                                                       QString studentEmail, QString title, QString uploadedBy)
{
    // The staff check runs only when cloud storage is on; offline, no staff check runs here.
    if (cloudEnabled)
        requireStaffSession(QStringLiteral("Only Velmora staff can share documents with a student."));
    const SessionScope scope = sessionScope();

    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    const QString email = student->email;
    const auto context = [&] {
        return uploadContext("studentEmail", studentEmail, "title", title, "fileName", fileName);
    };

    // Bytes are optional because the offline path never reads them. With cloud on, a missing
    // payload is reported as a logic_error and shown to the user as kStaffBytesMissing.
    if (cloudEnabled && !bytes) {
        co_await captureAppError(std::make_exception_ptr(std::logic_error("Missing file bytes for staff upload")),
                                 QStringLiteral("uploadStaffDocumentAndSync"),
                                 QStringLiteral("Staff document bytes missing"), context());
        if (!scope.current())
            co_return;
        throw std::runtime_error(kStaffBytesMissing.toStdString());
    }

    // The list starts with the shares this record holds and is extended from storage below.
    // Duplicates between the two sources are harmless, since the list is only searched.
    QStringList sharedNames;
    for (const SharedDocument& shared : student->sharedDocuments)
        sharedNames.append(shared.fileName);
    if (cloudEnabled) {
        // The record may hold none of the shares already stored for the address (staff
        // may share before the student registers, or with a student this session never
        // loaded): their names are read first.
        std::exception_ptr failure;
        try {
            const QuerySnapshot stored = co_await database()
                                             .collection(QStringLiteral("students"))
                                             .doc(email)
                                             .collection(QStringLiteral("staffDocuments"))
                                             .get();
            // Entries whose fileName is missing or not text are skipped instead of failing the
            // read.
            for (const DocumentSnapshot& doc : stored)
                if (const Value& name = doc.data.value(QStringLiteral("fileName")); name.isText())
                    sharedNames.append(name.toText());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!scope.current())
            co_return;
        if (failure) {
            co_await captureAppError(failure, QStringLiteral("uploadStaffDocumentAndSync"),
                QStringLiteral("Staff document upload failed"), context());
            if (!scope.current())
                co_return;
            throw std::runtime_error(kStaffUploadFailed.toStdString());
        }
    }

    SharedDocument record;
    // newId is also handed to createUnderClockId. Its result replaces record.id, so the id that
    // gets written may differ from the one the reservation was made under.
    const auto newId = [] { return QStringLiteral("staff-doc-%1").arg(records::uniqueTimeMillis()); };
    record.id = newId();

    // Each share is a document of its own, so a second file of the same name must not
    // replace the file an earlier share points at, nor one a share still on its way claimed.
    const QString folder = sharedDocumentFolder(email);
    const QString base = safeUploadFileName(fileName);
    // There is no owner exemption for stored names here: any existing share with that name blocks
    // it, so two shares of "offer.pdf" become "offer.pdf" and "offer (2).pdf".
    const auto taken = [&](const QString& candidate) {
        return sharedNames.contains(candidate) || uploadNameReserved(folder, candidate, record.id);
    };
    QString storedName = base;
    for (int n = 2; taken(storedName); ++n)
        storedName = numberedFileName(base, n);
    uploadReservations_.append({ folder, storedName, record.id });
    // Everything is captured by value, including the first id, so the release still matches the
    // reservation after record.id is replaced below.
    const auto releaseName = qScopeGuard([self = QPointer<VelmoraStore>(this), folder, storedName, id = record.id] {
        if (self)
            self->releaseUploadName(folder, storedName, id);
    });

    record.title = title;
    record.fileName = storedName;
    record.uploadedBy = uploadedBy;
    record.uploadedAt = Clock::current().now();

    if (cloudEnabled) {
        std::exception_ptr failure;
        // Set only once the file has landed, so the cleanup below can run only after a failure in
        // the record write, never after a failed transfer.
        bool uploaded = false;
        try {
            co_await fileStorage().upload(sharedDocumentPath(email, storedName), *bytes);
            uploaded = true;
            const CollectionReference shares
                = database().collection(QStringLiteral("students")).doc(email).collection(QStringLiteral("staffDocuments"));
            record.id = co_await createUnderClockId(shares, record.id, newId, recordUnderId(record), studentHeldToStored(email));
        } catch (...) {
            failure = std::current_exception();
        }
        // A share that was never recorded leaves no file behind; one whose write may
        // still have landed keeps the file it would point at.
        if (failure && uploaded && writeRefused(failure)) {
            // Removal errors are discarded, so the original failure is the one handled below. The
            // cleanup runs before the scope check, even for a session that is no longer current.
            try {
                co_await fileStorage().remove(sharedDocumentPath(email, storedName));
            } catch (...) {
            }
        }
        if (!scope.current())
            co_return;
        if (failure) {
            // A studentGone failure is rethrown unchanged, skipping both the error capture and the
            // generic message.
            if (studentGone(failure))
                std::rethrow_exception(failure);
            co_await captureAppError(failure, QStringLiteral("uploadStaffDocumentAndSync"),
                                     QStringLiteral("Staff document upload failed"), context());
            if (!scope.current())
                co_return;
            throw std::runtime_error(kStaffUploadFailed.toStdString());
        }
    }

    // prepend puts the newest share first. With cloud on this happens only after the file and the
    // record were both written; offline it happens at once.
    student->sharedDocuments.prepend(record);
    notify();
    co_await addStudentLiveUpdateAndSync(title + QStringLiteral(" has been uploaded to your portal by Velmora. You "
                                                                "can review and download it from your profile."),
                                         studentEmail, QStringLiteral("Document shared by staff"));
    if (!scope.current())
        co_return;
    co_await addStudentNotificationAndSync(title + QStringLiteral(" is now available in your student profile."),
                                           QStringLiteral("Documents"), studentEmail,
                                           QStringLiteral("New document from Velmora"));
    if (!scope.current())
        co_return;
    const QString signedIn = sessionEmail();
    // With no session, uploadedBy is used as the staff email. The display name is looked up for
    // that email, with uploadedBy's local part passed alongside.
    const QString staffEmail = signedIn.isEmpty() ? uploadedBy : signedIn;
    co_await addCommunicationLogAndSync(QStringLiteral("Email"), QStringLiteral("Outbound"), staffEmail,
                                        visibleStaffName(staffEmail, emailLocalPart(uploadedBy)), studentEmail,
                                        student->name,
                                        QStringLiteral("Velmora shared ") + title + QStringLiteral(" with the student."),
                                        QStringLiteral("Student should review the file in the portal."));
    if (!scope.current())
        co_return;
    // Unlike the student upload's audit entry, no actor is passed here.
    co_await appendAuditTrailAndSync(QStringLiteral("Uploaded staff document"),
                                     title + QStringLiteral(" was uploaded for ") + student->name + QStringLiteral("."),
                                     title, QStringLiteral("Document"));
    if (!scope.current())
        co_return;
    AnalyticsOptions analytics;
    analytics.context.insert(QStringLiteral("studentEmail"), studentEmail);
    co_await trackAnalyticsEventAndSync(QStringLiteral("Documents"), title, QStringLiteral("staff_document_upload"),
                                        std::move(analytics));
}

QCoro::Task<std::optional<QString>> VelmoraStore::studentDocumentDownloadUrl(QString fileName, QString studentEmail)
{
    // Access is checked against the email as given, while the path uses its trimmed, lower-cased
    // form, so mixed-case or padded input reaches the lower-case folder.
    if (!studentAccessAllowed(studentEmail))
        co_return std::nullopt;
    co_return co_await storedFileUrl(studentUploadPath(studentEmail.trimmed().toLower(), fileName), fileName);
}

QCoro::Task<std::optional<QString>> VelmoraStore::staffSharedDocumentDownloadUrl(QString fileName,
                                                                                 QString studentEmail)
{
    if (!studentAccessAllowed(studentEmail))
        co_return std::nullopt;
    // Same normalisation as the student download, but the path points into the staff_documents
    // folder.
    co_return co_await storedFileUrl(sharedDocumentPath(studentEmail.trimmed().toLower(), fileName), fileName);
}

QCoro::Task<std::optional<QString>> VelmoraStore::storedFileUrl(QString path, QString fileName)
{
    // Offline nothing is stored, and a blank name would produce the bare folder path, so both
    // cases return nullopt without calling storage.
    if (!cloudEnabled || fileName.trimmed().isEmpty())
        co_return std::nullopt;
    std::optional<QString> url;
    try {
        url = co_await fileStorage().downloadUrl(path);
    } catch (...) {
        // A missing or unreadable file simply has no address to offer.
    }
    co_return url;
}

} // namespace velmora
