/*
 * Implements the account calls against the backend server over gRPC. Each public method fills a
 * request, wraps the matching stub method in a lambda and hands both to `ask`, which queues one
 * RemoteCall on the accounts queue and resumes the caller with the response once the call's turn
 * has passed. Who is signed in lives in the RemoteSession shared with the other remote clients;
 * this class caches only the last ID token, tagged with the session token it was fetched under. A
 * sign-in that needs a second factor throws a challenge object that calls back into
 * `resolveChallenge`. Until `open()` has made the queue, every call fails with "unavailable".
 */
#include "remote/remote_authentication.h"

#include "platform/auth/auth_errors.h"
#include "platform/auth/registration_details.h"
#include "platform/core/clock.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "remote/remote_calls.h"
#include "remote/remote_session.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace velmora {

using Stub = backend::v1::Accounts::Stub::async_interface;

// The account calls of one desktop, strictly one after another: a sign-in and the
// calls behind it go in the order they were made.
class RemoteAccountsCalls : public RemoteServiceCalls<backend::v1::Accounts> {
public:
    using RemoteServiceCalls::RemoteServiceCalls;
};

namespace {

// The length is passed explicitly, so the whole std::string is read, zero bytes included.
QString textOf(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

AuthUser userOf(const backend::v1::AccountUser& in)
{
    return AuthUser { textOf(in.uid()), textOf(in.email()), textOf(in.display_name()), in.email_verified() };
}

// enrolled_micros goes into Timestamp as it is, without unit conversion.
EnrolledFactor factorOf(const backend::v1::FactorHint& in)
{
    return EnrolledFactor { textOf(in.uid()), textOf(in.display_name()), textOf(in.factor_id()),
        Timestamp { in.enrolled_micros() } };
}

// The failure each call gets while `calls_` is still null, that is, before `open()` has succeeded.
ServiceError notStarted()
{
    return ServiceError(QStringLiteral("unavailable"), QStringLiteral("The accounts service has not been started."));
}

// Sends one request in its turn and gives its answer. A call that needs a signed-in
// user fails with "no-current-user" in its turn when nobody is signed in;
// `sessionToken` names the session a call goes with when it is not the current one.
// `method` starts the call on the stub.
template <typename Response, typename Request, typename Method>
QCoro::Task<Response> ask(RemoteAccountsCalls* calls, bool signedIn, bool needsUser, Request request, Method method,
    std::string sessionToken = {})
{
    // Without a queue the refusal still arrives after a zero sleep on a later event loop turn, not
    // synchronously. `refuseLater` always throws, so the co_return is never reached and only
    // satisfies the return type.
    if (!calls) {
        QCoro::Task<> refused = refuseLater(notStarted());
        co_await std::move(refused);
        co_return Response();
    }
    // The pair is owned jointly by this frame and the start function, so the request and response
    // addresses given to the stub stay valid as long as the call keeps its start function.
    auto exchange = std::make_shared<std::pair<Request, Response>>(std::move(request), Response());
    std::shared_ptr<RemoteCall> call;
    if (needsUser && !signedIn) {
        // The refused call still goes through the queue, so "no-current-user" is reported only
        // after the calls made before it have finished.
        call = refusedCall(auth_errors::noCurrentUser(), true);
    } else {
        call = std::make_shared<RemoteCall>();
        // Marking every account call as a write makes the queue start it only when nothing else is
        // in flight and hold later calls back until it ends. That is what keeps these calls
        // strictly one after another.
        call->write = true;
        // When empty, the queue fills in the session's current token itself.
        call->sessionToken = std::move(sessionToken);
        call->start = [stub = calls->stub(), exchange, method](RemoteCall& c, RemoteDone done) {
            method(stub, &c.context, &exchange->first, &exchange->second, std::move(done));
        };
    }
    // Submits the call when this coroutine suspends. On resume it throws "unavailable" with this
    // message if the queue has been destroyed, or the mapped remote error if the status failed.
    RemoteCallAwaiter answered(calls->queue, call, QStringLiteral("The accounts service closed during the call."));
    co_await answered;
    // Reached only on success, since a failed call throws from the await.
    Response response = std::move(exchange->second);
    co_return response;
}

} // namespace

// A password sign-in waiting for its second factor; the challenge itself lives on the
// server, bound to the account's token generation. Holds the service weakly.
class RemoteSignInChallenge final : public MultiFactorResolver {
public:
    RemoteSignInChallenge(RemoteAuthentication* service, std::string id, std::vector<EnrolledFactor> hints)
        : service_(service)
        , id_(std::move(id))
        , hints_(std::move(hints))
    {
    }

