#pragma once

#include "platform/auth/authentication.h"
#include "platform/core/call_gate.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace velmora::test {

// An authentication service whose answers a test writes by hand: the signed-in user,
// the claims of the next token, the enrolled factors (enrolment adds one, removal takes
// it away) and a failure for enrolment. It accepts any code; the embedded service
// judges real ones. Every call passes `gate` first, so it completes on the event loop
// like the real one and a test can hold it or make it fail.
class ScriptedAuthentication final : public Authentication {
public:
    std::optional<AuthUser> user;
    ValueMap claims;
    std::vector<EnrolledFactor> factors;
    std::optional<ServiceError> enrolFailure;
    int tokenRequests = 0;
    int secretsIssued = 0;
    int enrolments = 0;
    QString lastCode;
    int signOuts = 0;
    // The addresses disableAccount was asked to disable, in order.
    std::vector<QString> disabledAccounts;
    CallGate gate;

    static constexpr const char* kSecretKey = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";

    std::optional<AuthUser> currentUser() const override { return user; }
    QCoro::Task<> signIn(QString, QString) override { co_await gate.pass(QStringLiteral("signIn")); }
    QCoro::Task<> createAccount(QString, QString, ValueMap) override
    {
        co_await gate.pass(QStringLiteral("createAccount"));
    }
    QCoro::Task<ValueMap> registrationDetails() override
    {
        co_await gate.pass(QStringLiteral("registrationDetails"));
        co_return ValueMap();
    }
    QCoro::Task<> keepRegistrationDetails(ValueMap) override
    {
        co_await gate.pass(QStringLiteral("keepRegistrationDetails"));
    }
    QCoro::Task<> sendPasswordReset(QString) override { co_await gate.pass(QStringLiteral("sendPasswordReset")); }
    QCoro::Task<> reload() override { co_await gate.pass(QStringLiteral("reload")); }
    QCoro::Task<> signOut() override
    {
        co_await gate.pass(QStringLiteral("signOut"));
        ++signOuts;
        user.reset();
    }
    QCoro::Task<IdToken> idToken(bool) override
    {
        co_await gate.pass(QStringLiteral("idToken"));
        ++tokenRequests;
        IdToken token;
        token.token = QStringLiteral("scripted");
        token.claims = claims;
        co_return token;
    }
    QCoro::Task<TotpSecret> generateTotpSecret() override
    {
        co_await gate.pass(QStringLiteral("generateTotpSecret"));
        ++secretsIssued;
        co_return TotpSecret{QString::fromLatin1(kSecretKey), user ? user->email : QString(), QStringLiteral("Velmora")};
    }
    QCoro::Task<> enrollTotp(TotpSecret, QString code, QString displayName) override
    {
        co_await gate.pass(QStringLiteral("enrollTotp"));
        if (enrolFailure)
            throw *enrolFailure;
        ++enrolments;
        lastCode = code;
        factors.push_back({QStringLiteral("factor-%1").arg(enrolments), displayName, QString::fromLatin1(kTotpFactorId),
                           Timestamp::fromMillis(1772443800000)});
    }
    QCoro::Task<std::vector<EnrolledFactor>> enrolledFactors() override
    {
        co_await gate.pass(QStringLiteral("enrolledFactors"));
        // A copy: QCoro moves a non-const lvalue given to co_return.
        co_return std::vector<EnrolledFactor>(factors);
    }
    QCoro::Task<> unenroll(QString uid) override
    {
        co_await gate.pass(QStringLiteral("unenroll"));
        std::erase_if(factors, [&uid](const EnrolledFactor& f) { return f.uid == uid; });
    }
    QCoro::Task<> disableAccount(QString email) override
    {
        co_await gate.pass(QStringLiteral("disableAccount"));
        disabledAccounts.push_back(email);
    }
};

} // namespace velmora::test
