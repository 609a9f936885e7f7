#pragma once

#include "remote/remote_authentication.h"
#include "remote/remote_document_database.h"
#include "remote/remote_session.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include <memory>

namespace velmora::test {

// One desktop of the shared backend: its data folder and its remote services, which
// share one session, opened on one server.
struct RemoteDesktop {
    explicit RemoteDesktop(const BackendServerSettings& server)
        : session(std::make_shared<RemoteSession>(data.path()))
        , auth(server, session)
        , documents(server, session)
    {
        await(auth.open());
        await(documents.open());
    }

    TempDataDir data;
    std::shared_ptr<RemoteSession> session;
    RemoteAuthentication auth;
    RemoteDocumentDatabase documents;
};

} // namespace velmora::test
