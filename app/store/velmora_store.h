#pragma once

#include "app/records/analytics_event_record.h"
#include "app/records/app_error_record.h"
#include "app/records/audit_trail_entry.h"
#include "app/records/broadcast_message.h"
#include "app/records/community_group.h"
#include "app/records/community_post.h"
#include "app/records/consultation_availability.h"
#include "app/records/consultation_record.h"
#include "app/records/counselor_performance_snapshot.h"
#include "app/records/dashboard_records.h"
#include "app/records/event_webinar_record.h"
#include "app/records/incident_record.h"
#include "app/records/lead_record.h"
#include "app/records/ordered.h"
#include "app/records/platform_backup_record.h"
#include "app/records/referral_record.h"
#include "app/records/runtime_service_config.h"
#include "app/records/scheduling_records.h"
#include "app/records/seed_catalogue.h"
#include "app/records/staff_advisor.h"
#include "app/records/staff_task.h"
#include "app/records/student_record.h"
#include "app/records/student_subcollections.h"
#include "app/records/support_case.h"
#include "app/records/testimonial_entry.h"
#include "app/records/user_role.h"
#include "app/store/pending_load.h"
#include "app/store/stored_fields.h"
#include "app/store/student_save_queue.h"

#include "platform/auth/authentication.h"
#include "platform/core/value.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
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

    // Options that tie an event to the student it concerns.
    static AnalyticsOptions forStudent(const QString& studentEmail)
    {
        AnalyticsOptions options;
        options.context.insert(QStringLiteral("studentEmail"), studentEmail);
        return options;
    }
};

struct AuditActor {
    std::optional<QString> email;
    std::optional<QString> label;
};

// What a course pack import did, as the staff overview reports it.
struct CoursePackImportCounts {
    int universitiesUpdated = 0;
    int coursesImported = 0;
    int rowsSkipped = 0; // unmatched entries and refused rows

    bool operator==(const CoursePackImportCounts&) const = default;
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
    // The backend was there but could not open its data (the data folder is missing its
    // rights, a file, or holds a damaged database): sign-in and registration say so
    // instead of blaming the online service. Set once at start-up.
    bool dataFolderUnusable = false;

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
    // session acts only on its own address, staff past the second-factor gate on any
    // ("Sign in to your own student account to continue."); without backend nobody is
    // signed in and the local-only operations stay open.
    void requireStudentAccess(const QString& studentEmail) const;
    // Staff sessions past the second-factor gate only; `message` is what everyone else,
    // a staff session held at the gate included, is told.
    void requireStaffSession(const QString& message = QString()) const;
    // The main administrator past the second-factor gate only; `message` is what
    // everyone else is told.
    void requireMainAdmin(const QString& message) const;
    // The answer requireMainAdmin gives, for the side writes that are skipped instead.
    bool mainAdminAllowed() const;
    // The answer requireStudentAccess gives, for the operations that never fail (a
    // loader or a download address does nothing for a session it refuses).
    bool studentAccessAllowed(const QString& studentEmail) const;
    // A staff session past the second-factor gate: the staff-only loaders load nothing
    // for anyone else, so a student, a visitor or a staff sign-in that has not proved
    // a required factor never holds staff data.
    bool staffDataAllowed() const;

    // ---- Students -------------------------------------------------------------------

    // The record of the address (trimmed, lower-cased); an unknown address gets a
    // placeholder record first in `students` (and a notification). Never fails.
    StudentRecord& studentByEmail(const QString& email);
    // The record of the address, inserting a placeholder ("New Student", "Not set",
    // "Upcoming intake" unless given) when there is none; given non-empty details
    // overwrite those of a found record. Notifies in both cases.
    StudentRecord& ensureStudent(const QString& email, const StudentDetails& details = {});
    // The record of the address, or null. Inserts nothing and never notifies: the
    // lookup for screens while they draw. Answered from an index by address that
    // follows `students`; code that changes the list other than through the store's
    // own inserts is picked up by the list's size or storage changing.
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
    // The student session's load of its own record; failures reach the caller (a record
    // that does not read stays as it was), except for the contact-log read and for
    // entries of its sub-collections that do not read, which are left out and reported.
    QCoro::Task<> loadStudentFromCloud(QString email);
    // The staff session's load of every student with the sub-collections; never fails.
    // A student or an entry whose document does not read is left out and reported.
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
    // (which leaves the list as it was). A stored document its record's reader refuses
    // is left out of the list and reported once per load through the error capture.
    // None of them fails; without backend none changes anything.
    // Staff lists (students, cases, consultations, leads, everyone's referrals, tasks,
    // incidents, audit, errors, analytics, backups) load only for staff past the
    // second-factor gate, one student's lists only for that student or staff; a load
    // whose session has ended meanwhile applies nothing and notifies nobody.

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
    // backups) are cleared, and so is a catalogue read with the staff view. Work still
    // running for the session applies nothing. Never fails.
    QCoro::Task<> signOut();
    // The sentence that says why the last session ended without a sign-out (the account
    // disabled, its password changed, the server ended it); the sign-in screen shows it
    // once and takes it.
    std::optional<QString> sessionEndedNotice;
    // The program quits without a sign-out: a staff member's directory entry goes
    // offline so that routing stops sending cases there, while the session stays for
    // the next start. Best effort: a failure is captured, never thrown; outside a staff
    // session nothing happens. The caller bounds how long it waits.
    QCoro::Task<> markOfflineForQuit();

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
    // always on (the main administrator's load writes that back). A stored document
    // that cannot be read is captured and requires the staff second factor. Never fails.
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

