#pragma once

#include "app/records/analytics_event_record.h"
#include "app/records/app_error_record.h"
#include "app/records/audit_trail_entry.h"
#include "app/records/broadcast_message.h"
#include "app/records/community_post.h"
#include "app/records/consultation_availability.h"
#include "app/records/consultation_record.h"
#include "app/records/event_webinar_record.h"
#include "app/records/incident_record.h"
#include "app/records/lead_record.h"
#include "app/records/ordered.h"
#include "app/records/platform_backup_record.h"
#include "app/records/referral_record.h"
#include "app/records/runtime_service_config.h"
#include "app/records/seed_catalogue.h"
#include "app/records/staff_advisor.h"
#include "app/records/staff_task.h"
#include "app/records/student_record.h"
#include "app/records/student_subcollections.h"
#include "app/records/support_case.h"
#include "app/records/testimonial_entry.h"
#include "app/records/user_role.h"
#include "app/store/pending_load.h"

#include "platform/auth/authentication.h"
#include "platform/core/value.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class DocumentDatabase;
class FileStorage;
class PushMessaging;
class ServiceRegistry;

// The optional profile values ensureStudent fills a new record with, or overwrites in
// a found one when given and not empty.
struct StudentDetails {
    std::optional<QString> name;
    std::optional<QString> phone;
    std::optional<QString> country;
    std::optional<QString> intake;
};

struct ErrorCaptureOptions {
    records::OrderedMap<QString, QString> context;
    std::optional<QString> stackTrace;
    // False for failures of the backend itself, so that a failing backend is not
    // written to again.
    bool writeToCloud = true;
};

struct AnalyticsOptions {
    records::OrderedMap<QString, QString> context;
    std::optional<qint64> durationMs;
};

struct AuditActor {
    std::optional<QString> email;
    std::optional<QString> label;
};

// The application's one state object: it holds the session, the catalogue and every
// list loaded from the backend, runs every domain operation, and emits changed() after
// every change so that the screens refresh.
//
// Backend gate: every operation that reaches a backend service first tests
// cloudEnabled; without a backend it keeps to its local effect and completes normally.
// Operations follow one pattern: validate (a refusal throws a message for the user),
// change locally, notify, add side records, write to the backend. A failing write
// reaches the caller and the local change stands. Loaders (load...FromCloud) replace a
// list from the backend and notify; they never fail.
//
// Every field is read by screens; only store operations change them. Everything runs
// on the UI thread; operations interleave only at their awaits.
class VelmoraStore : public QObject {
    Q_OBJECT

public:
    // cloudEnabled: the backend was initialised at start-up. services: the platform
    // services the host registered, looked up afresh for every backend step; may be
    // null only when cloudEnabled is false. Deployment values (staff domain, system
    // actor, main administrator) come from DeploymentSettings, as the records read them.
    // Starts no loading and notifies nobody.
    explicit VelmoraStore(bool cloudEnabled, ServiceRegistry* services = nullptr, QObject* parent = nullptr);
    ~VelmoraStore() override;

    // ---- State -----------------------------------------------------------------------

    const bool cloudEnabled;

    // Staff session: every student; student session: the own record. Newest inserts
    // first. Records are changed in place and shared, so a reference stays valid while
    // the list grows.
    QList<std::shared_ptr<StudentRecord>> students;

    // Catalogue: empty until loaded when the backend is ready, otherwise copies of the
    // built-in seed lists so that the catalogue screens work without backend.
    QList<University> universities;
    QList<AccommodationListing> accommodations;
    QList<JobListing> jobs;
    bool catalogLive = false; // the catalogue in memory came from the backend
    bool catalogLoading = false;
    std::optional<QString> catalogError; // message of the last failed load, for people
    std::optional<QDateTime> catalogLoadedAt;
    bool catalogWriteInProgress = false; // a seeding or an import runs
    // Raised whenever `universities` gets new contents (each publication of a load, a
    // seeding, an administration edit): screens key cached search results on it, since
    // an edit may keep the list's size and most of its data.
    quint64 catalogRevision = 0;
    std::shared_ptr<PendingLoad> catalogLoadInFlight; // shared by concurrent callers

