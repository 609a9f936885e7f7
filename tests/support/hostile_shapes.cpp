#include "tests/support/hostile_shapes.h"

#include "platform/database/value_encoding.h"
#include "protocol/wire_values.h"
#include "server/caller.h"
#include "tests/platform/remote/costly_reads.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/support/client_address.h"

#include <QDateTime>
#include <QUuid>

#include <openssl/ssl.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::test {

namespace {

namespace v1 = backend::v1;
using std::chrono::milliseconds;

constexpr int kPosts = 50;
constexpr qsizetype kPostBytes = 200 * 1000;
// The longest device token the field types take, and the document cap.
constexpr qsizetype kTokenCap = 512;
constexpr qsizetype kDocumentCap = 1024 * 1024;

void within(grpc::ClientContext& context, milliseconds deadline)
{
    context.set_deadline(std::chrono::system_clock::now() + deadline);
}

// Sleeps for `pause` or until `stop` is set, whichever comes first.
void pauseUnless(const std::atomic<bool>& stop, milliseconds pause)
{
    const auto until = std::chrono::steady_clock::now() + pause;
    while (!stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(20));
}

grpc::Status commitAs(HostileCallers& callers, const v1::CommitRequest& request)
{
    grpc::ClientContext context;
    within(context, milliseconds(30000));
    context.AddMetadata(std::string(server::kSessionTokenKey), callers.token());
    v1::CommitResponse response;
    return callers.student().Commit(&context, request, &response);
}

// Runs `call` on `count` threads at once and waits for them.
template <typename Call> void atOnce(int count, Call call)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&call, i] { call(i); });
    for (std::thread& thread : threads)
        thread.join();
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// A student whose pushes the database refuses: she names a device token past the cap
// once (refused), then one at it, and queues a push and an e-mail near the document
// cap to herself every second. Neither may hold a request of anyone else.
void undeliverable(HostileCallers& callers, const std::atomic<bool>& stop, ShapeRecord& record)
{
    const QString self = callers.target().studentEmail;
    const QString student = QStringLiteral("students/") + self;
    if (record.rounds == 0) {
        for (const qsizetype length : { qsizetype(3000), kTokenCap }) {
            const ValueMap device { { QStringLiteral("pushSubscriptions"),
                ValueList { ValueMap { { QStringLiteral("token"), noise(length, quint32(length)) },
                    { QStringLiteral("enabled"), true } } } } };
            const grpc::Status status = commitAs(callers, commitOf(v1::Write::MERGE, student, device));
            record.ended(status);
            if (length > kTokenCap && status.ok())
                record.fault("a device token of 3,000 characters was stored");
        }
    }
    record.ended(commitAs(callers,
        commitOf(v1::Write::CREATE, QStringLiteral("outboundPushNotifications/") + newId(), queuedPush(self))));
    record.ended(commitAs(callers,
        commitOf(
            v1::Write::CREATE, QStringLiteral("outboundEmails/") + newId(), queuedEmail(self, kDocumentCap - 240))));
    pauseUnless(stop, milliseconds(1000));
}

// Eight reads in parts of the board, as a signed-out desktop loads it, that the
// visitor never reads, renewed every few seconds: half as queries, half as many-reads
// calls of that one query.
void unreadReadsInParts(HostileCallers& callers, const std::atomic<bool>& stop, ShapeRecord& record)
{
    struct Unread {
        grpc::ClientContext context;
        std::unique_ptr<grpc::ClientReader<v1::QueryResponse>> query;
        std::unique_ptr<grpc::ClientReader<v1::ReadManyResponse>> many;
    };
    std::vector<std::unique_ptr<Unread>> unread;
    for (int i = 0; i < 8; ++i) {
        auto read = std::make_unique<Unread>();
        within(read->context, milliseconds(120000));
        if (i % 2 == 0) {
            read->query = callers.signedOut().RunQueryInParts(&read->context, visiblePosts(400));
        } else {
            v1::ReadManyRequest request;
            *request.add_reads()->mutable_query() = visiblePosts(400);
            request.set_results_may_go_on(true);
            read->many = callers.signedOut().ReadManyInParts(&read->context, request);
        }
        unread.push_back(std::move(read));
    }
    pauseUnless(stop, milliseconds(5000));
    for (const auto& read : unread) {
        read->context.TryCancel();
        if (read->query) {
            v1::QueryResponse part;
            while (read->query->Read(&part)) { }
            record.ended(read->query->Finish());
        } else {
            v1::ReadManyResponse part;
            while (read->many->Read(&part)) { }
            record.ended(read->many->Finish());
        }
    }
}

