// Loaders of one student's cases and consultations, of the staff directory, and of the
// two stored settings documents (support routing, consultation availability).

#include "app/store/velmora_store.h"
#include "app/store/unread_documents.h"

#include "app/records/record_reading.h"

#include "platform/database/document_database.h"

#include <algorithm>

namespace velmora {

namespace {

// Drops the student's entries, then appends the readable loaded ones in query order.
template <typename Record>
void replaceStudentEntries(
    QList<Record>& list, const QString& email, const QuerySnapshot& result, UnreadDocuments& unread)
{
    // Both sides compare trimmed and lower-cased, and callers pass a normalised key. This runs
    // only after a successful query, so a failed load leaves the old entries in place.
    list.removeIf([&](const Record& r) { return r.studentEmail.trimmed().toLower() == email; });
    appendReadable(list, result, readWithId<Record>, unread);
}

} // namespace

QCoro::Task<> VelmoraStore::loadSupportCasesForStudentFromCloud(QString email)
{
    if (!cloudEnabled || !studentAccessAllowed(email))
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    const QString key = email.trimmed().toLower();
    // A failed query is ignored: the list keeps its earlier entries and the unread report below is
    // empty.
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("supportCases"))
                                         .where(QStringLiteral("studentEmail"), key)
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .get();
        // A result that arrives after the session changed is dropped without touching the list.
        if (!scope.current())
            co_return;
        replaceStudentEntries(supportCases, key, result, unread);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    // Reported after the list is updated, and also after a failure, with whatever was collected.
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadSupportCasesForStudentFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadConsultationsForStudentFromCloud(QString email)
{
    if (!cloudEnabled || !studentAccessAllowed(email))
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    const QString key = email.trimmed().toLower();
    try {
        const QuerySnapshot result = co_await database()
                                         .collection(QStringLiteral("consultations"))
                                         .where(QStringLiteral("studentEmail"), key)
                                         .orderBy(QStringLiteral("createdAt"), true)
                                         .get();
        if (!scope.current())
            co_return;
        replaceStudentEntries(consultations, key, result, unread);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    // Same order as the support-case loader: replace, then report unreadable documents, then
    // notify() only if the session is unchanged.
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadConsultationsForStudentFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadStaffAdvisorsFromCloud()
{
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    UnreadDocuments unread;
    try {
        const QuerySnapshot result = co_await database().collection(QStringLiteral("staff")).get();
        if (!scope.current())
            co_return;
        // Unreadable staff documents go to the unread report and are left out of the directory.
        QList<StaffAdvisor> directory = readEachReadable<StaffAdvisor>(result, readWithId<StaffAdvisor>, unread);
        // Plain character-code order: capitals before small letters.
        std::stable_sort(directory.begin(), directory.end(),
                         [](const auto& a, const auto& b) { return a.name < b.name; });
        // The directory is replaced as a whole, and only after a successful read.
        staffAdvisors = std::move(directory);
    } catch (...) {
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadStaffAdvisorsFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadSupportRoutingConfig()
{
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const DocumentSnapshot doc = co_await database().doc(QStringLiteral("settings/supportRouting")).get();
        if (!scope.current())
            co_return;
        // A missing document keeps the current mode and last assignee. A present document without
        // assignmentMode resets the mode to "workloadBased".
        if (doc.exists) {
            supportAssignmentMode = supportAssignmentModeFromName(
                records::readText(doc.data, QStringLiteral("assignmentMode"), QStringLiteral("workloadBased")));
            lastAssignedStaffEmail = records::readOptionalText(doc.data, QStringLiteral("lastAssignedStaffEmail"));
        }
    } catch (...) {
    }
    // notify() runs after a failure too, as long as the session is unchanged.
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadConsultationAvailabilityFromCloud()
{
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    try {
        const DocumentSnapshot doc =
            co_await database().doc(QStringLiteral("publicConfig/consultationAvailability")).get();
        if (!scope.current())
            co_return;
        // A missing document keeps the availability already held.
        if (doc.exists)
            consultationAvailability = ConsultationAvailabilityConfig::fromMap(doc.data);
    } catch (...) {
    }
    if (scope.current())
        notify();
}

} // namespace velmora