    // Community.
    QList<CommunityPost> communityPosts; // newest first
    bool communityLoaded = false;
    bool communityLoading = false;
    std::shared_ptr<PendingLoad> communityLoadInFlight;

    // Casework and operations. Per-student maps are keyed by the e-mail the load read
    // them under (lower case).
    QList<ConsultationRecord> consultations;
    QList<StaffAdvisor> staffAdvisors; // the staff directory, by name
    QList<SupportCase> supportCases; // data-rights requests included
    std::map<QString, QList<StaffNoteEntry>> staffNotesByStudent;
    QList<LeadRecord> leads;
    QList<ReferralRecord> referrals;
    QList<EventWebinarRecord> events; // earliest start first
    QList<StaffTaskEntry> staffTasks;
    std::map<QString, QList<CommunicationLogEntry>> communicationLogByStudent;
    QList<AuditTrailEntry> auditTrail; // newest first, at most 250 after an append
    QList<IncidentRecord> incidents;
    QList<AppErrorRecord> appErrors; // newest first, at most 60
    QList<AnalyticsEventRecord> analyticsEvents; // newest first, at most 240
    QList<PlatformBackupRecord> systemBackups;
    QList<BroadcastMessage> broadcasts;
    QList<TestimonialEntry> testimonials;

    // Configuration.
    ConsultationAvailabilityConfig consultationAvailability;
    SupportAssignmentMode supportAssignmentMode = SupportAssignmentMode::workloadBased;
    std::optional<QString> lastAssignedStaffEmail; // advisor of the last automatic assignment

    // Session.
    std::optional<UserRole> currentRole; // none: nobody is signed in
    std::optional<QString> currentUserEmail; // trimmed, lower-cased
    bool sessionReady = false; // restored, signed in or found signed out
    RuntimeServiceConfig runtimeServiceConfig;
    bool mfaSatisfied = false; // the staff session proved a second factor
    std::optional<QString> currentPushToken;
    std::optional<QString> pushStatusMessage;
    std::optional<QMetaObject::Connection> foregroundMessageSubscription;
    std::optional<QMetaObject::Connection> tokenRefreshSubscription;

    // ---- Notification and tasks -----------------------------------------------------

    // Tells every listener that the state changed (synchronously).
    void notify() { emit changed(); }

    // Starts a task without waiting for it. Its failure goes to the error capture under
    // the given source and title ("Uncaught asynchronous error" when none is given);
    // nothing else in the application discards a task.
    void detach(QCoro::Task<> task, QString source, QString title = QString());

    // ---- Session scope and access ---------------------------------------------------
    // Every activation and every sign-out starts a new session generation. A
    // session-scoped operation takes a SessionScope when it starts and, after each
    // await, applies nothing and returns quietly once the scope is no longer current:
    //
    //     const SessionScope scope = sessionScope();
    //     auto rows = co_await database().getCollection(path);
    //     if (!scope.current()) co_return;
    //
    // Work that outlives its session must never land in the next one.
    class SessionScope {
    public:
        bool current() const { return store_ && store_->sessionGeneration_ == generation_; }

    private:
        friend class VelmoraStore;
        SessionScope(const VelmoraStore* store, quint64 generation)
            : store_(store)
            , generation_(generation)
        {
        }
        QPointer<const VelmoraStore> store_;
        quint64 generation_;
    };
    SessionScope sessionScope() const { return SessionScope(this, sessionGeneration_); }
    quint64 sessionGeneration() const { return sessionGeneration_; }

    // The access checks every operation runs before it changes anything. A student
    // session acts only on its own address, staff on any ("Sign in to your own student
    // account to continue."); without backend nobody is signed in and the local-only
    // operations stay open.
    void requireStudentAccess(const QString& studentEmail) const;
    // Staff sessions only; `message` is what everyone else is told.
    void requireStaffSession(const QString& message = QString()) const;
    // The main administrator only; `message` is what everyone else is told.
    void requireMainAdmin(const QString& message) const;

    // ---- Students -------------------------------------------------------------------

