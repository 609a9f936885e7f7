/*
 * Exercises the network HTTP client against local servers, along with the client that loads the
 * network library at its first request and the fake. LoopbackServer gives well-formed replies
 * through QHttpServer, while RawServer writes to sockets by hand to send a reply with no length or
 * no reply at all. Each client is built with a time limit in milliseconds and a body cap in bytes.
 * Most checks read the failure code of a request that ends without a response.
 */
#include "platform/os/fake_http_client.h"
#include "platform/network/network_http_client.h"
#include "platform/os/deferred_http_client.h"
#include "tests/support/await.h"
#include "tests/support/service_failure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora {
namespace {

using test::await;
using test::failureCode;

// Body cap in bytes shared by every client here: /bytes/1000 fits and /bytes/1001 does not.
constexpr qint64 kCap = 1000;

// A partner-like service on the loopback interface.
class LoopbackServer {
public:
    LoopbackServer()
    {
        server_.route(QStringLiteral("/inventory"), [this](const QHttpServerRequest& request) {
            // Records the user-agent of the last request, so a test can check the client sent the
            // headers it was given.
            userAgent = request.value("user-agent");
            return QHttpServerResponse("application/json", QByteArray(R"({"data":{"result":[]}})"));
        });
        server_.route(QStringLiteral("/unavailable"), [] {
            return QHttpServerResponse("text/plain", "down", QHttpServerResponse::StatusCode::ServiceUnavailable);
        });
        // Answers with as many bytes as the path asks for, which lets tests land on either side of
        // kCap.
        server_.route(QStringLiteral("/bytes/<arg>"),
            [](int size) { return QHttpServerResponse("application/octet-stream", QByteArray(size, 'x')); });
        // listen picks a free local port and returns it, and url() builds addresses from it.
        port_ = server_.listen(QHostAddress::LocalHost);
    }

    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)); }

    QByteArray userAgent;

private:
    QHttpServer server_;
    int port_ = 0;
};

// A server that answers the way QHttpServer never does: without a length, in a
// slow trickle, or not at all.
class RawServer {
public:
    // Silent accepts connections and never writes. EndlessBody answers each read with headers that
    // give no length, then 50 chunks of 100 bytes: 5000 in all, five times kCap.
    enum class Mode { Silent, EndlessBody };

    explicit RawServer(Mode mode)
        : mode_(mode)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Each accepted socket is owned here and deleted when the server goes away.
                sockets_.emplace_back(socket);
                if (mode_ == Mode::EndlessBody)
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                        socket->readAll();
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
                        for (int i = 0; i < 50; ++i)
                            socket->write(QByteArray(100, 'y'));
                    });
            }
        });
        server_.listen(QHostAddress::LocalHost);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed").arg(server_.serverPort())); }

private:
    Mode mode_;
    QTcpServer server_;
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
};

TEST(HttpClient, ReturnsStatusHeadersAndBodyAndSendsTheGivenHeaders)
{
    LoopbackServer server;
    NetworkHttpClient client({ 5000, kCap });
    auto pending = client.get(server.url(QStringLiteral("/inventory")), { { "user-agent", "Velmora-App/1.0" } });
    // The answer arrives through the event loop, never inside get itself.
    EXPECT_FALSE(pending.isReady());
    const HttpResponse response = await(std::move(pending));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"data":{"result":[]}})");
    EXPECT_EQ(server.userAgent, "Velmora-App/1.0");
    bool hasType = false;
    // Header names are compared without regard to case.
    for (const auto& [name, value] : response.headers)
        hasType = hasType || (name.toLower() == "content-type" && value == "application/json");
    EXPECT_TRUE(hasType);
}

TEST(HttpClient, AnErrorStatusIsAnAnswerNotAFailure)
{
    LoopbackServer server;
    NetworkHttpClient client({ 5000, kCap });
    // A 503 comes back as a response with its body; only transport problems become failures.
    const HttpResponse response = await(client.get(server.url(QStringLiteral("/unavailable"))));
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, "down");
}

TEST(HttpClient, BodiesUpToTheCapArriveAndLargerOnesFail)
{
    LoopbackServer server;
    NetworkHttpClient client({ 5000, kCap });
    // A body of exactly kCap bytes arrives whole, and one byte more fails.
    EXPECT_EQ(await(client.get(server.url(QStringLiteral("/bytes/%1").arg(kCap)))).body.size(), kCap);
    EXPECT_EQ(failureCode(client.get(server.url(QStringLiteral("/bytes/%1").arg(kCap + 1)))), u"response-too-large");
}

