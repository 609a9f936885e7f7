#pragma once

#include "platform/database/embedded_document_database.h"
#include "remote/remote_document_database.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/server_sessions.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <string>

namespace velmora::test {

// The two implementations of the document database, for tests of their contract.
enum class DatabaseKind { Embedded, Remote };

inline std::string kindName(DatabaseKind kind)
{
    return kind == DatabaseKind::Embedded ? "Embedded" : "Remote";
}

// Opens databases of one kind over one store: connections to one data folder, or
// clients of the shared test backend (emptied when the first one opens). The server
// judges every call by its session: a client sends the session it is given, or else
// the main administrator's, who may read and write every collection the access rules
// name.
class DatabaseMaker {
public:
    explicit DatabaseMaker(DatabaseKind kind)
        : kind_(kind)
    {
        if (kind_ == DatabaseKind::Remote)
            sharedBackend().clearDocuments();
    }

    DatabaseKind kind() const { return kind_; }

    std::unique_ptr<DocumentDatabase> open(int server = 0, std::shared_ptr<RemoteSession> session = nullptr)
    {
        if (kind_ == DatabaseKind::Embedded) {
            auto db = std::make_unique<EmbeddedDocumentDatabase>(dir_.path());
            await(db->open());
            return db;
        }
        if (!session)
            return signedInDatabase(QString::fromLatin1(LocalBackend::kMainAdminEmail), dir_.path(), server);
        auto db = std::make_unique<RemoteDocumentDatabase>(sharedBackend().settingsFor(server), std::move(session));
        await(db->open());
        return db;
    }

private:
    DatabaseKind kind_;
    TempDataDir dir_;
};

} // namespace velmora::test
