// The account operations: student and staff sign-in (with the staff second factor
// resolved by the sign-in screen), student registration with its welcome records, the
// password-reset e-mail and the e-mail verification requests.

#include "app/store/velmora_store.h"

#include "app/store/debug_log.h"

#include "platform/database/document_database.h"

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

// No session is ever granted, and no e-mail promised, without the service that checks
// the credentials.
const char* const kSignInUnavailable =
    "Signing in is not available right now because the Velmora online service could not be reached. "
    "Please try again later.";
const char* const kRegistrationUnavailable =
    "Registration is not available right now because the Velmora online service could not be reached. "
    "Please try again later.";
const char* const kResetUnavailable =
    "Password reset is not available right now because the Velmora online service could not be reached. "
    "Please try again later.";
const char* const kStaffRegistration =
    "Staff addresses cannot register here. Velmora staff accounts are created by the administrator.";
const char* const kNoVerificationAddress = "No signed-in user email is available for verification.";

const char* const kSignInNoDataFolder
    = "Signing in is not available because Velmora could not open its data folder. Check that the folder can be "
      "read and written, then start Velmora again.";
const char* const kRegistrationNoDataFolder
    = "Registration is not available because Velmora could not open its data folder. Check that the folder can be "
      "read and written, then start Velmora again.";
const char* const kResetNoDataFolder
    = "Password reset is not available because Velmora could not open its data folder. Check that the folder can be "
      "read and written, then start Velmora again.";
const char* const kRegistrationUnfinished
    = "Your account was created, but Velmora could not finish setting it up just now. Press Create Student Account "
      "again to finish; your details are kept.";
const QString kAccountCreatedTitle = QStringLiteral("Account created");
const QString kAccountCreatedDetail = QStringLiteral(
    "Your Velmora portal is ready. Start by saving a university and selecting the course you want us to help you "
    "apply for.");

std::optional<QString> nonEmpty(const QString& value)
{
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

std::optional<QString> textOf(const ValueMap& details, const QString& key)
{
    const Value value = details.value(key);
    return value.isText() ? nonEmpty(value.toText()) : std::nullopt;
}

bool flagOf(const ValueMap& details, const QString& key)
{
    const Value value = details.value(key);
    return value.isBool() && value.toBool();
}

StudentDetails studentDetailsOf(const ValueMap& details)
{
    return StudentDetails { textOf(details, QStringLiteral("name")), textOf(details, QStringLiteral("phone")),
        textOf(details, QStringLiteral("country")), textOf(details, QStringLiteral("intake")) };
}

} // namespace

QCoro::Task<> VelmoraStore::signInStudent(QString email, QString password)
{
    if (!cloudEnabled)
        throw std::runtime_error(dataFolderUnusable ? kSignInNoDataFolder : kSignInUnavailable);
    co_await authentication().signIn(email, password);
    co_await activateSession(email);
    co_await trackAnalyticsEventAndSync(QStringLiteral("Auth"), QStringLiteral("Student signed in"),
                                        QStringLiteral("student_sign_in"));
    sessionReady = true;
    notify();
}

QCoro::Task<> VelmoraStore::signInStaff(QString email, QString password)
{
    if (!cloudEnabled)
        throw std::runtime_error(dataFolderUnusable ? kSignInNoDataFolder : kSignInUnavailable);
    // An account with a second factor fails here with MultiFactorRequiredError; the
    // screen resolves it with the code and then calls finalizeStaffSignIn itself.
    co_await authentication().signIn(email, password);
    co_await finalizeStaffSignIn(email);
}

QCoro::Task<> VelmoraStore::finalizeStaffSignIn(QString email)
{
    if (!cloudEnabled)
        throw std::runtime_error(kSignInUnavailable);
    // Only the account the service has just signed in may become the session.
    const std::optional<AuthUser> user = authentication().currentUser();
    if (!user || user->email.trimmed().toLower() != email.trimmed().toLower())
        throw std::runtime_error("Sign in with your password before continuing.");
    co_await activateSession(email);
    co_await refreshCurrentStaffSecurityState();
    co_await trackAnalyticsEventAndSync(QStringLiteral("Auth"), QStringLiteral("Staff signed in"),
                                        QStringLiteral("staff_sign_in"));
    sessionReady = true;
    notify();
}

