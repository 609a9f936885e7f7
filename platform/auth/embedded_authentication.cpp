#include "platform/auth/embedded_authentication.h"

#include "platform/auth/email_address.h"
#include "platform/auth/off_thread.h"
#include "platform/auth/password_hash.h"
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

ServiceError invalidCredential()
{
    return ServiceError(QStringLiteral("invalid-credential"), QStringLiteral("The email or password is incorrect."));
}

ServiceError invalidEmail()
{
    return ServiceError(QStringLiteral("invalid-email"), QStringLiteral("The email address is badly formatted."));
}

ServiceError invalidCode()
{
    return ServiceError(QStringLiteral("invalid-verification-code"),
        QStringLiteral("The authenticator code is not valid. Enter the current code and try again."));
}

ServiceError noCurrentUser()
{
    return ServiceError(QStringLiteral("no-current-user"), QStringLiteral("Nobody is signed in."));
}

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

// "3 minutes": whole minutes, rounded up, never less than one.
QString waitText(qint64 millis)
{
    const qint64 minutes = std::max<qint64>(1, (millis + 59'999) / 60'000);
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

// Kept details are plain JSON in the accounts file; only texts, booleans and whole
// numbers are written.
QByteArray encodeDetails(const ValueMap& details)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, value] : details) {
        if (value.isText())
            out[key.toStdString()] = value.toText().toStdString();
        else if (value.isBool())
            out[key.toStdString()] = value.toBool();
        else if (value.isInt())
            out[key.toStdString()] = value.toInt();
    }
    return out.empty() ? QByteArray() : QByteArray::fromStdString(out.dump());
}

ValueMap decodeDetails(const QByteArray& stored)
{
    ValueMap details;
    const auto json = nlohmann::ordered_json::parse(stored.toStdString(), nullptr, false);
    if (!json.is_object())
        return details;
    for (const auto& [key, value] : json.items()) {
        if (value.is_string())
            details.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        else if (value.is_boolean())
            details.insert(QString::fromStdString(key), value.get<bool>());
        else if (value.is_number_integer())
            details.insert(QString::fromStdString(key), value.get<qint64>());
    }
    return details;
}

EnrolledFactor hintOf(const FactorRecord& f)
{
    return EnrolledFactor { f.uid, f.displayName, f.factorId, f.enrolledAt };
}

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
    auto opened = std::make_unique<AccountsStore>(dataDir_);
    // Made at the current cost, so that checking it takes as long as a real password. It is
    // only needed for a sign-in to an unknown address, so opening does not wait for it.
    const QString decoy = QString::fromLatin1(accounts::randomBytes(16).toHex());
    decoyHash_ = startOffThread([decoy, cost = hashCost_] { return accounts::hashPassword(decoy, cost); });
    store_ = std::move(opened);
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
        const QPointer<EmbeddedAuthentication> alive(this);
        QFuture<QByteArray> decoy = decoyHash_;
        co_await qCoro(decoy).waitForFinished();
        if (!alive)
            throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The service closed during the call."));
        co_await verifyInBackground(this, decoy.result(), password);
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
        throw ServiceError(QStringLiteral("too-many-requests"),
            QStringLiteral("Too many failed sign-in attempts for this address. Try again in %1.").arg(waitText(wait)));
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
        throw noCurrentUser();
    const auto account = store().accountByUid(session_->accountUid);
    if (account && account->disabled) {
        endSession();
        throw ServiceError(QStringLiteral("user-disabled"), QStringLiteral("This account has been disabled."));
    }
    if (!account || account->tokenGeneration != session_->tokenGeneration) {
        endSession();
        throw ServiceError(
            QStringLiteral("user-token-expired"), QStringLiteral("This sign-in is no longer valid. Sign in again."));
    }
    user_ = AuthUser { account->uid, account->email, account->displayName, account->emailVerified };
    return *account;
}

