#pragma once

#include "platform/auth/accounts_store.h"
#include "platform/auth/authentication.h"
#include "platform/core/call_gate.h"
#include "platform/core/export.h"
#include "platform/core/settings.h"

#include <QObject>

#include <map>
#include <memory>

namespace velmora {

class EmbeddedSignInChallenge;

// The accounts of this machine's data folder (accounts.sqlite beside the documents,
// reset e-mails in its outbox/ folder). Opened when the backend is initialised; until
// then every call fails with "unavailable" and nobody is signed in.
class VELMORA_PLATFORM_EXPORT EmbeddedAuthentication final : public QObject, public Authentication {
    Q_OBJECT

public:
    // Failed sign-ins for one address within the window after which that address is
    // refused with "too-many-requests" until the window passes. Wrong passwords and
    // wrong second-factor codes are counted apart, each against this limit.
    static constexpr int kMaxFailures = 5;
    static constexpr qint64 kFailureWindowMillis = 15 * 60 * 1000;
    static constexpr qint64 kChallengeLifetimeMillis = 5 * 60 * 1000;
    static constexpr qint64 kSecretLifetimeMillis = 15 * 60 * 1000;
    static constexpr qint64 kTokenLifetimeMillis = 60 * 60 * 1000;
    static constexpr qint64 kResetLifetimeMillis = 60 * 60 * 1000;
    // Password-reset requests per address: one a minute and five an hour; a request
    // past either is refused with "too-many-requests" and the time to wait.
    static constexpr qint64 kResetRequestSpacingMillis = 60 * 1000;
    static constexpr int kMaxResetRequestsPerHour = 5;

    EmbeddedAuthentication(const Settings& settings, QString dataDir, QObject* parent = nullptr);
    ~EmbeddedAuthentication() override;

    // Opens the accounts file and restores the signed-in user; a second call does nothing.
    QCoro::Task<> open();
    bool isOpen() const { return store_ != nullptr; }

    // Every call, open() included, passes this gate first under its own name ("open",
    // "signIn", "createAccount", "sendPasswordReset", "reload", "signOut", "idToken",
    // "generateTotpSecret", "enrollTotp", "enrolledFactors", "unenroll",
    // "resolveSignIn", "registrationDetails", "keepRegistrationDetails",
    // "disableAccount"), so a test can
    // make it fail or hold it.
    CallGate& gate() { return gate_; }

    // Where password-reset requests are written.
    QString outboxDir() const;

    std::optional<AuthUser> currentUser() const override { return user_; }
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
    // The runtime setting that asks staff for a second factor is the application's:
    // here a staff account with a factor enrolled must have proved it at sign-in.
    QCoro::Task<> disableAccount(QString email) override;

    // Run before each document call: a session the operator tool has revoked since the
    // last look (account disabled or removed, password changed) ends here and the call
    // fails with "user-disabled" or "user-token-expired", as the shared backend refuses
    // a call of an ended session. The account is read again only when the accounts file
    // has changed since the last look. Once a session ended that way, every call is
    // refused with the same failure until the next sign-in or sign-out; signed out
    // otherwise, nothing is checked.
    void confirmSession();

private:
    friend class EmbeddedSignInChallenge;
    QCoro::Task<> resolveChallenge(std::shared_ptr<EmbeddedSignInChallenge> challenge, QString hintUid, QString code);

    accounts::AccountsStore& store();
    // An empty hash (no account) never matches, after as long as a real check takes.
    QCoro::Task<bool> passwordMatches(QByteArray storedHash, QString password);
    // Fails with "too-many-requests" when the address has used up its attempts of
    // that kind in the window.
    accounts::AccountsStore::Attempt reserveAttempt(accounts::AccountsStore::AttemptKind kind, const QString& email);
    void startSession(const accounts::AccountRecord& account, const QString& secondFactorUid);
    // Ends the session in memory first, then in the accounts file; throws when the file
    // cannot be written, after noting the ended session beside it.
    void endSession();
    QString endedSessionNotePath() const;
    void writeEndedSessionNote(const accounts::SessionRecord& session) const;
    bool sessionEndedBefore(const accounts::SessionRecord& session) const;
    // The signed-in account, read again; a removed or disabled account or a password
    // changed since the sign-in ends the session and fails.
    accounts::AccountRecord sessionAccount();
    IdToken mintToken(const accounts::AccountRecord& account);

    PasswordHashSettings hashCost_;
    QString staffEmailDomain_;
    QString mainAdminEmail_;
    QString authenticatorIssuer_;
    QString dataDir_;
    std::unique_ptr<accounts::AccountsStore> store_;
    std::optional<AuthUser> user_;
    std::optional<accounts::SessionRecord> session_;
    std::optional<IdToken> token_;
    // The accounts file's change count when the session was last confirmed.
    std::optional<qint64> confirmedAt_;
    // Why the last session ended here without a sign-out (the account disabled, the
    // password changed): calls made for it afterwards are refused with it until the
    // next sign-in or sign-out.
    std::optional<ServiceError> endedWhy_;
    struct PendingSecret {
        QString accountUid;
        qint64 createdMillis = 0;
    };
    std::map<QString, PendingSecret> pendingSecrets_;
    CallGate gate_;
};

} // namespace velmora
