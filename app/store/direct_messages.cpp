// The private chat between staff and one student: the shared staff-chat case, sending
// messages with an optional attachment, and the attachments' download addresses.

#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"

#include "app/records/document_upload.h"
#include "app/records/record_ids.h"
#include "app/records/support_format.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"
#include "platform/storage/file_storage.h"

#include <QMimeDatabase>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

const QString kOwnAccountOnly = QStringLiteral("Sign in to your own student account to continue.");
const QString kBytesMissing
    = QStringLiteral("The selected attachment could not be read in this browser. Please choose it again and retry.");
const QString kUploadFailed
    = QStringLiteral("The attachment could not be uploaded right now. Please try again shortly.");
const QString kSendFailed = QStringLiteral("Your message could not be sent right now. Please try again shortly.");

// Builds the storage path of a chat attachment in the student's folder. Upload, removal after a
// failed write and the download address all use it, so the three agree on one path.
QString attachmentPath(const QString& email, const QString& fileName)
{
    return QStringLiteral("students/") + email + QStringLiteral("/direct_messages/") + fileName;
}

// The monotonic milliseconds, "-", the id of the message that carries the file, "-"
// and the picked name's base name with every run of other characters than letters,
// digits, ".", "_" and "-" made one "_": the folders a picked name may carry never
// reach the storage path, and two files sent in the same millisecond, on this desktop
// or another, never share a name.
QString storedAttachmentName(const QString& fileName, const QString& messageId)
{
    QString base = fileName.trimmed();
    // The cut is the last separator of either kind, so "a/b\c.pdf" keeps "c.pdf". When neither
    // separator is present, both searches give -1 and the whole trimmed name stays.
    const qsizetype cut = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
    if (cut >= 0)
        base = base.mid(cut + 1);
    // Each run of other characters becomes one "_". For example, "my report (1).pdf" becomes
    // "my_report_1_.pdf", because " (" is a single run.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    base.replace(unsafe, QStringLiteral("_"));
    return QString::number(records::uniqueTimeMillis()) + u'-' + messageId + u'-' + base;
}

// Reads the list as key, value, key, value into the capture context. The loop stops once i + 1
// reaches the size, so a trailing key without a value is dropped, and four entries give two
// context keys.
ErrorCaptureOptions contextOf(const QStringList& keysAndValues)
{
    ErrorCaptureOptions options;
    for (qsizetype i = 0; i + 1 < keysAndValues.size(); i += 2)
        options.context.insert(keysAndValues[i], keysAndValues[i + 1]);
    return options;
}

} // namespace

// Returns the first open shared staff-chat case in supportCasesForStudent's order and creates one
// only when none is open, so repeated calls don't pile up cases. A closed shared case is passed
// over and a new one is opened.
QCoro::Task<SupportCase> VelmoraStore::ensureSharedStaffChatCaseAndSync(QString studentEmail)
{
    // Access is checked before any lookup, so a refused caller neither reads nor opens a case.
    requireStudentAccess(studentEmail);
    for (const SupportCase& supportCase : supportCasesForStudent(studentEmail))
        if (isSharedStaffChatCase(supportCase) && !isClosedSupportStatus(supportCase.status))
            co_return supportCase;
    // The shared inbox: no advisor is chosen, so the routing pointer stays where it is.
    const SupportCase opened = co_await createSupportCaseAndSync(QStringLiteral("Staff chat"),
        QStringLiteral("Velmora opened a live staff chat for your request. Any available advisor can now continue "
                       "with you in private chat."),
        QStringLiteral("Live staff chat opened"),
        QStringLiteral("Your message has been sent to the Velmora team. A staff member can now reply in your "
                       "private chat."),
        QStringLiteral("Staff chat opened"), studentEmail,
        QStringLiteral("Student opened private chat with Velmora staff from the support hub."), QString(),
        QStringLiteral("Velmora Team"), true);
    co_return opened;
}

