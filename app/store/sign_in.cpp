// The account operations: student and staff sign-in (with the staff second factor
// resolved by the sign-in screen), student registration with its welcome records, the
// password-reset e-mail and the e-mail verification requests.

#include "app/store/velmora_store.h"

#include "platform/database/document_database.h"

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

std::optional<QString> nonEmpty(const QString& value)
{
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

QCoro::Task<> VelmoraStore::signInStudent(QString email, QString password)
{
    if (!cloudEnabled)
        throw std::runtime_error(kSignInUnavailable);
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
        throw std::runtime_error(kSignInUnavailable);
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
        throw std::runtime_error(kRegistrationUnavailable);
    if (isStaffEmail(email))
        throw std::runtime_error(kStaffRegistration);

    // The account comes first: a refused address or password leaves no record in
    // memory claiming consent it never gave.
    co_await authentication().createAccount(email, password);

    const StudentDetails details{nonEmpty(name), nonEmpty(phone), nonEmpty(country), nonEmpty(intake)};
    StudentRecord& found = ensureStudent(email, details);
    const std::shared_ptr<StudentRecord> student = sharedStudent(found);
    student->acceptedPolicies = true;
    student->marketingOptIn = marketingOptIn;

    co_await resendCurrentUserVerificationEmail(student->name);
    prependLiveUpdate(*student,
        QStringLiteral("Your Velmora portal is ready. Start by saving a university and selecting "
                       "the course you want us to help you apply for."),
        QStringLiteral("Account created"));
    co_await saveStudent(student);
    records::OrderedMap<QString, QString> welcome;
    welcome.insert(QStringLiteral("intake"), student->intake);
    co_await queueBrandedEmail(std::move(welcome), student->name, QStringLiteral("welcome"), student->email);
    // A named actor: GCC 12 destroys a braced temporary inside a co_await expression twice.
    AuditActor actor{student->email, student->name};
    co_await appendAuditTrailAndSync(QStringLiteral("Created student account"),
                                     student->name + QStringLiteral(" registered for the ") + student->intake +
                                         QStringLiteral(" intake."),
                                     student->name, QStringLiteral("Student"), std::move(actor));
    co_await activateSession(email);
    co_await trackAnalyticsEventAndSync(QStringLiteral("Auth"), QStringLiteral("Student account created"),
                                        QStringLiteral("student_register"));
    sessionReady = true;
    notify();
}

QCoro::Task<> VelmoraStore::sendPasswordReset(QString email)
{
    if (!cloudEnabled)
        throw std::runtime_error(kResetUnavailable);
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