QCoro::Task<> VelmoraStore::registerStudent(QString name, QString email, QString phone, QString country,
                                            QString intake, QString password, bool marketingOptIn)
{
    if (!cloudEnabled)
        throw std::runtime_error(dataFolderUnusable ? kRegistrationNoDataFolder : kRegistrationUnavailable);
    if (isStaffEmail(email))
        throw std::runtime_error(kStaffRegistration);

    ValueMap details;
    details.insert(QStringLiteral("name"), name);
    details.insert(QStringLiteral("phone"), phone);
    details.insert(QStringLiteral("country"), country);
    details.insert(QStringLiteral("intake"), intake);
    details.insert(QStringLiteral("acceptedPolicies"), true);
    details.insert(QStringLiteral("marketingOptIn"), marketingOptIn);

    const std::optional<AuthUser> signedIn = authentication().currentUser();
    const bool resuming = registration_ && registration_->email == email && signedIn && signedIn->email == email;
    if (resuming) {
        // The account this run made a moment ago: the password is checked again, so
        // that the account keeps the password the student typed this time.
        co_await authentication().signIn(email, password);
    } else {
        // The account comes first: a refused address or password leaves no record in
        // memory claiming consent it never gave. The details stay with the account until
        // the student document holds them.
        co_await authentication().createAccount(email, password, details);
        registration_ = RegistrationProgress { email };
    }

    // Details edited before pressing again replace the kept ones while the document
    // does not hold them yet.
    const bool keepAgain = resuming && registration_ && !registration_->studentSaved;
    std::exception_ptr failure;
    try {
        if (keepAgain)
            co_await authentication().keepRegistrationDetails(details);
        co_await finishRegistration(email, std::move(details));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The cause (a database path, a lock) is for the error list; the student is
        // told what happened and what to do.
        co_await captureAppError(failure, QStringLiteral("registerStudent"),
            QStringLiteral("Registration stopped after the account was created"));
        throw std::runtime_error(kRegistrationUnfinished);
    }
}

QCoro::Task<> VelmoraStore::finishRegistration(QString email, ValueMap details)
{
    RegistrationProgress progress
        = registration_ && registration_->email == email ? *registration_ : RegistrationProgress { email };
    const auto record = [this, &progress] {
        if (registration_ && registration_->email == progress.email)
            *registration_ = progress;
    };

    StudentRecord& found = ensureStudent(email, studentDetailsOf(details));
    const std::shared_ptr<StudentRecord> student = sharedStudent(found);
    student->acceptedPolicies = true;
    student->marketingOptIn = flagOf(details, QStringLiteral("marketingOptIn"));

    if (!progress.verificationQueued) {
        co_await resendCurrentUserVerificationEmail(student->name);
        progress.verificationQueued = true;
        record();
    }
    if (!progress.liveUpdateAdded) {
        prependLiveUpdate(*student, kAccountCreatedDetail, kAccountCreatedTitle);
        progress.liveUpdateAdded = true;
        record();
    }
    // Saved on every attempt: details edited before pressing again reach the document.
    co_await saveStudent(student);
    if (!progress.studentSaved) {
        progress.studentSaved = true;
        record();
        co_await dropKeptRegistration();
    }
    if (!progress.welcomeQueued) {
        records::OrderedMap<QString, QString> welcome;
        welcome.insert(QStringLiteral("intake"), student->intake);
        co_await queueBrandedEmail(std::move(welcome), student->name, QStringLiteral("welcome"), student->email);
        progress.welcomeQueued = true;
        record();
    }
    if (!progress.auditAppended) {
        // The entry is kept even when its write fails: pressing again must not add it twice.
        progress.auditAppended = true;
        record();
        // A named actor: GCC 12 destroys a braced temporary inside a co_await expression twice.
        AuditActor actor { student->email, student->name };
        co_await appendAuditTrailAndSync(QStringLiteral("Created student account"),
            student->name + QStringLiteral(" registered for the ") + student->intake + QStringLiteral(" intake."),
            student->name, QStringLiteral("Student"), std::move(actor));
    }
    co_await activateSession(email);
    co_await trackAnalyticsEventAndSync(
        QStringLiteral("Auth"), QStringLiteral("Student account created"), QStringLiteral("student_register"));
    if (registration_ && registration_->email == email)
        registration_.reset();
    sessionReady = true;
    notify();
}