    // ---- Support cases and advisor routing ---------------------------------------------
    // New cases go first in supportCases and are routed to an advisor of the directory:
    // by workload (fewest open cases, then the longest since an assignment, then the
    // name in character-code order) or in turn after lastAssignedStaffEmail. A student
    // session sees only its own cases, so its workload counts cover those alone, and it
    // moves the pointer in memory only: the routing settings and the advisors' documents
    // are written by the main administrator's session.

    // Opens a case for the student (own address only in a student session) with its
    // advisor, writes supportCases/{id}, then adds the caller's live update and the
    // notification of kind "Support". A shared-inbox case takes both overrides and
    // routes to nobody. A privacy case gets a target response one calendar month ahead.
    QCoro::Task<SupportCase> createSupportCaseAndSync(QString category, QString liveUpdateDetail,
        QString liveUpdateTitle, QString notificationDetail, QString notificationTitle, QString studentEmail,
        QString summary, std::optional<QString> assignedStaffEmailOverride = std::nullopt,
        std::optional<QString> assignedStaffNameOverride = std::nullopt, bool sharedInbox = false);
    // The advisor a new case of the category goes to; never fails. Online advisors of
    // that specialty, else every online advisor, picked by the mode; with nobody online
    // the first directory entry; with an empty directory a fallback advisor that is not
    // added to it (the staff session's own address, else the fallback advisor setting).
    StaffAdvisor assignAdvisorForCategory(const QString& category) const;
    std::optional<StaffAdvisor> pickWorkloadBasedAdvisor(const QList<StaffAdvisor>& candidates) const;
    std::optional<StaffAdvisor> pickRoundRobinAdvisor(const QList<StaffAdvisor>& candidates) const;
    // Available and online directory entries, in directory order.
    QList<StaffAdvisor> onlineStaffAdvisors() const;
    // Loaded cases assigned to the address (trimmed, any case) that are not closed.
    int activeCasesForAdvisor(const QString& email) const;
    // Moves the pointer at once and notifies; with the backend the assignment is then
    // recorded in the background through detach().
    void unawaitedRecordAssignment(const QString& email);
    QCoro::Task<> recordAdvisorAssignment(QString email);
    // Merges the mode and the pointer into settings/supportRouting; only in the main
    // administrator's session with the backend, otherwise does nothing.
    QCoro::Task<> saveSupportRoutingConfig();
    // Main administrator only.
    QCoro::Task<> updateSupportAssignmentMode(SupportAssignmentMode mode);
    // Staff only. Setting the status a case already has (trimmed, any letter case)
    // does nothing; otherwise the case is stored, then the student told and the change
    // audited.
    QCoro::Task<> updateSupportCaseStatus(QString caseId, QString status);
    // The cases whose student e-mail equals the address exactly, latest activity first.
    QList<SupportCase> supportCasesForStudent(const QString& email) const;

    // ---- Consultations and availability ------------------------------------------------
    // Calendars and bookable slots are computed afresh on every read from the staff
    // directory and the availability set-up; a booking never consumes a slot, so the same
    // time may be booked more than once.

    // Every directory member's calendar (saved, else the default slots), then saved
    // calendars of addresses outside the directory. With neither, a staff session gets
    // one calendar of its own; everyone else gets none and books the configured slots.
    QList<StaffConsultationAvailability> consultationStaffCalendars() const;
    StaffConsultationAvailability consultationCalendarForStaff(const QString& email, const QString& name) const;
    QList<BookableConsultationSlot> bookableConsultationSlots() const;
    QStringList availableConsultationSlots() const; // display labels of the bookable slots
    std::optional<BookableConsultationSlot> bookableConsultationSlotByDisplayLabel(const QString& label) const;
    // Consultations whose student e-mail equals the address exactly, in list order.
    QList<ConsultationRecord> consultationsForStudent(const QString& email) const;
    // Books the trimmed slot for the student (own address only in a student session).
    // With the backend the availability is read again first, so a slot closed since the
    // page drew it fails with "That consultation time is no longer available. Please
    // choose another slot." and nothing changes. The booking is stored before its side
    // records.
    QCoro::Task<> addConsultationAndSync(
        QString notes, QString studentEmail, QString studentName, QString timeSlot, QString topic);
    // The local step of a booking: a "Scheduled" record first in consultations.
    void addConsultation(const QString& id, const QString& notes, const QString& studentEmail,
        const QString& studentName, const QString& timeSlot, const QString& topic);
    // An unknown or already cancelled consultation changes nothing.
    QCoro::Task<> cancelConsultationAndSync(QString consultationId, QString studentEmail);
    // Moves a "Scheduled" consultation to another offered slot (the slot message when it
    // is not offered); a blank or unchanged slot changes nothing. Queues the e-mail
    // "consultation_rescheduled".
    QCoro::Task<> rescheduleConsultationAndSync(QString consultationId, QString newTimeSlot, QString studentEmail);
    // Saves one staff member's calendar: staff their own, the main administrator anyone's.
    // With the backend the stored set-up is read just before the write and only this
    // calendar replaced in it, so advisors saving at the same time keep each other's
    // calendars; the guidance note is replaced only when the given one differs from the
    // note held before. A blank e-mail changes nothing; a failed read changes nothing.
    QCoro::Task<> updateConsultationAvailabilityForStaffAndSync(
        QString guidanceNote, QList<ConsultationSlotDefinition> weeklySlots, QString staffEmail, QString staffName);

    // ---- Data-rights requests, shared staff chat, direct messages ----------------------

