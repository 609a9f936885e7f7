// A server process as a whole under calls held open by many clients: all its streams
// are capped together, and SIGTERM stops it within its grace whatever its calls do.

#include "protocol/wire_values.h"
#include "server/connections_per_address.h"
#include "tests/platform/remote/held_calls.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;
using std::chrono::milliseconds;

const std::string kCatalogueImage = "catalog/universities/crest.png";

QJsonObject capacitySettings(const QJsonObject& timeouts, QJsonObject limits = {})
{
    limits.insert(QStringLiteral("maxMessageBytes"), 4194304);
    limits.insert(QStringLiteral("connections"), 8);
    return QJsonObject { { "timeouts", timeouts }, { "limits", limits } };
}

void withToken(grpc::ClientContext& context, const std::string& token)
{
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    if (!token.empty())
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
}

// A download whose client has read its first chunk and reads no more: from then on
// the server holds it.
class UnreadDownload {
public:
    UnreadDownload(v1::Files::Stub& stub, const std::string& path, const std::string& token = {})
    {
        withToken(context_, token);
        v1::ObjectRequest request;
        setSegments(request.mutable_path(), segmentsOf(path));
        reader_ = stub.Download(&context_, request);
        v1::DownloadChunk first;
        opened_ = reader_->Read(&first);
    }
    ~UnreadDownload()
    {
        context_.TryCancel();
        v1::DownloadChunk chunk;
        while (reader_->Read(&chunk)) {
        }
        reader_->Finish();
    }
    UnreadDownload(const UnreadDownload&) = delete;
    UnreadDownload& operator=(const UnreadDownload&) = delete;

    bool opened() const { return opened_; }

private:
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReader<v1::DownloadChunk>> reader_;
    bool opened_ = false;
};

// The push stream of a session whose desktop registered a device; open once its server
// sent the stream's first metadata, after counting it.
class OpenPushStream {
public:
    OpenPushStream(v1::Push::Stub& stub, const std::string& token, const std::string& device)
    {
        grpc::ClientContext registering;
        withToken(registering, token);
        v1::PushTokenRequest request;
        request.set_device_token(device);
        v1::PushEmpty empty;
        registered_ = stub.RegisterToken(&registering, request, &empty).ok();
        withToken(context_, token);
        reader_ = stub.Listen(&context_, v1::ListenRequest());
        reader_->WaitForInitialMetadata();
    }
    ~OpenPushStream()
    {
        if (finished_)
            return;
        context_.TryCancel();
        ended();
    }
    OpenPushStream(const OpenPushStream&) = delete;
    OpenPushStream& operator=(const OpenPushStream&) = delete;

    bool registered() const { return registered_; }

    // How the stream ended, once the server ended it.
    grpc::Status ended()
    {
        finished_ = true;
        v1::ForegroundMessage message;
        while (reader_->Read(&message)) {
        }
        return reader_->Finish();
    }

private:
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReader<v1::ForegroundMessage>> reader_;
    bool registered_ = false;
    bool finished_ = false;
};

// The published catalogue in parts, as a signed-out desktop reads it.
grpc::Status readCatalogueInParts(v1::Documents::Stub& stub)
{
    grpc::ClientContext context;
    withToken(context, {});
    v1::QueryRequest request;
    wire::encodePath({ QStringLiteral("universities") }, *request.mutable_collection());
    v1::Filter* published = request.add_filters();
    published->set_field("isPublished");
    wire::encodeValue(Value(true), *published->mutable_equals());
    const auto reader = stub.RunQueryInParts(&context, request);
    v1::QueryResponse part;
    while (reader->Read(&part)) {
    }
    return reader->Finish();
}

// A get without a session: of a setting the signed-out desktop reads, a row at most.
grpc::Status get(v1::Documents::Stub& stub, const QString& path = QStringLiteral("publicConfig/runtimeServices"))
{
    grpc::ClientContext context;
    withToken(context, {});
    v1::GetRequest request;
    wire::encodePath(path.split(u'/'), *request.mutable_document());
    v1::GetResponse response;
    return stub.Get(&context, request, &response);
}

class ServerCapacity : public HeldCallsBackend { };

