#include "server/file_service.h"

#include "platform/core/service_error.h"
#include "platform/storage/object_path.h"
#include "protocol/wire_values.h"
#include "server/call_in_progress.h"
#include "server/document_service.h"
#include "server/session_store.h"
#include "server/staged_upload.h"

#include <QDateTime>

#include <utility>

namespace velmora::server {

namespace {

namespace v1 = backend::v1;

[[noreturn]] void invalid(const QString& message)
{
    throw ServiceError(QStringLiteral("invalid-argument"), message);
}

ServiceError notFound(const ObjectPath& path)
{
    return ServiceError(
        QStringLiteral("object-not-found"), QStringLiteral("No object is stored at \"%1\".").arg(path.text()));
}

// The segments are checked one by one before they are joined: a "/" inside one would
// otherwise name another object.
ObjectPath objectPathOf(const google::protobuf::RepeatedPtrField<std::string>& segments)
{
    const QStringList decoded = wire::decodePath(segments);
    for (const QString& segment : decoded)
        if (segment.contains(u'/'))
            invalid(QStringLiteral("Invalid storage path: a segment holds \"/\"."));
    return ObjectPath::parse(decoded.join(u'/'));
}

// The stable code travels in the status details, as the accounts service sends its
// own; a call whose session has ended goes without, so that the desktop ends it there.
grpc::Status failed(const ServiceError& error)
{
    const grpc::StatusCode code
        = error.code() == u"object-not-found" ? grpc::NOT_FOUND : statusFor(error.code(), {}).error_code();
    if (code == grpc::UNAUTHENTICATED)
        return grpc::Status(code, error.message().toStdString());
    return grpc::Status(code, error.message().toStdString(), error.code().toStdString());
}

template <typename Work> grpc::Status answer(Work work)
{
    try {
        work();
        return grpc::Status::OK;
    } catch (const ServiceError& error) {
        return failed(error);
    } catch (...) {
        return failed(ServiceError(QStringLiteral("internal"), QStringLiteral("The call failed.")));
    }
}

// A path holds at most 1024 bytes in at most 512 segments, so a request naming one
// stays under 4 KiB with each segment's framing; an upload's chunk holds its path's
// segments and three fields more.
constexpr RequestLimit kObjectRequest { 4096, 1024 };
constexpr int kChunkFields = 1024;

SqlParam number(qint64 value)
{
    return SqlParam::text(QByteArray::number(value));
}

} // namespace

FileService::FileService(
    const ServerSettings& settings, ConnectionPool& pool, const CallerResolver& callers, ServerStreams& streams)
    : settings_(settings)
    , pool_(pool)
    , callers_(callers)
    , downloads_(streams, settings.downloadsPerClient,
          QStringLiteral("Too many downloads are open at once. Try again when one has finished."), callers,
          std::chrono::milliseconds(settings.deliveryPollMs))
    , uploads_(streams, settings.uploadsPerClient,
          QStringLiteral("Too many uploads are open at once. Try again when one has finished."), callers,
          std::chrono::milliseconds(settings.deliveryPollMs))
{
    answerUnparsed("Upload", &FileService::Upload);
    answerUnparsed("Download", &FileService::Download);
    answerUnparsed("Delete", &FileService::Delete);
    answerUnparsed("DeleteFolder", &FileService::DeleteFolder);
}

void FileService::authorize(const Caller& caller, ObjectOperation operation, const QStringList& path)
{
    const bool gate = dependsOnSecondFactor(caller) && caller.secondFactorRequired;
    if (!objectAccessAllowed(caller, operation, path, gate))
        throw ServiceError(QStringLiteral("permission-denied"), QStringLiteral("The caller may not do this."));
}

bool FileService::readChunk(
    grpc::ServerReader<grpc::ByteBuffer>& reader, const Caller& caller, v1::UploadChunk& chunk) const
{
    grpc::ByteBuffer received;
    if (!reader.Read(&received))
        return false;
    if (caller.kind == Caller::Kind::SignedOut && qint64(received.Length()) > settings_.maxSignedOutMessageBytes)
        invalid(QStringLiteral("A request without a session is larger than %1 bytes.")
                    .arg(settings_.maxSignedOutMessageBytes));
    parseWithin(received, { settings_.maxMessageBytes, kChunkFields }, chunk);
    return true;
}

grpc::Status FileService::Upload(
    grpc::ServerContext* context, grpc::ServerReader<grpc::ByteBuffer>* reader, v1::FilesEmpty*)
{
    return answer([&] {
        // Made before the call, so that it takes its chunks away once the call is over:
        // a call ended at its time limit sends nothing more to the database.
        StagedUpload staged(pool_, kChunkBytes);
        const CallInProgress call(
            *context, settings_.streamBudget(sessionTokenOf(*context).empty(), settings_.uploadTimeoutMs));
        const Caller caller = callerOfCall(*context, callers_);
        // Taken before the first chunk: an upload that never sends one holds a thread too.
        const OpenStreams::Slot slot(uploads_, OpenStreams::clientOf(caller, *context), *context,
            std::min(call.deadline(),
                std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.uploadTimeoutMs)));
        v1::UploadChunk chunk;
        if (!readChunk(*reader, caller, chunk))
            invalid(QStringLiteral("The upload names no object."));
        const ObjectPath path = objectPathOf(chunk.path());
        const QString contentType = wire::decodeText(chunk.content_type());
        const qint64 size = chunk.size();
        if (size < 0 || size > settings_.maxObjectBytes)
            invalid(QStringLiteral("A stored file holds at most %1 bytes.").arg(settings_.maxObjectBytes));
        // Refused before any bytes are stored for it.
        authorize(caller, ObjectOperation::Write, path.segments());

        // Each message is let go before the next is read.
        do {
            if (chunk.data().size() > size_t(size - staged.received()))
                invalid(QStringLiteral("The upload holds more bytes than its size."));
            staged.add(chunk.data().data(), qsizetype(chunk.data().size()));
            chunk = v1::UploadChunk();
        } while (readChunk(*reader, caller, chunk));
        if (staged.received() != size || context->IsCancelled())
            invalid(QStringLiteral("The upload broke off before its last byte."));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // An upload started longer ago than its time limit has ended, or its server has.
        staged.store(path.text(), contentType, now, now - settings_.uploadTimeoutMs);
    });
}