    // The record of the address (trimmed, lower-cased); an unknown address gets a
    // placeholder record first in `students` (and a notification). Never fails.
    StudentRecord& studentByEmail(const QString& email);
    // The record of the address, inserting a placeholder ("New Student", "Not set",
    // "Upcoming intake" unless given) when there is none; given non-empty details
    // overwrite those of a found record. Notifies in both cases.
    StudentRecord& ensureStudent(const QString& email, const StudentDetails& details = {});
    // The record of the address, or null. Inserts nothing and never notifies: the
    // lookup for screens while they draw.
    StudentRecord* findStudent(const QString& email) const;

    bool currentUserIsMainAdmin() const;

    // The staff directory's display name of the address, or the fallback when the
    // address is empty or not in the directory.
    QString visibleStaffName(const QString& email, const QString& fallback) const;
    // With "Unassigned" as the fallback.
    QString visibleStaffName(const QString& email) const;

    // ---- Student document -----------------------------------------------------------

    // Writes the record as one merged students/{email} document; completes when the
    // write is acknowledged, at once without backend. Does not notify. A record never
    // read from the backend is read first, so a placeholder never overwrites a stored
    // student; a key removed from a stored map is removed from the document too.
    QCoro::Task<> saveStudentToCloud(const StudentRecord& record);
    // The student session's load of its own record; failures reach the caller, except
    // for the contact-log read.
    QCoro::Task<> loadStudentFromCloud(QString email);
    // The staff session's load of every student with the sub-collections; never fails.
    QCoro::Task<> loadStudentsFromCloud();

    // ---- Error capture, analytics, audit --------------------------------------------

    // Records a failure (newest first, at most 60) and stores it when the backend is
    // ready, someone is signed in and writeToCloud holds. Never fails.
    QCoro::Task<> captureAppError(
        std::exception_ptr error, QString source, QString title, ErrorCaptureOptions options = {});
    // Records a usage event of the signed-in user (newest first, at most 240) and
    // stores it; does nothing while nobody is signed in. Never fails.
    QCoro::Task<> trackAnalyticsEventAndSync(
        QString category, QString label, QString type, AnalyticsOptions options = {});
    // Records who did what to which record (newest first, at most 250) and stores it;
    // a failing write fails the call after the entry is kept.
    QCoro::Task<> appendAuditTrailAndSync(
        QString action, QString detail, QString targetLabel, QString targetType, AuditActor actor = {});

    // The text an error is recorded with.
    static QString errorText(const std::exception_ptr& error);

    // ---- Collection loaders ---------------------------------------------------------
    // One-shot reads that replace a list or a setting and notify, also after a failure
    // (which leaves the list as it was, or holding the records read before a document
    // its reader rejected). None of them fails; without backend none changes anything.

    QCoro::Task<> loadSupportRoutingConfig();
    QCoro::Task<> loadConsultationAvailabilityFromCloud();
    QCoro::Task<> loadBroadcastsFromCloud();
    QCoro::Task<> loadTestimonialsFromCloud();
    QCoro::Task<> loadIncidentsFromCloud();
    QCoro::Task<> loadEventsFromCloud();
    QCoro::Task<> loadStaffAdvisorsFromCloud();
    // A student session loads the own referrals only.
    QCoro::Task<> loadReferralsFromCloud();
    // One student's cases or consultations, replacing that student's entries.
    QCoro::Task<> loadSupportCasesForStudentFromCloud(QString email);
    QCoro::Task<> loadConsultationsForStudentFromCloud(QString email);
    QCoro::Task<> loadSupportCasesFromCloud();
    QCoro::Task<> loadConsultationsFromCloud();
    QCoro::Task<> loadLeadsFromCloud();
    QCoro::Task<> loadStaffTasksFromCloud();
    QCoro::Task<> loadAuditTrailFromCloud();
    // Records its own failure as an application error, kept in memory only.
    QCoro::Task<> loadAppErrorsFromCloud();
    // Staff sessions only.
    QCoro::Task<> loadAnalyticsEventsFromCloud();
    QCoro::Task<> loadSystemBackupsFromCloud();

    // ---- Session ---------------------------------------------------------------------
    // The router reads the outcome from currentRole, currentUserEmail and sessionReady.

