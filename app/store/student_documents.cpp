// A student's files: application documents the student uploads against the checklist,
// documents staff share with the student, and their download addresses.

#include "app/store/velmora_store.h"

#include "app/records/document_upload.h"
#include "app/records/record_ids.h"

#include "platform/core/clock.h"
#include "platform/core/service_registry.h"
#include "platform/database/document_database.h"
#include "platform/storage/file_storage.h"

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

const QString kUploadUnavailable =
    QStringLiteral("Secure upload is unavailable right now. Please try again shortly.");
const QString kStaffBytesMissing =
    QStringLiteral("The selected file could not be read in this browser. Please choose it again and retry.");
const QString kStaffUploadFailed =
    QStringLiteral("The document could not be uploaded right now. Please try again shortly.");

QString localPart(const QString& email)
{
    const qsizetype at = email.indexOf(u'@');
    return at < 0 ? email : email.left(at);
}

QString studentUploadPath(const QString& email, const QString& fileName)
{
    return QStringLiteral("students/") + email + QStringLiteral("/documents/") + fileName;
}

QString sharedDocumentPath(const QString& email, const QString& fileName)
{
    return QStringLiteral("students/") + email + QStringLiteral("/staff_documents/") + fileName;
}

// "scan.pdf" becomes "scan (2).pdf", "scan (3).pdf"...; the extension stays last so
// that the file still opens with its application.
QString numberedFileName(const QString& baseName, int number)
{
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
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    name = name.trimmed();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("document");
    return name;
}

// The three context entries of an upload failure.
ErrorCaptureOptions uploadContext(const char* key1, const QString& value1, const char* key2, const QString& value2,
                                  const char* key3, const QString& value3)
{
    ErrorCaptureOptions options;
    options.context.insert(QString::fromUtf8(key1), value1);
    options.context.insert(QString::fromUtf8(key2), value2);
    options.context.insert(QString::fromUtf8(key3), value3);
    return options;
}

} // namespace

FileStorage& VelmoraStore::fileStorage() const
{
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
    const auto takenByOther = [&](const QString& candidate) {
        for (const auto& [document, stored] : student.uploadedDocuments)
            if (stored == candidate && document != documentName)
                return true;
        return false;
    };
    QString candidate = base;
    for (int n = 2; takenByOther(candidate); ++n)
        candidate = numberedFileName(base, n);
    return candidate;
}

void VelmoraStore::applyUploadLocally(StudentRecord& student, const QString& documentName, const QString& storedName)
{
    student.uploadedDocuments.insert(documentName, storedName);
    notify();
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
    StudentRecord& student = studentByEmail(studentEmail);
    applyUploadLocally(student, documentName, storedUploadName(student, documentName, fileName));
}