// A push stream, an unread download and a stalled upload fill a process allowed three:
// any further stream of any kind and any client is refused at once with a sentence,
// while calls that are not streams are served; once one ends, another is served.
TEST_F(ServerCapacity, AllItsOpenStreamsAreCappedTogether)
{
    const int server = startServer(capacitySettings({}, QJsonObject { { "maxOpenStreams", 3 } }));
    storeObject(kCatalogueImage, 11 * kMiB);
    const BackendServerSettings address = backend_->settingsFor(server);
    const auto files = rawStub<v1::Files>(address);
    const auto documents = rawStub<v1::Documents>(address);
    const auto push = rawStub<v1::Push>(address);
    const int stagedBefore = stagedChunks();

    OpenPushStream listening(*push, studentToken(0), "device-0");
    ASSERT_TRUE(listening.registered());
    UnreadDownload unread(*files, kCatalogueImage);
    ASSERT_TRUE(unread.opened());
    auto stalled = std::make_unique<HeldUpload>(*files, studentToken(1), documentOf(1, 0), 3 * kMiB, 2 * kMiB);
    ASSERT_TRUE(eventually([&] { return stagedChunks() == stagedBefore + 2; }));

    const auto expectRefused = [](const grpc::Status& status, const char* what) {
        EXPECT_EQ(status.error_code(), grpc::RESOURCE_EXHAUSTED) << what << ": " << status.error_message();
        EXPECT_EQ(status.error_details(), "resource-exhausted") << what;
        EXPECT_EQ(status.error_message(),
            "The server is busy with as many transfers as it can hold. Try again in a moment.")
            << what;
    };
    expectRefused(callFiles(*files, {}, rawDownload(kCatalogueImage)), "a download");
    expectRefused(readCatalogueInParts(*documents), "a read in parts");
    expectRefused(HeldUpload(*files, studentToken(2), documentOf(2, 0), 5, 5).finish(), "an upload");
    OpenPushStream another(*push, studentToken(3), "device-3");
    expectRefused(another.ended(), "a push stream");
    const grpc::Status read = get(*documents);
    EXPECT_TRUE(read.ok()) << read.error_message();

    EXPECT_EQ(stalled->abandon().error_code(), grpc::CANCELLED);
    stalled.reset();
    std::string bytes;
    EXPECT_TRUE(eventually([&] {
        bytes.clear();
        return callFiles(*files, {}, rawDownload(kCatalogueImage, &bytes)).ok();
    }));
    EXPECT_EQ(qint64(bytes.size()), 11 * kMiB);
}

// A read stuck in a statement that waits for a lock (the server's lock timeout is long
// here), beside a stalled upload, an unread download and a push stream: SIGTERM ends the
// process once its grace has passed, and it says so in its exit status.
TEST_F(ServerCapacity, SigtermStopsTheServerWithinItsGraceWhateverItsCallsAreDoing)
{
    constexpr int kGraceMs = 4000;
    const int server = startServer(capacitySettings(
        QJsonObject { { "stopMs", kGraceMs }, { "lockMs", 600000 }, { "statementMs", 600000 } }));
    storeObject(kCatalogueImage, 11 * kMiB);
    const BackendServerSettings address = backend_->settingsFor(server);
    const auto files = rawStub<v1::Files>(address);
    const auto documents = rawStub<v1::Documents>(address);
    const auto push = rawStub<v1::Push>(address);
    const int stagedBefore = stagedChunks();

    OpenPushStream listening(*push, studentToken(0), "device-0");
    UnreadDownload unread(*files, kCatalogueImage);
    HeldUpload stalled(*files, studentToken(1), documentOf(1, 0), 3 * kMiB, 2 * kMiB);
    ASSERT_TRUE(eventually([&] { return stagedChunks() == stagedBefore + 2; }));

    server::SqlConnection holder(PQconnectdb(backend_->conninfo().toUtf8().constData()));
    holder.run("BEGIN");
    holder.run("LOCK TABLE documents IN ACCESS EXCLUSIVE MODE");
    grpc::Status held;
    std::thread reader([&] { held = get(*documents); });
    const QByteArray waiting = "SELECT count(*)::text FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                               "AND query = 'SELECT data FROM documents WHERE parent = $1 AND id = $2' "
                               "AND application_name = 'server-"
        + QByteArray::number(server) + "'";
    EXPECT_TRUE(eventually([&] { return sql(waiting.constData()) != "0"; }));

    const auto signalled = std::chrono::steady_clock::now();
    const int status = backend_->terminateServer(server, 60000);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - signalled);
    std::printf("stopped %lld ms after SIGTERM, exit status %d\n", static_cast<long long>(took.count()), status);
    EXPECT_EQ(status, 1);
    // A busy machine may be slow to run the process's last steps, never by seconds.
    EXPECT_LT(took.count(), kGraceMs + 6000);

    holder.run("ROLLBACK");
    reader.join();
    EXPECT_FALSE(held.ok());
}