// For a signed-in student with the backend on, fromStaff must be false and the sender, trimmed and
// lower-cased, must equal the session's address. Other roles, and everyone while offline, face
// only the student-access check.
void VelmoraStore::requireDirectMessageAccess(
    bool fromStaff, const QString& senderEmail, const QString& studentEmail) const
{
    requireStudentAccess(studentEmail);
    // A student writes in its own thread as itself, never in the name of staff.
    if (cloudEnabled && currentRole == UserRole::student
        && (fromStaff || senderEmail.trimmed().toLower() != sessionEmail()))
        throw std::runtime_error(kOwnAccountOnly.toStdString());
}

QCoro::Task<> VelmoraStore::addDirectMessageAndSync(std::optional<QByteArray> attachmentBytes,
    std::optional<QString> attachmentFileName, std::optional<QString> attachmentName, bool fromStaff,
    QString senderEmail, QString senderName, QString studentEmail, QString text)
{
    // All checks run before anything is written: access first, then the upload assessment, so a
    // refused file never reaches storage.
    requireDirectMessageAccess(fromStaff, senderEmail, studentEmail);
    // An attachment counts only when its file name holds non-blank text. Bytes without a name send
    // a plain message.
    const bool hasAttachment = attachmentFileName && !attachmentFileName->trimmed().isEmpty();
    if (hasAttachment) {
        const DocumentUploadAssessment check = assessDocumentUpload(*attachmentFileName, attachmentBytes);
        if (!check.accepted)
            throw std::runtime_error(check.message.toStdString());
    }

    // Taken before the first await, so later checks can tell whether the session that started the
    // send is still the current one.
    const SessionScope scope = sessionScope();
    // The shared pointer keeps the student record usable by the follow-ups after the local append.
    // The record's own email, not the passed address, names the storage folder and the document
    // path.
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    const QString email = student->email;
    QString fileName = attachmentFileName.value_or(QString());

    // With the backend on, a named attachment that has no bytes is captured and refused before any
    // write. Offline, the message is still appended locally with the picked file name.
    if (cloudEnabled && hasAttachment && !attachmentBytes) {
        ErrorCaptureOptions context = contextOf(QStringList {
            QStringLiteral("studentEmail"), studentEmail, QStringLiteral("attachmentFileName"), fileName });
        co_await captureAppError(
            std::make_exception_ptr(std::logic_error("Missing file bytes for direct message attachment")),
            QStringLiteral("addDirectMessageAndSync"), QStringLiteral("Direct message attachment bytes missing"),
            std::move(context));
        throw std::runtime_error(kBytesMissing.toStdString());
    }

    if (cloudEnabled) {
        // The reference is made before anything is written so that its id can go into the stored
        // file name, tying the file to its message.
        const DocumentReference stored = database()
                                             .collection(QStringLiteral("students"))
                                             .doc(email)
                                             .collection(QStringLiteral("directMessages"))
                                             .doc();
        if (hasAttachment)
            fileName = storedAttachmentName(fileName, stored.id());
        bool uploaded = false;
        // Failures are kept as an exception_ptr and handled after the catch block, because
        // co_await is not allowed inside a handler.
        std::exception_ptr failure;
        if (hasAttachment && attachmentBytes) {
            // The content type comes from the extension of the sanitized name only, never from the
            // bytes.
            const QString contentType = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
            try {
                co_await fileStorage().upload(attachmentPath(email, fileName), *attachmentBytes, contentType);
                uploaded = true;
            } catch (...) {
                failure = std::current_exception();
            }
            // An upload failure is captured with the stored name and reaches the sender as
            // kUploadFailed. No message document exists yet, so nothing needs undoing.
            if (failure) {
                ErrorCaptureOptions context = contextOf(QStringList {
                    QStringLiteral("studentEmail"), studentEmail, QStringLiteral("attachmentFileName"), fileName });
                co_await captureAppError(failure, QStringLiteral("addDirectMessageAndSync"),
                    QStringLiteral("Direct message attachment upload failed"), std::move(context));
                throw std::runtime_error(kUploadFailed.toStdString());
            }
        }

        ValueMap message;
        message.insert(QStringLiteral("senderEmail"), senderEmail);
        message.insert(QStringLiteral("senderName"), senderName);
        message.insert(QStringLiteral("text"), text);
        message.insert(QStringLiteral("fromStaff"), fromStaff);
        // Without an attachment, both attachment fields are stored as null rather than empty text.
        // With one, a missing shown name is stored as empty text.
        message.insert(QStringLiteral("attachmentName"),
            hasAttachment ? Value(attachmentName.value_or(QString())) : Value(nullptr));
        message.insert(QStringLiteral("attachmentFileName"), hasAttachment ? Value(fileName) : Value(nullptr));
        // The stored copy takes the server's time, while the local copy below takes the local
        // clock.
        message.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
        try {
            // When heldTo is non-empty, the batch also carries requireStudentStored for that
            // student. The create and that requirement then commit together in one
            // commitAboutStudent call.
            const QString heldTo = studentHeldToStored(email);
            WriteBatch batch = database().batch();
            batch.create(stored, std::move(message));
            if (!heldTo.isEmpty())
                requireStudentStored(database(), batch, heldTo);
            co_await commitAboutStudent(database(), std::move(batch), heldTo);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A message that was never stored must not leave its file behind.
            if (uploaded) {
                // Removal is best effort: its own failure is swallowed, so the original write
                // failure is the one handled below.
                try {
                    co_await fileStorage().remove(attachmentPath(email, fileName));
                } catch (...) {
                }
            }
            ErrorCaptureOptions context = contextOf(QStringList { QStringLiteral("studentEmail"), studentEmail,
                QStringLiteral("hasAttachment"), hasAttachment ? QStringLiteral("true") : QStringLiteral("false"),
                QStringLiteral("attachmentFileName"), hasAttachment ? fileName : QString() });
            // A failure that studentGone recognizes is rethrown unchanged, without a capture and
            // without the generic message.
            if (studentGone(failure))
                std::rethrow_exception(failure);
            co_await captureAppError(failure, QStringLiteral("addDirectMessageAndSync"),
                QStringLiteral("Direct message sync failed"), std::move(context));
            throw std::runtime_error(kSendFailed.toStdString());
        }
        // If the session changed during the writes, the stored message stands, but the local list
        // and the follow-ups are skipped.
        if (!scope.current())
            co_return;
    }

    // Offline, this line is reached directly and keeps the picked name; with the backend on, it is
    // reached only after a committed write and keeps the sanitized name.
    addDirectMessage(hasAttachment ? std::optional<QString>(fileName) : std::nullopt,
        hasAttachment ? attachmentName : std::nullopt, fromStaff, senderEmail, senderName, studentEmail, text);

    // The message is sent; records about it that fail are captured, not reported to the
    // sender, who would otherwise send it again.
    std::exception_ptr failure;
    try {
        const QString shownName = hasAttachment ? attachmentName.value_or(QString()) : QString();
        co_await directMessageFollowUps(
            student, fromStaff, senderEmail, senderName, studentEmail, text, hasAttachment, shownName);
    } catch (...) {
        failure = std::current_exception();
    }
    // Follow-up failures are captured only while the sending session is still current. The send
    // itself never fails because of them.
    if (failure && scope.current()) {
        ErrorCaptureOptions context = contextOf(
            QStringList { QStringLiteral("studentEmail"), studentEmail, QStringLiteral("senderEmail"), senderEmail });
        co_await captureAppError(failure, QStringLiteral("addDirectMessageAndSync"),
            QStringLiteral("Direct message follow-up logging failed"), std::move(context));
    }
}

