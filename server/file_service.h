#pragma once

#include "server/access_rules.h"
#include "server/caller.h"
#include "server/open_streams.h"
#include "server/postgres_connection.h"
#include "server/server_settings.h"

#include "protocol/velmora_backend.grpc.pb.h"

namespace velmora::server {

// Stored files in PostgreSQL: each object is a row with its bytes in chunks, written
// in one transaction, so any server process serves any file and a server that dies
// during an upload leaves the previous object whole. Every call names its caller from
// the session token in its metadata and is judged by the object rules of the access
// rules; paths are checked as the embedded file storage checks them, and objects
// larger than the settings' limit are refused with INVALID_ARGUMENT. A download reads
// a chunk from the database when the one before has been sent, within the time limit
// and the number per client of the settings.
class FileService final : public backend::v1::Files::Service {
public:
    // The bytes of one stored chunk and of one download message.
    static constexpr qsizetype kChunkBytes = 1024 * 1024;

    FileService(const ServerSettings& settings, ConnectionPool& pool, const CallerResolver& callers);

    grpc::Status Upload(grpc::ServerContext* context, grpc::ServerReader<backend::v1::UploadChunk>* reader,
        backend::v1::FilesEmpty* response) override;
    grpc::Status Download(grpc::ServerContext* context, const backend::v1::ObjectRequest* request,
        grpc::ServerWriter<backend::v1::DownloadChunk>* writer) override;
    grpc::Status Delete(grpc::ServerContext* context, const backend::v1::ObjectRequest* request,
        backend::v1::FilesEmpty* response) override;
    grpc::Status DeleteFolder(grpc::ServerContext* context, const backend::v1::ObjectRequest* request,
        backend::v1::FilesEmpty* response) override;

private:
    // Throws "permission-denied" unless the caller may do this to the path.
    static void authorize(const Caller& caller, ObjectOperation operation, const QStringList& path);
    // Throws "invalid-argument" for a message over the settings' limit.
    void checkSize(const google::protobuf::Message& message) const;
    // Deletes the object, or every object below the folder.
    grpc::Status remove(grpc::ServerContext& context, const backend::v1::ObjectRequest& request, bool folder);

    const ServerSettings& settings_;
    ConnectionPool& pool_;
    const CallerResolver& callers_;
    OpenStreams downloads_;
};

} // namespace velmora::server
