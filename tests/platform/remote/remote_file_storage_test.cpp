// The shared backend's file storage across server processes, past its size limits,
// with a server killed during an upload, and against malformed requests.

#include "remote/remote_file_storage.h"
#include "server/postgres_connection.h"
#include "server/server_settings.h"
#include "tests/platform/remote/raw_file_calls.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/platform/storage/either_storage.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/service_failure.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <libpq-fe.h>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;

// The object path most tests here upload and download. malformedFileCases splits it into segments
// for the raw calls.
const QString kTranscript = QStringLiteral("students/ana@example.com/documents/transcript.pdf");

// downloadUrl answers with a file URL to a local copy, and this reads that copy. An unopenable
// copy yields a marker string, so a missing file fails the comparison instead of equalling empty
// bytes.
QByteArray cachedBytes(const QString& address)
{
    QFile file(QUrl(address).toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Bytes that differ from one position to the next, so a chunk out of place shows.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // For example, i = 9 gives (279 + 0) % 251 = 28. The i / 4093 term adds one every 4093 bytes,
    // so a block moved to another offset does not match what belongs there.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 4093) % 251);
    return bytes;
}

class RemoteFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend is shared across tests, so files and documents are emptied first. The
        // storage administrator's session is then kept for client().
        backend.clearFiles();
        backend.clearDocuments();
        session = signedInSession(kStorageAdmin, data.path());
    }

    // A desktop's storage on server `server`, with the main administrator's session.
    std::unique_ptr<RemoteFileStorage> client(int server, const TempDataDir& desktop)
    {
        auto storage = std::make_unique<RemoteFileStorage>(backend.settingsFor(server), session, desktop.path());
        // open() is awaited before returning, so a test never holds an unopened storage.
        await(storage->open());
        return storage;
    }

    // Server 0 runs without startServer. Tests that need another process start it and use the
    // number it returns.
    LocalBackend& backend = sharedBackend();
    TempDataDir data;
    std::shared_ptr<RemoteSession> session;
};

TEST_F(RemoteFiles, AnyServerServesEveryFileUpToTheSizeLimitAndEachDesktopOpensTheLatest)
{
    // The writer and reader use different server processes, so the bytes must pass through the
    // shared database rather than one server's memory.
    const int second = backend.startServer();
    TempDataDir writerDesktop;
    TempDataDir readerDesktop;
    auto writer = client(0, writerDesktop);
    auto reader = client(second, readerDesktop);

    // Larger than the servers' message limit: it travels in chunks.
    const QByteArray largest = patterned(server::kDefaultMaxObjectBytes);
    // An object of exactly kDefaultMaxObjectBytes is accepted.
    await(writer->upload(kTranscript, largest, QStringLiteral("application/pdf")));
    EXPECT_EQ(cachedBytes(await(reader->downloadUrl(kTranscript))), largest);

    // One byte past the limit is refused as invalid-argument. The next download shows that the
    // stored object is unchanged.
    EXPECT_EQ(failureCode(writer->upload(kTranscript, largest + 'x')), u"invalid-argument");
    const QString copy = await(reader->downloadUrl(kTranscript));
    EXPECT_EQ(cachedBytes(copy), largest);

    // A smaller upload replaces the object, and the reader's next downloadUrl returns the new
    // bytes rather than its earlier copy.
    await(writer->upload(kTranscript, "second version"));
    EXPECT_EQ(cachedBytes(await(reader->downloadUrl(kTranscript))), "second version");
    // Removed on one desktop: the other's copy goes when it next asks for it.
    await(writer->remove(kTranscript));
    // copy still names the reader's earlier local file, which must be deleted once the server
    // answers object-not-found.
    EXPECT_EQ(failureCode(reader->downloadUrl(kTranscript)), u"object-not-found");
    EXPECT_FALSE(QFile::exists(QUrl(copy).toLocalFile()));
}

