#include "server/staged_upload.h"

#include "platform/core/service_error.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>

namespace velmora::server {

namespace {

SqlParam number(qint64 value)
{
    return SqlParam::text(QByteArray::number(value));
}

} // namespace

StagedUpload::StagedUpload(ConnectionPool& pool, qsizetype chunkBytes)
    : pool_(pool)
    , chunkBytes_(chunkBytes)
    , id_(QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
    , startedMillis_(QDateTime::currentMSecsSinceEpoch())
{
}

StagedUpload::~StagedUpload()
{
    if (stored_ || staged_ == 0)
        return;
    try {
        pool_.withConnection([&](SqlConnection& sql) {
            sql.run("DELETE FROM upload_chunks WHERE upload = $1", { SqlParam::text(id_) });
        });
    } catch (...) {
        // Left for a later upload to take away, as a server that died leaves them.
    }
}

void StagedUpload::add(const char* data, qsizetype size)
{
    received_ += size;
    // A chunk is written from the bytes as received where it can be, so that a client
    // sending the whole object in one message is not held twice.
    if (!pending_.isEmpty()) {
        const qsizetype taken = std::min(size, chunkBytes_ - pending_.size());
        pending_.append(data, taken);
        data += taken;
        size -= taken;
        if (pending_.size() < chunkBytes_)
            return;
        stage(pending_.constData(), pending_.size());
        pending_ = QByteArray();
    }
    for (; size >= chunkBytes_; data += chunkBytes_, size -= chunkBytes_)
        stage(data, chunkBytes_);
    if (size > 0) {
        pending_.reserve(chunkBytes_);
        pending_.append(data, size);
    }
}

void StagedUpload::stage(const char* data, qsizetype size)
{
    pool_.withConnection([&](SqlConnection& sql) {
        sql.run("INSERT INTO upload_chunks (upload, seq, data, started_millis) VALUES ($1, $2, $3, $4)",
            { SqlParam::text(id_), number(staged_), SqlParam::blob(QByteArray::fromRawData(data, size)),
                number(startedMillis_) });
    });
    ++staged_;
}

void StagedUpload::store(const QString& path, const QString& contentType, qint64 nowMillis, qint64 staleBeforeMillis)
{
    if (!pending_.isEmpty()) {
        stage(pending_.constData(), pending_.size());
        pending_ = QByteArray();
    }
    const SqlParam pathParam = SqlParam::text(path);
    const SqlParam upload = SqlParam::text(id_);
    pool_.withConnection([&](SqlConnection& sql) {
        sql.run("DELETE FROM upload_chunks WHERE started_millis < $1", { number(staleBeforeMillis) });
        // One transaction: until it commits, readers see the previous object whole.
        sql.run("BEGIN");
        sql.run("INSERT INTO stored_objects (path, content_type, size, updated_millis) VALUES ($1, $2, $3, $4) "
                "ON CONFLICT (path) DO UPDATE SET content_type = EXCLUDED.content_type, size = EXCLUDED.size, "
                "updated_millis = EXCLUDED.updated_millis",
            { pathParam, SqlParam::text(contentType), number(received_), number(nowMillis) });
        sql.run("DELETE FROM stored_object_chunks WHERE path = $1", { pathParam });
        const qint64 moved = sql.run("INSERT INTO stored_object_chunks (path, seq, data) "
                                     "SELECT $1, seq, data FROM upload_chunks WHERE upload = $2",
                                 { pathParam, upload })
                                 .changed();
        // Taken away meanwhile by a server that judged the upload abandoned: its own
        // uploads have a shorter time limit than this one took.
        if (moved != staged_)
            throw ServiceError(QStringLiteral("unavailable"),
                QStringLiteral("The upload was interrupted. Send the file again."));
        sql.run("DELETE FROM upload_chunks WHERE upload = $1", { upload });
        sql.run("COMMIT");
    });
    stored_ = true;
}

} // namespace velmora::server
