// The session: start-up loading, the restore of the session the authentication
// service kept, the activation of a signed-in address and sign-out.

#include "app/store/velmora_store.h"

#include "app/store/debug_log.h"

#include <vector>

namespace velmora {

namespace {

const QString kSharedGroup = QStringLiteral("shared session data");
const QString kStudentGroup = QStringLiteral("student session data");
const QString kStaffGroup = QStringLiteral("staff session data");

} // namespace

QCoro::Task<> VelmoraStore::bootstrap()
{
    co_await loadRuntimeServiceConfigFromCloud();
    co_await loadTestimonialsFromCloud();
    // Incidents are staff data: the staff group loads them once past the gate.
    co_await loadEventsFromCloud();
    co_await restoreSession();
    co_await loadSupportRoutingConfig();
}

QCoro::Task<> VelmoraStore::restoreSession()
{
    std::exception_ptr failure;
    try {
        if (cloudEnabled) {
            const std::optional<AuthUser> user = authentication().currentUser();
            if (!user || user->email.trimmed().isEmpty()) {
                currentRole.reset();
                currentUserEmail.reset();
            } else {
                co_await activateSession(user->email);
                co_await trackAnalyticsEventAndSync(QStringLiteral("Auth"), QStringLiteral("Session restored"),
                                                    QStringLiteral("session_restored"));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Recorded while the address is still set, so the failure is stored with it;
        // then the start-up screen gives way to the chooser instead of waiting forever.
        co_await captureAppError(failure, QStringLiteral("restoreSession"), QStringLiteral("Session restore failed"));
        endSessionFields();
    }
    sessionReady = true;
    notify();
}

QCoro::Task<> VelmoraStore::activateSession(QString email)
{
    const QString address = email.trimmed().toLower();
    beginSessionGeneration();
    const SessionScope scope = sessionScope();
    currentUserEmail = address;
    currentRole = isStaffEmail(address) ? UserRole::staff : UserRole::student;
    staffGroupWithheld_ = false;

    {
        std::vector<QCoro::Task<>> shared;
        shared.push_back(loadRuntimeServiceConfigFromCloud());
        shared.push_back(loadConsultationAvailabilityFromCloud());
        shared.push_back(loadBroadcastsFromCloud());
        shared.push_back(loadTestimonialsFromCloud());
        co_await runSessionGroup(std::move(shared), kSharedGroup);
    }
    if (!scope.current())
        co_return;

    if (currentRole == UserRole::student) {
        ensureStudent(address);
        std::vector<QCoro::Task<>> group;
        group.push_back(loadOwnStudentThenPush(address));
        group.push_back(loadStaffAdvisorsFromCloud());
        group.push_back(loadConsultationsForStudentFromCloud(address));
        group.push_back(loadSupportCasesForStudentFromCloud(address));
        group.push_back(loadEventsFromCloud());
        group.push_back(loadReferralsFromCloud());
        co_await runSessionGroup(std::move(group), kStudentGroup);
        co_return;
    }

    std::optional<AuthUser> user;
    if (cloudEnabled)
        user = authentication().currentUser();
    const QString name =
        user && !user->displayName.trimmed().isEmpty() ? user->displayName : QStringLiteral("Velmora Staff");
    co_await saveStaffProfileToCloud(name, address);
    if (!scope.current())
        co_return;
    co_await markStaffPresence(address, true);
    if (!scope.current())
        co_return;

    if (runtimeServiceConfig.staffMfaRequired) {
        // The staff workspace stays behind the second-factor gate, which needs none of
        // the staff data: nothing of it is loaded for a sign-in that has not proved one.
        co_await refreshCurrentStaffSecurityState();
        if (!scope.current())
            co_return;
        if (!mfaSatisfied) {
            staffGroupWithheld_ = true;
            co_return;
        }
        co_await loadStaffSessionGroup(false);
        co_return;
    }
    co_await loadStaffSessionGroup(true);
}

QCoro::Task<> VelmoraStore::loadOwnStudentThenPush(QString email)
{
    const SessionScope scope = sessionScope();
    std::exception_ptr failure;
    try {
        co_await loadStudentFromCloud(email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!scope.current())
        co_return;
    if (!failure) {
        // A registration that stopped before the student document was stored finishes
        // here, over the record just read.
        std::exception_ptr unfinished;
        try {
            co_await finishKeptRegistration(email);
        } catch (...) {
            unfinished = std::current_exception();
        }
        if (!scope.current())
            co_return;
        if (unfinished)
            debugLog(QStringLiteral("Kept registration details could not be applied: ") + errorText(unfinished));
    }
    // Without the own record the switch reads as a new student's; the token is still
    // read, and the load's failure still reaches the group's log.
    co_await refreshCurrentPushRegistration();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> VelmoraStore::loadStaffSessionGroup(bool withSecurityRefresh)
{
    std::vector<QCoro::Task<>> group;
    group.push_back(loadStaffAdvisorsFromCloud());
    group.push_back(loadStudentsFromCloud());
    group.push_back(loadConsultationsFromCloud());
    group.push_back(loadSupportCasesFromCloud());
    group.push_back(loadLeadsFromCloud());
    group.push_back(loadReferralsFromCloud());
    group.push_back(loadEventsFromCloud());
    group.push_back(loadStaffTasksFromCloud());
    group.push_back(loadAuditTrailFromCloud());
    group.push_back(loadIncidentsFromCloud());
    group.push_back(loadAppErrorsFromCloud());
    group.push_back(loadAnalyticsEventsFromCloud());
    group.push_back(loadSystemBackupsFromCloud());
    if (withSecurityRefresh)
        group.push_back(refreshCurrentStaffSecurityState());
    co_await runSessionGroup(std::move(group), kStaffGroup);
}

QCoro::Task<> VelmoraStore::runSessionGroup(std::vector<QCoro::Task<>> loads, QString label)
{
    // Each load was started when it was made, in list order, and ran to its first
    // wait; from here they proceed together and the group ends with the last of them.
    std::vector<QCoro::Task<>> guarded;
    guarded.reserve(loads.size());
    for (QCoro::Task<>& load : loads)
        guarded.push_back(runSessionBootstrapTask(std::move(load), label));
    for (QCoro::Task<>& load : guarded)
        co_await std::move(load);
}

QCoro::Task<> VelmoraStore::runSessionBootstrapTask(QCoro::Task<> task, QString label)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        debugLog(QStringLiteral("Session bootstrap failed for ") + label + QStringLiteral(": ") + errorText(failure));
}

QCoro::Task<> VelmoraStore::leaveStaffPresence(QString source)
{
    if (currentRole != UserRole::staff || !currentUserEmail)
        co_return;
    std::exception_ptr failure;
    try {
        co_await markStaffPresence(*currentUserEmail, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await captureAppError(failure, source, QStringLiteral("Staff presence update failed"));
}

QCoro::Task<> VelmoraStore::markOfflineForQuit()
{
    co_await leaveStaffPresence(QStringLiteral("markOfflineForQuit"));
}

QCoro::Task<> VelmoraStore::signOut()
{
    // Leaving must always work: neither a failed presence write nor a failed sign-out
    // at the service may keep this machine in the session. Work still running for the
    // session that ends applies nothing from here on.
    beginSessionGeneration();
    forgetStaffCatalogue();
    co_await leaveStaffPresence(QStringLiteral("signOut"));
    if (cloudEnabled) {
        std::exception_ptr failure;
        try {
            co_await authentication().signOut();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            co_await captureAppError(failure, QStringLiteral("signOut"), QStringLiteral("Sign-out failed"));
    }
    forgetSession();
}

void VelmoraStore::leaveEndedSession(const QString& sentence)
{
    if (!currentRole)
        return;
    // Nothing more is written for the ended session, not even the staff member's
    // presence: the service refuses its calls, and has ended it already.
    beginSessionGeneration();
    forgetStaffCatalogue();
    // The saves still on their way or waiting write nothing more: the person learns
    // which changes those were.
    const QStringList unsaved = unsavedStudentChanges();
    sessionEndedNotice = unsaved.isEmpty()
        ? sentence
        : sentence + QStringLiteral(" These changes were not saved: ") + unsaved.join(QStringLiteral(", "))
            + QStringLiteral(".");
    forgetSession();
}

void VelmoraStore::forgetStaffCatalogue()
{
    // A catalogue read with the staff view holds unpublished records; a load still
    // running publishes nothing more, and the next screen to ask starts a fresh one.
    ++catalogLoadGeneration_;
    catalogLoadInFlight.reset();
    catalogLoading = false;
    if (catalogLoadedForStaffView_) {
        universities = {};
        ++catalogRevision;
        accommodations = {};
        jobs = {};
        catalogLive = false;
        catalogLoadedForStaffView_ = false;
        catalogLoadedAt.reset();
    }
}

void VelmoraStore::forgetSession()
{
    endSessionFields();
    // The next person at this machine must not find the previous session's records.
    students.clear();
    rebuildStudentIndex();
    storedStudents_.clear();
    savedThisSession_.clear();
    unreadableStudents_.clear();
    staffNotesByStudent.clear();
    communicationLogByStudent.clear();
    supportCases.clear();
    consultations.clear();
    leads.clear();
    referrals.clear();
    staffTasks.clear();
    incidents.clear();
    auditTrail.clear();
    appErrors.clear();
    analyticsEvents.clear();
    systemBackups.clear();
    // Work started while the sign-out waited still saw the old role; it lands nowhere.
    beginSessionGeneration();
    sessionReady = true;
    notify();
}

void VelmoraStore::endSessionFields()
{
    pushStatusMessage.reset();
    currentPushToken.reset();
    mfaSatisfied = false;
    staffGroupWithheld_ = false;
    currentRole.reset();
    currentUserEmail.reset();
}

} // namespace velmora