TEST_F(RemoteFiles, OpeningEmptiesTheDownloadFolder)
{
    TempDataDir desktop;
    auto first = client(0, desktop);
    await(first->upload(kTranscript, "transcript"));
    const QString copy = QUrl(await(first->downloadUrl(kTranscript))).toLocalFile();
    // Releasing the storage leaves its copy on disk. Opening a new storage on the same folder is
    // what deletes it.
    first.reset();
    ASSERT_TRUE(QFile::exists(copy));
    auto again = client(0, desktop);
    EXPECT_FALSE(QFile::exists(copy));
    // The recreated cache folder also grants no read access to group or others.
    EXPECT_EQ(QFileInfo(again->cacheFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(RemoteFiles, AStudentsSessionReachesItsOwnFilesAndTheCatalogueOnlyAndAVisitorTheCatalogue)
{
    TempDataDir adminDesktop;
    TempDataDir studentDesktop;
    TempDataDir visitorDesktop;
    auto admin = client(0, adminDesktop);
    const QString another = QStringLiteral("students/ben@example.com/documents/cv.pdf");
    const QString image = QStringLiteral("catalog/universities/crest.png");
    await(admin->upload(another, "another's"));
    await(admin->upload(image, "crest"));

    // A signed-in student session reaches its own path and the catalogue. It is refused download,
    // upload and remove on another student's path.
    RemoteFileStorage student(
        backend.settingsFor(0), signedInSession(kAna, studentDesktop.path()), studentDesktop.path());
    await(student.open());
    await(student.upload(kTranscript, "own"));
    EXPECT_EQ(cachedBytes(await(student.downloadUrl(kTranscript))), "own");
    EXPECT_EQ(cachedBytes(await(student.downloadUrl(image))), "crest");
    EXPECT_EQ(failureCode(student.downloadUrl(another)), u"permission-denied");
    EXPECT_EQ(failureCode(student.upload(another, "taken")), u"permission-denied");
    EXPECT_EQ(failureCode(student.remove(another)), u"permission-denied");

    // A RemoteSession that never signed in acts as a visitor and reads only the catalogue.
    RemoteFileStorage visitor(
        backend.settingsFor(0), std::make_shared<RemoteSession>(visitorDesktop.path()), visitorDesktop.path());
    await(visitor.open());
    EXPECT_EQ(cachedBytes(await(visitor.downloadUrl(image))), "crest");
    EXPECT_EQ(failureCode(visitor.downloadUrl(kTranscript)), u"permission-denied");
    // The administrator can still read the other student's file, so the refusals above come from
    // the session and not from a missing object.
    EXPECT_EQ(cachedBytes(await(admin->downloadUrl(another))), "another's");
}

TEST_F(RemoteFiles, AnUploadHasTheTimeItsBytesNeedBeyondTheCallDeadline)
{
    BackendServerSettings hurried = backend.settingsFor(0);
    // With a 1 ms deadline the blocked remove must miss its deadline, yet the 4 MiB upload below
    // must still finish.
    hurried.callDeadlineMs = 1;
    TempDataDir desktop;
    RemoteFileStorage storage(hurried, session, desktop.path());
    await(storage.open());
    // The files' rows are held while the remove runs, so it cannot answer before its
    // deadline however fast the server is.
    server::SqlConnection holder(PQconnectdb(backend.conninfo().toUtf8().constData()));
    // The transaction is opened through libpq, outside every server. ACCESS EXCLUSIVE blocks even
    // reads of stored_objects until COMMIT.
    holder.run("BEGIN");
    holder.run("LOCK TABLE stored_objects IN ACCESS EXCLUSIVE MODE");
    EXPECT_EQ(failureCode(storage.remove(kTranscript)), u"deadline-exceeded");
    // The lock is released before the upload, so only the upload's own time counts against its
    // allowance.
    holder.run("COMMIT");
    await(storage.upload(kTranscript, patterned(4 * 1024 * 1024)));
    // One stored object: the upload's.
    EXPECT_EQ(backend.storedFileCount(), 1);
}

// previousObject decides whether a complete object already sits at the path before the killed
// upload.
struct KilledUploadCase {
    const char* name;
    bool previousObject;
};

class ServerKilledDuringAnUpload : public RemoteFiles, public ::testing::WithParamInterface<KilledUploadCase> { };

TEST_P(ServerKilledDuringAnUpload, LeavesThePreviousObjectWholeOrNone)
{
    // The doomed process is killed mid-upload. The survivor on server 0 then checks what the
    // database kept.
    const int doomed = backend.startServer();
    TempDataDir survivorDesktop;
    TempDataDir victimDesktop;
    auto survivor = client(0, survivorDesktop);
    auto victim = client(doomed, victimDesktop);
    const QByteArray previous = patterned(3 * 1024 * 1024 + 5);
    if (GetParam().previousObject)
        await(survivor->upload(kTranscript, previous));

    // The upload's transaction is held after its first write, with its object row
    // changed and its chunks not, by a lock this test takes; the server dies there.
    server::SqlConnection holder(PQconnectdb(backend.conninfo().toUtf8().constData()));
    holder.run("BEGIN");
    // SHARE mode lets the upload's transaction change the object row but blocks its chunk inserts,
    // pausing it at a known point.
    holder.run("LOCK TABLE stored_object_chunks IN SHARE MODE");
    QCoro::Task<> upload = victim->upload(kTranscript, patterned(5 * 1024 * 1024));
    // The kill waits until the backend reports the write under way, so it lands inside the
    // upload's transaction.
    ASSERT_TRUE(waitUntil([&] { return backend.fileWriteInFlight(true); }));
    backend.killServer(doomed);
    // The lock is released only after the kill, so the paused transaction cannot complete through
    // the dead server.
    holder.run("COMMIT");
    EXPECT_EQ(failureCode(std::move(upload)), u"unavailable");
    // Before checking the outcome, the test waits until the database no longer shows the dead
    // server's write.
    ASSERT_TRUE(waitUntil([&] { return !backend.fileWriteInFlight(); }));

    // With an earlier version, the stored object must still be exactly those bytes. Without one,
    // there must be no object at all.
    if (GetParam().previousObject) {
        EXPECT_EQ(cachedBytes(await(survivor->downloadUrl(kTranscript))), previous);
    } else {
        EXPECT_EQ(failureCode(survivor->downloadUrl(kTranscript)), u"object-not-found");
    }
    EXPECT_EQ(backend.storedFileCount(), GetParam().previousObject ? 1 : 0);
    // A later upload to the same path still succeeds, so nothing left by the killed upload blocks
    // it.
    await(survivor->upload(kTranscript, "after"));
    EXPECT_EQ(cachedBytes(await(survivor->downloadUrl(kTranscript))), "after");
}

INSTANTIATE_TEST_SUITE_P(Server, ServerKilledDuringAnUpload,
    ::testing::Values(KilledUploadCase { "OverAnEarlierVersion", true }, KilledUploadCase { "OfANewObject", false }),
    [](const auto& info) { return std::string(info.param.name); });

// Each case is a request built by the raw call helpers, outside RemoteFileStorage.
struct MalformedFileCase {
    const char* name;
    RawFileCall call;
};

std::vector<MalformedFileCase> malformedFileCases()
{
    const std::vector<std::string> transcript = segmentsOf(kTranscript.toStdString());
    const int64_t limit = server::kDefaultMaxObjectBytes;
    // Each of these uploads sends one chunk declaring size 1 and carrying one byte, so only the
    // given segments are at fault.
    const auto upload = [&](std::vector<std::string> segments) { return rawUpload({ firstChunk(segments, 1, "x") }); };
    // This first chunk is valid in every field except its content type.
    v1::UploadChunk badContentType = firstChunk(transcript, 1, "x");
    badContentType.set_content_type(std::string("\xff\xfe", 2));
    // BytesPastTheLimitInManyChunks declares exactly the limit, then sends four 3 MiB chunks plus
    // one byte. No single message is large, so only the running total can refuse it.
    return {
        { "UploadOfNoChunks", rawUpload(std::vector<v1::UploadChunk> {}) },
        { "UploadNamingNothing", upload({}) },
        { "SlashInsideASegment", upload({ "students", "ana@example.com/documents", "x.pdf" }) },
        { "ParentSegment", upload({ "students", "ana@example.com", "..", "x.pdf" }) },
        { "EmptySegment", upload({ "students", "", "x.pdf" }) },
        { "ControlCharacter", upload({ "students", "ana@example.com", "documents", "a\x01.pdf" }) },
        { "NulInASegment", upload({ "students", "ana@example.com", "documents", std::string("a\0.pdf", 6) }) },
        { "SegmentNotUtf8", upload({ "students", "ana@example.com", "documents", "\xff\xfe" }) },
        { "ContentTypeNotUtf8", rawUpload({ badContentType }) },
        { "NegativeSize", rawUpload({ firstChunk(transcript, -1, "") }) },
        { "SizePastTheLimit", rawUpload({ firstChunk(transcript, limit + 1, "x") }) },
        { "MoreBytesThanItsSize", rawUpload({ firstChunk(transcript, 1, "x"), moreBytes("y") }) },
        { "FewerBytesThanItsSize", rawUpload({ firstChunk(transcript, 10, "x") }) },
        { "ChunkPastTheMessageLimit",
            rawUpload({ firstChunk(transcript, 5 * 1024 * 1024, std::string(5 * 1024 * 1024, 'x')) }) },
        { "BytesPastTheLimitInManyChunks",
            rawUpload({ firstChunk(transcript, limit, std::string(3 * 1024 * 1024, 'x')),
                moreBytes(std::string(3 * 1024 * 1024, 'x')), moreBytes(std::string(3 * 1024 * 1024, 'x')),
                moreBytes(std::string(3 * 1024 * 1024, 'x')), moreBytes("x") }) },
        { "DownloadWithASlashInsideASegment", rawDownload({ "students", "ana@example.com/documents", "x.pdf" }) },
        { "DeleteOfAParentSegment", rawDelete("students/ana@example.com/../x.pdf") },
        { "FolderRemovalOfNoPath", rawDeleteFolder(std::vector<std::string> {}) },
    };
}

class MalformedFileRequests : public RemoteFiles, public ::testing::WithParamInterface<MalformedFileCase> { };

TEST_P(MalformedFileRequests, AreRefusedAsInvalidAndStoreNothing)
{
    // The Files service is called directly with the administrator's token, so no check in the
    // desktop client runs before the server's.
    auto stub = rawStub<v1::Files>(backend.settingsFor(0));
    const grpc::Status status = callFiles(*stub, session->token(), GetParam().call);
    EXPECT_EQ(status.error_code(), grpc::INVALID_ARGUMENT) << status.error_message();
    // The status details must carry the stable code the desktop maps.
    EXPECT_EQ(status.error_details(), "invalid-argument");
    // Nothing is stored, even by cases whose bytes arrived before the refusal.
    EXPECT_EQ(backend.storedFileCount(), 0);
    // The server is still there.
    EXPECT_EQ(callFiles(*stub, session->token(), rawDownload(kTranscript.toStdString())).error_code(), grpc::NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedFileRequests, ::testing::ValuesIn(malformedFileCases()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
