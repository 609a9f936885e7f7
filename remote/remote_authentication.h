#pragma once

#include "platform/auth/authentication.h"
#include "platform/core/settings.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace velmora {

namespace backend::v1 {
class AccountSession;
}

class RemoteAccountsCalls;
class RemoteSession;
class RemoteSignInChallenge;

// The accounts of the shared backend: sign-in, registration, password reset and the
// second factor run on the server, which keeps the password hashes, factor secrets,
// reset tokens and throttles; this desktop keeps only its session token (in the data
// folder, with the signed-in user) and sends it with every call of every remote
// client. A session the server has ended (signed out, a password change, the account
// disabled) fails the next call with "user-token-expired" or "user-disabled", and
// nobody is signed in here from then on. Calls are answered on the event loop in the
// order they were made.
class RemoteAuthentication final : public QObject, public Authentication {
    Q_OBJECT

public:
    RemoteAuthentication(BackendServerSettings settings, std::shared_ptr<RemoteSession> session,
        QObject* parent = nullptr);
    ~RemoteAuthentication() override;

    // Reads the certificate authority and sets up the channel, then reads the kept
    // session's user again; a session the server has ended does not come back. Fails
    // with "unavailable" when the certificate authority cannot be read.
    QCoro::Task<> open();
    bool isOpen() const { return calls_ != nullptr; }

    std::optional<AuthUser> currentUser() const override;
    QCoro::Task<> signIn(QString email, QString password) override;
    QCoro::Task<> createAccount(QString email, QString password, ValueMap registration = {}) override;
    QCoro::Task<ValueMap> registrationDetails() override;
    QCoro::Task<> keepRegistrationDetails(ValueMap details) override;
    QCoro::Task<> sendPasswordReset(QString email) override;
    QCoro::Task<> reload() override;
    QCoro::Task<> signOut() override;
    QCoro::Task<IdToken> idToken(bool forceRefresh) override;
    QCoro::Task<TotpSecret> generateTotpSecret() override;
    QCoro::Task<> enrollTotp(TotpSecret secret, QString code, QString displayName) override;
    QCoro::Task<std::vector<EnrolledFactor>> enrolledFactors() override;
    QCoro::Task<> unenroll(QString factorUid) override;
    QCoro::Task<> disableAccount(QString email) override;

private:
    friend class RemoteSignInChallenge;
    QCoro::Task<> resolveChallenge(std::string challenge, QString hintUid, QString code);
    bool signedIn() const { return currentUser().has_value(); }
    void startSession(const backend::v1::AccountSession& session);

    BackendServerSettings settings_;
    std::shared_ptr<RemoteSession> session_;
    std::unique_ptr<RemoteAccountsCalls> calls_;
    std::optional<IdToken> token_;
    // The session token the cached ID token belongs to.
    std::string tokenSession_;
};

} // namespace velmora