// Runs the steps in a fixed order: communication log, a student notification for staff messages
// only, analytics, then the audit trail. A changed session after any await ends the chain. A throw
// from any step skips the rest and goes to the caller's capture.
QCoro::Task<> VelmoraStore::directMessageFollowUps(std::shared_ptr<StudentRecord> student, bool fromStaff,
    QString senderEmail, QString senderName, QString studentEmail, QString text, bool hasAttachment,
    QString attachmentName)
{
    const SessionScope scope = sessionScope();
    const QString studentName = student->name;
    const QString studentAddress = student->email;
    // A message with empty text, that is an attachment alone, is logged with a fixed summary
    // instead of empty text.
    const QString summary = text.isEmpty() ? QStringLiteral("Shared an attachment in private chat.") : text;

    if (fromStaff) {
        co_await addCommunicationLogAndSync(QStringLiteral("Portal chat"), QStringLiteral("Outbound"), senderEmail,
            senderName, studentAddress, studentName, summary, QStringLiteral("Await student reply."));
    } else {
        // The inbound log names the assigned counsellor only when that field holds an address
        // (contains "@"), trimmed and lower-cased. Otherwise the staff address is empty and the
        // name is Velmora Team.
        const QString counsellor
            = student->assignedCounselor.contains(u'@') ? student->assignedCounselor.trimmed().toLower() : QString();
        const QString staffName = counsellor.isEmpty() ? QStringLiteral("Velmora Team")
                                                       : visibleStaffName(counsellor, QStringLiteral("Velmora Team"));
        co_await addCommunicationLogAndSync(QStringLiteral("Portal chat"), QStringLiteral("Inbound"), counsellor,
            staffName, studentAddress, studentName, summary, QStringLiteral("Advisor to respond if needed."));
    }
    if (!scope.current())
        co_return;

    if (fromStaff) {
        // For example, a sender named Advisor with empty text gives "Advisor shared an attachment
        // in your private chat."
        const QString detail = senderName
            + (text.isEmpty() ? QStringLiteral(" shared an attachment in your private chat.")
                              : QStringLiteral(" replied in your private chat."));
        co_await addStudentNotificationAndSync(
            detail, QStringLiteral("Support"), studentEmail, QStringLiteral("New reply from Velmora"));
        if (!scope.current())
            co_return;
    }

    AnalyticsOptions analytics;
    analytics.context.insert(QStringLiteral("studentEmail"), studentEmail);
    analytics.context.insert(QStringLiteral("fromStaff"), fromStaff ? QStringLiteral("true") : QStringLiteral("false"));
    analytics.context.insert(
        QStringLiteral("hasAttachment"), hasAttachment ? QStringLiteral("true") : QStringLiteral("false"));
    const QString label = fromStaff ? QStringLiteral("Staff direct message") : QStringLiteral("Student direct message");
    co_await trackAnalyticsEventAndSync(
        QStringLiteral("Support"), label, QStringLiteral("direct_message_sent"), std::move(analytics));
    if (!scope.current())
        co_return;

    // The audit detail names the staff sender for staff messages and the student record's name for
    // student messages. The actor is always the sender.
    const QString writer = fromStaff ? senderName : studentName;
    const AuditActor actor { senderEmail, senderName };
    QString detail = writer + QStringLiteral(" added a portal chat message");
    // attachmentName is the shown name here: it is empty without an attachment or when none was
    // given, so such messages get no suffix.
    if (!attachmentName.isEmpty())
        detail += QStringLiteral(" with attachment ") + attachmentName;
    detail += u'.';
    co_await appendAuditTrailAndSync(
        QStringLiteral("Logged private chat message"), detail, studentName, QStringLiteral("Communication"), actor);
}