    // Start-up loading, started once by the entry routine: the runtime settings, the
    // public lists, the restore of the session the authentication service kept, then
    // the support routing settings. Never fails.
    QCoro::Task<> bootstrap();
    // Activates the session of the user the authentication service kept from an
    // earlier run (the role follows the address), or finds nobody signed in; ends with
    // sessionReady true. A failed activation is captured and ends signed out.
    QCoro::Task<> restoreSession();
    // Marks a staff member offline (best effort), signs out at the authentication
    // service (a failure is captured) and always ends the local session: the session
    // fields and every list a session loaded (students and their notes and logs, cases,
    // consultations, leads, referrals, tasks, incidents, audit, errors, analytics,
    // backups) are cleared. Never fails.
    QCoro::Task<> signOut();

    // ---- Staff profile, presence, runtime settings -----------------------------------

    // Writes staff/{email} at a staff session start: what the directory already holds
    // for name, display name, specialty and availability is kept, the rest is filled
    // from `name`, "Admissions" and available; online. Failures reach the caller.
    QCoro::Task<> saveStaffProfileToCloud(QString name, QString email);
    // Sets the directory entry's presence in memory (and notifies) and in staff/{email}.
    // A failed write reaches the caller; the local change stands.
    QCoro::Task<> markStaffPresence(QString email, bool isOnline);
    // The directory entry of the address, compared trimmed and lower-cased.
    std::optional<StaffAdvisor> staffAdvisorByEmail(const QString& email) const;
    // Reads publicConfig/runtimeServices into runtimeServiceConfig with push delivery
    // always on (the main administrator's load writes that back). Never fails.
    QCoro::Task<> loadRuntimeServiceConfigFromCloud();
    // Main administrator only (anyone else gets a message and nothing changes): keeps
    // the settings stamped now, notifies, then stores them. A failed write reaches the
    // caller; the settings stay in memory.
    QCoro::Task<> updateRuntimeServiceConfigAndSync(RuntimeServiceConfig config);

    // ---- Staff second factor ---------------------------------------------------------
    // The gate of the staff workspace combines mfaSatisfied with
    // runtimeServiceConfig.staffMfaRequired. Secrets never leave these calls except as
    // the result of the start.

    // Recomputes mfaSatisfied from a freshly issued token of a staff session and
    // records the check in the staff document; any failure makes it false. Notifies;
    // never fails. A session held at the gate loads its staff data once it passes.
    QCoro::Task<> refreshCurrentStaffSecurityState();
    // The signed-in user's enrolled factors; empty without backend or user.
    QCoro::Task<std::vector<EnrolledFactor>> loadCurrentStaffMfaFactors();
    // A new authenticator secret for the signed-in user. Refuses without backend, without
    // a user, and (code "email-not-verified") for an unverified address.
    QCoro::Task<TotpSecret> startCurrentStaffTotpEnrollment();
    // Enrols the secret with the code (trimmed) as "Velmora Authenticator", records the
    // factor count in the staff document and refreshes the security state. Service
    // refusals (a wrong code) reach the caller unchanged, without the secret.
    QCoro::Task<> completeCurrentStaffTotpEnrollment(QString code, TotpSecret secret);
    // Removes the factor, records the remaining count and refreshes the security state.
    QCoro::Task<> unenrollCurrentStaffMfaFactor(QString uid);

    // ---- Device push registration ----------------------------------------------------

    // Push delivery is on in the runtime settings in force.
    bool pushDeliveryReady() const;
    // A student session's start: reads this device's token and, when the student's push
    // switch is on, confirms it in the student's subscriptions. Never fails.
    QCoro::Task<> refreshCurrentPushRegistration();
    // The profile switch turned on. Refusals, in this order, with the message to show:
    // not a signed-in student, push delivery off, permission not granted, no token.
    QCoro::Task<> enablePushOnCurrentDevice();
    // The profile switch turned off: this device's subscription goes, the token is
    // deleted at the service, the switch is saved off. Does nothing outside a student
    // session.
    QCoro::Task<> disablePushOnCurrentDevice();

    // ---- Outbound push and e-mail queues ---------------------------------------------
    // Requests for the outside backend that delivers them; nothing here sends anything
    // itself or reads the outboxes back. A failing write fails the call.