QCoro::Task<> VelmoraStore::dropKeptRegistration()
{
    std::exception_ptr failure;
    try {
        co_await authentication().keepRegistrationDetails({});
    } catch (...) {
        failure = std::current_exception();
    }
    // Kept details that outlive the stored document only fill the record again at the
    // next sign-in.
    if (failure)
        debugLog(QStringLiteral("Kept registration details could not be dropped: ") + errorText(failure));
}

QCoro::Task<> VelmoraStore::finishKeptRegistration(QString email)
{
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    const std::optional<AuthUser> user = authentication().currentUser();
    if (!user || user->email != email)
        co_return;
    const ValueMap kept = co_await authentication().registrationDetails();
    if (!scope.current() || kept.isEmpty())
        co_return;

    StudentRecord& found = ensureStudent(email, studentDetailsOf(kept));
    const std::shared_ptr<StudentRecord> student = sharedStudent(found);
    student->acceptedPolicies = student->acceptedPolicies || flagOf(kept, QStringLiteral("acceptedPolicies"));
    student->marketingOptIn = flagOf(kept, QStringLiteral("marketingOptIn"));
    const bool announced = std::any_of(student->liveUpdates.begin(), student->liveUpdates.end(),
        [](const StudentUpdateEntry& e) { return e.title == kAccountCreatedTitle; });
    if (!announced)
        prependLiveUpdate(*student, kAccountCreatedDetail, kAccountCreatedTitle);
    notify();
    co_await saveStudent(student);
    if (!scope.current())
        co_return;
    co_await dropKeptRegistration();
    if (registration_ && registration_->email == email)
        registration_.reset();
    if (announced || !scope.current())
        co_return;
    // The registration stopped before its welcome: it is sent now, with the verification
    // request (a second one at worst) and the audit entry.
    co_await resendCurrentUserVerificationEmail(student->name);
    if (!scope.current())
        co_return;
    records::OrderedMap<QString, QString> welcome;
    welcome.insert(QStringLiteral("intake"), student->intake);
    co_await queueBrandedEmail(std::move(welcome), student->name, QStringLiteral("welcome"), student->email);
    if (!scope.current())
        co_return;
    AuditActor actor{student->email, student->name};
    co_await appendAuditTrailAndSync(QStringLiteral("Created student account"),
        student->name + QStringLiteral(" registered for the ") + student->intake + QStringLiteral(" intake."),
        student->name, QStringLiteral("Student"), std::move(actor));
}

QCoro::Task<> VelmoraStore::sendPasswordReset(QString email)
{
    if (!cloudEnabled)
        throw std::runtime_error(dataFolderUnusable ? kResetNoDataFolder : kResetUnavailable);
    co_await authentication().sendPasswordReset(email.trimmed());
}

QCoro::Task<> VelmoraStore::resendCurrentUserVerificationEmail(std::optional<QString> recipientName)
{
    if (!cloudEnabled)
        co_return;
    const std::optional<AuthUser> user = authentication().currentUser();
    const QString address = user ? user->email.trimmed().toLower() : QString();
    if (address.isEmpty())
        throw std::runtime_error(kNoVerificationAddress);

    // Looked up without inserting: a staff member asking for a verification e-mail
    // must not turn up in the student list.
    const StudentRecord* student = findStudent(address);
    QString name;
    if (recipientName && !recipientName->trimmed().isEmpty())
        name = recipientName->trimmed();
    else if (student && !student->name.trimmed().isEmpty())
        name = student->name;
    else if (!user->displayName.trimmed().isEmpty())
        name = user->displayName.trimmed();
    else
        name = QStringLiteral("Student");

    ValueMap request;
    request.insert(QStringLiteral("email"), address);
    request.insert(QStringLiteral("recipientName"), name);
    request.insert(QStringLiteral("createdBy"), address);
    request.insert(QStringLiteral("status"), QStringLiteral("queued"));
    request.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
    co_await database().collection(QStringLiteral("verificationEmailRequests")).add(std::move(request));
}

bool VelmoraStore::currentUserEmailVerified() const
{
    if (!cloudEnabled)
        return true;
    const std::optional<AuthUser> user = authentication().currentUser();
    return user && user->emailVerified;
}

QCoro::Task<bool> VelmoraStore::refreshCurrentUserVerificationStatus()
{
    if (!cloudEnabled) {
        notify();
        co_return true;
    }
    if (!authentication().currentUser()) {
        notify();
        co_return false;
    }
    co_await authentication().reload();
    notify();
    const std::optional<AuthUser> user = authentication().currentUser();
    co_return user && user->emailVerified;
}

} // namespace velmora