    // Opens a "Privacy & data rights" case (routed, target one calendar month ahead),
    // then logs it and audits it.
    QCoro::Task<> submitDataRightsRequestAndSync(QString details, QString requestType, QString studentEmail);
    // The privacy requests among supportCasesForStudent, in its order.
    QList<SupportCase> privacyRequestsForStudent(const QString& email) const;
    int openPrivacyRequestCount() const;
    int overduePrivacyRequestCount() const; // open, with a target time already passed
    // The student's unclaimed, open "Staff chat" case, opened in the shared inbox when
    // there is none.
    QCoro::Task<SupportCase> ensureSharedStaffChatCaseAndSync(QString studentEmail);
    // Sends one message of the student's private chat, optionally with one file. A
    // student session writes only in its own thread, as itself. The file passes the
    // upload check first; with the backend it is stored under
    // students/{e-mail}/direct_messages/{milliseconds}-{safe base name} and the message
    // document is added before the message appears in memory; a failed send removes its
    // uploaded file again and throws a message for people. Follow-up records (log,
    // notification, analytics, audit) that fail are captured, not thrown.
    QCoro::Task<> addDirectMessageAndSync(std::optional<QByteArray> attachmentBytes,
        std::optional<QString> attachmentFileName, std::optional<QString> attachmentName, bool fromStaff,
        QString senderEmail, QString senderName, QString studentEmail, QString text);
    // The local step of a send: appends the message and notifies.
    void addDirectMessage(const std::optional<QString>& attachmentFileName,
        const std::optional<QString>& attachmentName, bool fromStaff, const QString& senderEmail,
        const QString& senderName, const QString& studentEmail, const QString& text);
    // The download address of a stored attachment; none without backend, for a blank
    // name, for another student's thread in a student session, or on any failure.
    QCoro::Task<std::optional<QString>> directMessageAttachmentDownloadUrl(QString fileName, QString studentEmail);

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
    // Download addresses of stored files; none without backend, for a blank name, for a
    // session that may not act for the student, or on any failure. Never fail.
    QCoro::Task<std::optional<QString>> studentDocumentDownloadUrl(QString fileName, QString studentEmail);
    QCoro::Task<std::optional<QString>> staffSharedDocumentDownloadUrl(QString fileName, QString studentEmail);
    // Shares a file with the student (staff only when the backend is ready; uploadedBy
    // is the staff e-mail, or "Velmora Staff"). Fails with a message for people when the
    // bytes are missing or the file or its record cannot be stored, with nothing
    // changed locally.
    QCoro::Task<> uploadStaffDocumentAndSync(
        std::optional<QByteArray> bytes, QString fileName, QString studentEmail, QString title, QString uploadedBy);

    // ---- Staff records ---------------------------------------------------------------
    // With the backend the writes are for staff sessions only ("Only Velmora staff can
    // do this."), refused before anything changes. A record whose id is already listed
    // is replaced in place; a new one goes first (an event is appended and the events
    // are then sorted by start). The audit entry is written before the record, so a
    // failed audit leaves the record unsaved; a failed write keeps the local change.

    QCoro::Task<> upsertStaffTaskAndSync(StaffTaskEntry task);
    QCoro::Task<> upsertIncidentAndSync(IncidentRecord incident);
    QCoro::Task<> upsertLeadAndSync(LeadRecord lead);
    QCoro::Task<> upsertTestimonialAndSync(TestimonialEntry story);
    QCoro::Task<> upsertEventAndSync(EventWebinarRecord event);
    // A staff member's own directory entry (nobody else's): name, specialty and
    // availability; presence and assignment times are kept. Reloads the directory.
    QCoro::Task<> updateStaffProfileAndSync(QString email, bool isAvailable, QString name, QString specialty);
    // The main administrator's advisor editor. A new address, or a rename to one, that
    // the directory or a stored staff document already holds is refused. A rename
    // stores the new document before it deletes the old one. Reloads the directory.
    QCoro::Task<> upsertAdvisorAdminAndSync(
        QString email, bool isAvailable, QString name, std::optional<QString> previousEmail, QString specialty);
    // An internal note on the student; the student is told that staff reviewed the
    // case, never what the note says.
    QCoro::Task<> addStaffNoteAndSync(QString authorEmail, QString authorName, QString note, QString studentEmail);

    // Lookups: new lists, compared on trimmed, lower-cased addresses.
    QList<StaffTaskEntry> tasksForAdvisor(const QString& email) const; // earliest deadline first
    QList<StaffNoteEntry> staffNotesForStudent(const QString& studentEmail) const; // newest first
    QList<CommunicationLogEntry> communicationLogForStudent(const QString& studentEmail) const; // newest first
    QList<ReferralRecord> referralsForStudent(const QString& studentEmail) const; // newest first
    // Featured first, then newest first; drafts left out.
    QList<TestimonialEntry> publishedTestimonials() const;
    int publishedTestimonialCount() const;

    // ---- Accommodation choices, event bookings, profile settings ------------------------
    // The student operations: with the backend a student acts only on its own record,
    // staff on any. Queries never insert a record or notify.

    bool isAccommodationSelected(const QString& listingId, const QString& email) const;
    bool isAccommodationRequestLocked(const QString& listingId, const QString& email) const;
    // In the order chosen; ids no listing has are skipped.
    QList<AccommodationListing> selectedAccommodationListings(const QString& email) const;
    // Listing id to "title · city".
    records::OrderedMap<QString, QString> selectedAccommodationLabelsById(const QString& email) const;
    // A listing already sent for review stays as it is, unsaved.
    QCoro::Task<> toggleAccommodationSelectionAndSync(AccommodationListing listing, QString email);
    // Sends the selected listings not yet requested to staff as one support case; with
    // nothing new it only saves the student. A request an earlier call left unfinished
    // (a write failed) is finished first: its case, messages and audit entry are
    // written where still missing, each once.
    QCoro::Task<> submitAccommodationRequestsAndSync(records::OrderedSet<QString> listingIds, QString email);