// A server that starts while another migrates the database waits for the other's
// migration lock; SIGTERM meanwhile stops it within its grace, and as it had not begun
// serving, with nothing left running.
TEST_F(ServerCapacity, SigtermStopsAServerWaitingAtItsStartForAnotherServersMigration)
{
    constexpr int kGraceMs = 4000;
    server::SqlConnection migrating(PQconnectdb(backend_->conninfo().toUtf8().constData()));
    // The advisory lock every server takes to migrate.
    migrating.run("SELECT pg_advisory_lock(7365102)");
    const int server = backend_->startServerWithoutWaiting(capacitySettings(QJsonObject { { "stopMs", kGraceMs } }));
    servers_.push_back(server);
    const QByteArray asking = "SELECT count(*)::text FROM pg_stat_activity WHERE query LIKE '%advisory_lock(7365102)%' "
                              "AND application_name = 'server-"
        + QByteArray::number(server) + "'";
    ASSERT_TRUE(eventually([&] { return sql(asking.constData()) != "0"; }));

    const auto signalled = std::chrono::steady_clock::now();
    const int status = backend_->terminateServer(server, kGraceMs + 6000);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - signalled);
    std::printf("stopped %lld ms after SIGTERM, exit status %d\n", static_cast<long long>(took.count()), status);
    EXPECT_EQ(status, 0);
    EXPECT_LT(took.count(), kGraceMs);
}