    // Queues a push message to the student's devices when the backend is ready, push
    // delivery is on, the student's push switch is on and one of the student's
    // subscriptions is enabled; otherwise completes without writing anything.
    QCoro::Task<> queuePushNotificationAndSync(QString body, QString kind, QString studentEmail, QString title);
    // Queues a branded e-mail built from one of brandedEmailTemplates() (exact spelling);
    // any other template kind is dropped without a message. Nothing without backend.
    QCoro::Task<> queueBrandedEmailAndSync(
        records::OrderedMap<QString, QString> context, QString recipientName, QString templateKind, QString toEmail);
    // The template kinds the delivering backend knows, in its order.
    static const QStringList& brandedEmailTemplates();

    // ---- Communication log, notifications, live updates -------------------------------
    // Local change and notification come first; with the backend the entry or the
    // student document is then written, and a failing write fails the call with the
    // local change kept. The student operations find the student with studentByEmail.

    // Puts an entry first in communicationLogByStudent[student e-mail, lower case] and
    // writes it to students/{e-mail}/communicationLog/{id}.
    QCoro::Task<> addCommunicationLogAndSync(QString channel, QString direction, QString staffEmail, QString staffName,
        QString studentEmail, QString studentName, QString summary, QString nextStep = QString());
    // Adds an in-app notification (newest first, at most 24) when the student's
    // preferences allow its kind, else does nothing at all; with the backend saves the
    // student and queues a push message, whose failure is captured, not thrown.
    QCoro::Task<> addStudentNotificationAndSync(QString detail, QString kind, QString studentEmail, QString title);
    // Adds a line to the student's timeline (newest first, at most 12); local only, the
    // caller saves the student later in the same operation.
    void addStudentLiveUpdate(const QString& detail, const QString& studentEmail, const QString& title);
    // The same, then saves the student.
    QCoro::Task<> addStudentLiveUpdateAndSync(QString detail, QString studentEmail, QString title);

    // Inbox queries for the screens: they never insert a record or notify; an unknown
    // address reads as a new student would.
    QList<StudentNotificationEntry> notificationsForStudent(const QString& email) const; // newest first
    QList<StudentUpdateEntry> liveUpdatesForStudent(const QString& email) const; // newest first
    int unreadNotificationCount(const QString& email) const;
    int unreadLiveUpdateCount(const QString& email) const;
    // The broadcasts whose stage, country and intake filters let the student through,
    // pinned first, newest first within each group.
    QList<BroadcastMessage> broadcastsForStudent(const QString& email) const;

    // Inbox changes: they notify and save only when something changed (an unknown id or
    // a list already all read changes nothing).
    QCoro::Task<> markStudentNotificationReadAndSync(QString id, QString email);
    QCoro::Task<> markStudentLiveUpdateReadAndSync(QString id, QString email);
    QCoro::Task<> markAllStudentNotificationsReadAndSync(QString email);
    QCoro::Task<> markAllStudentLiveUpdatesReadAndSync(QString email);
    QCoro::Task<> deleteStudentNotificationAndSync(QString id, QString email);
    QCoro::Task<> deleteStudentLiveUpdateAndSync(QString id, QString email);

    // ---- Student documents and uploads -----------------------------------------------
    // Files live at students/{e-mail}/documents/{stored name} (the student's uploads)
    // and students/{e-mail}/staff_documents/{stored name} (shared by staff). The stored
    // name is the picked name reduced to its base name; when another document already
    // points at that name it becomes "name (2).ext" and so on, so no upload replaces a
    // file another record still refers to.