    QList<EventWebinarRecord> publishedEvents() const; // earliest start first
    QList<EventWebinarRecord> bookedEventsForStudent(const QString& email) const;
    bool isBookedIntoEvent(const QString& eventId, const QString& email) const;
    // Places taken: the stored bookings as last counted (with the events load and at
    // each booking), or the loaded students' bookings when those are more.
    int bookedStudentCountForEvent(const QString& eventId) const;
    // Books a place or releases the one held. Fails with "Event not found." and, when
    // booking, "This event is already full. Please check back later.", nothing changed.
    // With the backend every booking is also an eventBookings record, counted before
    // booking; a press while the same booking runs changes nothing.
    QCoro::Task<> toggleEventBookingAndSync(QString eventId, QString email);

    QCoro::Task<> toggleArrivalChecklistTaskAndSync(QString email, QString item);
    QCoro::Task<> updateStudentMarketingPreferenceAndSync(QString email, bool optIn);
    // The seven profile texts, stored as given.
    struct StudentProfileUpdate {
        QString name {};
        QString phone {};
        QString countryOfOrigin {};
        QString currentCity {};
        QString studyInterest {};
        QString budgetRange {};
        QString intake {};
    };
    void updateStudentProfile(const QString& email, const StudentProfileUpdate& profile);
    QCoro::Task<> updateStudentProfileAndSync(QString email, StudentProfileUpdate profile);
    QCoro::Task<> updateStudentBudgetPlannerAndSync(QString email, BudgetPlannerProfile planner);
    QCoro::Task<> updateStudentNotificationPreferencesAndSync(QString email, NotificationPreferenceProfile preferences);

    // ---- Application cases -------------------------------------------------------------
    // The sync is a student operation; the updates, deletion and recommendations are for
    // staff sessions when the backend is ready.

    // Gives every requested university its case: an existing one keeps its progress,
    // a missing one starts afresh. Saves the student.
    QCoro::Task<> syncApplicationCasesForRequestedUniversities(QString studentEmail);
    // The four standard documents, then the course's own (trimmed, no repeats); six at most.
    static QList<ApplicationChecklistItem> defaultChecklistForStudentApplication(const std::optional<Course>& course);
    // Earliest deadline first; inserts nothing.
    QList<StudentApplicationCase> applicationCasesForStudent(const QString& studentEmail) const;
    // One case of the application manager. A case equal, apart from its last update, to
    // the case as last stored changes and sends nothing; a case the student no longer
    // has after a deletion is not added back. Milestone e-mails go out for values the
    // case reaches, the missing-documents e-mail when its list changed.
    QCoro::Task<> updateApplicationCaseAndSync(QString studentEmail, StudentApplicationCase applicationCase);
    QCoro::Task<> deleteApplicationCaseAndSync(QString caseId, QString studentEmail);
    struct StudentCaseUpdate {
        QString accommodationStatus {};
        QString applicationStage {};
        QString assignedCounselor {};
        QString jobSupportStatus {};
        QString visaStatus {};
    };
    // Only the main administrator changes the counsellor (the stored value may be passed
    // by anyone).
    QCoro::Task<> updateStudentCaseAndSync(QString studentEmail, StudentCaseUpdate update);
    // A typed counsellor as the directory e-mail to store, or "Unassigned".
    QString normalizeCounselorAssignment(const QString& entry) const;
    // The last course given ends up first; 24 kept.
    QCoro::Task<> addStaffCourseRecommendationsAndSync(
        QList<Course> courses, QString note, QString studentEmail, University university);

    // ---- Course choices and application requests -----------------------------------------
    // A requested university is locked: its shortlist entry and course choice no longer
    // change, silently. Labels walk the catalogue in its order ("University · Course").

    bool isApplicationChoiceLocked(const QString& studentEmail, const QString& universityId) const;
    bool isShortlisted(const QString& studentEmail, const QString& universityId) const;
    std::optional<Course> selectedCourseForUniversity(const QString& studentEmail, const QString& universityId) const;
    std::optional<Course> courseForUniversity(const QString& courseSlug, const QString& universityId) const;
    // Shortlisted catalogue universities, " · awaiting course choice" without a choice.
    QStringList selectedUniversityCourseLabels(const QString& studentEmail) const;
    // Only those whose choice resolves in the catalogue.
    records::OrderedMap<QString, QString> selectedUniversityCourseLabelsByUniversityId(
        const QString& studentEmail) const;
    QStringList applicationRequestLabels(const QString& studentEmail) const; // request order
    void toggleShortlist(const QString& studentEmail, const QString& universityId);
    QCoro::Task<> toggleShortlistAndSync(QString studentEmail, QString universityId);
    QCoro::Task<> saveCourseSelectionAndSync(Course course, QString studentEmail, University university);
    // Asks staff to proceed with the ticked universities that have a resolved choice:
    // cases, one automatic document task per case, messages, log, e-mails and audit. A
    // request an earlier call left unfinished (a write failed) is finished first: what
    // it still lacks is written, each once.
    QCoro::Task<> submitApplicationRequestsAndSync(QString studentEmail, records::OrderedSet<QString> universityIds);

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

    // ---- Automated reminders -----------------------------------------------------------
    // Derived on every call from the records in memory; never stored, sent or dismissed.
    // Queries for screens: they never insert a record or notify.

    // The student's reminders, earliest due first (reminders due together keep the
    // order in which their rules were applied). An unloaded student has none.
    QList<AutomationReminder> automatedRemindersForStudent(const QString& studentEmail) const;
    // The reminders of every loaded student, in list order, then earliest due first.
    QList<AutomationReminder> allAutomatedReminders() const;

