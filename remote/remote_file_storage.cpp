/*
 * Uploads, downloads and deletes objects of a server's file storage over gRPC, keeping downloaded
 * copies in a private cache folder. Each public method checks the path, builds a RemoteCall whose
 * start function launches the gRPC call, and waits for it through a RemoteCallAwaiter on the
 * storage's RemoteFileCalls queue. Uploads stream through UploadWriter and downloads collect
 * through DownloadReader into a shared Fetched. The downloaded file is written to the cache and
 * recorded in cached_. remove and removeAll use that record to delete the local copies once the
 * server has deleted the objects.
 */
#include "remote/remote_file_storage.h"

#include "platform/core/private_files.h"
#include "platform/core/service_error.h"
#include "platform/storage/object_path.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "protocol/wire_values.h"
#include "remote/remote_calls.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

namespace velmora {

namespace v1 = backend::v1;
using Stub = v1::Files::Stub::async_interface;

// The file calls of one storage, in the order they are made.
class RemoteFileCalls {
public:
    // The queue and the stub share one channel.
    RemoteFileCalls(std::shared_ptr<grpc::Channel> channel, int deadlineMs, std::shared_ptr<RemoteSession> session)
        : queue(channel, deadlineMs, std::move(session))
        , stub_(v1::Files::NewStub(channel))
    {
    }

    // The pointer stays valid only as long as stub_, which is owned by this object.
    Stub* stub() { return stub_->async(); }

    RemoteCallQueue queue;

private:
    std::unique_ptr<v1::Files::Stub> stub_;
};

namespace {

// Bytes per upload message: far under any sensible message limit of the server.
constexpr qsizetype kUploadChunkBytes = 1024 * 1024;
// An object's bytes get the time they take at this rate (1 Mbit/s, a slow home
// line's upload) beyond the call's deadline, so that a large file does not fail
// where a small one passes.
constexpr qint64 kSlowLineBytesPerSecond = 128 * 1024;

// Gives the extra time an object of this size gets at the slow-line rate, e.g. 1 MiB: 1048576 *
// 1000 / 131072 = 8000 ms.
std::chrono::milliseconds timeFor(qint64 bytes)
{
    return std::chrono::milliseconds(bytes * 1000 / kSlowLineBytesPerSecond);
}

// Sends an object a chunk at a time, the first naming it; deletes itself once gRPC
// reports the call done.
class UploadWriter final : public grpc::ClientWriteReactor<v1::UploadChunk> {
public:
    UploadWriter(v1::UploadChunk first, QByteArray bytes, RemoteDone done)
        : chunk_(std::move(first))
        , bytes_(std::move(bytes))
        , done_(std::move(done))
    {
    }

    void start(Stub* stub, grpc::ClientContext* context)
    {
        // Binds this reactor to the call; the first write is queued before StartCall so the call
        // opens with the naming chunk.
        stub->Upload(context, &response_, this);
        writeNext();
        StartCall();
    }

    // Once lastSent_ is set, nothing more is written and the call ends through OnDone.
    void OnWriteDone(bool ok) override
    {
        // A write that fails ends the call; OnDone brings its status.
        if (ok && !lastSent_)
            writeNext();
    }

    void OnDone(const grpc::Status& status) override
    {
        // done_ runs before the delete, and nothing touches a member after it.
        done_(status);
        delete this;
    }

private:
    void writeNext()
    {
        // Only the first chunk names the object; the one before has been written.
        if (sent_ > 0) {
            chunk_.clear_path();
            chunk_.clear_size();
            chunk_.clear_content_type();
        }
        // An empty object still sends one chunk, with no data but with the path and size, through
        // StartWriteLast. For 2.5 MiB, chunks of 1, 1 and 0.5 MiB go out, the last as the final
        // write.
        const qsizetype length = std::min(kUploadChunkBytes, bytes_.size() - sent_);
        chunk_.set_data(bytes_.constData() + sent_, size_t(length));
        sent_ += length;
        if (sent_ < bytes_.size()) {
            StartWrite(&chunk_);
            return;
        }
        lastSent_ = true;
        StartWriteLast(&chunk_, grpc::WriteOptions());
    }

    v1::UploadChunk chunk_;
    QByteArray bytes_;
    qsizetype sent_ = 0;
    bool lastSent_ = false;
    v1::FilesEmpty response_;
    RemoteDone done_;
};

// What a download brought: the size the server announced and the bytes.
struct Fetched {
    // Owned through the shared Fetched, so the request outlives the call while the reader or the
    // start function holds it.
    v1::ObjectRequest request;
    // Taken from the first chunk only; it stays at -1 when no chunk arrives.
    qint64 size = -1;
    QByteArray bytes;
};

class DownloadReader final : public grpc::ClientReadReactor<v1::DownloadChunk> {
public:
    DownloadReader(std::shared_ptr<Fetched> into, RemoteDone done)
        : into_(std::move(into))
        , done_(std::move(done))
    {
    }