    // A student's upload for the checklist document `documentName`: refuses a file the
    // upload check rejects (with its message) and, with the backend, an upload by
    // anyone but the student or staff; then stores the file (a failure captured and
    // reported as "Secure upload is unavailable right now. Please try again shortly.",
    // nothing changed), records it, marks matching checklist items "Received" and adds
    // the side records. Without backend only the local part and the side records.
    QCoro::Task<> uploadDocumentAndSync(QByteArray bytes, QString documentName, QString fileName, QString studentEmail);
    // Records the file against the document name locally and notifies.
    void uploadDocument(const QString& documentName, const QString& fileName, const QString& studentEmail);
    // The stored file name of the document, or none. Never inserts or notifies.
    std::optional<QString> uploadedDocumentName(const QString& documentName, const QString& studentEmail) const;
    bool hasUploadedDocument(const QString& documentName, const QString& studentEmail) const;
    // Download addresses of stored files; none without backend, for a blank name or on
    // any failure. Never fail.
    QCoro::Task<std::optional<QString>> studentDocumentDownloadUrl(QString fileName, QString studentEmail);
    QCoro::Task<std::optional<QString>> staffSharedDocumentDownloadUrl(QString fileName, QString studentEmail);
    // Shares a file with the student (staff only when the backend is ready; uploadedBy
    // is the staff e-mail, or "Velmora Staff"). Fails with a message for people when the
    // bytes are missing or the file or its record cannot be stored, with nothing
    // changed locally.
    QCoro::Task<> uploadStaffDocumentAndSync(
        std::optional<QByteArray> bytes, QString fileName, QString studentEmail, QString title, QString uploadedBy);

    // ---- Catalogue loading -------------------------------------------------------------
    // Nothing loads the catalogue before a screen asks. Staff (by role or by a staff
    // address) see every record, everyone else only published ones. Each publication
    // raises catalogRevision.

    // Reads the catalogue: the universities are published first, without courses; the
    // courses follow in batches of 12 concurrent reads (republished after the first,
    // every third and the last batch), then the listings. Without backend it publishes
    // the built-in catalogue. Failures end in catalogError; never fails. When a newer
    // load has started meanwhile, this one publishes nothing more.
    QCoro::Task<> loadCatalogFromCloud();
    // Loads the catalogue unless it is live (and, for a student or visitor, was not read
    // with the staff view); every caller meanwhile waits for the same load, which
    // catalogLoading and catalogLoadInFlight show.
    QCoro::Task<> ensureCatalogLoaded();
    // A load on the user's request, beside any shared one.
    QCoro::Task<> retryCatalogLoad();
    std::optional<University> universityById(const QString& id) const;
    // Looks in the built-in listings too, so that a listing chosen offline resolves.
    std::optional<AccommodationListing> accommodationById(const QString& id) const;

    // ---- Sign-in, registration and account e-mails ------------------------------------
    // Without backend the sign-ins, the registration and the password reset refuse with
    // a message for the user and nothing changes. A refused credential fails with the
    // authentication service's ServiceError (worded by the screen from its code) and
    // nothing in the store has changed. A failure after the credential check reaches the
    // caller with the service signed in and sessionReady not set again.

    // Signs in, activates the session (the role follows the address), records the sign-in
    // and sets sessionReady.
    QCoro::Task<> signInStudent(QString email, QString password);
    // The same for staff. An account with a second factor fails with
    // MultiFactorRequiredError, unchanged and with its resolver; once the screen has
    // resolved it, it calls finalizeStaffSignIn.
    QCoro::Task<> signInStaff(QString email, QString password);
    // Activates the staff session of the account the service has signed in (anyone else
    // is refused), reads its second-factor state into mfaSatisfied, records the sign-in
    // and sets sessionReady.
    QCoro::Task<> finalizeStaffSignIn(QString email);
    // Registers a student. A staff address is refused first, with a message. The account
    // is created before anything else (an address in use fails here, changing nothing);
    // then the record is filled, consent recorded, the verification e-mail queued, the
    // student saved, the welcome e-mail queued, the audit entry added and the session
    // activated. A later failure leaves the account created and signed in.
    QCoro::Task<> registerStudent(QString name, QString email, QString phone, QString country, QString intake,
        QString password, bool marketingOptIn);
    // Asks the service to send its reset e-mail (it answers alike for unknown addresses).
    QCoro::Task<> sendPasswordReset(QString email);
    // Queues a verification e-mail request for the signed-in user, greeting the given
    // name, the student's name, the account's display name or "Student". Nothing without
    // backend; refuses without a signed-in address.
    QCoro::Task<> resendCurrentUserVerificationEmail(std::optional<QString> recipientName = std::nullopt);
    // True without backend; false without a signed-in user.
    bool currentUserEmailVerified() const;
    // Reloads the signed-in user and answers whether the address is verified; notifies.
    QCoro::Task<bool> refreshCurrentUserVerificationStatus();

signals:
    // Emitted synchronously after every change of the store's state.
    void changed();

private:
    // What the store knows of a student's stored document. For a record read from (or
    // written to, or found missing in) the backend: the keyed maps as then stored, for
    // removing keys the record no longer holds. For a placeholder: its document as made,
    // to tell its own changes from the stored student's values.
    struct StoredStudentState {
        std::weak_ptr<StudentRecord> record;
        bool known = false;
        ValueMap document;
    };