// Eight signed-out many-reads calls at once, each of 4,000 queries the posts' index
// cannot answer: visible posts whose text is one no post has.
void manyUnindexedQueries(HostileCallers& callers, const std::atomic<bool>&, ShapeRecord& record)
{
    v1::ReadManyRequest request;
    for (int i = 0; i < 4000; ++i) {
        v1::QueryRequest* query = request.add_reads()->mutable_query();
        *query = collectionQuery("communityPosts");
        v1::Filter* hidden = query->add_filters();
        hidden->set_field("isHidden");
        wire::encodeValue(Value(false), *hidden->mutable_equals());
        v1::Filter* text = query->add_filters();
        text->set_field("text");
        wire::encodeValue(Value(QStringLiteral("no such text %1").arg(i)), *text->mutable_equals());
    }
    std::mutex mutex;
    atOnce(8, [&](int) {
        grpc::ClientContext context;
        within(context, milliseconds(60000));
        v1::ReadManyResponse response;
        const grpc::Status status = callers.signedOut().ReadMany(&context, request, &response);
        const std::lock_guard lock(mutex);
        record.ended(status);
    });
}

// Eight signed-out queries at once of the first post in the order of its text, which
// no index gives, five times over.
void orderNoIndexGives(HostileCallers& callers, const std::atomic<bool>& stop, ShapeRecord& record)
{
    v1::QueryRequest byText = visiblePosts(1);
    byText.mutable_orders(0)->set_field("text");
    std::mutex mutex;
    for (int times = 0; times < 5 && !stop; ++times)
        atOnce(8, [&](int) {
            grpc::ClientContext context;
            within(context, milliseconds(60000));
            v1::QueryResponse response;
            const grpc::Status status = callers.signedOut().RunQuery(&context, byText, &response);
            const std::lock_guard lock(mutex);
            record.ended(status);
        });
}

// Five sign-ins with the right password whose caller gives up after 100 ms, in the
// middle of the password's check, then one that waits: that one is signed in.
void signInsCutOff(HostileCallers& callers, const std::atomic<bool>&, ShapeRecord& record)
{
    v1::SignInRequest request;
    request.set_email(callers.target().studentEmail.toStdString());
    request.set_password(callers.target().studentPassword);
    for (int i = 0; i < 5; ++i) {
        grpc::ClientContext context;
        within(context, milliseconds(100));
        v1::SignInResponse response;
        record.ended(callers.accounts().SignIn(&context, request, &response));
    }
    grpc::ClientContext context;
    within(context, milliseconds(60000));
    v1::SignInResponse response;
    const grpc::Status status = callers.accounts().SignIn(&context, request, &response);
    record.ended(status);
    if (status.ok() && response.has_session())
        callers.setToken(response.session().token());
    else
        record.fault(
            "the right password was refused after sign-ins cut off by their deadline: " + status.error_message());
}

// Merges onto documents nobody stored, which only a create could make: a manual staff
// task in an administrator's name and a post that is nothing but a report count.
void mergesOntoAbsent(HostileCallers& callers, const std::atomic<bool>& stop, ShapeRecord& record)
{
    for (int i = 0; i < 10 && !stop; ++i) {
        const ValueMap task { { QStringLiteral("title"), QStringLiteral("Call the student back") },
            { QStringLiteral("assignedToEmail"), QStringLiteral("advisor@velmora.example") },
            { QStringLiteral("createdByName"), QStringLiteral("Velmora Admin") },
            { QStringLiteral("status"), QStringLiteral("Open") } };
        const grpc::Status manual
            = commitAs(callers, commitOf(v1::Write::MERGE, QStringLiteral("staffTasks/manual-") + newId(), task));
        record.ended(manual);
        if (manual.ok())
            record.fault("a merge stored a manual staff task");
        const ValueMap report { { QStringLiteral("reportCount"), Value::increment(qint64(1)) } };
        const grpc::Status ghost
            = commitAs(callers, commitOf(v1::Write::MERGE, QStringLiteral("communityPosts/ghost-") + newId(), report));
        record.ended(ghost);
        if (ghost.ok())
            record.fault("a merge stored a post that is only a report count");
    }
}