    // ---- Dashboard counts and metrics --------------------------------------------------
    // Counted afresh on every call over what the store holds (every record in a staff
    // session). Status words compare exactly, except support cases (closed in any case).
    // None of these inserts a record or notifies.

    int applicationsInProgressCount() const;
    int offersReceivedCount() const;
    int visaReadyCount() const;
    int accommodationSupportCount() const;
    int openSupportCasesCount() const;
    int openTaskCount() const;
    int overdueTaskCount() const;
    int activeLeadCount() const;
    int openIncidentCount() const;
    int totalApplicationCaseCount() const;
    int submittedApplicationCaseCount() const;
    int offerStageApplicationCaseCount() const;
    int casIssuedApplicationCaseCount() const;
    // Required uploads still outstanding: seven per student less the student's uploads,
    // never below nothing for one student.
    int pendingDocumentCount() const;
    // The five headline tiles of the staff overview.
    QList<StaffMetric> liveStaffMetrics() const;
    // One snapshot per staff directory entry, most assigned students first (advisors
    // with equal counts keep their directory order).
    QList<CounselorPerformanceSnapshot> counselorPerformanceSnapshots() const;
    // Open leads the advisor owns whose follow-up date has passed.
    int overdueFollowUpsForAdvisor(const QString& email) const;
    // The mean time to the advisor's first answer on the cases assigned to them, in
    // whole minutes; none while no case has an answer yet.
    std::optional<std::chrono::minutes> averageFirstResponseForAdvisor(const QString& email) const;

    // ---- Operational snapshots ---------------------------------------------------------
    // New lists computed on every call; nothing changes.

    QList<PlatformBackupRecord> recentSystemBackups() const; // newest first
    QList<AppErrorRecord> recentAppErrors() const; // newest first
    QList<AuditTrailEntry> recentAuditTrail() const; // newest first
    // Where students stall: four rows.
    QList<FunnelRow> studentDropOffSnapshot() const;
    // One row per lead source as stored, most leads first.
    QList<SourceTrackingRow> sourceTrackingSnapshot() const;
    // Lead, consultation, shortlist, application, offer and enrolment: six rows.
    QList<FunnelRow> salesFunnelSnapshot() const;
    // The download address of a backup file (the path trimmed); none without backend,
    // for a blank path or on any failure. Backups hold every record, so only the main
    // administrator may ask; anyone else is refused.
    QCoro::Task<std::optional<QString>> systemBackupDownloadUrl(QString filePath);

    // ---- Community -----------------------------------------------------------------------
    // Students who opt in post short texts without contact details to groups for their
    // place of origin and their universities; staff hide and pin posts.

    // The last community load failed; nothing loads again until retryCommunityLoad.
    bool communityLoadFailed = false;

    // Loads the posts once per run; every caller meanwhile waits for the same load.
    // After a failed load it completes at once: redraws never start loads in a loop.
    QCoro::Task<> ensureCommunityLoaded();
    // A load on the user's request (or when a community screen opens), shared like any
    // other; completes at once after a successful load.
    QCoro::Task<> retryCommunityLoad();
    // Reads the 400 newest posts; a failed read or an unreadable post leaves the list as
    // it was and sets communityLoadFailed. Never fails.
    QCoro::Task<> loadCommunityPostsFromCloud();
    // The groups offered to the student: the place of origin first, then requested,
    // course-chosen and shortlisted universities of the catalogue, each group once.
    // Never inserts or notifies; an unloaded student has none.
    QList<CommunityGroup> communityGroupSuggestions(const QString& studentEmail) const;
    // The same for a student who opted in, otherwise none.
    QList<CommunityGroup> recommendedCommunityGroups(const QString& studentEmail) const;
    // The group's visible posts, pinned first, newest first within each.
    QList<CommunityPost> communityPostsForGroup(const QString& groupId) const;
    // The author name shown on the student's posts: the nickname, else the first word of
    // the name, else "Student". A nickname holding contact details is never shown.
    static QString communityDisplayName(const StudentRecord& student);
    // Posts for the student; false, with nothing changed, for an empty text, a text with
    // contact details or a student who has not opted in (or is not loaded). A student
    // posts only as themselves.
    QCoro::Task<bool> createCommunityPostAndSync(CommunityGroup group, QString studentEmail, QString text);
    // One more report of the post (an unknown id changes nothing); it stays visible.
    // With the backend a signed-in student or staff session only.
    QCoro::Task<> reportCommunityPostAndSync(QString postId);
    // Hides or shows, pins or unpins a post; an omitted flag keeps its value. Staff only.
    QCoro::Task<> moderateCommunityPostAndSync(
        QString postId, std::optional<bool> isHidden = std::nullopt, std::optional<bool> isPinned = std::nullopt);
    // Joins or leaves the community under the trimmed nickname. A new or changed
    // nickname that holds contact details is refused with a message.
    QCoro::Task<> updateCommunityPreferenceAndSync(bool optIn, QString nickname, QString studentEmail);

    // ---- Catalogue seeding and imports -------------------------------------------------
    // The main administrator's bulk tools. Without backend they do nothing; while one
    // runs (catalogWriteInProgress) another does nothing. Each reloads the catalogue.

    // Raised by every catalogue write (seeding, imports, edits) and every publication of
    // a load, so that results cached over the catalogue never outlive a change (an edit
    // may keep the list's size and most of its data).
    quint64 catalogRevision = 0;