TEST(HttpClient, BodyWithoutALengthIsCutOffAtTheCap)
{
    RawServer server(RawServer::Mode::EndlessBody);
    NetworkHttpClient client({ 5000, kCap });
    // With no length given, the size cannot be judged up front, so the client must stop once more
    // than 1000 of the 5000 bytes have arrived.
    EXPECT_EQ(failureCode(client.get(server.url())), u"response-too-large");
}

TEST(HttpClient, ServerThatNeverAnswersFailsAfterTheTimeLimit)
{
    RawServer server(RawServer::Mode::Silent);
    // A 300 ms limit, with the elapsed check allowing 50 ms of slack below it.
    NetworkHttpClient client({ 300, kCap });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(failureCode(client.get(server.url())), u"timeout");
    EXPECT_GE(elapsed.elapsed(), 250);
}

TEST(HttpClient, RefusedConnectionAndNonWebAddressesFail)
{
    // Listening and then closing leaves a local port that nothing answers on, so the connection is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    NetworkHttpClient client({ 5000, kCap });
    EXPECT_EQ(
        failureCode(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))), u"network-request-failed");
    // Only web addresses are taken: other schemes, a relative path and an empty address all fail
    // as invalid-url.
    for (const char* address : { "file:///etc/passwd", "ftp://example.com/a", "data:text/plain,hi", "/relative", "" })
        EXPECT_EQ(failureCode(client.get(QUrl(QString::fromUtf8(address)))), u"invalid-url") << address;
}

// The network library is found beside the program, as the host finds it.
QCoro::Task<> getAndMarkAnswered(HttpClient* client, QUrl url, bool* answered)
{
    // Swallows the failure and records that get has finished, so the caller can tell whether the
    // answer came inside the call or later.
    try {
        co_await client->get(std::move(url));
    } catch (const ServiceError&) {
    }
    *answered = true;
}

TEST(HttpClient, DeferredClientLoadsTheNetworkLibraryAtTheFirstRequest)
{
    LoopbackServer server;
    // Built from the library file beside the test program. It must match NetworkHttpClient for
    // statuses, sent headers and the cap.
    DeferredHttpClient client(
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kNetworkLibrary), { 5000, kCap });
    EXPECT_EQ(await(client.get(server.url(QStringLiteral("/unavailable")))).status, 503);
    EXPECT_EQ(await(client.get(server.url(QStringLiteral("/inventory")), { { "user-agent", "Velmora-App/1.0" } })).status,
        200);
    EXPECT_EQ(server.userAgent, "Velmora-App/1.0");
    EXPECT_EQ(failureCode(client.get(server.url(QStringLiteral("/bytes/%1").arg(kCap + 1)))), u"response-too-large");

    DeferredHttpClient missing(QCoreApplication::applicationDirPath() + QStringLiteral("/NoSuchLibrary"), { 5000, kCap });
    // A library that cannot be loaded shows up as a failed request, not as an error when the
    // client is built.
    EXPECT_EQ(failureCode(missing.get(server.url(QStringLiteral("/inventory")))), u"network-request-failed");
    // Refused on the event loop, as every request is answered, not inside the call.
    bool answered = false;
    auto request = getAndMarkAnswered(&missing, server.url(QStringLiteral("/inventory")), &answered);
    // answered is still false after the call returns, so the refusal had not been delivered yet.
    EXPECT_FALSE(answered);
    await(std::move(request));
    EXPECT_TRUE(answered);
}

TEST(HttpClient, FakeAnswersByAddressPrefixAndRecordsRequests)
{
    FakeHttpClient client;
    client.respond(QStringLiteral("https://partner.example/api"), 200, "all");
    client.respond(QStringLiteral("https://partner.example/api/v0/page2"), 503, "later");
    // Each answer is chosen by the start of the whole address, query included, and page1 falls
    // only under the /api prefix.
    EXPECT_EQ(await(client.get(QUrl(QStringLiteral("https://partner.example/api/v0/page1?p=1")))).body, "all");
    // The same answer again: giving it once does not use it up.
    EXPECT_EQ(await(client.get(QUrl(QStringLiteral("https://partner.example/api/v0/page1?p=2")))).body, "all");
    // page2 falls under both prefixes, and it gets the 503 given for its own address, not the /api
    // answer.
    EXPECT_EQ(await(client.get(QUrl(QStringLiteral("https://partner.example/api/v0/page2")))).status, 503);
    EXPECT_EQ(failureCode(client.get(QUrl(QStringLiteral("https://elsewhere.example/")))), u"network-request-failed");
    // The unmatched request is recorded too, making four.
    EXPECT_EQ(client.requests().size(), 4u);
}

} // namespace
} // namespace velmora