// A burst of TLS connections from one address that make no call, held a few seconds.
// Each is made and shaken hands on here, with no gRPC channel behind it, so that it
// is gone as soon as it is closed.
void idleConnections(HostileCallers& callers, const std::atomic<bool>& stop, ShapeRecord& record)
{
    const QString server = callers.target().server.address;
    const int port = server.section(u':', -1).toInt();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // What gRPC's clients offer; a server that is offered nothing closes the connection.
    static const unsigned char kHttp2[] = { 2, 'h', '2' };
    SSL_CTX_set_alpn_protos(context, kHttp2, sizeof kHttp2);
    std::vector<std::pair<int, SSL*>> idle;
    int connected = 0;
    for (int i = 0; i < callers.target().idleConnections && !stop; ++i) {
        const int fd = connectFrom(kHostileAddress, "127.0.0.1", port);
        if (fd < 0) {
            ++record.endings["not connected"];
            continue;
        }
        // A connection the server shuts down past its cap ends the handshake at once; one
        // that is never answered gives up after a few seconds.
        const timeval wait { 5, 0 };
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        SSL* tls = SSL_new(context);
        SSL_set_fd(tls, fd);
        const bool shaken = SSL_connect(tls) == 1;
        connected += shaken;
        ++record.endings[shaken ? "connected" : "not connected"];
        idle.emplace_back(fd, tls);
    }
    pauseUnless(stop, milliseconds(3000));
    for (const auto& [fd, tls] : idle) {
        SSL_free(tls);
        close(fd);
    }
    SSL_CTX_free(context);
}

const std::vector<HostileShape> kShapes {
    { "AStudentsDeliveriesTheDatabaseRefuses", undeliverable },
    { "EightSignedOutReadsInPartsLeftUnread", unreadReadsInParts },
    { "EightSignedOutManyReadsOfUnindexedQueries", manyUnindexedQueries },
    { "SignedOutQueriesInAnOrderNoIndexGives", orderNoIndexGives },
    { "RightPasswordSignInsCutOffByTheirDeadline", signInsCutOff },
    { "MergesOntoAbsentDocuments", mergesOntoAbsent },
    { "ABurstOfIdleTlsConnectionsFromOneAddress", idleConnections },
};

} // namespace

DocumentRows hostilePosts(const QString& author)
{
    DocumentRows posts;
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(kPosts) * 60000;
    for (int i = 0; i < kPosts; ++i)
        posts.push_back({ QStringLiteral("communityPosts/h%1").arg(i, 3, 10, QChar(u'0')),
            { { "authorEmail", author }, { "text", noise(kPostBytes, quint32(500 + i)) }, { "isHidden", false },
                { "createdAt", Timestamp::fromMillis(start + i * 60000) } } });
    return posts;
}

ValueMap queuedPush(const QString& recipient)
{
    return ValueMap { { QStringLiteral("recipientEmail"), recipient },
        { QStringLiteral("title"), QStringLiteral("Your offer") },
        { QStringLiteral("body"), QStringLiteral("Leeds made you an offer.") },
        { QStringLiteral("kind"), QStringLiteral("offer") }, { QStringLiteral("status"), QStringLiteral("queued") },
        { QStringLiteral("createdAt"), Value::serverTimestamp() }, { QStringLiteral("createdBy"), recipient } };
}

ValueMap queuedEmail(const QString& recipient, qsizetype bytes)
{
    ValueMap email { { QStringLiteral("toEmail"), recipient },
        { QStringLiteral("recipientName"), QStringLiteral("Ada") },
        { QStringLiteral("templateKind"), QStringLiteral("consultation_booked") },
        { QStringLiteral("context"),
            ValueMap { { QStringLiteral("topic"), QStringLiteral("Visa") },
                { QStringLiteral("timeSlot"), QStringLiteral("Monday 10:00") } } },
        { QStringLiteral("createdBy"), recipient }, { QStringLiteral("status"), QStringLiteral("queued") },
        { QStringLiteral("createdAt"), Value::serverTimestamp() } };
    if (bytes == 0)
        return email;
    // Measured with the time the commit stores in place of its sentinel.
    const auto storedSize = [&] {
        ValueMap stored = email;
        stored.insert(QStringLiteral("createdAt"), Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()));
        return documents::encodeDocument(stored).size();
    };
    email.insert(QStringLiteral("notes"), QString());
    while (storedSize() != bytes)
        email.insert(QStringLiteral("notes"),
            QString(email.value(QStringLiteral("notes")).toText().size() + (bytes - storedSize()), u'n'));
    return email;
}

