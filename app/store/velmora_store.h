#pragma once

#include "app/records/app_error_record.h"
#include "app/records/analytics_event_record.h"
#include "app/records/audit_trail_entry.h"
#include "app/records/consultation_availability.h"
#include "app/records/ordered.h"
#include "app/records/runtime_service_config.h"
#include "app/records/seed_catalogue.h"
#include "app/records/student_record.h"
#include "app/records/student_subcollections.h"
#include "app/records/user_role.h"
#include "app/store/pending_load.h"

#include "platform/core/value.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

class DocumentDatabase;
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
    bool catalogLive = false;
    bool catalogLoading = false;
    std::optional<QString> catalogError;
    std::optional<QDateTime> catalogLoadedAt;
    bool catalogWriteInProgress = false;
    std::shared_ptr<PendingLoad> catalogLoadInFlight;

    // Community.
    bool communityLoaded = false;
    bool communityLoading = false;
    std::shared_ptr<PendingLoad> communityLoadInFlight;

    // Casework, keyed by lower-case student e-mail where by student.
    std::map<QString, QList<StaffNoteEntry>> staffNotesByStudent;
    std::map<QString, QList<CommunicationLogEntry>> communicationLogByStudent;

    // Activity, newest first.
    QList<AuditTrailEntry> auditTrail;           // at most 250 after an append
    QList<AppErrorRecord> appErrors;             // at most 60
    QList<AnalyticsEventRecord> analyticsEvents; // at most 240

    // Configuration.
    ConsultationAvailabilityConfig consultationAvailability;
    SupportAssignmentMode supportAssignmentMode = SupportAssignmentMode::workloadBased;
    std::optional<QString> lastAssignedStaffEmail;

    // Session.
    std::optional<UserRole> currentRole; // none: nobody is signed in
    std::optional<QString> currentUserEmail; // trimmed, lower-cased
    bool sessionReady = false;
    RuntimeServiceConfig runtimeServiceConfig;
    bool mfaSatisfied = false;
    std::optional<QString> currentPushToken;
    std::optional<QString> pushStatusMessage;
    std::optional<QMetaObject::Connection> foregroundMessageSubscription;
    std::optional<QMetaObject::Connection> tokenRefreshSubscription;

    // ---- Notification and tasks -----------------------------------------------------

    // Tells every listener that the state changed (synchronously).
    void notify() { emit changed(); }

    // Starts a task without waiting for it. Its failure goes to the error capture under
    // the given source and title; nothing else in the application discards a task.
    void detach(QCoro::Task<> task, QString source, QString title = QStringLiteral("Uncaught asynchronous error"));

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
    QString visibleStaffName(const QString& email, const QString& fallback = QStringLiteral("Unassigned")) const;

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
    QCoro::Task<> captureAppError(std::exception_ptr error, QString source, QString title,
                                  ErrorCaptureOptions options = {});
    // Records a usage event of the signed-in user (newest first, at most 240) and
    // stores it; does nothing while nobody is signed in. Never fails.
    QCoro::Task<> trackAnalyticsEventAndSync(QString category, QString label, QString type,
                                             AnalyticsOptions options = {});
    // Records who did what to which record (newest first, at most 250) and stores it;
    // a failing write fails the call after the entry is kept.
    QCoro::Task<> appendAuditTrailAndSync(QString action, QString detail, QString targetLabel, QString targetType,
                                          AuditActor actor = {});

    // The text an error is recorded with.
    static QString errorText(const std::exception_ptr& error);

signals:
    // Emitted synchronously after every change of the store's state.
    void changed();

private:
    // What the store knows of a student's stored document: whether the record was read
    // from (or written to, or found missing in) the backend, and the document as then
    // known, for removing map keys the record no longer holds.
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

    std::shared_ptr<StudentRecord> sharedStudent(const StudentRecord& record) const;
    StoredStudentState& storedState(const std::shared_ptr<StudentRecord>& record);
    void markStudentStored(const std::shared_ptr<StudentRecord>& record);
    QCoro::Task<> saveStudent(std::shared_ptr<StudentRecord> record);
    QCoro::Task<> adoptStoredStudent(std::shared_ptr<StudentRecord> record);

    QString sessionEmail() const;
    QString sessionRoleLabel() const;

    ServiceRegistry* services_;
    std::map<QString, StoredStudentState> storedStudents_;
};

} // namespace velmora
