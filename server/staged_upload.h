#pragma once

#include "server/postgres_connection.h"

#include <QByteArray>
#include <QString>

namespace velmora::server {

// An upload's bytes on their way into PostgreSQL. Each chunk of the object is written to
// the staging table as soon as it is whole, so the server holds at most one chunk of an
// upload however slowly its bytes come; once the last has come, the stored object is
// replaced by the staged chunks in one transaction, so readers see the previous object
// whole until then. An upload that fails or is abandoned takes its staged chunks away
// when it ends; those of a server that died meanwhile are taken away by a later upload.
class StagedUpload {
public:
    // The object will be stored in chunks of `chunkBytes`.
    StagedUpload(ConnectionPool& pool, qsizetype chunkBytes);
    // Removes what was staged unless it was stored. Run it outside the call: a call
    // past its time limit sends nothing more to the database.
    ~StagedUpload();
    StagedUpload(const StagedUpload&) = delete;
    StagedUpload& operator=(const StagedUpload&) = delete;

    // The next bytes of the object.
    void add(const char* data, qsizetype size);
    qint64 received() const { return received_; }

    // Replaces the object at `path` with the bytes received; first removes what uploads
    // started before `staleBeforeMillis` left staged (a server that died during one).
    // Throws ServiceError "unavailable" when some of the staged chunks are gone.
    void store(const QString& path, const QString& contentType, qint64 nowMillis, qint64 staleBeforeMillis);

private:
    void stage(const char* data, qsizetype size);

    ConnectionPool& pool_;
    const qsizetype chunkBytes_;
    const QByteArray id_;
    const qint64 startedMillis_;
    // The bytes of the chunk not yet whole.
    QByteArray pending_;
    qint64 received_ = 0;
    int staged_ = 0;
    bool stored_ = false;
};

} // namespace velmora::server
