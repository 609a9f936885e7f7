#include "platform/auth/embedded_authentication.h"

#include "platform/auth/auth_errors.h"
#include "platform/auth/email_address.h"
#include "platform/auth/off_thread.h"
#include "platform/auth/password_hash.h"
#include "platform/auth/registration_details.h"
#include "platform/auth/reset_mail.h"
#include "platform/auth/totp.h"
#include "platform/core/clock.h"
#include "platform/core/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>

#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

namespace velmora {

using accounts::AccountRecord;
using accounts::AccountsStore;
using accounts::FactorRecord;

namespace {

QString randomId()
{
    return QString::fromLatin1(accounts::randomBytes(16).toHex());
}

QString randomToken()
{
    return QString::fromLatin1(
        accounts::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray digestOf(const QString& token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

// The closures are named before they are awaited: GCC 12 destroys a closure temporary
// inside a co_await expression twice.
QCoro::Task<QByteArray> hashInBackground(const QObject* owner, QString password, PasswordHashSettings cost)
{
    auto work = [password, cost] { return accounts::hashPassword(password, cost); };
    QCoro::Task<QByteArray> hashing = runOffThread(owner, std::move(work));
    co_return co_await std::move(hashing);
}

QCoro::Task<bool> verifyInBackground(const QObject* owner, QByteArray hash, QString password)
{
    auto work = [hash, password] { return accounts::verifyPassword(hash, password); };
    QCoro::Task<bool> verifying = runOffThread(owner, std::move(work));
    co_return co_await std::move(verifying);
}

EnrolledFactor hintOf(const FactorRecord& f)
{
    return EnrolledFactor { f.uid, f.displayName, f.factorId, f.enrolledAt };
}

// An attempt counted as failed while it is checked: let go when it ends without the
// check finding it wrong, unless kept. The accounts file belongs to `owner`: once that
// is gone, the count runs out with its window.
class PendingAttempt {
public:
    PendingAttempt(const QObject* owner, AccountsStore& store, AccountsStore::Attempt attempt)
        : owner_(owner)
        , store_(store)
        , attempt_(attempt)
    {
    }
    ~PendingAttempt()
    {
        // A count that cannot be let go now runs out with its window.
        try {
            letGo();
        } catch (const ServiceError&) {
        }
    }
    PendingAttempt(const PendingAttempt&) = delete;
    PendingAttempt& operator=(const PendingAttempt&) = delete;

    void keep() { settled_ = true; }
    void letGo()
    {
        if (std::exchange(settled_, true) || !owner_)
            return;
        store_.releaseAttempt(attempt_);
    }

private:
    const QPointer<const QObject> owner_;
    AccountsStore& store_;
    const AccountsStore::Attempt attempt_;
    bool settled_ = false;
};

} // namespace

// A password sign-in waiting for its second factor. Holds the service weakly: a
// challenge that outlives the service fails instead of touching it.
class EmbeddedSignInChallenge final : public MultiFactorResolver,
                                      public std::enable_shared_from_this<EmbeddedSignInChallenge> {
public:
    EmbeddedSignInChallenge(
        EmbeddedAuthentication* service, const AccountRecord& account, std::vector<EnrolledFactor> hints)
        : service(service)
        , accountUid(account.uid)
        , email(account.email)
        , tokenGeneration(account.tokenGeneration)
        , startedMillis(Clock::current().nowMillis())
        , hints_(std::move(hints))
    {
    }

    const std::vector<EnrolledFactor>& hints() const override { return hints_; }

    QCoro::Task<> resolve(QString hintUid, QString code) override
    {
        if (!service)
            return refuse(
                ServiceError(QStringLiteral("unavailable"), QStringLiteral("The sign-in service has closed.")));
        return service->resolveChallenge(shared_from_this(), std::move(hintUid), std::move(code));
    }

    const QPointer<EmbeddedAuthentication> service;
    const QString accountUid;
    const QString email;
    // The password generation the challenge was opened with: a password set or reset
    // since then ends it.
    const qint64 tokenGeneration;
    const qint64 startedMillis;
    bool completed = false;

private:
    static QCoro::Task<> refuse(ServiceError error)
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        throw error;
    }

    std::vector<EnrolledFactor> hints_;
};

EmbeddedAuthentication::EmbeddedAuthentication(const Settings& settings, QString dataDir, QObject* parent)
    : QObject(parent)
    , hashCost_(settings.passwordHash)
    , staffEmailDomain_(settings.staffEmailDomain)
    , mainAdminEmail_(accounts::normalizedEmail(settings.mainAdminEmail))
    , authenticatorIssuer_(settings.authenticatorIssuer)
    , dataDir_(std::move(dataDir))
{
}

EmbeddedAuthentication::~EmbeddedAuthentication() = default;

QString EmbeddedAuthentication::outboxDir() const
{
    return QDir(dataDir_).filePath(QStringLiteral("outbox"));
}

AccountsStore& EmbeddedAuthentication::store()
{
    if (!store_)
        throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The accounts service has not been started."));
    return *store_;
}

QCoro::Task<> EmbeddedAuthentication::open()
{
    co_await gate_.pass(QStringLiteral("open"));
    if (store_)
        co_return;
    store_ = std::make_unique<AccountsStore>(dataDir_);
    session_ = store_->session();
    if (QFile::exists(endedSessionNotePath())) {
        bool settled = true;
        if (session_ && sessionEndedBefore(*session_)) {
            session_.reset();
            try {
                store_->clearSession();
            } catch (const ServiceError&) {
                settled = false; // the note keeps answering until the file can be written
            }
        }
        if (settled)
            QFile::remove(endedSessionNotePath());
    }
    if (!session_)
        co_return;
    // A session the operator revoked meanwhile (account disabled or removed, password
    // reset) does not come back.
    const auto account = store_->accountByUid(session_->accountUid);
    if (!account || account->disabled || account->tokenGeneration != session_->tokenGeneration) {
        endSession();
        co_return;
    }
    user_ = AuthUser { account->uid, account->email, account->displayName, account->emailVerified };
}

QCoro::Task<bool> EmbeddedAuthentication::passwordMatches(QByteArray storedHash, QString password)
{
    if (storedHash.isEmpty()) {
        // Checking a password repeats its hash with the stored salt and cost; hashing the
        // given one afresh at the current cost takes the same time, and nothing has to be
        // made in advance for it.
        co_await hashInBackground(this, password, hashCost_);
        co_return false;
    }
    const bool matches = co_await verifyInBackground(this, storedHash, password);
    co_return matches;
}

AccountsStore::Attempt EmbeddedAuthentication::reserveAttempt(AccountsStore::AttemptKind kind, const QString& email)
{
    const qint64 now = Clock::current().nowMillis();
    const auto attempt = store().reserveAttempt(kind, email, now, now - kFailureWindowMillis, kMaxFailures);
    if (!attempt) {
        const qint64 wait = store().millisUntilAttemptAllowed(kind, email, now, kFailureWindowMillis, kMaxFailures);
        throw auth_errors::tooManySignInAttempts(wait,
            kind == AccountsStore::AttemptKind::Password ? auth_errors::AttemptLimit::Address
                                                         : auth_errors::AttemptLimit::Account);
    }
    return *attempt;
}

void EmbeddedAuthentication::startSession(const AccountRecord& account, const QString& secondFactorUid)
{
    accounts::SessionRecord session { account.uid, secondFactorUid, account.tokenGeneration,
        Timestamp::fromMillis(Clock::current().nowMillis()) };
    store().setSession(session);
    // The stored session is a new one now; a note about an older one has done its work.
    QFile::remove(endedSessionNotePath());
    session_ = session;
    user_ = AuthUser { account.uid, account.email, account.displayName, account.emailVerified };
    token_.reset();
    endedWhy_.reset();
}

void EmbeddedAuthentication::endSession()
{
    const std::optional<accounts::SessionRecord> ended = std::exchange(session_, std::nullopt);
    user_.reset();
    token_.reset();
    if (!store_ || !ended)
        return;
    try {
        store_->clearSession();
    } catch (const ServiceError&) {
        // The accounts file cannot be written now (locked by another program past the
        // busy timeout, a full disk, a read-only file): the note beside it keeps the next
        // start from restoring the session that ended here.
        writeEndedSessionNote(*ended);
        throw;
    }
}

QString EmbeddedAuthentication::endedSessionNotePath() const
{
    return QDir(dataDir_).filePath(QStringLiteral("session-ended.json"));
}

void EmbeddedAuthentication::writeEndedSessionNote(const accounts::SessionRecord& session) const
{
    nlohmann::ordered_json note;
    note["accountUid"] = session.accountUid.toStdString();
    note["tokenGeneration"] = session.tokenGeneration;
    note["authTime"] = session.authTime.micros;
    const std::string text = note.dump(2) + "\n";
    QSaveFile file(endedSessionNotePath());
    if (file.open(QIODevice::WriteOnly)) {
        makePrivate(file);
        file.write(text.data(), qint64(text.size()));
        file.commit();
    }
}

bool EmbeddedAuthentication::sessionEndedBefore(const accounts::SessionRecord& session) const
{
    QFile file(endedSessionNotePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto note = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    // A note that cannot be read still says a sign-out did not reach the accounts file.
    if (!note.is_object())
        return true;
    return note.value("accountUid", std::string()) == session.accountUid.toStdString()
        && note.value("tokenGeneration", qint64(-1)) == session.tokenGeneration
        && note.value("authTime", qint64(0)) == session.authTime.micros;
}

AccountRecord EmbeddedAuthentication::sessionAccount()
{
    if (!user_ || !session_)
        throw auth_errors::noCurrentUser();
    const auto account = store().accountByUid(session_->accountUid);
    const bool disabled = account && account->disabled;
    if (disabled || !account || account->tokenGeneration != session_->tokenGeneration) {
        const ServiceError why = disabled ? auth_errors::userDisabled() : auth_errors::sessionRevoked();
        // Ended in memory even when the file cannot be written: the application is told
        // either way, and the failure to write it is what the call reports.
        std::exception_ptr unwritten;
        try {
            endSession();
        } catch (...) {
            unwritten = std::current_exception();
        }
        endedWhy_ = why;
        sessionEndedHere(why);
        if (unwritten)
            std::rethrow_exception(unwritten);
        throw why;
    }
    user_ = AuthUser { account->uid, account->email, account->displayName, account->emailVerified };
    return *account;
}

void EmbeddedAuthentication::confirmSession()
{
    // A call still on its way for a session that ended here does not reach the data.
    if (endedWhy_)
        throw *endedWhy_;
    if (!store_ || !session_ || !user_)
        return;
    const qint64 changes = store_->changeCount();
    if (confirmedAt_ == changes)
        return;
    sessionAccount();
    // Read after the check: the session's own reads and writes of the file move it too.
    confirmedAt_ = store_->changeCount();
}

QCoro::Task<> EmbeddedAuthentication::signIn(QString email, QString password)
{
    co_await gate_.pass(QStringLiteral("signIn"));
    const QString address = accounts::normalizedEmail(email);
    if (!accounts::isValidEmail(address))
        throw auth_errors::invalidEmail();
    // Counted as a failure before the slow check, and counted on only once the check
    // finds the password wrong: a check that never gives its answer (its task dropped
    // or failed mid-way) lets it go, as a right password does.
    PendingAttempt attempt(this, store(), reserveAttempt(AccountsStore::AttemptKind::Password, address));
    const auto found = store().accountByEmail(address);
    // An unknown address costs one hash as well, so it fails in the same time.
    const QByteArray storedHash = found ? found->passwordHash : QByteArray();
    const bool matches = co_await passwordMatches(storedHash, password);
    if (!matches) {
        attempt.keep();
        throw auth_errors::invalidCredential();
    }
    attempt.letGo();
    // Read again after the slow check: the operator may have changed the account meanwhile.
    const auto account = store().accountByEmail(address);
    if (!account || account->passwordHash != found->passwordHash)
        throw auth_errors::invalidCredential();
    if (account->disabled)
        throw auth_errors::userDisabled();
    // Wrong second-factor codes keep counting: only a right code clears them.
    store().clearFailures(AccountsStore::AttemptKind::Password, address);
    const auto factors = store().factors(account->uid);
    if (!factors.empty()) {
        std::vector<EnrolledFactor> hints;
        for (const FactorRecord& f : factors)
            hints.push_back(hintOf(f));
        throw MultiFactorRequiredError(std::make_shared<EmbeddedSignInChallenge>(this, *account, std::move(hints)));
    }
    startSession(*account, QString());
}

QCoro::Task<> EmbeddedAuthentication::resolveChallenge(
    std::shared_ptr<EmbeddedSignInChallenge> challenge, QString hintUid, QString code)
{
    co_await gate_.pass(QStringLiteral("resolveSignIn"));
    const qint64 now = Clock::current().nowMillis();
    const ServiceError expired = auth_errors::challengeExpired();
    if (challenge->completed || now - challenge->startedMillis > kChallengeLifetimeMillis)
        throw expired;
    const auto account = store().accountByUid(challenge->accountUid);
    if (!account)
        throw auth_errors::invalidCredential();
    if (account->tokenGeneration != challenge->tokenGeneration)
        throw expired;
    const auto factors = store().factors(account->uid);
    const auto factor
        = std::find_if(factors.begin(), factors.end(), [&](const FactorRecord& f) { return f.uid == hintUid; });
    if (factor == factors.end())
        throw ServiceError(QStringLiteral("multi-factor-info-not-found"),
            QStringLiteral("That second factor is no longer enrolled on this account."));
    const AccountsStore::Attempt attempt = reserveAttempt(AccountsStore::AttemptKind::SecondFactor, challenge->email);
    const auto key = totp::base32Decode(factor->secret);
    const auto step = key ? totp::matchingStep(*key, code.trimmed(), now, factor->lastUsedStep) : std::nullopt;
    if (!step || !store().useFactorStep(factor->uid, *step))
        throw auth_errors::invalidCode();
    if (account->disabled) {
        store().releaseAttempt(attempt);
        throw auth_errors::userDisabled();
    }
    store().clearFailures(AccountsStore::AttemptKind::SecondFactor, challenge->email);
    challenge->completed = true;
    startSession(*account, factor->uid);
}

QCoro::Task<> EmbeddedAuthentication::createAccount(QString email, QString password, ValueMap registration)
{
    co_await gate_.pass(QStringLiteral("createAccount"));
    const QString address = accounts::normalizedEmail(email);
    if (!accounts::isValidEmail(address))
        throw auth_errors::invalidEmail();
    if (accounts::isStaffEmail(address, staffEmailDomain_))
        throw auth_errors::staffRegistrationRefused();
    if (password.size() < accounts::kMinimumPasswordLength)
        throw auth_errors::weakPassword();
    accounts::checkRegistrationDetails(registration);
    if (store().accountByEmail(address))
        throw auth_errors::emailAlreadyInUse();
    AccountRecord account;
    account.passwordHash = co_await hashInBackground(this, password, hashCost_);
    account.uid = randomId();
    account.email = address;
    account.displayName = accounts::registeredName(registration);
    account.createdAt = Timestamp::fromMillis(Clock::current().nowMillis());
    store().insertAccount(account, accounts::encodeRegistrationDetails(registration));
    startSession(account, QString());
}

QCoro::Task<ValueMap> EmbeddedAuthentication::registrationDetails()
{
    co_await gate_.pass(QStringLiteral("registrationDetails"));
    const AccountRecord account = sessionAccount();
    co_return accounts::decodeRegistrationDetails(store().registrationDetails(account.uid));
}

QCoro::Task<> EmbeddedAuthentication::keepRegistrationDetails(ValueMap details)
{
    co_await gate_.pass(QStringLiteral("keepRegistrationDetails"));
    const AccountRecord account = sessionAccount();
    accounts::checkRegistrationDetails(details);
    store().setRegistrationDetails(account.uid, accounts::encodeRegistrationDetails(details));
}

QCoro::Task<> EmbeddedAuthentication::sendPasswordReset(QString email)
{
    co_await gate_.pass(QStringLiteral("sendPasswordReset"));
    const QString address = accounts::normalizedEmail(email);
    if (!accounts::isValidEmail(address))
        throw auth_errors::invalidEmail();
    const qint64 now = Clock::current().nowMillis();
    // Counted for every address, known or not, so that the answer does not tell which
    // addresses have an account.
    const QList<AccountsStore::ResetLimit> limits { { 1, kResetRequestSpacingMillis },
        { kMaxResetRequestsPerHour, 60 * 60 * 1000 } };
    // An address without an account gets a token, a commit and a mail written to the
    // disk as well, so that the answer takes as long as for one with.
    const QString token = randomToken();
    const qint64 expires = now + kResetLifetimeMillis;
    const AccountsStore::ResetReservation reservation
        = store().reserveResetRequest(address, now, limits, digestOf(token), expires);
    if (reservation.waitMillis > 0)
        throw auth_errors::tooManyResetRequests(reservation.waitMillis);
    accounts::writePasswordResetMail(outboxDir(), address, token, now, expires, reservation.accountFound);
}

QCoro::Task<> EmbeddedAuthentication::reload()
{
    co_await gate_.pass(QStringLiteral("reload"));
    sessionAccount();
}

QCoro::Task<> EmbeddedAuthentication::signOut()
{
    co_await gate_.pass(QStringLiteral("signOut"));
    // Nobody is signed in here from now on, even when the stored session cannot be
    // cleared: that failure is reported, and the next start does not restore it.
    endedWhy_.reset();
    endSession();
}

IdToken EmbeddedAuthentication::mintToken(const AccountRecord& account)
{
    const qint64 now = Clock::current().nowMillis();
    const AuthUser user { account.uid, account.email, account.displayName, account.emailVerified };
    return makeIdToken(randomToken(), user, session_->authTime.millis(), session_->secondFactorUid, now,
        now + kTokenLifetimeMillis);
}

QCoro::Task<IdToken> EmbeddedAuthentication::idToken(bool forceRefresh)
{
    co_await gate_.pass(QStringLiteral("idToken"));
    if (!user_)
        throw auth_errors::noCurrentUser();
    const qint64 refreshBefore = Clock::current().nowMillis() + 5 * 60 * 1000;
    if (!forceRefresh && token_ && token_->expiresAt.millis() > refreshBefore)
        co_return IdToken(*token_); // a copy: QCoro moves from a non-const lvalue it is given
    token_ = mintToken(sessionAccount());
    co_return IdToken(*token_);
}

QCoro::Task<TotpSecret> EmbeddedAuthentication::generateTotpSecret()
{
    co_await gate_.pass(QStringLiteral("generateTotpSecret"));
    const AccountRecord account = sessionAccount();
    const qint64 now = Clock::current().nowMillis();
    std::erase_if(
        pendingSecrets_, [now](const auto& entry) { return now - entry.second.createdMillis > kSecretLifetimeMillis; });
    TotpSecret secret { totp::base32Encode(accounts::randomBytes(totp::kSecretBytes)), account.email,
        authenticatorIssuer_ };
    pendingSecrets_[secret.secretKey] = PendingSecret { account.uid, now };
    co_return secret;
}

QCoro::Task<> EmbeddedAuthentication::enrollTotp(TotpSecret secret, QString code, QString displayName)
{
    co_await gate_.pass(QStringLiteral("enrollTotp"));
    const AccountRecord account = sessionAccount();
    const qint64 now = Clock::current().nowMillis();
    const auto pending = pendingSecrets_.find(secret.secretKey);
    if (pending == pendingSecrets_.end() || pending->second.accountUid != account.uid
        || now - pending->second.createdMillis > kSecretLifetimeMillis)
        throw auth_errors::setUpExpired();
    const auto key = totp::base32Decode(secret.secretKey);
    const auto step = key ? totp::matchingStep(*key, code.trimmed(), now, -1) : std::nullopt;
    if (!step)
        throw auth_errors::invalidCode();
    // The enrolment code counts as used, so it cannot also finish a sign-in.
    store().insertFactor(FactorRecord { randomId(), account.uid, displayName.trimmed(),
        QString::fromLatin1(kTotpFactorId), secret.secretKey, Timestamp::fromMillis(now), *step });
    pendingSecrets_.erase(pending);
}

QCoro::Task<std::vector<EnrolledFactor>> EmbeddedAuthentication::enrolledFactors()
{
    co_await gate_.pass(QStringLiteral("enrolledFactors"));
    const AccountRecord account = sessionAccount();
    std::vector<EnrolledFactor> out;
    for (const FactorRecord& f : store().factors(account.uid))
        out.push_back(hintOf(f));
    co_return out;
}

QCoro::Task<> EmbeddedAuthentication::unenroll(QString factorUid)
{
    co_await gate_.pass(QStringLiteral("unenroll"));
    const AccountRecord account = sessionAccount();
    if (!store().removeFactor(account.uid, factorUid))
        throw auth_errors::factorNotEnrolled();
}

QCoro::Task<> EmbeddedAuthentication::disableAccount(QString email)
{
    co_await gate_.pass(QStringLiteral("disableAccount"));
    const AccountRecord caller = sessionAccount();
    const bool pastGate = !session_->secondFactorUid.isEmpty() || store().factors(caller.uid).empty();
    const bool mainAdministrator = accounts::isStaffEmail(caller.email, staffEmailDomain_)
        && !mainAdminEmail_.isEmpty() && caller.email == mainAdminEmail_;
    if (!mainAdministrator || !pastGate)
        throw auth_errors::notAnAdministrator();
    const std::optional<AccountRecord> account = store().accountByEmail(accounts::normalizedEmail(email));
    if (!account)
        co_return;
    store().setDisabled(account->uid, true);
    store().revokeSessions(account->uid);
}

} // namespace velmora
