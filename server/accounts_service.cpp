#include "server/accounts_service.h"

#include "platform/auth/auth_errors.h"
#include "platform/auth/email_address.h"
#include "platform/auth/embedded_authentication.h"
#include "platform/auth/password_hash.h"
#include "platform/auth/registration_details.h"
#include "platform/auth/reset_mail.h"
#include "platform/auth/totp.h"
#include "platform/core/clock.h"
#include "server/account_rows.h"
#include "server/call_in_progress.h"
#include "server/sign_in_throttle.h"

#include <QCryptographicHash>

#include <chrono>
#include <thread>

namespace velmora::server {

namespace {

// Whether the caller of a call has given up on it: cancelled, or past its deadline.
std::function<bool()> callerGone(const grpc::ServerContext& context)
{
    return [&context] { return context.IsCancelled() || std::chrono::system_clock::now() > context.deadline(); };
}

using accounts::AccountRecord;
using accounts::FactorRecord;
using Limits = EmbeddedAuthentication;
namespace throttle = sign_in_throttle;

// A call whose session has ended: it fails as unauthenticated, and the desktop ends
// the session there too.
struct SessionRefused {
    ServiceError error;
};

grpc::StatusCode grpcCodeFor(const QString& code)
{
    if (code == u"too-many-requests")
        return grpc::RESOURCE_EXHAUSTED;
    if (code == u"unavailable")
        return grpc::UNAVAILABLE;
    if (code == u"permission-denied")
        return grpc::PERMISSION_DENIED;
    if (code == u"invalid-argument")
        return grpc::INVALID_ARGUMENT;
    if (code == u"internal")
        return grpc::INTERNAL;
    if (code == u"deadline-exceeded")
        return grpc::DEADLINE_EXCEEDED;
    return grpc::FAILED_PRECONDITION;
}

// The longest text a desktop's form field takes (32,767 characters), in UTF-8. A request
// is held to as many of these as it carries texts a person typed, so that whatever a
// desktop sends is answered as before, and to a few more fields than it has: each one
// is small by nature, and anything larger is refused before it is parsed.
constexpr qint64 kTypedTextBytes = 32767 * 3;
constexpr int kFieldsPerRequest = 16;

constexpr RequestLimit typedTexts(int texts)
{
    return { texts * kTypedTextBytes + 4096, kFieldsPerRequest };
}

// Registration details hold four typed texts, each at most twice as long once written
// as JSON; a registration also carries the address and the password.
constexpr RequestLimit kRegistrationDetails = typedTexts(8);
constexpr RequestLimit kRegistration = typedTexts(10);

// Runs one call from its request as received; every failure carries its stable code in
// the status details. A request over its call's limit is refused before it is parsed.
// Its database work waits for a connection no longer than the call's deadline and
// commits nothing once the caller has given up.
template <typename Request, typename Work>
grpc::Status answer(const ServerSettings& settings, const grpc::ServerContext* context, const grpc::ByteBuffer& received,
    const RequestLimit& limit, Work work)
{
    const auto status = [](grpc::StatusCode code, const ServiceError& error) {
        return grpc::Status(code, error.message().toStdString(), error.code().toStdString());
    };
    try {
        Request request;
        parseWithin(received, limit, request);
        // An accounts call has the time of a signed-in one: a sign-in waits its turn for
        // a password hash, which its own throttle bounds.
        const CallInProgress call(*context, settings.callBudget(false));
        work(request);
        return grpc::Status::OK;
    } catch (const SessionRefused& refused) {
        return status(grpc::UNAUTHENTICATED, refused.error);
    } catch (const ServiceError& error) {
        return status(grpcCodeFor(error.code()), error);
    } catch (const std::exception&) {
        return status(grpc::INTERNAL, ServiceError(QStringLiteral("internal"), QStringLiteral("The call failed.")));
    }
}

// Texts arrive as UTF-8 bytes; anything that is not valid UTF-8 is refused.
QString textOf(const std::string& bytes)
{
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    if (text.toUtf8() != QByteArray::fromStdString(bytes))
        throw ServiceError(QStringLiteral("invalid-argument"), QStringLiteral("A text is not valid UTF-8."));
    return text;
}

void setBytes(std::string* out, const QString& text)
{
    *out = text.toStdString();
}

QString addressOf(const std::string& bytes)
{
    const QString address = accounts::normalizedEmail(textOf(bytes));
    if (!accounts::isValidEmail(address))
        throw auth_errors::invalidEmail();
    return address;
}

// "ipv4:127.0.0.1:5555" is counted as "ipv4:127.0.0.1": the port changes per connection.
QString clientAddressOf(const grpc::ServerContext& context)
{
    const QString peer = QString::fromStdString(context.peer());
    return QStringLiteral("client:") + peer.left(peer.lastIndexOf(u':'));
}

QString randomId()
{
    return QString::fromLatin1(accounts::randomBytes(16).toHex());
}

QByteArray randomToken()
{
    return accounts::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray digestOf(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

SqlParam number(qint64 value)
{
    return SqlParam::text(QByteArray::number(value));
}

void fillUser(backend::v1::AccountUser& out, const AccountRecord& account)
{
    setBytes(out.mutable_uid(), account.uid);
    setBytes(out.mutable_email(), account.email);
    setBytes(out.mutable_display_name(), account.displayName);
    out.set_email_verified(account.emailVerified);
}

void fillHint(backend::v1::FactorHint& out, const FactorRecord& factor)
{
    setBytes(out.mutable_uid(), factor.uid);
    setBytes(out.mutable_display_name(), factor.displayName);
    setBytes(out.mutable_factor_id(), factor.factorId);
    out.set_enrolled_micros(factor.enrolledAt.micros);
}

qint64 now()
{
    return Clock::current().nowMillis();
}

// Lets an attempt's counted failures go whether or not its caller still waits, so
// that an attempt whose caller has gone is let go as surely as one answered.
void letGo(ConnectionPool& pool, const std::vector<qint64>& ids)
{
    if (ids.empty())
        return;
    const OutsideCall outside;
    pool.withConnection([&](SqlConnection& sql) { throttle::release(sql, ids); });
}

// The same on the way out of a call that failed for another reason: that failure is
// what the caller hears, and a count that could not be let go runs out with its window.
void letGoAfterFailure(ConnectionPool& pool, const std::vector<qint64>& ids) noexcept
{
    try {
        letGo(pool, ids);
    } catch (...) {
    }
}

// Settles an attempt's counts as failed whether or not its caller still waits; a count
// that could not be settled stays pending, and refuses once older than a call may last.
void settleFailed(ConnectionPool& pool, const std::vector<qint64>& ids) noexcept
{
    if (ids.empty())
        return;
    try {
        const OutsideCall outside;
        pool.withConnection([&](SqlConnection& sql) { throttle::settleFailed(sql, ids); });
    } catch (...) {
    }
}

// Waits a moment, holding neither a connection nor a hash slot, for earlier attempts
// whose check has not ended; an attempt still waiting when its call's time is up ends,
// and so does one outside any call, which has no time to wait in.
void awaitEarlierChecks()
{
    constexpr auto kLook = std::chrono::milliseconds(50);
    const CallInProgress* call = CallInProgress::current();
    if (call && !call->over())
        std::this_thread::sleep_until(std::min(std::chrono::steady_clock::now() + kLook, call->deadline()));
    if (!call || call->over())
        throw ServiceError(QStringLiteral("deadline-exceeded"),
            QStringLiteral("Earlier sign-in attempts were still being checked when the time for this one ran out. "
                           "Try again in a moment."));
}

} // namespace

struct AccountsService::CallSession {
    QByteArray tokenDigest;
    AccountRecord account;
    QString secondFactorUid;
    qint64 authMillis = 0;
};

AccountsService::AccountsService(
    const ServerSettings& settings, Settings deployment, ConnectionPool& pool, const SessionStore& sessions)
    : settings_(settings)
    , deployment_(std::move(deployment))
    , pool_(pool)
    , sessions_(sessions)
    , decoyHash_(accounts::hashPassword(randomId(), deployment_.passwordHash))
    , hashSlots_(settings.passwordHashes, settings.passwordHashProgram)
{
    answerUnparsed("SignIn", &AccountsService::SignIn);
    answerUnparsed("ResolveSignIn", &AccountsService::ResolveSignIn);
    answerUnparsed("CreateAccount", &AccountsService::CreateAccount);
    answerUnparsed("SendPasswordReset", &AccountsService::SendPasswordReset);
    answerUnparsed("Reload", &AccountsService::Reload);
    answerUnparsed("SignOut", &AccountsService::SignOut);
    answerUnparsed("IdToken", &AccountsService::IdToken);
    answerUnparsed("GetRegistrationDetails", &AccountsService::GetRegistrationDetails);
    answerUnparsed("KeepRegistrationDetails", &AccountsService::KeepRegistrationDetails);
    answerUnparsed("GenerateTotpSecret", &AccountsService::GenerateTotpSecret);
    answerUnparsed("EnrollTotp", &AccountsService::EnrollTotp);
    answerUnparsed("EnrolledFactors", &AccountsService::EnrolledFactors);
    answerUnparsed("Unenroll", &AccountsService::Unenroll);
    answerUnparsed("DisableAccount", &AccountsService::DisableAccount);
}

AccountsService::CallSession AccountsService::sessionOf(const grpc::ServerContext& context)
{
    const std::string token = sessionTokenOf(context);
    if (token.empty())
        throw auth_errors::noCurrentUser();
    CallSession session;
    session.tokenDigest = SessionStore::digestOf(token);
    std::optional<AccountRecord> account;
    qint64 generation = -1;
    pool_.withConnection([&](SqlConnection& sql) {
        const SqlRows rows = sql.run("SELECT account_uid, token_generation::text, second_factor_uid, "
                                     "auth_millis::text, last_used_millis::text FROM sessions WHERE token_digest = $1",
            { SqlParam::blob(session.tokenDigest) });
        if (rows.size() == 0)
            return;
        StoredSession stored;
        stored.tokenDigest = session.tokenDigest;
        stored.authMillis = rows.bytes(0, 3).toLongLong();
        stored.lastUsedMillis = rows.bytes(0, 4).toLongLong();
        if (!SessionStore::lasts(sql, stored, settings_.sessionLifetime))
            return;
        generation = rows.bytes(0, 1).toLongLong();
        session.secondFactorUid = QString::fromUtf8(rows.bytes(0, 2));
        session.authMillis = stored.authMillis;
        account = account_rows::byUid(sql, QString::fromUtf8(rows.bytes(0, 0)));
    });
    if (account && account->disabled)
        throw SessionRefused { auth_errors::userDisabled() };
    if (!account || account->tokenGeneration != generation)
        throw SessionRefused { auth_errors::sessionRevoked() };
    session.account = *account;
    CallInProgress::countAgainstAccount(account->email.toStdString());
    return session;
}

void AccountsService::startSession(
    const AccountRecord& account, const QString& secondFactorUid, backend::v1::AccountSession& out)
{
    std::string token;
    pool_.withConnection([&](SqlConnection& sql) {
        token = SessionStore::start(sql, account.uid, account.tokenGeneration, secondFactorUid, now());
    });
    out.set_token(token);
    fillUser(*out.mutable_user(), account);
}

grpc::Status AccountsService::SignIn(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::SignInResponse* response)
{
    return answer<backend::v1::SignInRequest>(settings_, context, *received, typedTexts(2), [&](const auto& request) {
        const QString address = addressOf(request.email());
        const QString password = textOf(request.password());
        const QString client = clientAddressOf(*context);
        // Counted before the slow check, for the address and for the client address
        // alike, and counted on as a failure only once the check finds the password
        // wrong. While earlier attempts are still being checked, an attempt they would
        // refuse only should they all be wrong waits for their answers.
        const std::vector<throttle::Limit> limits { { address, Limits::kMaxFailures },
            { client, kMaxFailuresPerClient } };
        const qint64 pendingLifetime = settings_.callBudget(false).time.count();
        throttle::Reservation attempt;
        std::optional<AccountRecord> found;
        bool matches = false;
        bool wrong = false;
        try {
            for (;;) {
                // A sign-in that waited for its turn until its caller gave up is no attempt.
                hashSlots_.run(
                    client, callerGone(*context),
                    [&] {
                        // Counted last: an attempt once counted is always checked, as the
                        // hash runs on whether or not its caller waits.
                        pool_.withConnection([&](SqlConnection& sql) {
                            found = account_rows::byEmail(sql, address);
                            attempt = throttle::reserve(sql, throttle::Kind::Password, limits, now(),
                                Limits::kFailureWindowMillis, pendingLifetime);
                        });
                    },
                    [&](PasswordHasher& hasher) {
                        if (!attempt.counted())
                            return;
                        // An unknown address is checked against the decoy, so it fails in the same time.
                        matches = hasher.verify(found ? found->passwordHash : decoyHash_, password) && found;
                        wrong = !matches;
                    });
                if (!attempt.awaitsChecks)
                    break;
                awaitEarlierChecks();
            }
        } catch (...) {
            // A check that failed before it gave its answer found nothing wrong.
            if (wrong)
                settleFailed(pool_, attempt.ids);
            else
                letGoAfterFailure(pool_, attempt.ids);
            throw;
        }
        if (attempt.refused())
            throw auth_errors::tooManySignInAttempts(attempt.waitMillis,
                attempt.refusedBy == 0 ? auth_errors::AttemptLimit::Address : auth_errors::AttemptLimit::Network);
        if (wrong)
            settleFailed(pool_, attempt.ids);
        // A right password counts against no one, even once its caller has gone.
        if (matches)
            letGo(pool_, attempt.ids);
        std::optional<AccountRecord> account;
        std::vector<FactorRecord> factors;
        pool_.withConnection([&](SqlConnection& sql) {
            // Read again after the slow check: the operator may have changed the account.
            account = matches ? account_rows::byEmail(sql, address) : std::nullopt;
            if (!account || account->passwordHash != found->passwordHash || account->disabled)
                return;
            // Wrong second-factor codes keep counting: only a right code clears them.
            throttle::clear(sql, throttle::Kind::Password, address);
            factors = account_rows::factors(sql, account->uid);
            if (factors.empty())
                return;
            const QByteArray challenge = randomToken();
            sql.run("DELETE FROM sign_in_challenges WHERE started_millis < $1",
                { number(now() - Limits::kChallengeLifetimeMillis) });
            sql.run("INSERT INTO sign_in_challenges (id_digest, account_uid, token_generation, started_millis) "
                    "VALUES ($1, $2, $3, $4)",
                { SqlParam::blob(digestOf(challenge)), SqlParam::text(account->uid), number(account->tokenGeneration),
                    number(now()) });
            response->mutable_challenge()->set_id(challenge.toStdString());
        });
        if (!account || account->passwordHash != found->passwordHash)
            throw auth_errors::invalidCredential();
        if (account->disabled)
            throw auth_errors::userDisabled();
        if (!factors.empty()) {
            for (const FactorRecord& factor : factors)
                fillHint(*response->mutable_challenge()->add_hints(), factor);
            return;
        }
        startSession(*account, QString(), *response->mutable_session());
    });
}

grpc::Status AccountsService::ResolveSignIn(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::AccountSession* response)
{
    return answer<backend::v1::ResolveSignInRequest>(settings_, context, *received, typedTexts(3), [&](const auto& request) {
        const QByteArray challenge = digestOf(QByteArray::fromStdString(request.challenge()));
        const QString hintUid = textOf(request.hint_uid());
        const QString code = textOf(request.code()).trimmed();
        const qint64 at = now();
        std::optional<AccountRecord> account;
        std::optional<FactorRecord> factor;
        throttle::Reservation attempt;
        const qint64 pendingLifetime = settings_.callBudget(false).time.count();
        for (;;) {
            pool_.withConnection([&](SqlConnection& sql) {
                const SqlRows rows = sql.run("SELECT account_uid, token_generation::text FROM sign_in_challenges "
                                             "WHERE id_digest = $1 AND NOT completed AND started_millis >= $2",
                    { SqlParam::blob(challenge), number(at - Limits::kChallengeLifetimeMillis) });
                if (rows.size() == 0)
                    throw auth_errors::challengeExpired();
                account = account_rows::byUid(sql, QString::fromUtf8(rows.bytes(0, 0)));
                if (!account)
                    throw auth_errors::invalidCredential();
                // A password set or reset since the challenge opened ends it.
                if (account->tokenGeneration != rows.bytes(0, 1).toLongLong())
                    throw auth_errors::challengeExpired();
                for (const FactorRecord& f : account_rows::factors(sql, account->uid))
                    if (f.uid == hintUid)
                        factor = f;
                if (!factor)
                    throw auth_errors::factorNotEnrolled();
                attempt = throttle::reserve(sql, throttle::Kind::SecondFactor,
                    { { account->email, Limits::kMaxFailures } }, now(), Limits::kFailureWindowMillis, pendingLifetime);
            });
            // Codes still being checked for the account are waited for, as passwords are.
            if (!attempt.awaitsChecks)
                break;
            awaitEarlierChecks();
        }
        if (attempt.refused())
            throw auth_errors::tooManySignInAttempts(attempt.waitMillis, auth_errors::AttemptLimit::Account);
        const auto key = totp::base32Decode(factor->secret);
        const auto step = key ? totp::matchingStep(*key, code, at, factor->lastUsedStep) : std::nullopt;
        // A code that matches no step is wrong whether or not its caller waits; one
        // that does is wrong too once its step turns out used.
        bool wrong = !step;
        try {
            pool_.withConnection([&](SqlConnection& sql) {
                sql.run("BEGIN");
                if (!step || !account_rows::useFactorStep(sql, factor->uid, *step)) {
                    wrong = true;
                    sql.run("COMMIT");
                    throw auth_errors::invalidCode();
                }
                throttle::release(sql, attempt.ids);
                if (account->disabled) {
                    sql.run("COMMIT");
                    throw auth_errors::userDisabled();
                }
                throttle::clear(sql, throttle::Kind::SecondFactor, account->email);
                if (sql.run("UPDATE sign_in_challenges SET completed = true WHERE id_digest = $1 AND NOT completed",
                           { SqlParam::blob(challenge) })
                        .changed()
                    != 1)
                    throw auth_errors::challengeExpired();
                sql.run("COMMIT");
            });
        } catch (...) {
            // A right code counts against no one, whatever ended the call, and neither
            // does one whose step was never looked at because its caller had gone; a
            // wrong one counts as failed.
            if (wrong)
                settleFailed(pool_, attempt.ids);
            else
                letGoAfterFailure(pool_, attempt.ids);
            throw;
        }
        startSession(*account, factor->uid, *response);
    });
}

grpc::Status AccountsService::CreateAccount(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::AccountSession* response)
{
    return answer<backend::v1::CreateAccountRequest>(settings_, context, *received, kRegistration, [&](const auto& request) {
        const QString address = addressOf(request.email());
        if (accounts::isStaffEmail(address, deployment_.staffEmailDomain))
            throw auth_errors::staffRegistrationRefused();
        const QString password = textOf(request.password());
        if (password.size() < accounts::kMinimumPasswordLength)
            throw auth_errors::weakPassword();
        // Kept in the same form as on the desktop: what cannot be kept is dropped.
        const ValueMap sent = accounts::decodeRegistrationDetails(QByteArray::fromStdString(request.registration_details()));
        accounts::checkRegistrationDetails(sent);
        const QByteArray details = accounts::encodeRegistrationDetails(sent);
        const QString client = clientAddressOf(*context);
        // Counted before the address is looked up as well, so that the answer does not
        // tell which addresses have an account faster than registrations are allowed.
        const std::vector<throttle::Limit> limits { { client, kMaxRegistrationsPerClient } };
        throttle::Reservation registration;
        bool taken = false;
        pool_.withConnection([&](SqlConnection& sql) {
            registration = throttle::reserve(sql, throttle::Kind::Registration, limits, now(),
                kRegistrationWindowMillis, settings_.callBudget(false).time.count());
            taken = !registration.refused() && account_rows::byEmail(sql, address).has_value();
        });
        if (registration.refused())
            throw auth_errors::tooManyRegistrations(registration.waitMillis);
        if (taken)
            throw auth_errors::emailAlreadyInUse();
        AccountRecord account;
        hashSlots_.run(client, callerGone(*context),
            [&](PasswordHasher& hasher) { account.passwordHash = hasher.hash(password, deployment_.passwordHash); });
        account.uid = randomId();
        account.email = address;
        account.displayName = accounts::registeredName(accounts::decodeRegistrationDetails(details));
        account.createdAt = Timestamp::fromMillis(now());
        pool_.withConnection([&](SqlConnection& sql) { account_rows::insert(sql, account, details); });
        startSession(account, QString(), *response);
    });
}

grpc::Status AccountsService::SendPasswordReset(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::AccountsEmpty*)
{
    return answer<backend::v1::PasswordResetRequest>(settings_, context, *received, typedTexts(1), [&](const auto& request) {
        const QString address = addressOf(request.email());
        const qint64 at = now();
        // Counted for every address, known or not, so that the answer does not tell
        // which addresses have an account.
        const std::vector<throttle::ResetLimit> limits { { 1, Limits::kResetRequestSpacingMillis },
            { Limits::kMaxResetRequestsPerHour, 60 * 60 * 1000 } };
        // An address without an account gets a token made, the same statement and a
        // mail written to the disk as well, so that the answer takes as long, and
        // fails alike, as for one with.
        qint64 wait = 0;
        bool found = false;
        const QByteArray token = randomToken();
        pool_.withConnection([&](SqlConnection& sql) {
            wait = throttle::reserveResetRequest(sql, address, at, limits);
            if (wait > 0)
                return;
            found = account_rows::addResetToken(sql, digestOf(token), address, at, at + Limits::kResetLifetimeMillis);
        });
        if (wait > 0)
            throw auth_errors::tooManyResetRequests(wait);
        accounts::writePasswordResetMail(
            settings_.spoolDir, address, QString::fromLatin1(token), at, at + Limits::kResetLifetimeMillis, found);
    });
}

grpc::Status AccountsService::Reload(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::AccountUserResponse* response)
{
    return answer<backend::v1::AccountsEmpty>(settings_, context, *received, typedTexts(0),
        [&](const auto&) { fillUser(*response->mutable_user(), sessionOf(*context).account); });
}

grpc::Status AccountsService::SignOut(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::AccountsEmpty*)
{
    return answer<backend::v1::AccountsEmpty>(settings_, context, *received, typedTexts(0), [&](const auto&) {
        const std::string token = sessionTokenOf(*context);
        if (token.empty())
            return;
        pool_.withConnection([&](SqlConnection& sql) { SessionStore::end(sql, SessionStore::digestOf(token)); });
    });
}

grpc::Status AccountsService::IdToken(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::IdTokenResponse* response)
{
    return answer<backend::v1::AccountsEmpty>(settings_, context, *received, typedTexts(0), [&](const auto&) {
        const CallSession session = sessionOf(*context);
        const qint64 at = now();
        response->set_token(randomToken().toStdString());
        response->set_issued_micros(at * 1000);
        response->set_expires_micros((at + Limits::kTokenLifetimeMillis) * 1000);
        response->set_auth_time_micros(session.authMillis * 1000);
        fillUser(*response->mutable_user(), session.account);
        setBytes(response->mutable_second_factor_uid(), session.secondFactorUid);
    });
}

grpc::Status AccountsService::GetRegistrationDetails(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::RegistrationDetails* response)
{
    return answer<backend::v1::AccountsEmpty>(settings_, context, *received, typedTexts(0), [&](const auto&) {
        const CallSession session = sessionOf(*context);
        pool_.withConnection([&](SqlConnection& sql) {
            response->set_json(account_rows::registrationDetails(sql, session.account.uid).toStdString());
        });
    });
}

grpc::Status AccountsService::KeepRegistrationDetails(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::AccountsEmpty*)
{
    return answer<backend::v1::RegistrationDetails>(settings_, context, *received, kRegistrationDetails, [&](const auto& request) {
        const CallSession session = sessionOf(*context);
        const ValueMap sent = accounts::decodeRegistrationDetails(QByteArray::fromStdString(request.json()));
        accounts::checkRegistrationDetails(sent);
        const QByteArray details = accounts::encodeRegistrationDetails(sent);
        pool_.withConnection(
            [&](SqlConnection& sql) { account_rows::setRegistrationDetails(sql, session.account.uid, details); });
    });
}

grpc::Status AccountsService::GenerateTotpSecret(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::TotpSecretResponse* response)
{
    return answer<backend::v1::AccountsEmpty>(settings_, context, *received, typedTexts(0), [&](const auto&) {
        const CallSession session = sessionOf(*context);
        const QString secret = totp::base32Encode(accounts::randomBytes(totp::kSecretBytes));
        const qint64 at = now();
        pool_.withConnection([&](SqlConnection& sql) {
            sql.run("DELETE FROM pending_factor_secrets WHERE created_millis < $1",
                { number(at - Limits::kSecretLifetimeMillis) });
            sql.run("INSERT INTO pending_factor_secrets (secret, account_uid, created_millis) VALUES ($1, $2, $3)",
                { SqlParam::text(secret), SqlParam::text(session.account.uid), number(at) });
        });
        setBytes(response->mutable_secret_key(), secret);
        setBytes(response->mutable_account_name(), session.account.email);
        setBytes(response->mutable_issuer(), deployment_.authenticatorIssuer);
    });
}

grpc::Status AccountsService::EnrollTotp(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::AccountsEmpty*)
{
    return answer<backend::v1::EnrollTotpRequest>(settings_, context, *received, typedTexts(3), [&](const auto& request) {
        const CallSession session = sessionOf(*context);
        const QString secret = textOf(request.secret_key());
        const QString code = textOf(request.code()).trimmed();
        const QString displayName = textOf(request.display_name()).trimmed();
        const qint64 at = now();
        pool_.withConnection([&](SqlConnection& sql) {
            sql.run("BEGIN");
            const SqlRows pending = sql.run("SELECT 1 FROM pending_factor_secrets WHERE secret = $1 AND "
                                            "account_uid = $2 AND created_millis >= $3 FOR UPDATE",
                { SqlParam::text(secret), SqlParam::text(session.account.uid),
                    number(at - Limits::kSecretLifetimeMillis) });
            if (pending.size() == 0)
                throw auth_errors::setUpExpired();
            const auto key = totp::base32Decode(secret);
            const auto step = key ? totp::matchingStep(*key, code, at, -1) : std::nullopt;
            if (!step)
                throw auth_errors::invalidCode();
            // The enrolment code counts as used, so it cannot also finish a sign-in.
            account_rows::insertFactor(sql,
                FactorRecord { randomId(), session.account.uid, displayName, QString::fromLatin1(kTotpFactorId),
                    secret, Timestamp::fromMillis(at), *step });
            sql.run("DELETE FROM pending_factor_secrets WHERE secret = $1", { SqlParam::text(secret) });
            sql.run("COMMIT");
        });
    });
}

grpc::Status AccountsService::EnrolledFactors(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::EnrolledFactorsResponse* response)
{
    return answer<backend::v1::AccountsEmpty>(settings_, context, *received, typedTexts(0), [&](const auto&) {
        const CallSession session = sessionOf(*context);
        pool_.withConnection([&](SqlConnection& sql) {
            for (const FactorRecord& factor : account_rows::factors(sql, session.account.uid))
                fillHint(*response->add_factors(), factor);
        });
    });
}

grpc::Status AccountsService::Unenroll(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::AccountsEmpty*)
{
    return answer<backend::v1::UnenrollRequest>(settings_, context, *received, typedTexts(1), [&](const auto& request) {
        const CallSession session = sessionOf(*context);
        const QString factorUid = textOf(request.factor_uid());
        pool_.withConnection([&](SqlConnection& sql) {
            sql.run("BEGIN");
            if (!account_rows::removeFactor(sql, session.account.uid, factorUid))
                throw auth_errors::factorNotEnrolled();
            // Whoever else holds a session of the account loses it with the factor; the
            // desktop that removed it stays signed in.
            SessionStore::endAll(sql, session.account.uid, session.tokenDigest);
            sql.run("COMMIT");
        });
    });
}

grpc::Status AccountsService::DisableAccount(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::AccountsEmpty*)
{
    return answer<backend::v1::DisableAccountRequest>(settings_, context, *received, typedTexts(1), [&](const auto& request) {
        const CallSession session = sessionOf(*context);
        // The same person who alone deletes a student's record, held at the gate as the
        // documents service holds them: the runtime settings decide whether staff must
        // have proved a factor, and an account that has one must have proved it.
        const std::optional<Caller> caller = sessions_.resolve(sessionTokenOf(*context));
        if (!caller || !caller->mainAdministrator || (caller->secondFactorRequired && !caller->secondFactorProved))
            throw auth_errors::notAnAdministrator();
        const QString address = accounts::normalizedEmail(textOf(request.email()));
        pool_.withConnection([&](SqlConnection& sql) {
            if (!caller->secondFactorProved && !account_rows::factors(sql, session.account.uid).empty())
                throw auth_errors::notAnAdministrator();
            sql.run("BEGIN");
            // Disabling raises the token generation: every session of the account ends,
            // and its desktops hear "user-disabled" at their next call.
            if (const auto account = account_rows::byEmail(sql, address))
                account_rows::setDisabled(sql, account->uid, true);
            sql.run("COMMIT");
        });
    });
}

} // namespace velmora::server
