#pragma once

#include "platform/auth/authentication.h"
#include "platform/core/call_gate.h"

#include <optional>
#include <vector>

namespace velmora::test {

// An authentication service whose answers a test writes by hand: the current user,
// the claims of the next token, the enrolled factors, and a failure for enrolment.
// Every call passes `gate` first, so it completes on the event loop like the real one.
class ScriptedAuthentication final : public Authentication {
public:
    std::optional<AuthUser> user;
    ValueMap claims;
    std::vector<EnrolledFactor> factors;
    std::optional<ServiceError> enrolFailure;
    int tokenRequests = 0;
    int signOuts = 0;
    CallGate gate;

    std::optional<AuthUser> currentUser() const override { return user; }
    QCoro::Task<> signIn(QString, QString) override { co_await gate.pass(QStringLiteral("signIn")); }
    QCoro::Task<> createAccount(QString, QString) override { co_await gate.pass(QStringLiteral("createAccount")); }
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
        co_return TotpSecret{QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"), user ? user->email : QString(),
                             QStringLiteral("Velmora")};
    }
    QCoro::Task<> enrollTotp(TotpSecret, QString, QString) override
    {
        co_await gate.pass(QStringLiteral("enrollTotp"));
        if (enrolFailure)
            throw *enrolFailure;
    }
    QCoro::Task<std::vector<EnrolledFactor>> enrolledFactors() override
    {
        co_await gate.pass(QStringLiteral("enrolledFactors"));
        co_return std::vector<EnrolledFactor>(factors);
    }
    QCoro::Task<> unenroll(QString) override { co_await gate.pass(QStringLiteral("unenroll")); }
};

} // namespace velmora::test
