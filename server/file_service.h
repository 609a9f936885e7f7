#pragma once

#include "server/access_rules.h"
#include "server/caller.h"
#include "server/open_streams.h"
#include "server/postgres_connection.h"
#include "server/server_settings.h"
#include "server/unparsed_calls.h"

#include "protocol/velmora_backend.grpc.pb.h"

namespace velmora::server {

// Stored files in PostgreSQL: each object is a row with its bytes in chunks, written
// in one transaction, so any server process serves any file and a server that dies
// during an upload leaves the previous object whole. Every call names its caller from
// the session token in its metadata and is judged by the object rules of the access
// rules; paths are checked as the embedded file storage checks them, and objects
// larger than the settings' limit are refused with INVALID_ARGUMENT. A download reads
// a chunk from the database when the one before has been sent, and an upload writes
// each chunk to the database as it comes (StagedUpload); each is held to the time limit
// and the number per client of the settings. Each request message is parsed only once
// it is within its limit: a path's size, or for an upload's chunks the limit of the
// caller as the documents service holds it.
class FileService final : public ServiceWithUnparsedCalls<backend::v1::Files> {
public:
    // The bytes of one stored chunk and of one download message.
    static constexpr qsizetype kChunkBytes = 1024 * 1024;

    FileService(
        const ServerSettings& settings, ConnectionPool& pool, const CallerResolver& callers, ServerStreams& streams);

    grpc::Status Upload(
        grpc::ServerContext* context, grpc::ServerReader<grpc::ByteBuffer>* reader, backend::v1::FilesEmpty* response);
    grpc::Status Download(grpc::ServerContext* context, const grpc::ByteBuffer* request,
        grpc::ServerWriter<backend::v1::DownloadChunk>* writer);
    grpc::Status Delete(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::FilesEmpty* response);
    grpc::Status DeleteFolder(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::FilesEmpty* response);

private:
    // Throws "permission-denied" unless the caller may do this to the path.
    static void authorize(const Caller& caller, ObjectOperation operation, const QStringList& path);
    // Reads the next chunk of an upload within the caller's limit; false once the
    // stream has ended. Throws "invalid-argument" for a chunk over the limit.
    bool readChunk(
        grpc::ServerReader<grpc::ByteBuffer>& reader, const Caller& caller, backend::v1::UploadChunk& chunk) const;
    // Deletes the object, or every object below the folder.
    grpc::Status remove(grpc::ServerContext* context, const grpc::ByteBuffer& received, bool folder);

    const ServerSettings& settings_;
    ConnectionPool& pool_;
    const CallerResolver& callers_;
    OpenStreams downloads_;
    OpenStreams uploads_;
};

} // namespace velmora::server