std::optional<QString> VelmoraStore::uploadedDocumentName(const QString& documentName,
                                                          const QString& studentEmail) const
{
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

void VelmoraStore::requireUploadAccess(const QString& studentEmail) const
{
    // Files go to the student's folder in shared storage, which checks nobody itself.
    if (!cloudEnabled)
        return;
    const QString signedIn = sessionEmail();
    if (signedIn.isEmpty() ||
        (currentRole == UserRole::student && signedIn != studentEmail.trimmed().toLower()))
        throw std::runtime_error("Sign in to your own student account to upload documents.");
}

QCoro::Task<> VelmoraStore::uploadDocumentAndSync(QByteArray bytes, QString documentName, QString fileName,
                                                  QString studentEmail)
{
    const DocumentUploadAssessment check = assessDocumentUpload(fileName, bytes);
    if (!check.accepted)
        throw std::runtime_error(check.message.toStdString());
    requireUploadAccess(studentEmail);

    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    const QString email = student->email;
    const QString storedName = storedUploadName(*student, documentName, fileName);
    const QString signedIn = sessionEmail();
    const QString staffEmail = signedIn.isEmpty() ? studentEmail : signedIn;
    const QString staffName = signedIn.isEmpty() ? student->name : visibleStaffName(signedIn, localPart(signedIn));
    const AuditActor studentActor{studentEmail, student->name};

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
        co_await fileStorage().upload(studentUploadPath(email, storedName), bytes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await captureAppError(failure, QStringLiteral("uploadDocumentAndSync"),
                                 QStringLiteral("Student document upload failed"),
                                 uploadContext("studentEmail", studentEmail, "documentName", documentName,
                                               "fileName", fileName));
        throw std::runtime_error(kUploadUnavailable.toStdString());
    }

    applyUploadLocally(*student, documentName, storedName);
    addStudentLiveUpdate(documentName +
                             QStringLiteral(" has been uploaded successfully and is now visible to your consultant. ") +
                             check.summary,
                         studentEmail, QStringLiteral("Document uploaded"));
    co_await saveStudent(student);
    co_await addStudentNotificationAndSync(
        documentName + QStringLiteral(" is now in your portal and can be checked against your active application "
                                      "checklist."),
        QStringLiteral("Documents"), studentEmail, QStringLiteral("Document uploaded"));
    co_await addCommunicationLogAndSync(QStringLiteral("Portal"), QStringLiteral("Inbound"), staffEmail, staffName,
                                        studentEmail, student->name,
                                        QStringLiteral("Student uploaded ") + documentName + QStringLiteral("."));
    co_await appendAuditTrailAndSync(QStringLiteral("Uploaded student document"),
                                     student->name + QStringLiteral(" uploaded ") + documentName +
                                         QStringLiteral(" to the live case folder."),
                                     documentName, QStringLiteral("Document"), studentActor);
    AnalyticsOptions analytics;
    analytics.context.insert(QStringLiteral("studentEmail"), studentEmail);
    co_await trackAnalyticsEventAndSync(QStringLiteral("Documents"), documentName,
                                        QStringLiteral("student_document_upload"), std::move(analytics));
}

QCoro::Task<> VelmoraStore::uploadStaffDocumentAndSync(std::optional<QByteArray> bytes, QString fileName,
                                                       QString studentEmail, QString title, QString uploadedBy)
{
    if (cloudEnabled && currentRole != UserRole::staff)
        throw std::runtime_error("Only Velmora staff can share documents with a student.");

    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    const QString email = student->email;
    const auto context = [&] {
        return uploadContext("studentEmail", studentEmail, "title", title, "fileName", fileName);
    };

    if (cloudEnabled && !bytes) {
        co_await captureAppError(std::make_exception_ptr(std::logic_error("Missing file bytes for staff upload")),
                                 QStringLiteral("uploadStaffDocumentAndSync"),
                                 QStringLiteral("Staff document bytes missing"), context());
        throw std::runtime_error(kStaffBytesMissing.toStdString());
    }

    // Each share is a document of its own, so a second file of the same name must not
    // replace the file an earlier share points at.
    const QString base = safeUploadFileName(fileName);
    const auto taken = [&](const QString& candidate) {
        for (const SharedDocument& shared : student->sharedDocuments)
            if (shared.fileName == candidate)
                return true;
        return false;
    };
    QString storedName = base;
    for (int n = 2; taken(storedName); ++n)
        storedName = numberedFileName(base, n);

    SharedDocument record;
    record.id = QStringLiteral("staff-doc-%1").arg(records::uniqueTimeMillis());
    record.title = title;
    record.fileName = storedName;
    record.uploadedBy = uploadedBy;
    record.uploadedAt = Clock::current().now();

    if (cloudEnabled) {
        std::exception_ptr failure;
        try {
            co_await fileStorage().upload(sharedDocumentPath(email, storedName), *bytes);
            co_await database()
                .collection(QStringLiteral("students"))
                .doc(email)
                .collection(QStringLiteral("staffDocuments"))
                .doc(record.id)
                .set(record.toMap());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await captureAppError(failure, QStringLiteral("uploadStaffDocumentAndSync"),
                                     QStringLiteral("Staff document upload failed"), context());
            throw std::runtime_error(kStaffUploadFailed.toStdString());
        }
    }

    student->sharedDocuments.prepend(record);
    notify();
    co_await addStudentLiveUpdateAndSync(title + QStringLiteral(" has been uploaded to your portal by Velmora. You "
                                                                "can review and download it from your profile."),
                                         studentEmail, QStringLiteral("Document shared by staff"));
    co_await addStudentNotificationAndSync(title + QStringLiteral(" is now available in your student profile."),
                                           QStringLiteral("Documents"), studentEmail,
                                           QStringLiteral("New document from Velmora"));
    const QString signedIn = sessionEmail();
    const QString staffEmail = signedIn.isEmpty() ? uploadedBy : signedIn;
    co_await addCommunicationLogAndSync(QStringLiteral("Email"), QStringLiteral("Outbound"), staffEmail,
                                        visibleStaffName(staffEmail, localPart(uploadedBy)), studentEmail,
                                        student->name,
                                        QStringLiteral("Velmora shared ") + title + QStringLiteral(" with the student."),
                                        QStringLiteral("Student should review the file in the portal."));
    co_await appendAuditTrailAndSync(QStringLiteral("Uploaded staff document"),
                                     title + QStringLiteral(" was uploaded for ") + student->name + QStringLiteral("."),
                                     title, QStringLiteral("Document"));
    AnalyticsOptions analytics;
    analytics.context.insert(QStringLiteral("studentEmail"), studentEmail);
    co_await trackAnalyticsEventAndSync(QStringLiteral("Documents"), title, QStringLiteral("staff_document_upload"),
                                        std::move(analytics));
}

QCoro::Task<std::optional<QString>> VelmoraStore::studentDocumentDownloadUrl(QString fileName, QString studentEmail)
{
    co_return co_await storedFileUrl(studentUploadPath(studentEmail.trimmed().toLower(), fileName), fileName);
}

QCoro::Task<std::optional<QString>> VelmoraStore::staffSharedDocumentDownloadUrl(QString fileName,
                                                                                 QString studentEmail)
{
    co_return co_await storedFileUrl(sharedDocumentPath(studentEmail.trimmed().toLower(), fileName), fileName);
}

QCoro::Task<std::optional<QString>> VelmoraStore::storedFileUrl(QString path, QString fileName)
{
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