std::string refuseDeliveriesTo(const QString& recipient)
{
    return "CREATE OR REPLACE FUNCTION refused_deliveries() RETURNS trigger LANGUAGE plpgsql AS $$\n"
           "BEGIN\n"
           "  IF NEW.recipient_email = '"
        + recipient.toStdString()
        + "' THEN\n"
          "    RAISE EXCEPTION 'a value the database cannot store' USING ERRCODE = '54000';\n"
          "  END IF;\n"
          "  RETURN NEW;\n"
          "END\n"
          "$$;\n"
          "DROP TRIGGER IF EXISTS refused_deliveries ON push_deliveries;\n"
          "CREATE TRIGGER refused_deliveries BEFORE INSERT ON push_deliveries FOR EACH ROW\n"
          "  EXECUTE FUNCTION refused_deliveries();\n";
}

std::string stopRefusingDeliveries()
{
    return "DROP TRIGGER IF EXISTS refused_deliveries ON push_deliveries; "
           "DROP FUNCTION IF EXISTS refused_deliveries()";
}

v1::CommitRequest commitOf(v1::Write::Kind kind, const QString& path, const ValueMap& data)
{
    v1::CommitRequest request;
    v1::Write* write = request.add_writes();
    write->set_kind(kind);
    wire::encodePath(path.split(u'/'), *write->mutable_document());
    wire::encodeMap(data, *write->mutable_data());
    return request;
}

HostileCallers::HostileCallers(const HostileTarget& target)
    : target_(target)
{
    // The visitor's window of what the server may send unasked is the smallest HTTP/2
    // has: a read it leaves unread stays unread.
    grpc::ChannelArguments smallWindow;
    smallWindow.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 1024);
    signedOut_ = v1::Documents::NewStub(ownConnection(smallWindow));
    student_ = v1::Documents::NewStub(ownConnection());
    accounts_ = v1::Accounts::NewStub(ownConnection());

    v1::SignInRequest request;
    request.set_email(target.studentEmail.toStdString());
    request.set_password(target.studentPassword);
    grpc::ClientContext context;
    within(context, milliseconds(60000));
    v1::SignInResponse response;
    const grpc::Status status = accounts_->SignIn(&context, request, &response);
    if (!status.ok() || !response.has_session())
        throw std::runtime_error("the hostile student cannot sign in: " + status.error_message());
    token_ = response.session().token();
}

std::string HostileCallers::token()
{
    const std::lock_guard lock(mutex_);
    return token_;
}

void HostileCallers::setToken(std::string token)
{
    const std::lock_guard lock(mutex_);
    token_ = std::move(token);
}

std::shared_ptr<grpc::Channel> HostileCallers::ownConnection(grpc::ChannelArguments arguments) const
{
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    leaveFrom(arguments, kHostileAddress);
    return rawChannel(target_.server, arguments);
}

void ShapeRecord::ended(const grpc::Status& status)
{
    std::string code = status.ok() ? "ok" : status.error_details();
    if (code.empty())
        code = "grpc-" + std::to_string(int(status.error_code()));
    ++endings[code];
}

void ShapeRecord::fault(const std::string& what)
{
    if (faults.size() < 8)
        faults.push_back(what);
}

std::string ShapeRecord::summary() const
{
    std::string out = std::to_string(rounds) + " rounds;";
    for (const auto& [code, count] : endings)
        out += " " + code + " " + std::to_string(count);
    return out;
}

const std::vector<HostileShape>& hostileShapes()
{
    return kShapes;
}

const HostileShape& hostileShape(const std::string& name)
{
    for (const HostileShape& shape : kShapes)
        if (name == shape.name)
            return shape;
    throw std::invalid_argument("no hostile shape " + name);
}

HostileLoop::HostileLoop(HostileCallers& callers, const HostileShape& shape)
    : thread_([this, &callers, &shape] {
        startedAt_ = std::chrono::steady_clock::now();
        started_ = true;
        while (!stop_) {
            try {
                shape.round(callers, stop_, record_);
            } catch (const std::exception& error) {
                record_.fault(std::string("the round stopped: ") + error.what());
                break;
            }
            ++record_.rounds;
        }
    })
{
}

HostileLoop::~HostileLoop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool HostileLoop::inForce(std::chrono::milliseconds settle) const
{
    return started_ && std::chrono::steady_clock::now() - startedAt_ >= settle;
}

ShapeRecord HostileLoop::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    return record_;
}

} // namespace velmora::test