    DocumentDatabase& database() const;

    QCoro::Task<> runDetached(QCoro::Task<> task, QString source, QString title);

    // The stored student document: the map a save writes, and the reading rules that
    // lay a stored map over a record (throws RecordReadError at the first bad key).
    static ValueMap studentDocument(const StudentRecord& record);
    static void applyStudentData(StudentRecord& record, const ValueMap& map);
    // The maps whose removed keys a save deletes (course choices, uploads, checklist).
    static const QStringList& keyedMapNames();
    static ValueMap keyedMaps(const ValueMap& document);
    static ValueMap keyedMaps(const StudentRecord& record);

    std::shared_ptr<StudentRecord> sharedStudent(const StudentRecord& record) const;
    StoredStudentState& storedState(const std::shared_ptr<StudentRecord>& record);
    void markStudentStored(const std::shared_ptr<StudentRecord>& record);
    QCoro::Task<> saveStudent(std::shared_ptr<StudentRecord> record);
    QCoro::Task<> adoptStoredStudent(std::shared_ptr<StudentRecord> record);

    QString sessionEmail() const;
    QString sessionRoleLabel() const;

    ServiceRegistry* services_;
    quint64 sessionGeneration_ = 0;
    // Starts a new session generation: the work of the one before applies nothing more.
    void beginSessionGeneration() { ++sessionGeneration_; }
    std::map<QString, StoredStudentState> storedStudents_;

    // Session, second factor and push.
    Authentication& authentication() const;
    PushMessaging& pushMessaging() const;
    QCoro::Task<> activateSession(QString email);
    // Runs the loads already started, each guarded, until the last has finished.
    QCoro::Task<> runSessionGroup(std::vector<QCoro::Task<>> loads, QString label);
    // Awaits one load; a failure is only written to the debug log.
    QCoro::Task<> runSessionBootstrapTask(QCoro::Task<> task, QString label);
    QCoro::Task<> loadStaffSessionGroup(bool withSecurityRefresh);
    void endSessionFields();
    // The account the second-factor operations act on; refuses without backend or user.
    AuthUser requireMfaAccount() const;
    QCoro::Task<> writeStaffSecurity(QString staffId, ValueMap keys);
    bool studentSessionOnThisDevice() const;
    void ensurePushMessagingBound();
    QCoro::Task<> syncStudentPushToken(std::shared_ptr<StudentRecord> student, QString token);

    // The staff group was held back until the session proves its second factor.
    bool staffGroupWithheld_ = false;

    // Student activity: notifies and saves the student after an inbox change.
    QCoro::Task<> saveInboxChange(QString email);

    // Student documents.
    FileStorage& fileStorage() const;
    QString storedUploadName(const StudentRecord& student, const QString& documentName, const QString& fileName) const;
    void applyUploadLocally(StudentRecord& student, const QString& documentName, const QString& storedName);
    void requireUploadAccess(const QString& studentEmail) const;
    QCoro::Task<std::optional<QString>> storedFileUrl(QString path, QString fileName);

    // Catalogue loading.
    bool catalogStaffView() const;
    bool catalogNeedsLoad() const;
    QCoro::Task<> sharedCatalogLoad();
    QCoro::Task<> runSharedCatalogLoad(std::shared_ptr<PendingLoad> pending);
    QCoro::Task<> loadLiveCatalog(quint64 generation, QElapsedTimer elapsed);
    quint64 catalogLoadGeneration_ = 0; // of the newest load, the only one that publishes
    bool catalogLoadedForStaffView_ = false;
};

} // namespace velmora