grpc::Status FileService::Download(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, grpc::ServerWriter<v1::DownloadChunk>* writer)
{
    return answer([&] {
        v1::ObjectRequest request;
        parseWithin(*received, kObjectRequest, request);
        const CallInProgress call(
            *context, settings_.streamBudget(sessionTokenOf(*context).empty(), settings_.downloadTimeoutMs));
        const Caller caller = callerOfCall(*context, callers_);
        const ObjectPath path = objectPathOf(request.path());
        authorize(caller, ObjectOperation::Read, path.segments());
        const OpenStreams::Slot slot(downloads_, OpenStreams::clientOf(caller, *context), *context,
            std::min(call.deadline(),
                std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.downloadTimeoutMs)));

        // Each chunk is read in a statement of its own, from the version of the object
        // the first one came from: an upload replacing it meanwhile ends the download
        // rather than mixing the two.
        const SqlParam pathParam = SqlParam::text(path.text());
        bool found = false;
        qint64 size = 0;
        qint64 stored = 0;
        QByteArray contentType;
        QByteArray version;
        QByteArray chunk;
        pool_.withConnection([&](SqlConnection& sql) {
            const SqlRows rows = sql.run("SELECT o.size::text, o.content_type, o.xmin::text, "
                                         "(SELECT coalesce(sum(octet_length(s.data)), 0) FROM stored_object_chunks s "
                                         "WHERE s.path = o.path)::text, c.data FROM stored_objects o "
                                         "LEFT JOIN stored_object_chunks c ON c.path = o.path AND c.seq = 0 "
                                         "WHERE o.path = $1",
                { pathParam });
            found = rows.size() == 1;
            if (!found)
                return;
            size = rows.bytes(0, 0).toLongLong();
            contentType = rows.bytes(0, 1);
            version = rows.bytes(0, 2);
            stored = rows.bytes(0, 3).toLongLong();
            chunk = rows.isNull(0, 4) ? QByteArray() : rows.bytes(0, 4);
        });
        if (!found)
            throw notFound(path);
        if (stored != size)
            throw ServiceError(QStringLiteral("data-loss"),
                QStringLiteral("The object at \"%1\" is damaged: %2 of %3 bytes are stored.")
                    .arg(path.text())
                    .arg(stored)
                    .arg(size));
        // Only the chunk being sent is held: written, it is let go before the next is read.
        qint64 sent = 0;
        const auto send = [&](QByteArray data) {
            v1::DownloadChunk message;
            if (sent == 0) {
                message.set_size(size);
                message.set_content_type(contentType.toStdString());
            }
            message.set_data(data.constData(), size_t(data.size()));
            sent += data.size();
            data = {};
            return writer->Write(message);
        };
        if (!send(std::exchange(chunk, {})))
            return;
        for (qint64 seq = 1; sent < size; ++seq) {
            pool_.withConnection([&](SqlConnection& sql) {
                const SqlRows rows = sql.run("SELECT c.data FROM stored_objects o JOIN stored_object_chunks c "
                                             "ON c.path = o.path AND c.seq = $2 WHERE o.path = $1 AND o.xmin::text = $3",
                    { pathParam, number(seq), SqlParam::text(version) });
                chunk = rows.size() == 1 ? rows.bytes(0, 0) : QByteArray();
            });
            if (chunk.isEmpty())
                throw ServiceError(QStringLiteral("unavailable"),
                    QStringLiteral("The file was replaced while it was sent. Open it again."));
            if (!send(std::exchange(chunk, {})))
                return;
        }
    });
}

grpc::Status FileService::Delete(grpc::ServerContext* context, const grpc::ByteBuffer* received, v1::FilesEmpty*)
{
    return remove(context, *received, false);
}

grpc::Status FileService::DeleteFolder(grpc::ServerContext* context, const grpc::ByteBuffer* received, v1::FilesEmpty*)
{
    return remove(context, *received, true);
}

grpc::Status FileService::remove(grpc::ServerContext* context, const grpc::ByteBuffer& received, bool folder)
{
    return answer([&] {
        v1::ObjectRequest request;
        parseWithin(received, kObjectRequest, request);
        const CallInProgress call(*context, settings_.callBudget(sessionTokenOf(*context).empty()));
        const Caller caller = callerOfCall(*context, callers_);
        const ObjectPath path = objectPathOf(request.path());
        qint64 removed = 0;
        pool_.withConnection([&](SqlConnection& sql) {
            authorize(caller, folder ? ObjectOperation::DeleteFolder : ObjectOperation::Delete, path.segments());
            // Paths compare byte by byte, and "0" follows "/": the range of a folder holds
            // exactly the paths that begin with it and a "/".
            removed = folder
                ? sql.run("DELETE FROM stored_objects WHERE path > $1 AND path < $2",
                         { SqlParam::text(path.text() + u'/'), SqlParam::text(path.text() + u'0') })
                      .changed()
                : sql.run("DELETE FROM stored_objects WHERE path = $1", { SqlParam::text(path.text()) }).changed();
        });
        if (removed == 0 && !folder)
            throw notFound(path);
    });
}

} // namespace velmora::server