QCoro::Task<> EmbeddedAuthentication::signIn(QString email, QString password)
{
    co_await gate_.pass(QStringLiteral("signIn"));
    const QString address = accounts::normalizedEmail(email);
    if (!accounts::isValidEmail(address))
        throw invalidEmail();
    // Counted as a failure until the password proves right, before the slow check.
    const AccountsStore::Attempt attempt = reserveAttempt(AccountsStore::AttemptKind::Password, address);
    const auto found = store().accountByEmail(address);
    // An unknown address is checked against a decoy, so it fails in the same time.
    const QByteArray storedHash = found ? found->passwordHash : QByteArray();
    const bool matches = co_await passwordMatches(storedHash, password);
    // Read again after the slow check: the operator may have changed the account meanwhile.
    const auto account = matches ? store().accountByEmail(address) : std::nullopt;
    if (!account || account->passwordHash != found->passwordHash)
        throw invalidCredential();
    if (account->disabled) {
        store().releaseAttempt(attempt);
        throw ServiceError(QStringLiteral("user-disabled"), QStringLiteral("This account has been disabled."));
    }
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
    const ServiceError expired(QStringLiteral("session-expired"),
        QStringLiteral("The sign-in has expired. Sign in again with your password."));
    if (challenge->completed || now - challenge->startedMillis > kChallengeLifetimeMillis)
        throw expired;
    const auto account = store().accountByUid(challenge->accountUid);
    if (!account)
        throw invalidCredential();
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
        throw invalidCode();
    if (account->disabled) {
        store().releaseAttempt(attempt);
        throw ServiceError(QStringLiteral("user-disabled"), QStringLiteral("This account has been disabled."));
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
        throw invalidEmail();
    if (accounts::isStaffEmail(address, staffEmailDomain_))
        throw ServiceError(QStringLiteral("operation-not-allowed"),
            QStringLiteral("Staff accounts cannot be registered here; an administrator creates them."));
    if (password.size() < accounts::kMinimumPasswordLength)
        throw ServiceError(QStringLiteral("weak-password"),
            QStringLiteral("The password must be at least %1 characters long.").arg(accounts::kMinimumPasswordLength));
    if (store().accountByEmail(address))
        throw ServiceError(
            QStringLiteral("email-already-in-use"), QStringLiteral("This email address already has an account."));
    AccountRecord account;
    account.passwordHash = co_await hashInBackground(this, password, hashCost_);
    account.uid = randomId();
    account.email = address;
    account.createdAt = Timestamp::fromMillis(Clock::current().nowMillis());
    store().insertAccount(account, encodeDetails(registration));
    startSession(account, QString());
}

QCoro::Task<ValueMap> EmbeddedAuthentication::registrationDetails()
{
    co_await gate_.pass(QStringLiteral("registrationDetails"));
    const AccountRecord account = sessionAccount();
    co_return decodeDetails(store().registrationDetails(account.uid));
}

QCoro::Task<> EmbeddedAuthentication::keepRegistrationDetails(ValueMap details)
{
    co_await gate_.pass(QStringLiteral("keepRegistrationDetails"));
    const AccountRecord account = sessionAccount();
    store().setRegistrationDetails(account.uid, encodeDetails(details));
}

QCoro::Task<> EmbeddedAuthentication::sendPasswordReset(QString email)
{
    co_await gate_.pass(QStringLiteral("sendPasswordReset"));
    const QString address = accounts::normalizedEmail(email);
    if (!accounts::isValidEmail(address))
        throw invalidEmail();
    const qint64 now = Clock::current().nowMillis();
    // Counted for every address, known or not, so that the answer does not tell which
    // addresses have an account.
    const QList<AccountsStore::ResetLimit> limits { { 1, kResetRequestSpacingMillis },
        { kMaxResetRequestsPerHour, 60 * 60 * 1000 } };
    const qint64 wait = store().reserveResetRequest(address, now, limits);
    if (wait > 0)
        throw ServiceError(QStringLiteral("too-many-requests"),
            QStringLiteral("Too many password reset requests for this address. Try again in %1.").arg(waitText(wait)));
    const auto account = store().accountByEmail(address);
    if (!account)
        co_return;
    const QString token = randomToken();
    store().addResetToken(digestOf(token), account->uid, now, now + kResetLifetimeMillis);

    nlohmann::ordered_json request;
    request["kind"] = "passwordReset";
    request["email"] = address.toStdString();
    request["token"] = token.toStdString();
    request["createdAt"] = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODate).toStdString();
    request["expiresAt"]
        = QDateTime::fromMSecsSinceEpoch(now + kResetLifetimeMillis, Qt::UTC).toString(Qt::ISODate).toStdString();
    if (!makePrivateFolder(outboxDir()))
        throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The outbox folder cannot be created."));
    // The file name carries neither the address nor the token.
    QSaveFile file(
        QDir(outboxDir()).filePath(QStringLiteral("password-reset-%1-%2.json").arg(now).arg(randomId().left(8))));
    const std::string text = request.dump(2) + "\n";
    if (!file.open(QIODevice::WriteOnly) || !makePrivate(file)
        || file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw ServiceError(
            QStringLiteral("unavailable"), QStringLiteral("The password-reset e-mail could not be written."));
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
    endSession();
}

IdToken EmbeddedAuthentication::mintToken(const AccountRecord& account)
{
    const qint64 now = Clock::current().nowMillis();
    IdToken token;
    token.token = randomToken();
    token.issuedAt = Timestamp::fromMillis(now);
    token.expiresAt = Timestamp::fromMillis(now + kTokenLifetimeMillis);
    ValueMap provider { { QStringLiteral("sign_in_provider"), QStringLiteral("password") } };
    if (!session_->secondFactorUid.isEmpty()) {
        provider.insert(QStringLiteral("sign_in_second_factor"), QString::fromLatin1(kTotpFactorId));
        provider.insert(QStringLiteral("second_factor_identifier"), session_->secondFactorUid);
    }
    token.claims = ValueMap {
        { QStringLiteral("email"), account.email },
        { QStringLiteral("email_verified"), account.emailVerified },
        { QStringLiteral("user_id"), account.uid },
        { QStringLiteral("auth_time"), session_->authTime.millis() / 1000 },
        { QStringLiteral("iat"), now / 1000 },
        { QStringLiteral("exp"), (now + kTokenLifetimeMillis) / 1000 },
        { QStringLiteral("firebase"), Value(std::move(provider)) },
    };
    return token;
}

QCoro::Task<IdToken> EmbeddedAuthentication::idToken(bool forceRefresh)
{
    co_await gate_.pass(QStringLiteral("idToken"));
    if (!user_)
        throw noCurrentUser();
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
        throw ServiceError(
            QStringLiteral("session-expired"), QStringLiteral("The authenticator set-up has expired. Start it again."));
    const auto key = totp::base32Decode(secret.secretKey);
    const auto step = key ? totp::matchingStep(*key, code.trimmed(), now, -1) : std::nullopt;
    if (!step)
        throw invalidCode();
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
        throw ServiceError(QStringLiteral("multi-factor-info-not-found"),
            QStringLiteral("That second factor is not enrolled on this account."));
}

QCoro::Task<> EmbeddedAuthentication::disableAccount(QString email)
{
    co_await gate_.pass(QStringLiteral("disableAccount"));
    const ServiceError refused(
        QStringLiteral("permission-denied"), QStringLiteral("Only Velmora staff can disable an account."));
    if (!user_ || !session_)
        throw refused;
    const AccountRecord caller = sessionAccount();
    const bool pastGate = !session_->secondFactorUid.isEmpty() || store().factors(caller.uid).empty();
    if (!accounts::isStaffEmail(caller.email, staffEmailDomain_) || !pastGate)
        throw refused;
    const std::optional<AccountRecord> account = store().accountByEmail(accounts::normalizedEmail(email));
    if (!account)
        co_return;
    store().setDisabled(account->uid, true);
    store().revokeSessions(account->uid);
}

} // namespace velmora
