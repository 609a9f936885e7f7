#pragma once

#include "platform/remote/remote_authentication.h"
#include "platform/remote/remote_document_database.h"
#include "platform/remote/remote_session.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <memory>

namespace velmora::test {

// A staff account signed in on a desktop of its own, the operator's unless another is
// named, for writing what only staff may write on the shared backend, such as the
// catalogue a test starts from.
class OperatorDesk {
public:
    explicit OperatorDesk(int server = 0, const QString& email = QString::fromLatin1(LocalBackend::kOperatorEmail),
        const QString& password = QString::fromLatin1(LocalBackend::kOperatorPassword))
        : session_(std::make_shared<RemoteSession>(dir_.path()))
        , auth_(sharedBackend().settingsFor(server), session_)
        , database_(sharedBackend().settingsFor(server), session_)
    {
        await(auth_.open());
        await(database_.open());
        await(auth_.signIn(email, password));
    }
    ~OperatorDesk()
    {
        try {
            await(auth_.signOut());
        } catch (const std::exception&) {
            // The session ends with the test's backend either way.
        }
    }
    OperatorDesk(const OperatorDesk&) = delete;
    OperatorDesk& operator=(const OperatorDesk&) = delete;

    DocumentDatabase& database() { return database_; }

private:
    TempDataDir dir_;
    std::shared_ptr<RemoteSession> session_;
    RemoteAuthentication auth_;
    RemoteDocumentDatabase database_;
};

} // namespace velmora::test