void VelmoraStore::addDirectMessage(const std::optional<QString>& attachmentFileName,
    const std::optional<QString>& attachmentName, bool fromStaff, const QString& senderEmail, const QString& senderName,
    const QString& studentEmail, const QString& text)
{
    // studentByEmail gives a reference into the store. The message goes to the end of that
    // student's list, and notify() runs once per append.
    StudentRecord& student = studentByEmail(studentEmail);
    DirectMessage message;
    message.senderEmail = senderEmail;
    message.senderName = senderName;
    message.text = text;
    // Local clock time, which can differ from the server timestamp on the stored copy.
    message.createdAt = Clock::current().now();
    message.fromStaff = fromStaff;
    message.attachmentName = attachmentName.value_or(QString());
    message.attachmentFileName = attachmentFileName.value_or(QString());
    student.directMessages.append(message);
    notify();
}

QCoro::Task<std::optional<QString>> VelmoraStore::directMessageAttachmentDownloadUrl(
    QString fileName, QString studentEmail)
{
    // A refused access gives nullopt instead of throwing. The address is trimmed and lower-cased
    // before it forms the path.
    try {
        requireStudentAccess(studentEmail);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    co_return co_await storedFileUrl(attachmentPath(studentEmail.trimmed().toLower(), fileName), fileName);
}

} // namespace velmora