    // Writes the built-in catalogue over the stored documents of the same ids.
    QCoro::Task<> seedCatalogToCloud();
    // Merges the packaged list of UK universities; a text the list leaves empty never
    // replaces a stored one, and a stored university keeps its publication flag (new
    // ones are published). Courses are not touched.
    QCoro::Task<> importUkUniversitiesSeedToCloud();
    // What that import would do to the catalogue as loaded: how many universities it
    // adds and how many it updates; nothing when the packaged list cannot be read.
    struct UniversityListPreview {
        qsizetype added = 0;
        qsizetype updated = 0;
    };
    std::optional<UniversityListPreview> ukUniversityListPreview() const;
    // Imports the courses of a course pack (a list of university entries, or an object
    // with such a "universities" list) into existing universities. A pack of another
    // shape fails with a message before anything changes.
    QCoro::Task<CoursePackImportCounts> importUniversityCoursePackToCloud(Value pack);
    // Merges the courses into the university by slug (a later course replaces an earlier
    // one), sorted by name; stores them in batches. Staff only; an unknown university or
    // an empty list changes nothing. carriedFields, index for index with an imported
    // file's courses (CourseImport::carriedFields): the optional fields each row carried;
    // a course that exists keeps the others as they are, in memory and stored. Without
    // it every field is written. A write that fails puts the list back to what is
    // stored and fails with a sentence saying so.
    QCoro::Task<> upsertCourses(QList<Course> courses, QString universityId, bool refreshFromCloud = true,
        QList<QStringList> carriedFields = {});

    // ---- Catalogue administration ------------------------------------------------------
    // Single edits: memory first (with a notification), then with the backend the
    // stored documents and a reload of the catalogue. Universities and courses are for
    // staff; listings for the main administrator. The editors say whether a record is
    // new: a new record whose id is empty or already taken is refused with a message.

    QCoro::Task<> upsertUniversity(University university, bool isNew);
    // previousSlug: the course's slug before the edit (empty for a new course). A rename
    // writes the course under its new slug and then removes the old one.
    QCoro::Task<> upsertCourse(Course course, QString universityId, bool isNew, QString previousSlug = QString());
    QCoro::Task<> upsertAccommodation(AccommodationListing listing, bool isNew);
    QCoro::Task<> deleteUniversity(QString universityId);
    QCoro::Task<> deleteCourse(QString courseSlug, QString universityId);
    QCoro::Task<> deleteAccommodation(QString listingId);
    // Stores a catalogue image under catalog/<folder>/ and returns its address (the
    // file name itself without backend). The name is the picked file's base name,
    // numbered when another image already has it.
    QCoro::Task<QString> uploadAdminImage(QByteArray bytes, QString fileName, QString folder);

    // ---- Student record deletion -------------------------------------------------------

    // Deletes the loaded student's stored documents, files and every record naming the
    // student, then the same from memory, then records it. Main administrator only.
    // Returns the stored files that could not be removed (a missing file counts as
    // removed), which are also captured as an error; a failing document step fails the
    // call with memory untouched.
    QCoro::Task<QStringList> deleteStudentRecordAndSync(QString studentEmail);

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
    // is created before anything else (an address in use fails here, changing nothing),
    // with the typed details kept beside it until the student document is stored; then
    // the record is filled, consent recorded, the verification e-mail queued, the
    // student saved, the welcome e-mail queued, the audit entry added and the session
    // activated. A later failure leaves the account created and signed in and fails with
    // a message for the student; calling again for the same address (with its password)
    // finishes the steps still open instead of refusing the address as registered, and
    // a later sign-in of the account finishes the record from the kept details.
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
    // What this desktop knows of a student's stored document. Until it is known,
    // `placeholder` is the record as made, which a first save tells the record's own
    // changes from; once known, `stored` is the document as last read or written,
    // against which a save finds what changed.
    struct StoredStudentState {
        std::weak_ptr<StudentRecord> record;
        bool known = false;
        ValueMap placeholder;
        StoredFields stored;
        bool exists = false;
        // Fields, and entries of them, whose stored value a save must not take as
        // known: written from the record whatever `stored` says, until a save of them
        // succeeds.
        std::vector<std::pair<QString, QStringList>> doubts;

        // The stored document is now known: this one, or none.
        void know(const ValueMap& document, bool documentExists);
        void know(StoredFields fields, bool documentExists);
    };

    DocumentDatabase& database() const;
    // The address of a student this desktop has read or written as stored, to hold a
    // write about them to; empty for a student it never knew stored.
    QString studentHeldToStored(const QString& email) const;

    QCoro::Task<> runDetached(QCoro::Task<> task, QString source, QString title);

    // The stored student document: the map a save writes, and the reading rules that
    // lay a stored map over a record (throws RecordReadError at the first bad key).
    static ValueMap studentDocument(const StudentRecord& record);
    static void applyStudentData(StudentRecord& record, const ValueMap& map);
    // The maps a save changes entry by entry, deleting removed keys (course choices,
    // uploads, checklist, partner listings).
    static const QStringList& keyedMapNames();

    std::shared_ptr<StudentRecord> sharedStudent(const StudentRecord& record) const;
    // Puts a record first in `students` and in the address index.
    void prependStudent(std::shared_ptr<StudentRecord> record);
    bool studentIndexCurrent() const;
    void rebuildStudentIndex() const;
    void noteIndexedStudents() const;
    // The save of saveStudentToCloud, behind the access check.
    QCoro::Task<> saveAccessibleStudent(std::shared_ptr<StudentRecord> record);
    StoredStudentState& storedState(const std::shared_ptr<StudentRecord>& record);
    // The record, as it is now, is the student's stored document as the reading rules
    // give it.
    void markStudentStored(const std::shared_ptr<StudentRecord>& record);
    QCoro::Task<> saveStudent(std::shared_ptr<StudentRecord> record);
    // A save that also stores each case `requestedCases` gives for the document it is
    // about to write (application cases as stored maps) wherever that document lacks a
    // case of its id: an application request brings back its universities' cases
    // deleted meanwhile, which the record may still hold.
    QCoro::Task<> saveStudent(
        std::shared_ptr<StudentRecord> record, std::function<ValueList(const ValueMap&)> requestedCases);
    // The next save of the record writes these entries of the field (the whole field
    // when none are named) as the record holds them, whatever this desktop read stored.
    void writeWhateverStored(const std::shared_ptr<StudentRecord>& record, const QString& key, QStringList entries);
    QCoro::Task<> adoptStoredStudent(std::shared_ptr<StudentRecord> record);