    void start(Stub* stub, grpc::ClientContext* context)
    {
        stub->Download(context, &into_->request, this);
        StartRead(&chunk_);
        StartCall();
    }

    void OnReadDone(bool ok) override
    {
        // False means the stream ended; no further read is started and OnDone follows.
        if (!ok)
            return;
        if (into_->size < 0)
            into_->size = chunk_.size();
        into_->bytes.append(chunk_.data().data(), qsizetype(chunk_.data().size()));
        StartRead(&chunk_);
    }

    void OnDone(const grpc::Status& status) override
    {
        done_(status);
        delete this;
    }

private:
    std::shared_ptr<Fetched> into_;
    v1::DownloadChunk chunk_;
    RemoteDone done_;
};

ServiceError notOpen()
{
    return ServiceError(
        QStringLiteral("unavailable"), QStringLiteral("File storage is not open; the backend is not initialised."));
}

RemoteCallAwaiter answerOf(RemoteFileCalls& calls, std::shared_ptr<RemoteCall> call)
{
    return RemoteCallAwaiter(calls.queue, std::move(call), QStringLiteral("The file storage closed during the call."));
}

// True only for paths strictly below the folder: "a/b/x" is under "a/b", while "a/bc/x" and "a/b"
// itself are not.
bool under(const QString& path, const QString& folderPath)
{
    return path.size() > folderPath.size() && path.startsWith(folderPath) && path.at(folderPath.size()) == u'/';
}

} // namespace

RemoteFileStorage::RemoteFileStorage(
    BackendServerSettings settings, std::shared_ptr<RemoteSession> session, const QString& dataDir)
    : settings_(std::move(settings))
    , session_(std::move(session))
    , cache_(QDir::cleanPath(QDir(dataDir).absoluteFilePath(QString::fromLatin1(kCacheFolderName))))
{
}

RemoteFileStorage::~RemoteFileStorage() = default;

bool RemoteFileStorage::isOpen() const
{
    return calls_ != nullptr;
}

QCoro::Task<> RemoteFileStorage::open()
{
    // Opening twice does nothing; calls_ is set last, so a failed folder leaves the storage
    // closed.
    if (calls_)
        co_return;
    // What an earlier run fetched may since have changed or gone on the server.
    QDir(cache_).removeRecursively();
    if (!makePrivateFolder(cache_))
        throw ServiceError(
            QStringLiteral("storage-io"), QStringLiteral("The download folder %1 could not be created.").arg(cache_));
    calls_ = std::make_unique<RemoteFileCalls>(channelTo(settings_), settings_.callDeadlineMs, session_);
}

QCoro::Task<> RemoteFileStorage::upload(QString path, QByteArray bytes, std::optional<QString> contentType)
{
    if (!calls_) {
        // The refusal comes through an await, like every other failure of this method.
        co_await refuseLater(notOpen());
        co_return;
    }
    std::shared_ptr<RemoteCall> call;
    try {
        // A path that does not parse still becomes a call handed to the queue, so its error is
        // thrown from the same await.
        const ObjectPath object = ObjectPath::parse(path);
        v1::UploadChunk first;
        wire::encodePath(object.segments(), *first.mutable_path());
        first.set_size(bytes.size());
        first.set_content_type(wire::encodeText(contentType.value_or(QString())));
        call = std::make_shared<RemoteCall>();
        // Adds the slow-line time for these bytes, e.g. 8000 ms for 1 MiB, on top of the deadline.
        call->extraTime = timeFor(bytes.size());
        // The chunk and the bytes are captured by value, so the call holds its own copies.
        call->start = [stub = calls_->stub(), first, bytes](RemoteCall& c, RemoteDone done) {
            (new UploadWriter(first, bytes, std::move(done)))->start(stub, &c.context);
        };
    } catch (const ServiceError& error) {
        call = refusedCall(error, true);
    }
    call->write = true;
    call->saves = true;
    RemoteCallAwaiter answered = answerOf(*calls_, call);
    co_await answered;
}

QCoro::Task<QString> RemoteFileStorage::downloadUrl(QString path)
{
    if (!calls_) {
        co_await refuseLater(notOpen());
        co_return QString();
    }
    // Stays empty when parsing throws; the catch below checks it before using it.
    std::optional<ObjectPath> object;
    auto fetched = std::make_shared<Fetched>();
    std::shared_ptr<RemoteCall> call;
    try {
        object = ObjectPath::parse(path);
        wire::encodePath(object->segments(), *fetched->request.mutable_path());
        call = std::make_shared<RemoteCall>();
        call->start = [stub = calls_->stub(), fetched](RemoteCall& c, RemoteDone done) {
            (new DownloadReader(fetched, std::move(done)))->start(stub, &c.context);
        };
    } catch (const ServiceError& error) {
        call = refusedCall(error, false);
    }
    RemoteCallAwaiter answered = answerOf(*calls_, call);
    try {
        co_await answered;
    } catch (const ServiceError& error) {
        // An object gone from the server goes from this desktop too.
        if (object && error.code() == u"object-not-found")
            QFile::remove(cache_ + u'/' + object->relativeFilePath());
        throw;
    }
    // A missing or short transfer fails here. With no chunk at all the size is -1 against 0 bytes,
    // so it also fails.
    if (fetched->bytes.size() != fetched->size)
        throw ServiceError(QStringLiteral("data-loss"),
            QStringLiteral("The server sent %1 of the %2 bytes of \"%3\".")
                .arg(fetched->bytes.size())
                .arg(fetched->size)
                .arg(object->text()));
    const QString file = cache_ + u'/' + object->relativeFilePath();
    // Written beside the previous copy and renamed over it, so that an application
    // that has it open never reads half of each.
    QSaveFile out(file);
    // The chain stops at the first step that fails; an uncommitted QSaveFile leaves the previous
    // copy in place.
    const bool saved = makePrivateFolder(cache_ + u'/' + object->relativeFolder()) && out.open(QIODevice::WriteOnly)
        && makePrivate(out) && out.write(fetched->bytes) == fetched->bytes.size() && out.commit();
    if (!saved)
        throw ServiceError(QStringLiteral("storage-io"),
            QStringLiteral("The object \"%1\" could not be saved for opening.").arg(object->text()));
    // Recorded so that remove and removeAll can delete this copy later.
    cached_.insert(object->text(), file);
    co_return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
}

QCoro::Task<QString> RemoteFileStorage::removeAt(QString path, bool folder)
{
    if (!calls_) {
        co_await refuseLater(notOpen());
        co_return QString();
    }
    std::shared_ptr<RemoteCall> call;
    QString checked;
    auto request = std::make_shared<v1::ObjectRequest>();
    try {
        const ObjectPath object = ObjectPath::parse(path);
        checked = object.text();
        wire::encodePath(object.segments(), *request->mutable_path());
        call = std::make_shared<RemoteCall>();
        call->start = [stub = calls_->stub(), request, folder](RemoteCall& c, RemoteDone done) {
            // The response is held by the completion lambda, so it lives until gRPC answers.
            auto response = std::make_shared<v1::FilesEmpty>();
            auto answered = [response, done = std::move(done)](grpc::Status status) { done(std::move(status)); };
            if (folder)
                stub->DeleteFolder(&c.context, request.get(), response.get(), std::move(answered));
            else
                stub->Delete(&c.context, request.get(), response.get(), std::move(answered));
        };
    } catch (const ServiceError& error) {
        // The path text stays empty here, but awaiting the refused call throws before it is
        // returned.
        call = refusedCall(error, true);
    }
    call->write = true;
    call->saves = true;
    RemoteCallAwaiter answered = answerOf(*calls_, call);
    co_await answered;
    // Returns the path in its parsed text form, which matches the keys of cached_.
    co_return checked;
}

QCoro::Task<> RemoteFileStorage::remove(QString path)
{
    const QString removed = co_await removeAt(std::move(path), false);
    // take gives an empty string for an object never fetched, so nothing is removed then.
    if (const QString file = cached_.take(removed); !file.isEmpty())
        QFile::remove(file);
}

QCoro::Task<QStringList> RemoteFileStorage::removeAll(QString folderPath)
{
    const QString folder = co_await removeAt(std::move(folderPath), true);
    // The server removes the folder's objects in one transaction: all of them went.
    for (auto it = cached_.begin(); it != cached_.end();) {
        // Only the cached copies strictly below the folder go; the others stay.
        if (under(it.key(), folder)) {
            QFile::remove(it.value());
            it = cached_.erase(it);
        } else {
            ++it;
        }
    }
    // Always an empty list.
    co_return QStringList();
}

} // namespace velmora