// A listening socket on the loopback address and the connections accepted on it, each
// made from the loopback address the test names.
class Loopback {
public:
    Loopback()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = addressOf("127.0.0.1", 0);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 64), 0);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = address.sin_port;
    }
    ~Loopback()
    {
        for (const int fd : clients_)
            close(fd);
        close(listener_);
    }

    // The server's side of a new connection from `from`.
    int accepted(const char* from)
    {
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source = addressOf(from, 0);
        EXPECT_EQ(bind(client, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
        sockaddr_in target = addressOf("127.0.0.1", 0);
        target.sin_port = port_;
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
        clients_.push_back(client);
        return accept(listener_, nullptr, nullptr);
    }

private:
    static sockaddr_in addressOf(const char* text, in_port_t port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = port;
        inet_pton(AF_INET, text, &address.sin_addr);
        return address;
    }

    int listener_ = -1;
    in_port_t port_ = 0;
    std::vector<int> clients_;
};

// The count of connections per address the server keeps where gRPC accepts them, over
// real loopback sockets: the cap holds per address, and a connection closed (its
// descriptor then reused by another) no longer counts.
TEST(ConnectionsPerAddress, AnAddressPastItsCapIsRefusedUntilOneOfItsConnectionsCloses)
{
    Loopback loopback;
    server::ConnectionsPerAddress connections(3);
    std::vector<int> first;
    for (int i = 0; i < 3; ++i) {
        first.push_back(loopback.accepted("127.0.0.2"));
        EXPECT_TRUE(connections.admit(first.back()));
    }
    const int fourth = loopback.accepted("127.0.0.2");
    EXPECT_FALSE(connections.admit(fourth));
    close(fourth);
    // Another address has a cap of its own.
    const int other = loopback.accepted("127.0.0.3");
    EXPECT_TRUE(connections.admit(other));

    // The descriptor of a closed connection is reused by the next one accepted: the count
    // tells the new socket from the one it counted.
    const int closed = first.front();
    close(closed);
    const int next = loopback.accepted("127.0.0.2");
    const int again = dup2(next, closed);
    close(next);
    ASSERT_EQ(again, closed);
    EXPECT_TRUE(connections.admit(again));
    const int past = loopback.accepted("127.0.0.2");
    EXPECT_FALSE(connections.admit(past));

    for (const int fd : { first[1], first[2], other, again, past })
        close(fd);
}

// A TCP connection to the server at `port` made from the loopback address `from`, that
// sends nothing: an idle connection, as a client that opens many and uses none holds.
int idleConnection(const char* from, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, from, &address.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    address.sin_port = htons(in_port_t(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Whether the server has closed the connection: reading it finds its end.
bool closedByServer(int fd)
{
    char byte = 0;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Idle connections from one address, past the cap of the settings: the server closes each
// new one as it accepts it and keeps the rest, and a desktop on another address is
// served meanwhile.
TEST_F(ServerCapacity, AnAddressHoldsNoMoreConnectionsThanItsCapWhileOthersAreServed)
{
    constexpr int kCap = 16;
    constexpr int kPast = 8;
    const int server = startServer(capacitySettings(QJsonObject {}, QJsonObject { { "connectionsPerAddress", kCap } }));
    const BackendServerSettings address = backend_->settingsFor(server);
    std::vector<int> idle;
    for (int i = 0; i < kCap + kPast; ++i)
        idle.push_back(idleConnection("127.0.0.2", address.address.section(u':', -1).toInt()));
    const auto closed = [&] { return std::count_if(idle.begin(), idle.end(), closedByServer); };
    EXPECT_TRUE(eventually([&] { return closed() >= kPast; }));

    const auto documents = rawStub<v1::Documents>(address);
    const grpc::Status served = get(*documents);
    EXPECT_TRUE(served.ok()) << served.error_message();
    EXPECT_EQ(closed(), kPast);
    for (const int fd : idle)
        close(fd);
}

constexpr int kUniversities = 200;

QString universityId(int i)
{
    return QStringLiteral("u%1").arg(i, 3, 10, QChar(u'0'));
}

// A read in parts of the whole catalogue, as a query or as a many-reads call of a get of
// each university and then the query, that its caller leaves unread until told to read
// it to the end, on a thread of its own, so that no read waits for another's turn.
class StalledReadInParts {
public:
    StalledReadInParts(v1::Documents::Stub& stub, const std::string& token, bool many)
    {
        withToken(context_, token);
        v1::QueryRequest query;
        wire::encodePath({ QStringLiteral("universities") }, *query.mutable_collection());
        if (!many) {
            queryReader_ = stub.RunQueryInParts(&context_, query);
            return;
        }
        v1::ReadManyRequest request;
        for (int i = 0; i < kUniversities; ++i)
            wire::encodePath({ QStringLiteral("universities"), universityId(i) },
                *request.add_reads()->mutable_get()->mutable_document());
        *request.add_reads()->mutable_query() = query;
        request.set_results_may_go_on(true);
        manyReader_ = stub.ReadManyInParts(&context_, request);
    }
    ~StalledReadInParts()
    {
        if (taking_.joinable())
            taking_.join();
    }
    StalledReadInParts(const StalledReadInParts&) = delete;
    StalledReadInParts& operator=(const StalledReadInParts&) = delete;

    void takeAll()
    {
        taking_ = std::thread([this] {
            if (queryReader_) {
                v1::QueryResponse part;
                while (queryReader_->Read(&part))
                    documents_ += part.documents_size();
                status_ = queryReader_->Finish();
                return;
            }
            v1::ReadManyResponse part;
            while (manyReader_->Read(&part))
                for (const v1::ReadResult& result : part.results())
                    documents_ += result.has_document() ? int(result.document().exists())
                                                        : result.documents().documents_size();
            status_ = manyReader_->Finish();
        });
    }
    // Once taken: how the read ended, and how many documents it gave.
    grpc::Status taken(int& documents)
    {
        taking_.join();
        documents = documents_;
        return status_;
    }

private:
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReader<v1::QueryResponse>> queryReader_;
    std::unique_ptr<grpc::ClientReader<v1::ReadManyResponse>> manyReader_;
    std::thread taking_;
    int documents_ = 0;
    grpc::Status status_;
};

// Three students leave twelve reads in parts of a large catalogue unread, queries and
// many-reads calls. A part is read on a connection given back before it is sent, so
// while they wait for their callers they hold none of the server's database
// connections, and another caller's Get is answered at once; each read, taken at last,
// is whole.
TEST_F(ServerCapacity, StalledReadsInPartsLeaveAnotherCallersGetAConnection)
{
    const int server = startServer(capacitySettings({}));
    Documents universities;
    for (int i = 0; i < kUniversities; ++i)
        universities.push_back({ QStringLiteral("universities/") + universityId(i),
            { { "name", QStringLiteral("University %1").arg(i) }, { "isPublished", true },
                { "description", QString(80 * 1024, QChar(u'a' + i % 26)) } } });
    put(universities, 50);
    const BackendServerSettings address = backend_->settingsFor(server);

    std::vector<std::unique_ptr<v1::Documents::Stub>> students;
    std::vector<std::unique_ptr<StalledReadInParts>> stalled;
    std::vector<int> expected;
    for (int s = 0; s < 3; ++s) {
        students.push_back(ownConnectionStub<v1::Documents>(address));
        const std::string token = studentToken(s);
        for (int r = 0; r < 4; ++r) {
            const bool many = r % 2 == 0;
            stalled.push_back(std::make_unique<StalledReadInParts>(*students.back(), token, many));
            expected.push_back(many ? 2 * kUniversities : kUniversities);
        }
    }
    // The database connections the server has held in a transaction for more than a
    // moment: the reads' snapshots, not the sessions looked up meanwhile.
    const QByteArray inTransaction = "SELECT count(*)::text FROM pg_stat_activity "
                                     "WHERE xact_start < now() - interval '1 second' AND application_name = 'server-"
        + QByteArray::number(server) + "'";
    // Given the time to hold one, none has.
    EXPECT_FALSE(eventually([&] { return sql(inTransaction.constData()).toInt() > 0; }, 2000));

    const auto reader = ownConnectionStub<v1::Documents>(address);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    context.AddMetadata(std::string(server::kSessionTokenKey), studentToken(3));
    v1::GetRequest request;
    wire::encodePath({ QStringLiteral("universities"), QStringLiteral("u001") }, *request.mutable_document());
    v1::GetResponse response;
    const auto asked = std::chrono::steady_clock::now();
    const grpc::Status read = reader->Get(&context, request, &response);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - asked);
    std::printf("a Get beside twelve stalled reads in parts: %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_TRUE(read.ok()) << read.error_message();
    EXPECT_TRUE(response.document().exists());
    // Far inside its deadline, with room for a busy machine.
    EXPECT_LT(took.count(), 5000);

    for (const auto& read : stalled)
        read->takeAll();
    for (size_t r = 0; r < stalled.size(); ++r) {
        int documents = 0;
        const grpc::Status status = stalled[r]->taken(documents);
        EXPECT_TRUE(status.ok()) << r << ": " << status.error_message();
        EXPECT_EQ(documents, expected[r]) << r;
    }
}


// Reads the stream of `reader` one message a second, as a desktop on a slow line takes a
// large download or read, until it ends: how it ended, and when, after `from`.
template <typename Message, typename Reader>
std::pair<grpc::Status, milliseconds> readSlowly(Reader& reader, std::chrono::steady_clock::time_point from)
{
    Message message;
    while (reader.Read(&message))
        std::this_thread::sleep_for(std::chrono::seconds(1));
    const grpc::Status status = reader.Finish();
    return { status, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - from) };
}

// A student's download of a large image and her read in parts of a large catalogue, each
// taken a message a second, end within seconds once her account is disabled, as her
// push stream does, instead of going on to their end.
TEST_F(ServerCapacity, AStudentsDownloadAndReadInPartsEndSoonAfterHerAccountIsDisabled)
{
    const int server = startServer(capacitySettings({}));
    storeObject(kCatalogueImage, 11 * kMiB);
    Documents universities;
    for (int i = 0; i < kUniversities; ++i)
        universities.push_back({ QStringLiteral("universities/") + universityId(i),
            { { "name", QStringLiteral("University %1").arg(i) }, { "isPublished", true },
                { "description", QString(80 * 1024, QChar(u'a' + i % 26)) } } });
    put(universities, 50);
    const BackendServerSettings address = backend_->settingsFor(server);
    const auto files = rawStub<v1::Files>(address);
    const auto documents = rawStub<v1::Documents>(address);
    const std::string token = studentToken(0);

    grpc::ClientContext downloading;
    withToken(downloading, token);
    v1::ObjectRequest object;
    setSegments(object.mutable_path(), segmentsOf(kCatalogueImage));
    const auto download = files->Download(&downloading, object);
    grpc::ClientContext reading;
    withToken(reading, token);
    v1::QueryRequest query;
    wire::encodePath({ QStringLiteral("universities") }, *query.mutable_collection());
    const auto read = documents->RunQueryInParts(&reading, query);
    v1::DownloadChunk chunk;
    ASSERT_TRUE(download->Read(&chunk));
    v1::QueryResponse part;
    ASSERT_TRUE(read->Read(&part));

    sql("UPDATE accounts SET disabled = true WHERE email = $1", { server::SqlParam::text(studentEmail(0)) });
    const auto disabled = std::chrono::steady_clock::now();
    std::pair<grpc::Status, milliseconds> downloadEnded;
    std::thread downloader([&] { downloadEnded = readSlowly<v1::DownloadChunk>(*download, disabled); });
    const auto readEnded = readSlowly<v1::QueryResponse>(*read, disabled);
    downloader.join();
    std::printf("after the account was disabled: the download ended in %lld ms, the read in parts in %lld ms\n",
        static_cast<long long>(downloadEnded.second.count()), static_cast<long long>(readEnded.second.count()));
    EXPECT_FALSE(downloadEnded.first.ok());
    EXPECT_FALSE(readEnded.first.ok());
    // The push stream's own bound.
    EXPECT_LT(downloadEnded.second.count(), 8000);
    EXPECT_LT(readEnded.second.count(), 8000);
}

// Twenty-four reads in parts of a large catalogue held unread by three students, then taken
// to their end: the memory they made the server hold goes back to the system within
// seconds of their end, rather than staying at the burst's peak for as long as the
// server runs.
TEST_F(ServerCapacity, MemoryABurstOfHeldStreamsTookGoesBackOnceTheyEnd)
{
    // What the server may still hold above its level before the burst, once it is over:
    // the burst's reads all send at once, none waiting for another's connection.
    constexpr qint64 kNear = 40 * kMiB;
    const int server = startServer(QJsonObject { { "timeouts", QJsonObject { { "freedMemoryMs", 1000 } } },
        { "limits", QJsonObject { { "maxMessageBytes", 4194304 }, { "connections", 8 } } } });
    Documents universities;
    for (int i = 0; i < kUniversities; ++i)
        universities.push_back({ QStringLiteral("universities/") + universityId(i),
            { { "name", QStringLiteral("University %1").arg(i) }, { "isPublished", true },
                { "description", QString(80 * 1024, QChar(u'a' + i % 26)) } } });
    put(universities, 50);
    const BackendServerSettings address = backend_->settingsFor(server);
    std::vector<std::unique_ptr<v1::Documents::Stub>> students;
    std::vector<std::string> tokens;
    for (int s = 0; s < 3; ++s) {
        students.push_back(ownConnectionStub<v1::Documents>(address));
        tokens.push_back(studentToken(s));
    }
    // Once read whole first: what a server keeps for good after its first reads (its
    // threads, the connections' buffers) is in the level before the burst.
    StalledReadInParts first(*students[0], tokens[0], true);
    first.takeAll();
    int documents = 0;
    ASSERT_TRUE(first.taken(documents).ok());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const qint64 before = backend_->serverMemoryBytes(server);

    backend_->resetServerPeakMemory(server);
    std::vector<std::unique_ptr<StalledReadInParts>> stalled;
    for (int s = 0; s < 3; ++s)
        for (int r = 0; r < 8; ++r)
            stalled.push_back(std::make_unique<StalledReadInParts>(*students[size_t(s)], tokens[size_t(s)], r % 2 == 0));
    // Each is read on as soon as it is taken: none waits for a connection another holds.
    for (const auto& read : stalled)
        read->takeAll();
    for (const auto& read : stalled)
        EXPECT_TRUE(read->taken(documents).ok());
    const qint64 peak = backend_->serverPeakMemoryBytes(server);

    const bool wentBack = eventually([&] { return backend_->serverMemoryBytes(server) - before < kNear; }, 20000);
    const qint64 after = backend_->serverMemoryBytes(server);
    std::printf("before the burst %lld MiB, at its peak %lld MiB, after it %lld MiB\n",
        static_cast<long long>(before >> 20), static_cast<long long>(peak >> 20), static_cast<long long>(after >> 20));
    // The burst made the server hold far more than what may stay.
    ASSERT_GT(peak - before, 2 * kNear);
    EXPECT_TRUE(wentBack);
}

// The median of Gets of another caller, one after another, for as long as `busy` holds
// and at least `count` of them.
template <typename Busy> double medianGetMs(v1::Documents::Stub& stub, int count, Busy busy)
{
    std::vector<double> took;
    while (int(took.size()) < count || busy()) {
        const auto start = std::chrono::steady_clock::now();
        const grpc::Status read = get(stub);
        took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        EXPECT_TRUE(read.ok()) << read.error_message();
        std::this_thread::sleep_for(milliseconds(20));
    }
    std::sort(took.begin(), took.end());
    return took[took.size() / 2];
}

// Ten students each send the heaviest requests a client may: an upload of the largest
// file, one that stops a byte short of it, one that sends nothing, and a download of a
// large image it does not read. Another caller's Gets, on a connection of their own,
// are answered meanwhile within 250 ms at the median beyond what they take on this
// machine with nothing else to do. A Get held behind the heavy requests (for a thread,
// a connection or a lock) waits until they end, seconds here; the margin is what a
// busy two-core machine, with every core taken by the students' own requests, adds
// to each answer's turn.
TEST_F(ServerCapacity, FortyOfTheWorstRequestsAtOnceLeaveAnotherCallersGetAnsweredQuickly)
{
    const int server = startServer(capacitySettings({}));
    storeObject(kCatalogueImage, 11 * kMiB);
    const BackendServerSettings address = backend_->settingsFor(server);
    const auto reader = ownConnectionStub<v1::Documents>(address);
    std::vector<std::string> tokens;
    for (int s = 0; s < 10; ++s)
        tokens.push_back(studentToken(s));
    const double unloaded = medianGetMs(*reader, 15, [] { return false; });

    std::atomic<int> sending { 0 };
    std::vector<grpc::Status> stored(tokens.size());
    std::vector<std::thread> students;
    for (size_t s = 0; s < tokens.size(); ++s) {
        ++sending;
        students.emplace_back([&, s] {
            const auto files = ownConnectionStub<v1::Files>(address);
            const int n = int(s);
            UnreadDownload unread(*files, kCatalogueImage, tokens[s]);
            HeldUpload silent(*files, tokens[s], documentOf(n, 0), 10, HeldUpload::kNothingSent);
            HeldUpload stalled(*files, tokens[s], documentOf(n, 1), 12 * kMiB, 12 * kMiB - 1);
            stored[s] = HeldUpload(*files, tokens[s], documentOf(n, 2), 12 * kMiB, 0).finish();
            --sending;
            // Held until every student has sent all.
            while (sending > 0)
                std::this_thread::sleep_for(milliseconds(20));
        });
    }
    const double loaded = medianGetMs(*reader, 15, [&] { return sending > 0; });
    for (std::thread& student : students)
        student.join();
    std::printf("median Get alone %.1f ms, beside forty of the worst requests %.1f ms\n", unloaded, loaded);
    for (const grpc::Status& status : stored)
        EXPECT_TRUE(status.ok()) << status.error_message();
    EXPECT_LT(loaded, unloaded + 250);
}

} // namespace
} // namespace velmora::test
