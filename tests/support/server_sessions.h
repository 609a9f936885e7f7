#pragma once

#include "remote/remote_document_database.h"
#include "remote/remote_session.h"

#include <QString>

namespace velmora::test {

// Starts `session` as a session with the shared test backend signed in as `email`,
// through the remote sign-in service as a desktop signs in. The account is made the
// first time: a student's by registering with the tests' password, a staff member's
// with the operator tool. The sign-in is made once per address and test process (and
// again after the accounts are cleared); every session started from it shares its
// token, as the remote clients of one desktop do.
void signInOnServer(RemoteSession& session, const QString& email);

// An open client of server `server` of the shared test backend whose calls carry a
// session signed in as `email` (see above), kept in the folder `sessionDir`.
std::unique_ptr<RemoteDocumentDatabase> signedInDatabase(
    const QString& email, const QString& sessionDir, int server = 0);

// Whether the servers of the shared test backend count the address as staff.
bool staffOnServer(const QString& email);

} // namespace velmora::test
