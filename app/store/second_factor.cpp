// The signed-in staff member's second factor: whether this sign-in proved one, and
// enrolling and removing authenticator factors.

#include "app/store/velmora_store.h"

#include "platform/core/service_error.h"
#include "platform/core/service_registry.h"
#include "platform/database/document_database.h"

#include <stdexcept>
#include <utility>

namespace velmora {

namespace {

const QString kFactorDisplayName = QStringLiteral("Velmora Authenticator");

// Whether the token's claims show a sign-in that proved a second factor.
bool claimsShowSecondFactor(const ValueMap& claims)
{
    const Value& signIn = claims.value(QStringLiteral("firebase"));
    if (!signIn.isMap())
        return false;
    return !signIn[QStringLiteral("sign_in_second_factor")].isNull()
        || !signIn[QStringLiteral("second_factor_identifier")].isNull();
}

// What the staff document records of the factors left after an enrolment or removal.
ValueMap enrolmentKeys(const std::vector<EnrolledFactor>& factors)
{
    return {
        {QStringLiteral("mfaEnrolled"), !factors.empty()},
        {QStringLiteral("mfaEnrollmentCount"), qint64(factors.size())},
        {QStringLiteral("mfaUpdatedAt"), Value::serverTimestamp()},
    };
}

// The failure as the caller may see and record it: a service that echoes the secret
// back in its message must not carry it into captured errors or logs.
[[noreturn]] void rethrowWithoutSecret(std::exception_ptr failure, const QString& secretKey)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ServiceError& e) {
        if (!secretKey.isEmpty() && (e.message().contains(secretKey, Qt::CaseInsensitive)
                                     || e.message().contains(QLatin1String("otpauth:"), Qt::CaseInsensitive)))
            throw ServiceError(e.code(), QStringLiteral("The authenticator could not be enrolled."));
        throw;
    }
}

} // namespace

Authentication& VelmoraStore::authentication() const
{
    if (!services_)
        throw std::logic_error("the store has no platform services");
    return services_->get<Authentication>();
}

AuthUser VelmoraStore::requireMfaAccount() const
{
    if (!cloudEnabled)
        throw std::runtime_error("The Velmora sign-in service is not available right now.");
    std::optional<AuthUser> user = authentication().currentUser();
    if (!user)
        throw std::runtime_error("No signed-in staff account is available.");
    // The factor state is written into the staff directory.
    requireStaffAccount();
    return *user;
}

QCoro::Task<> VelmoraStore::writeStaffSecurity(QString staffId, ValueMap keys)
{
    co_await database().collection(QStringLiteral("staff")).doc(staffId).merge(std::move(keys));
}

QCoro::Task<> VelmoraStore::refreshCurrentStaffSecurityState()
{
    const SessionScope scope = sessionScope();
    bool satisfied = false;
    try {
        std::optional<AuthUser> user;
        if (cloudEnabled && currentRole == UserRole::staff)
            user = authentication().currentUser();
        if (user) {
            const IdToken token = co_await authentication().idToken(true);
            if (!scope.current())
                co_return;
            const bool proved = claimsShowSecondFactor(token.claims);
            ValueMap check;
            check.insert(QStringLiteral("emailVerified"), user->emailVerified);
            check.insert(QStringLiteral("mfaSatisfied"), proved);
            check.insert(QStringLiteral("securityCheckedAt"), Value::serverTimestamp());
            co_await writeStaffSecurity(user->email, std::move(check));
            // Only a factor the staff record also shows counts, so the flag is set once
            // the write is accepted.
            satisfied = proved;
        }
    } catch (...) {
        satisfied = false;
    }
    if (!scope.current())
        co_return;
    mfaSatisfied = satisfied;
    notify();
    // A session that was held at the gate loads its staff data once the factor shows,
    // before the gate gives way to the workspace.
    if (satisfied && std::exchange(staffGroupWithheld_, false) && currentRole == UserRole::staff)
        co_await loadStaffSessionGroup(false);
}

QCoro::Task<std::vector<EnrolledFactor>> VelmoraStore::loadCurrentStaffMfaFactors()
{
    if (!cloudEnabled || !authentication().currentUser())
        co_return std::vector<EnrolledFactor>{};
    co_return co_await authentication().enrolledFactors();
}

QCoro::Task<TotpSecret> VelmoraStore::startCurrentStaffTotpEnrollment()
{
    const AuthUser user = requireMfaAccount();
    if (!user.emailVerified)
        throw ServiceError(QStringLiteral("email-not-verified"),
                           QStringLiteral("Verify the staff email address before enrolling multi-factor authentication."));
    co_return co_await authentication().generateTotpSecret();
}

QCoro::Task<> VelmoraStore::completeCurrentStaffTotpEnrollment(QString code, TotpSecret secret)
{
    const AuthUser user = requireMfaAccount();
    const SessionScope scope = sessionScope();
    const QString secretKey = secret.secretKey;
    std::exception_ptr failure;
    std::vector<EnrolledFactor> factors;
    try {
        co_await authentication().enrollTotp(std::move(secret), code.trimmed(), kFactorDisplayName);
        factors = co_await authentication().enrolledFactors();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        rethrowWithoutSecret(failure, secretKey);
    if (!scope.current())
        co_return;

    co_await writeStaffSecurity(user.email, enrolmentKeys(factors));
    if (!scope.current())
        co_return;
    co_await trackAnalyticsEventAndSync(QStringLiteral("Security"), QStringLiteral("Staff enrolled TOTP MFA"),
                                        QStringLiteral("staff_mfa_enrolled"));
    if (!scope.current())
        co_return;
    co_await refreshCurrentStaffSecurityState();
}

QCoro::Task<> VelmoraStore::unenrollCurrentStaffMfaFactor(QString uid)
{
    const AuthUser user = requireMfaAccount();
    const SessionScope scope = sessionScope();
    co_await authentication().unenroll(uid);
    if (!scope.current())
        co_return;
    const std::vector<EnrolledFactor> factors = co_await authentication().enrolledFactors();
    if (!scope.current())
        co_return;
    co_await writeStaffSecurity(user.email, enrolmentKeys(factors));
    if (!scope.current())
        co_return;
    co_await trackAnalyticsEventAndSync(QStringLiteral("Security"), QStringLiteral("Staff removed MFA factor"),
                                        QStringLiteral("staff_mfa_unenrolled"));
    if (!scope.current())
        co_return;
    co_await refreshCurrentStaffSecurityState();
}

} // namespace velmora
