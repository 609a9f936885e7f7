#pragma once

#include "platform/auth/accounts_store.h"
#include "platform/core/settings.h"
#include "server/password_hash_slots.h"
#include "server/postgres_connection.h"
#include "server/server_settings.h"
#include "server/session_store.h"
#include "server/unparsed_calls.h"

#include "protocol/velmora_backend.grpc.pb.h"

namespace velmora::server {

// Accounts, sign-in and the second factor, with the embedded service's rules and
// stable codes: password hashes, factor secrets, reset tokens and throttles stay on
// the server. Calls that need a signed-in user take it from the call's session. Each
// request is parsed only once it is within its call's limit, which a desktop never
// reaches: every one carries a few short texts.
class AccountsService final : public ServiceWithUnparsedCalls<backend::v1::Accounts> {
public:
    // Failed sign-ins from one client address within the failure window, across all
    // the addresses it tries, after which it is refused with "too-many-requests".
    static constexpr int kMaxFailuresPerClient = 50;
    // Accounts one client address may make within the window (an office behind one
    // address registering its students keeps well inside it), after which it is
    // refused with "too-many-requests" before any password is hashed.
    static constexpr int kMaxRegistrationsPerClient = 20;
    static constexpr qint64 kRegistrationWindowMillis = 15 * 60 * 1000;

    AccountsService(const ServerSettings& settings, Settings deployment, ConnectionPool& pool,
        const SessionStore& sessions);

    grpc::Status SignIn(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::SignInResponse* response);
    grpc::Status ResolveSignIn(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::AccountSession* response);
    grpc::Status CreateAccount(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::AccountSession* response);
    grpc::Status SendPasswordReset(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::AccountsEmpty* response);
    grpc::Status Reload(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::AccountUserResponse* response);
    grpc::Status SignOut(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::AccountsEmpty* response);
    grpc::Status IdToken(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::IdTokenResponse* response);
    grpc::Status GetRegistrationDetails(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::RegistrationDetails* response);
    grpc::Status KeepRegistrationDetails(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::AccountsEmpty* response);
    grpc::Status GenerateTotpSecret(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::TotpSecretResponse* response);
    grpc::Status EnrollTotp(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::AccountsEmpty* response);
    grpc::Status EnrolledFactors(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::EnrolledFactorsResponse* response);
    grpc::Status Unenroll(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::AccountsEmpty* response);
    grpc::Status DisableAccount(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::AccountsEmpty* response);

private:
    struct CallSession;
    // The live session of the call; fails the call as unauthenticated when it has ended.
    CallSession sessionOf(const grpc::ServerContext& context);
    void startSession(const accounts::AccountRecord& account, const QString& secondFactorUid,
        backend::v1::AccountSession& out);

    const ServerSettings& settings_;
    Settings deployment_;
    ConnectionPool& pool_;
    const SessionStore& sessions_;
    // Checked instead of a real hash for an unknown address, so that it costs the same
    // time as a wrong password.
    QByteArray decoyHash_;
    PasswordHashSlots hashSlots_;
};

} // namespace velmora::server
