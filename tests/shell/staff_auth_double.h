#pragma once

#include "platform/auth/authentication.h"
#include "platform/core/call_gate.h"

#include <optional>
#include <vector>

namespace velmora::test {

// An authentication service for the staff security screens: a signed-in user the test
// sets, token claims it writes, and factors that enrolment adds and removal takes
// away. Every call passes `gate`, so a test can hold it or make it fail. It accepts
// any code; the embedded service judges real ones.
class StaffAuthDouble final : public Authentication {
public:
    std::optional<AuthUser> user;
    ValueMap claims;
    std::vector<EnrolledFactor> factors;
    int secretsIssued = 0;
    int enrolments = 0;
    QString lastCode;
    int signOuts = 0;
    CallGate gate;

    static constexpr const char* kSecretKey = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";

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
        IdToken token;
        token.token = QStringLiteral("double");
        token.claims = claims;
        co_return token;
    }
    QCoro::Task<TotpSecret> generateTotpSecret() override
    {
        co_await gate.pass(QStringLiteral("generateTotpSecret"));
        ++secretsIssued;
        co_return TotpSecret { QString::fromLatin1(kSecretKey), user ? user->email : QString(),
            QStringLiteral("Velmora") };
    }
    QCoro::Task<> enrollTotp(TotpSecret, QString code, QString displayName) override
    {
        co_await gate.pass(QStringLiteral("enrollTotp"));
        ++enrolments;
        lastCode = code;
        factors.push_back({ QStringLiteral("factor-%1").arg(enrolments), displayName,
            QString::fromLatin1(kTotpFactorId), Timestamp::fromMillis(1772443800000) });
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
};

} // namespace velmora::test
