/*
 * Signs test accounts in on the shared backend and hands their sessions to desktops. Each address
 * signs in once, through server 0 from a throwaway data folder, and its token and user are cached;
 * later asks reuse them until the backend's accounts are cleared again. Staff-domain addresses are
 * made, or given the operator password, with the operator tool and signed in with it; others
 * register, or sign in when the address is taken.
 */
#include "tests/support/server_sessions.h"

#include "platform/core/service_error.h"
#include "remote/remote_authentication.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/people.h"
#include "tests/support/temp_dir.h"

#include <map>
#include <memory>

namespace velmora::test {

namespace {

// accountsCleared is the backend's clear count at sign-in, so a session made before a later clear
// is known as gone.
struct SignedIn {
    int accountsCleared = 0;
    std::string token;
    AuthUser user;
};

QCoro::Task<> registerOrSignIn(RemoteAuthentication& auth, QString email)
{
    bool registered = true;
    try {
        co_await auth.createAccount(email, kPassword);
    } catch (const ServiceError& error) {
        if (error.code() != u"email-already-in-use")
            throw;
        registered = false;
    }
    // Signing in sits outside the catch because co_await may not appear inside a handler.
    if (!registered)
        co_await auth.signIn(email, kPassword);
}

SignedIn signIn(LocalBackend& backend, const QString& email)
{
    const bool staff = staffOnServer(email);
    const QString password = staff ? QString::fromLatin1(LocalBackend::kOperatorPassword) : kPassword;
    if (staff)
        backend.makeStaffAccount(email, password);
    TempDataDir dir;
    auto session = std::make_shared<RemoteSession>(dir.path());
    RemoteAuthentication auth(backend.settingsFor(0), session);
    await(auth.open());
    if (staff)
        await(auth.signIn(email, password));
    else
        await(registerOrSignIn(auth, email));
    return { backend.accountsCleared(), session->token(), *session->user() };
}

} // namespace

std::unique_ptr<RemoteDocumentDatabase> signedInDatabase(const QString& email, const QString& sessionDir, int server)
{
    const auto session = std::make_shared<RemoteSession>(sessionDir);
    signInOnServer(*session, email);
    auto db = std::make_unique<RemoteDocumentDatabase>(sharedBackend().settingsFor(server), session);
    await(db->open());
    return db;
}

bool staffOnServer(const QString& email)
{
    return email.endsWith(u'@' + QString::fromLatin1(LocalBackend::kStaffDomain));
}

void signInOnServer(RemoteSession& session, const QString& email)
{
    static std::map<QString, SignedIn> signedIn;
    LocalBackend& backend = sharedBackend();
    auto found = signedIn.find(email);
    if (found == signedIn.end() || found->second.accountsCleared != backend.accountsCleared())
        found = signedIn.insert_or_assign(email, signIn(backend, email)).first;
    session.start(found->second.token, found->second.user);
}

} // namespace velmora::test