    QString sessionEmail() const;
    QString sessionRoleLabel() const;
    // A staff sign-in, held at the second-factor gate or not: for the session's own
    // bookkeeping (its profile, presence and factors), which the gate needs.
    void requireStaffAccount() const;

    ServiceRegistry* services_;
    quint64 sessionGeneration_ = 0;
    // Starts a new session generation: the work of the one before applies nothing more.
    void beginSessionGeneration() { ++sessionGeneration_; }
    std::map<QString, StoredStudentState> storedStudents_;
    // The students this session has saved (addresses, trimmed and lower-cased): where a
    // session that ended on its own may have left changes unsaved.
    records::OrderedSet<QString> savedThisSession_;
    // The students whose stored document did not read in this session (addresses, trimmed
    // and lower-cased): nothing is saved over it, and the person is told whom to ask.
    records::OrderedSet<QString> unreadableStudents_;
    // What the person is told of such a student's record.
    QString unreadableStudentSentence() const;
    // Each change of those students' records that is not stored, in the words of the
    // screens that make it; for staff, led by the student's name.
    QStringList unsavedStudentChanges() const;
    // Saves and the own-record load of each student from this desktop, one at a time.
    WriteQueue studentSaves_;
    // findStudent's index: address to record, valid while `students` keeps the size and
    // storage it had when the index last followed it.
    mutable QHash<QString, std::weak_ptr<StudentRecord>> studentIndex_;
    mutable const void* indexedStudentsData_ = nullptr;
    mutable qsizetype indexedStudentsSize_ = -1;

    // Session, second factor and push.
    Authentication& authentication() const;
    PushMessaging& pushMessaging() const;
    QCoro::Task<> activateSession(QString email);
    // A student session's own load, then this device's push registration, which reads
    // the push switch the load brought.
    QCoro::Task<> loadOwnStudentThenPush(QString email);
    // Runs the loads already started, each guarded, until the last has finished.
    QCoro::Task<> runSessionGroup(std::vector<QCoro::Task<>> loads, QString label);
    // Awaits one load; a failure is only written to the debug log.
    QCoro::Task<> runSessionBootstrapTask(QCoro::Task<> task, QString label);
    QCoro::Task<> loadStaffSessionGroup(bool withSecurityRefresh);
    void endSessionFields();
    // Clears what a session loaded and ends it here, after the sign-out at the service.
    void forgetSession();
    void forgetStaffCatalogue();
    // The authentication service ended the session itself: the store leaves it as at a
    // sign-out, with `sentence` for the sign-in screen.
    void leaveEndedSession(const QString& sentence);
    // Marks the signed-in staff member offline; a failure is captured under `source`.
    QCoro::Task<> leaveStaffPresence(QString source);
    // The account the second-factor operations act on; refuses without backend or user.
    AuthUser requireMfaAccount() const;
    QCoro::Task<> writeStaffSecurity(QString staffId, ValueMap keys);
    bool studentSessionOnThisDevice() const;
    void ensurePushMessagingBound();
    QCoro::Task<> syncStudentPushToken(std::shared_ptr<StudentRecord> student, QString token);

    // The staff group was held back until the session proves its second factor.
    bool staffGroupWithheld_ = false;
    // This desktop session's entry in its staff document's online sessions; empty
    // while it holds none.
    QString presenceSessionId_;

    // Student activity: notifies and saves the student after an inbox change.
    QCoro::Task<> saveInboxChange(QString email);
    // Registration: the steps done so far of the one registration this run started, so
    // that pressing again finishes it without doing a step twice.
    struct RegistrationProgress {
        QString email;
        bool verificationQueued = false;
        bool liveUpdateAdded = false;
        bool studentSaved = false;
        bool welcomeQueued = false;
        bool auditAppended = false;
    };
    std::optional<RegistrationProgress> registration_;
    QCoro::Task<> finishRegistration(QString email, ValueMap details);
    // Drops the signed-in account's kept details; a failure is only logged.
    QCoro::Task<> dropKeptRegistration();
    // A student session's account that kept registration details: the record is filled
    // from them and stored, then they are dropped; best effort, they stay for the next
    // sign-in when the store fails.
    QCoro::Task<> finishKeptRegistration(QString email);
    // addStudentLiveUpdate without the access check, for registration, whose session
    // is activated only at its end.
    void prependLiveUpdate(StudentRecord& student, const QString& detail, const QString& title);
    // queueBrandedEmailAndSync without the access check, for the same reason.
    QCoro::Task<> queueBrandedEmail(
        records::OrderedMap<QString, QString> context, QString recipientName, QString templateKind, QString toEmail);

    // Support cases, consultations and direct messages.
    // Slot test of bookings and reschedules: with the backend the availability is read
    // again first (a failed read keeps what is held).
    QCoro::Task<> refreshAvailabilityForBooking();
    void requireConsultationAccess(const QString& storedEmail, const QString& studentEmail) const;
    QCoro::Task<> writeConsultationChange(QString consultationId, QString studentEmail, QString shownStatus, ValueMap keys);
    void requireDirectMessageAccess(bool fromStaff, const QString& senderEmail, const QString& studentEmail) const;
    QCoro::Task<> directMessageFollowUps(std::shared_ptr<StudentRecord> student, bool fromStaff, QString senderEmail,
        QString senderName, QString studentEmail, QString text, bool hasAttachment, QString attachmentName);