    const std::vector<EnrolledFactor>& hints() const override { return hints_; }

    QCoro::Task<> resolve(QString hintUid, QString code) override
    {
        // `service_` turns null once the RemoteAuthentication is destroyed. The refusal is then
        // delivered later, like the other failures, instead of thrown from here.
        if (!service_)
            return refuseLater(
                ServiceError(QStringLiteral("unavailable"), QStringLiteral("The sign-in service has closed.")));
        return service_->resolveChallenge(id_, std::move(hintUid), std::move(code));
    }

private:
    QPointer<RemoteAuthentication> service_;
    // The server's challenge id, sent back unchanged when resolving.
    std::string id_;
    std::vector<EnrolledFactor> hints_;
};

RemoteAuthentication::RemoteAuthentication(
    BackendServerSettings settings, std::shared_ptr<RemoteSession> session, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , session_(std::move(session))
{
    // Every remote client of this desktop shares the session: whichever call the server
    // refuses as ended, the application leaves the session as it would for an embedded
    // one the operator revoked.
    session_->onEndedByServer([self = QPointer<RemoteAuthentication>(this)](bool disabled) {
        // The session is shared and may outlive this object, so the callback checks the weak
        // pointer before use.
        if (!self)
            return;
        // The flag picks "user-disabled"; otherwise the code is "user-token-expired", the same one
        // remoteErrorFor gives for UNAUTHENTICATED.
        if (disabled)
            self->sessionEndedHere(
                ServiceError(QStringLiteral("user-disabled"), QStringLiteral("This account has been disabled.")));
        else
            self->sessionEndedHere(ServiceError(QStringLiteral("user-token-expired"),
                QStringLiteral("This sign-in is no longer valid. Sign in again.")));
    });
}

RemoteAuthentication::~RemoteAuthentication() = default;

std::optional<AuthUser> RemoteAuthentication::currentUser() const
{
    return session_->user();
}

QCoro::Task<> RemoteAuthentication::open()
{
    // Opening twice does nothing once the queue exists.
    if (calls_)
        co_return;
    // If the certificate authority cannot be read, channelTo throws before `calls_` is set.
    // `open()` then fails and can be called again.
    calls_ = std::make_unique<RemoteAccountsCalls>(channelTo(settings_), settings_.callDeadlineMs, session_);
    // Without a kept token there is no user to reload.
    if (session_->token().empty())
        co_return;
    // A session the server ended meanwhile ends here with the answer; when the server
    // cannot be reached the kept user stays until it can.
    try {
        // Only ServiceError is swallowed here, so `open()` still succeeds when reload fails; any
        // other exception propagates.
        QCoro::Task<> reloaded = reload();
        co_await std::move(reloaded);
    } catch (const ServiceError&) {
    }
}

QCoro::Task<> RemoteAuthentication::signIn(QString email, QString password)
{
    backend::v1::SignInRequest request;
    request.set_email(email.toStdString());
    request.set_password(password.toStdString());
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->SignIn(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::SignInResponse> asked
        = ask<backend::v1::SignInResponse>(calls_.get(), signedIn(), false, std::move(request), method);
    const backend::v1::SignInResponse response = co_await std::move(asked);
    // The password was accepted but a second factor is needed. No session starts and the cached ID
    // token is left as it is; the caller receives the challenge to resolve.
    if (response.has_challenge()) {
        std::vector<EnrolledFactor> hints;
        for (const backend::v1::FactorHint& hint : response.challenge().hints())
            hints.push_back(factorOf(hint));
        throw MultiFactorRequiredError(
            std::make_shared<RemoteSignInChallenge>(this, response.challenge().id(), std::move(hints)));
    }
    startSession(response.session());
}

QCoro::Task<> RemoteAuthentication::resolveChallenge(std::string challenge, QString hintUid, QString code)
{
    backend::v1::ResolveSignInRequest request;
    // The challenge id from the sign-in response, passed back as received.
    request.set_challenge(challenge);
    request.set_hint_uid(hintUid.toStdString());
    request.set_code(code.toStdString());
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->ResolveSignIn(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::AccountSession> asked
        = ask<backend::v1::AccountSession>(calls_.get(), signedIn(), false, std::move(request), method);
    const backend::v1::AccountSession session = co_await std::move(asked);
    startSession(session);
}

QCoro::Task<> RemoteAuthentication::createAccount(QString email, QString password, ValueMap registration)
{
    backend::v1::CreateAccountRequest request;
    request.set_email(email.toStdString());
    request.set_password(password.toStdString());
    // The registration map travels as text in a string field and is read back from the `json`
    // field by `registrationDetails`.
    request.set_registration_details(accounts::encodeRegistrationDetails(registration).toStdString());
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->CreateAccount(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::AccountSession> asked
        = ask<backend::v1::AccountSession>(calls_.get(), signedIn(), false, std::move(request), method);
    const backend::v1::AccountSession session = co_await std::move(asked);
    startSession(session);
}

void RemoteAuthentication::startSession(const backend::v1::AccountSession& session)
{
    // The cached ID token belonged to the previous session, so it is dropped before the new one
    // starts.
    token_.reset();
    session_->start(session.token(), userOf(session.user()));
}

QCoro::Task<ValueMap> RemoteAuthentication::registrationDetails()
{
    auto method
        = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->GetRegistrationDetails(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::RegistrationDetails> asked
        = ask<backend::v1::RegistrationDetails>(calls_.get(), signedIn(), true, backend::v1::AccountsEmpty(), method);
    const backend::v1::RegistrationDetails details = co_await std::move(asked);
    co_return accounts::decodeRegistrationDetails(QByteArray::fromStdString(details.json()));
}

QCoro::Task<> RemoteAuthentication::keepRegistrationDetails(ValueMap details)
{
    backend::v1::RegistrationDetails request;
    request.set_json(accounts::encodeRegistrationDetails(details).toStdString());
    auto method
        = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->KeepRegistrationDetails(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::AccountsEmpty> asked
        = ask<backend::v1::AccountsEmpty>(calls_.get(), signedIn(), true, std::move(request), method);
    co_await std::move(asked);
}

QCoro::Task<> RemoteAuthentication::sendPasswordReset(QString email)
{
    backend::v1::PasswordResetRequest request;
    request.set_email(email.toStdString());
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->SendPasswordReset(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::AccountsEmpty> asked
        = ask<backend::v1::AccountsEmpty>(calls_.get(), signedIn(), false, std::move(request), method);
    co_await std::move(asked);
}

QCoro::Task<> RemoteAuthentication::reload()
{
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->Reload(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::AccountUserResponse> asked
        = ask<backend::v1::AccountUserResponse>(calls_.get(), signedIn(), true, backend::v1::AccountsEmpty(), method);
    const backend::v1::AccountUserResponse response = co_await std::move(asked);
    // The kept user changes only when the call succeeds; a failure throws before this line.
    session_->update(userOf(response.user()));
}

QCoro::Task<> RemoteAuthentication::signOut()
{
    // Nobody is signed in here from now on, even when the server cannot be told: that
    // failure is reported, and the token is no longer sent.
    const std::string ended = session_->token();
    session_->end();
    token_.reset();
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->SignOut(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::AccountsEmpty> asked
        = ask<backend::v1::AccountsEmpty>(calls_.get(), false, false, backend::v1::AccountsEmpty(), method, ended);
    co_await std::move(asked);
}

QCoro::Task<IdToken> RemoteAuthentication::idToken(bool forceRefresh)
{
    // A cached token is reused only when it expires more than five minutes from now. For example,
    // at now = 1,000,000 ms the limit is 1,300,000 ms, so a token expiring at 1,250,000 ms is
    // fetched again.
    const qint64 refreshBefore = Clock::current().nowMillis() + 5 * 60 * 1000;
    if (!forceRefresh && signedIn() && token_ && tokenSession_ == session_->token()
        && token_->expiresAt.millis() > refreshBefore) {
        const IdToken cached = *token_;
        // The zero sleep makes even a cached answer resume the caller on a later event loop turn.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return cached;
    }
    // Read before the call, so the new token is tagged with the session it was asked under even if
    // the session changes while the call waits.
    const std::string sessionToken = session_->token();
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->IdToken(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::IdTokenResponse> asked
        = ask<backend::v1::IdTokenResponse>(calls_.get(), signedIn(), true, backend::v1::AccountsEmpty(), method);
    const backend::v1::IdTokenResponse response = co_await std::move(asked);
    const AuthUser user = userOf(response.user());
    session_->update(user);
    // Microseconds become milliseconds by integer division, which truncates: 2,500 µs gives 2 ms.
    token_ = makeIdToken(QString::fromStdString(response.token()), user, response.auth_time_micros() / 1000,
        textOf(response.second_factor_uid()), response.issued_micros() / 1000, response.expires_micros() / 1000);
    tokenSession_ = sessionToken;
    co_return IdToken(*token_);
}

QCoro::Task<TotpSecret> RemoteAuthentication::generateTotpSecret()
{
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->GenerateTotpSecret(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::TotpSecretResponse> asked
        = ask<backend::v1::TotpSecretResponse>(calls_.get(), signedIn(), true, backend::v1::AccountsEmpty(), method);
    const backend::v1::TotpSecretResponse response = co_await std::move(asked);
    co_return TotpSecret { textOf(response.secret_key()), textOf(response.account_name()), textOf(response.issuer()) };
}

QCoro::Task<> RemoteAuthentication::enrollTotp(TotpSecret secret, QString code, QString displayName)
{
    backend::v1::EnrollTotpRequest request;
    // The secret key is sent back exactly as `generateTotpSecret` returned it, together with the
    // user's code from their authenticator.
    request.set_secret_key(secret.secretKey.toStdString());
    request.set_code(code.toStdString());
    request.set_display_name(displayName.toStdString());
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->EnrollTotp(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::AccountsEmpty> asked
        = ask<backend::v1::AccountsEmpty>(calls_.get(), signedIn(), true, std::move(request), method);
    co_await std::move(asked);
}

QCoro::Task<std::vector<EnrolledFactor>> RemoteAuthentication::enrolledFactors()
{
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->EnrolledFactors(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::EnrolledFactorsResponse> asked = ask<backend::v1::EnrolledFactorsResponse>(
        calls_.get(), signedIn(), true, backend::v1::AccountsEmpty(), method);
    const backend::v1::EnrolledFactorsResponse response = co_await std::move(asked);
    // The factors keep the server's order, each converted like a sign-in hint.
    std::vector<EnrolledFactor> factors;
    for (const backend::v1::FactorHint& factor : response.factors())
        factors.push_back(factorOf(factor));
    co_return factors;
}

QCoro::Task<> RemoteAuthentication::unenroll(QString factorUid)
{
    backend::v1::UnenrollRequest request;
    request.set_factor_uid(factorUid.toStdString());
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->Unenroll(c, q, r, std::move(d)); };
    QCoro::Task<backend::v1::AccountsEmpty> asked
        = ask<backend::v1::AccountsEmpty>(calls_.get(), signedIn(), true, std::move(request), method);
    co_await std::move(asked);
}

QCoro::Task<> RemoteAuthentication::disableAccount(QString email)
{
    backend::v1::DisableAccountRequest request;
    request.set_email(email.toStdString());
    auto method = [](Stub* s, auto* c, auto* q, auto* r, RemoteDone d) { s->DisableAccount(c, q, r, std::move(d)); };
    // A signed-in user is needed; the server decides whether this user may disable the given
    // account.
    QCoro::Task<backend::v1::AccountsEmpty> asked
        = ask<backend::v1::AccountsEmpty>(calls_.get(), signedIn(), true, std::move(request), method);
    co_await std::move(asked);
}

} // namespace velmora
