// Deleting a student's whole record: the stored documents and sub-collections, the
// stored files, every top-level record that names the student, then the same from
// memory, with an audit entry and an analytics event.

#include "app/store/velmora_store.h"
#include "app/records/user_role.h"

#include "platform/core/service_error.h"
#include "platform/database/document_database.h"
#include "platform/storage/file_storage.h"

#include <QCryptographicHash>
#include <QSet>

#include <stdexcept>

namespace velmora {

namespace {

const QString kDeletionRefused = QStringLiteral("Only the main administrator can delete student records.");

// Distinct, non-empty, in first-seen order.
QStringList distinctNames(const QStringList& names)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& name : names)
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            out.append(name);
        }
    return out;
}

// How an event booking names its student: a hash of the lower-case address in the
// document id, beside the event id in the record.
QString bookingAddressHash(const QString& email)
{
    return QString::fromLatin1(QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

QCoro::Task<QStringList> VelmoraStore::deleteStudentRecordAndSync(QString studentEmail)
{
    if (cloudEnabled)
        requireMainAdmin(kDeletionRefused);
    const QString id = normalisedEmail(studentEmail);
    std::shared_ptr<StudentRecord> student;
    for (const auto& candidate : students)
        if (normalisedEmail(candidate->email) == id) {
            student = candidate;
            break;
        }
    if (!student)
        co_return QStringList();

    const QString name = student->name;
    QStringList uploads;
    for (const auto& [document, fileName] : student->uploadedDocuments)
        if (!fileName.trimmed().isEmpty())
            uploads.append(fileName);
    QStringList attachments;
    for (const DirectMessage& message : student->directMessages)
        attachments.append(message.attachmentFileName.trimmed());
    QStringList sharedFiles;
    for (const SharedDocument& document : student->sharedDocuments)
        sharedFiles.append(document.fileName.trimmed());

    QStringList notRemoved;
    if (cloudEnabled) {
        const SessionScope scope = sessionScope();
        // First, so that the person cannot sign in again and come back as a new student
        // while the record goes.
        co_await authentication().disableAccount(id);
        if (!scope.current())
            co_return QStringList();
        DocumentDatabase& db = database();
        const DocumentReference studentDocument = db.collection(QStringLiteral("students")).doc(id);

        const auto deleteAll = [&db](Query query) -> QCoro::Task<> {
            const QuerySnapshot snapshot = co_await query.get();
            for (const DocumentSnapshot& document : snapshot)
                co_await db.doc(document.path).remove();
        };

        for (const char* sub : { "chats", "directMessages", "staffDocuments", "staffNotes", "communicationLog" }) {
            co_await deleteAll(studentDocument.collection(QString::fromLatin1(sub)));
            if (!scope.current())
                co_return QStringList();
        }

        // A missing file is already where this step wants it; anything else that stays
        // is reported.
        const auto removeFiles = [this, &id, &notRemoved](QString folder, QStringList names) -> QCoro::Task<> {
            for (const QString& fileName : distinctNames(names)) {
                const QString path = QStringLiteral("students/") + id + u'/' + folder + u'/' + fileName;
                try {
                    co_await fileStorage().remove(path);
                } catch (const ServiceError& error) {
                    if (error.code() != QLatin1String("object-not-found"))
                        notRemoved.append(path);
                } catch (...) {
                    notRemoved.append(path);
                }
            }
        };
        co_await removeFiles(QStringLiteral("documents"), uploads);
        if (!scope.current())
            co_return QStringList();
        co_await removeFiles(QStringLiteral("direct_messages"), attachments);
        if (!scope.current())
            co_return QStringList();
        co_await removeFiles(QStringLiteral("staff_documents"), sharedFiles);
        if (!scope.current())
            co_return QStringList();

        const auto named = [&db, &id](const char* collection, const char* field) {
            return db.collection(QString::fromLatin1(collection)).where(QString::fromLatin1(field), id);
        };
        const std::pair<const char*, const char*> queries[] = {
            { "supportCases", "studentEmail" },
            { "consultations", "studentEmail" },
            { "staffTasks", "studentEmail" },
            { "leads", "email" },
            { "referrals", "friendEmail" },
            { "referrals", "referrerEmail" },
            { "communityPosts", "authorEmail" },
        };
        for (const auto& [collection, field] : queries) {
            co_await deleteAll(named(collection, field));
            if (!scope.current())
                co_return QStringList();
        }

        // Records the exact queries missed (an address stored with capitals or blanks)
        // would come back with the next load: those in memory go by id.
        QStringList missed;
        const auto collect = [&missed, &id](const char* collection, const auto& list, auto address) {
            for (const auto& record : list)
                if (normalisedEmail(address(record)) == id && address(record) != id)
                    missed.append(QString::fromLatin1(collection) + u'/' + record.id);
        };
        collect("supportCases", supportCases, [](const SupportCase& r) { return r.studentEmail; });
        collect("consultations", consultations, [](const ConsultationRecord& r) { return r.studentEmail; });
        collect("staffTasks", staffTasks, [](const StaffTaskEntry& r) { return r.studentEmail; });
        collect("leads", leads, [](const LeadRecord& r) { return r.email; });
        collect("communityPosts", communityPosts, [](const CommunityPost& r) { return r.authorEmail; });
        for (const QString& path : missed) {
            co_await db.doc(path).remove();
            if (!scope.current())
                co_return QStringList();
        }
        // Referrals keep no id in memory: their stored addresses are compared instead.
        const QuerySnapshot allReferrals = co_await db.collection(QStringLiteral("referrals")).get();
        if (!scope.current())
            co_return QStringList();
        for (const DocumentSnapshot& referral : allReferrals) {
            const Value& friendEmail = referral[QStringLiteral("friendEmail")];
            const Value& referrerEmail = referral[QStringLiteral("referrerEmail")];
            if ((friendEmail.isText() && normalisedEmail(friendEmail.toText()) == id)
                || (referrerEmail.isText() && normalisedEmail(referrerEmail.toText()) == id)) {
                co_await db.doc(referral.path).remove();
                if (!scope.current())
                    co_return QStringList();
            }
        }

        // The student's event places, found among all stored bookings by the hash of
        // the address: another desktop may have booked one this record does not list.
        const QString addressHash = bookingAddressHash(id);
        const QuerySnapshot bookings = co_await db.collection(QStringLiteral("eventBookings")).get();
        if (!scope.current())
            co_return QStringList();
        for (const DocumentSnapshot& booking : bookings)
            if (booking.id.contains(addressHash)) {
                co_await db.doc(booking.path).remove();
                if (!scope.current())
                    co_return QStringList();
            }

        co_await studentDocument.remove();
        if (!scope.current())
            co_return QStringList();

        // Replaced uploads and files of older records are named by no record any more.
        // This sweep also retries the files that would not go one by one, so what it
        // leaves is what stays.
        const QString folder = QStringLiteral("students/") + id;
        try {
            notRemoved = co_await fileStorage().removeAll(folder);
        } catch (...) {
            notRemoved.append(folder + u'/');
        }
        if (!scope.current())
            co_return QStringList();
    }

    students.removeIf([&](const std::shared_ptr<StudentRecord>& record) { return record == student; });
    storedStudents_.erase(id);
    supportCases.removeIf([&](const SupportCase& r) { return normalisedEmail(r.studentEmail) == id; });
    consultations.removeIf([&](const ConsultationRecord& r) { return normalisedEmail(r.studentEmail) == id; });
    staffTasks.removeIf([&](const StaffTaskEntry& r) { return normalisedEmail(r.studentEmail) == id; });
    leads.removeIf([&](const LeadRecord& r) { return normalisedEmail(r.email) == id; });
    referrals.removeIf(
        [&](const ReferralRecord& r) { return normalisedEmail(r.friendEmail) == id || normalisedEmail(r.referrerEmail) == id; });
    communityPosts.removeIf([&](const CommunityPost& r) { return normalisedEmail(r.authorEmail) == id; });
    staffNotesByStudent.erase(id);
    communicationLogByStudent.erase(id);
    notify();

    if (!notRemoved.isEmpty()) {
        ErrorCaptureOptions options;
        options.context.insert(QStringLiteral("studentEmail"), id);
        options.context.insert(QStringLiteral("files"), notRemoved.join(QStringLiteral(", ")));
        const QString message
            = QStringLiteral("%1 stored files of the deleted student could not be removed.").arg(notRemoved.size());
        co_await captureAppError(std::make_exception_ptr(std::runtime_error(message.toStdString())),
            QStringLiteral("deleteStudentRecordAndSync"), QStringLiteral("Student files left after deletion"),
            std::move(options));
    }

    co_await appendAuditTrailAndSync(QStringLiteral("Deleted student record"),
        QStringLiteral("The full student record for ") + name + QStringLiteral(" (") + id
            + QStringLiteral(") was removed from the staff workspace."),
        name, QStringLiteral("Student"));
    AnalyticsOptions analytics;
    analytics.context.insert(QStringLiteral("studentEmail"), id);
    co_await trackAnalyticsEventAndSync(
        QStringLiteral("Students"), name, QStringLiteral("student_record_deleted"), std::move(analytics));
    co_return notRemoved;
}

} // namespace velmora