    // Student documents.
    FileStorage& fileStorage() const;
    QString storedUploadName(const StudentRecord& student, const QString& documentName, const QString& fileName) const;
    void applyUploadLocally(StudentRecord& student, const QString& documentName, const QString& storedName);
    // Stored names claimed by uploads still on their way, per storage folder, so that an
    // overlapping upload of the same file name for another document picks another name.
    struct UploadReservation {
        QString folder;
        QString storedName;
        QString owner; // the document name, or the id of a staff share
    };
    QList<UploadReservation> uploadReservations_;
    bool uploadNameReserved(const QString& folder, const QString& storedName, const QString& owner) const;
    void releaseUploadName(const QString& folder, const QString& storedName, const QString& owner);
    QCoro::Task<std::optional<QString>> storedFileUrl(QString path, QString fileName);

    // Staff records.
    // The staff check of the record writes, with the backend only.
    void requireStaffWrite() const;
    // The task upsert itself, also for the automatic tasks of an application request.
    QCoro::Task<> storeStaffTask(StaffTaskEntry task);
    QCoro::Task<> writeStaffDirectoryEntry(StaffAdvisor advisor, Value missingLastSeen);

    // Requests (an application request, an accommodation request) whose records are
    // not all written yet, because a write failed or the session ended half-way: what
    // each asked for and the steps done, so that pressing again writes what is still
    // missing, each once, instead of finding nothing new and completing.
    struct UnfinishedRequest {
        QStringList ids; // the universities or listings it locked
        QString choices; // their labels, as the student reads them
        records::OrderedSet<QString> ticked; // application: the universities whose tasks it refreshes
        records::OrderedSet<QString> done; // the steps done
        std::optional<SupportCase> supportCase; // accommodation: the case made for it
    };
    static const QString kApplicationRequest;
    static const QString kAccommodationRequest;
    static QString requestKey(const QString& kind, const QString& email);
    std::shared_ptr<UnfinishedRequest> unfinishedRequest(const QString& kind, const QString& email) const;
    // Forgets the request once all its steps are done.
    void finishRequest(const QString& kind, const QString& email, const std::shared_ptr<UnfinishedRequest>& request);
    std::map<QString, std::shared_ptr<UnfinishedRequest>> unfinishedRequests_;
    QCoro::Task<> runApplicationRequest(
        QString studentEmail, std::shared_ptr<StudentRecord> student, std::shared_ptr<UnfinishedRequest> request);
    QCoro::Task<> runAccommodationRequest(
        QString email, std::shared_ptr<StudentRecord> student, std::shared_ptr<UnfinishedRequest> request);
    // The id of the automatic documents task of the student's case: unique per student
    // and case, and the same for every request of that case.
    QCoro::Task<QString> documentTaskId(QString caseId, QString studentEmail);
    // A new support case in memory (first in supportCases, notified, the routing pointer
    // moved), not yet stored.
    SupportCase openSupportCase(const QString& category, const QString& studentEmail, const QString& summary,
        const std::optional<QString>& assignedStaffEmailOverride,
        const std::optional<QString>& assignedStaffNameOverride, bool sharedInbox);
    // Stores a case openSupportCase made, under a fresh id when another desktop took its
    // id; returns the case as stored.
    QCoro::Task<SupportCase> storeNewSupportCase(SupportCase created);
    QCoro::Task<> writeToStoredPost(QString postId, ValueMap changes);

    // Accommodation choices and event bookings.
    // Counts the stored bookings of every event; a failed read keeps the counts known.
    QCoro::Task<> loadEventBookingCountsFromCloud();
    std::map<QString, int> storedEventBookingCounts_;
    records::OrderedSet<QString> eventBookingsRunning_; // e-mail and event id

    // Application cases.
    // Cases changed in memory whose save has not succeeded yet: the case as stored.
    std::map<QString, std::optional<StudentApplicationCase>> unsavedCaseBaselines_;
    // Cases with a change of this desktop's on its way to the backend: how many.
    std::map<QString, int> caseSavesOnTheirWay_;
    // Cases this desktop knows deleted (e-mail and case id), and of them those it found
    // deleted by someone else.
    records::OrderedSet<QString> deletedCaseKeys_;
    records::OrderedSet<QString> casesDeletedElsewhere_;

    // Catalogue loading.
    bool catalogStaffView() const;
    bool catalogNeedsLoad() const;
    QCoro::Task<> sharedCatalogLoad();
    QCoro::Task<> runSharedCatalogLoad(std::shared_ptr<PendingLoad> pending);
    QCoro::Task<> loadLiveCatalog(quint64 generation, QElapsedTimer elapsed);
    quint64 catalogLoadGeneration_ = 0; // of the newest load, the only one that publishes
    bool catalogLoadedForStaffView_ = false;

    // Community, catalogue writes and student deletion.
    QCoro::Task<> sharedCommunityLoad();
    QCoro::Task<> runSharedCommunityLoad(std::shared_ptr<PendingLoad> pending);
    // Catalogue edits: open without backend (nothing leaves this machine).
    void requireCatalogueStaff() const;
    void requireCatalogueAdmin() const;
    void catalogueChanged();
    // Merges each (slug, keys) into the university's courses, in batches; `stored` counts
    // the courses of the batches stored so far.
    QCoro::Task<> writeCourseBatches(
        QList<std::pair<QString, ValueMap>> courses, QString universityId, std::shared_ptr<qsizetype> stored);
    QCoro::Task<QString> freeCatalogImageName(QString folder, QString fileName);
};

} // namespace velmora
