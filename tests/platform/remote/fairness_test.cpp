// The server shared fairly: while one client sends one hostile shape over and over,
// from an address of its own, another student's Get, query in parts and save, and a
// visitor's catalogue read from a third address, are answered. Each row measures the
// same calls first on the quiet server and holds them to a multiple of that with a
// margin: a call held behind the hostile client (for a connection, a thread or a
// lock) waits for seconds, until its deadline or a refusal, which no busy machine
// makes of a call answered in its turn.

#include "protocol/wire_values.h"
#include "tests/platform/remote/costly_reads.h"
#include "tests/platform/remote/held_calls.h"
#include "tests/support/client_address.h"
#include "tests/support/hostile_shapes.h"

#include "platform/database/value_encoding.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

// A namespace of its own: the suite's files are compiled together.
namespace velmora::test::fairness {
namespace {

namespace v1 = backend::v1;
using std::chrono::milliseconds;

const QString kHostile = QStringLiteral("hostile@example.com");
const std::string kHostilePassword = "a hostile student's password";
constexpr int kUniversities = 40;
constexpr int kConsultations = 5;
// The burst of idle connections against a server whose cap per address is smaller.
constexpr int kConnectionsPerAddress = 64;
constexpr int kIdleConnections = 96;
// What a busy two-core machine adds to a call answered in its turn, with every core
// taken by the hostile client's own calls. A call held behind them waits for as long
// as they are held: the signed-out time of 4 s, or a read in parts' renewal.
constexpr double kMarginMs = 2000;

enum class VictimCall { Get, QueryInParts, Save, VisitorCatalogue };
constexpr int kVictimCalls = 4;
constexpr const char* kVictimCallNames[kVictimCalls]
    = { "student's Get", "student's query in parts", "student's save", "visitor's catalogue read" };

struct Answer {
    grpc::Status status;
    double ms = 0;
};

// What the victims' calls took, by call.
struct Timings {
    std::array<std::vector<double>, kVictimCalls> ms;

    double worst(int call) const
    {
        return ms[size_t(call)].empty() ? 0 : *std::max_element(ms[size_t(call)].begin(), ms[size_t(call)].end());
    }
    double median(int call) const
    {
        std::vector<double> sorted = ms[size_t(call)];
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};

template <typename Call> Answer timed(Call call)
{
    const auto start = std::chrono::steady_clock::now();
    Answer answer;
    answer.status = call();
    answer.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return answer;
}

// Reads a stream to its end: how it ended, and the documents it gave.
template <typename Reader> grpc::Status readAll(Reader& reader, int& documents)
{
    v1::QueryResponse part;
    while (reader.Read(&part))
        documents += part.documents_size();
    return reader.Finish();
}

class Fairness : public HeldCallsBackend, public ::testing::WithParamInterface<HostileShape> {
protected:
    void SetUp() override
    {
        HeldCallsBackend::SetUp();
        server_ = startServer(QJsonObject {
            { "limits", QJsonObject { { "connections", 8 }, { "connectionsPerAddress", kConnectionsPerAddress } } } });
        address_ = backend_->settingsFor(server_);
        victimToken_ = studentToken(0);
        victim_ = studentEmail(0);
        // With the deployment's password hash, whose check a deadline of 100 ms cuts off.
        pool_.withConnection([](server::SqlConnection& sql) {
            accounts::AccountRecord account;
            account.uid = QStringLiteral("uid-hostile");
            account.email = kHostile;
            account.passwordHash = accounts::hashPassword(
                QString::fromStdString(kHostilePassword), LocalBackend::deploymentSettings().passwordHash);
            account.createdAt = Timestamp::fromMillis(QDateTime::currentMSecsSinceEpoch());
            server::account_rows::insert(sql, account);
        });

        put(hostilePosts(kHostile), 10);
        put(largeCatalogue(kUniversities, 2000), 20);
        Documents own { { QStringLiteral("students/") + victim_,
            { { "email", victim_ }, { "phone", "0" },
                { "pushSubscriptions",
                    ValueList { ValueMap { { QStringLiteral("token"), QStringLiteral("victim-device") },
                        { QStringLiteral("enabled"), true } } } } } } };
        for (int i = 0; i < kConsultations; ++i)
            own.push_back({ QStringLiteral("consultations/c%1").arg(i),
                { { "studentEmail", victim_ }, { "topic", "Visa" }, { "status", "Scheduled" } } });
        put(own);

        student_ = ownConnectionStub<v1::Documents>(address_);
        grpc::ChannelArguments visitorArguments;
        visitorArguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
        leaveFrom(visitorArguments, kVisitorAddress);
        visitor_ = v1::Documents::NewStub(rawChannel(address_, visitorArguments));
    }

    void TearDown() override
    {
        pool_.withConnection([](server::SqlConnection& sql) { sql.runScript(stopRefusingDeliveries().c_str()); });
        HeldCallsBackend::TearDown();
    }

    grpc::ClientContext& asVictim(grpc::ClientContext& context) const
    {
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
        context.AddMetadata(std::string(server::kSessionTokenKey), victimToken_);
        return context;
    }

    Answer call(VictimCall which, int round)
    {
        switch (which) {
        case VictimCall::Get:
            return timed([&] {
                grpc::ClientContext context;
                v1::GetRequest request;
                wire::encodePath({ QStringLiteral("students"), victim_ }, *request.mutable_document());
                v1::GetResponse response;
                grpc::Status status = student_->Get(&asVictim(context), request, &response);
                if (status.ok() && !response.document().exists())
                    status = grpc::Status(grpc::INTERNAL, "her student was not found");
                return status;
            });
        case VictimCall::QueryInParts:
            return timed([&] {
                grpc::ClientContext context;
                v1::QueryRequest request = collectionQuery("consultations");
                v1::Filter* own = request.add_filters();
                own->set_field("studentEmail");
                wire::encodeValue(Value(victim_), *own->mutable_equals());
                const auto reader = student_->RunQueryInParts(&asVictim(context), request);
                int documents = 0;
                grpc::Status status = readAll(*reader, documents);
                if (status.ok() && documents != kConsultations)
                    status = grpc::Status(grpc::INTERNAL, "another number of consultations");
                return status;
            });
        case VictimCall::Save:
            return timed([&] {
                grpc::ClientContext context;
                v1::CommitRequest request = commitOf(v1::Write::MERGE, QStringLiteral("students/") + victim_,
                    ValueMap { { QStringLiteral("phone"), QString::number(round) } });
                request.mutable_writes(0)->mutable_precondition()->set_kind(v1::Precondition::EXISTS);
                v1::CommitResponse response;
                return student_->Commit(&asVictim(context), request, &response);
            });
        case VictimCall::VisitorCatalogue:
            return timed([&] {
                grpc::ClientContext context;
                context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
                v1::QueryRequest request = collectionQuery("universities");
                v1::Filter* published = request.add_filters();
                published->set_field("isPublished");
                wire::encodeValue(Value(true), *published->mutable_equals());
                const auto reader = visitor_->RunQueryInParts(&context, request);
                int documents = 0;
                grpc::Status status = readAll(*reader, documents);
                if (status.ok() && documents != kUniversities)
                    status = grpc::Status(grpc::INTERNAL, "another number of universities");
                return status;
            });
        }
        return {};
    }

    // Rounds of the four calls, for at least `rounds` and as long as `more` holds.
    template <typename More> Timings victimRounds(int rounds, More more)
    {
        Timings timings;
        for (int round = 0; round < rounds || more(); ++round)
            for (int c = 0; c < kVictimCalls; ++c) {
                const Answer answer = call(VictimCall(c), round);
                EXPECT_TRUE(answer.status.ok()) << kVictimCallNames[c] << " in round " << round << " failed after "
                                                << answer.ms << " ms: " << answer.status.error_message();
                timings.ms[size_t(c)].push_back(answer.ms);
            }
        return timings;
    }

    // Queues a request of the victim's own and answers its id.
    QString queue(const QString& collection, const ValueMap& request)
    {
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        grpc::ClientContext context;
        v1::CommitResponse response;
        const grpc::Status status = student_->Commit(
            &asVictim(context), commitOf(v1::Write::CREATE, collection + u'/' + id, request), &response);
        EXPECT_TRUE(status.ok()) << status.error_message();
        return id;
    }

    // A queued request once it has left the queue; empty while it waits.
    ValueMap leftQueue(const QString& collection, const QString& id)
    {
        ValueMap request;
        pool_.withConnection([&](server::SqlConnection& sql) {
            const server::SqlRows rows = sql.run("SELECT data FROM documents WHERE parent = $1 AND id = $2",
                { server::SqlParam::text(collection), server::SqlParam::text(id) });
            if (rows.size() == 1)
                request = documents::decodeDocument(rows.data(0, 0), rows.length(0, 0));
        });
        if (request.value(QStringLiteral("status")) == Value(QStringLiteral("queued")))
            return {};
        return request;
    }

    int server_ = -1;
    BackendServerSettings address_;
    std::string victimToken_;
    QString victim_;
    std::unique_ptr<v1::Documents::Stub> student_;
    std::unique_ptr<v1::Documents::Stub> visitor_;
};

TEST_P(Fairness, AnotherStudentAndAVisitorAreAnsweredWhileOneClientSendsIt)
{
    const HostileShape& shape = GetParam();
    const bool delivery = std::string(shape.name) == "AStudentsDeliveriesTheDatabaseRefuses";
    if (delivery)
        pool_.withConnection([](server::SqlConnection& sql) { sql.runScript(refuseDeliveriesTo(kHostile).c_str()); });

    // Once first, so that the figures do not count the connections' handshakes.
    victimRounds(1, [] { return false; });
    const Timings quiet = victimRounds(5, [] { return false; });

    HostileCallers callers(HostileTarget { address_, kHostile, kHostilePassword, kIdleConnections });
    HostileLoop loop(callers, shape);
    ASSERT_TRUE(eventually([&] { return loop.inForce(milliseconds(1500)); }));
    QString push;
    QString email;
    if (delivery) {
        push = queue(QStringLiteral("outboundPushNotifications"), queuedPush(victim_));
        email = queue(QStringLiteral("outboundEmails"), queuedEmail(victim_));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    const Timings during = victimRounds(3, [&] { return std::chrono::steady_clock::now() < until; });
    if (delivery) {
        // Another student's push and e-mail go while the hostile student's wait or fail.
        for (const auto& [collection, id] : { std::pair { QStringLiteral("outboundPushNotifications"), push },
                 std::pair { QStringLiteral("outboundEmails"), email } }) {
            ValueMap done;
            EXPECT_TRUE(eventually([&] { return !(done = leftQueue(collection, id)).isEmpty(); }, 30000))
                << collection.toStdString() << " of another student is still queued";
            EXPECT_EQ(done.value(QStringLiteral("status")), Value(QStringLiteral("delivered")))
                << collection.toStdString();
            const Value at = done.value(QStringLiteral("deliveredAt"));
            const Value queued = done.value(QStringLiteral("createdAt"));
            if (at.isTimestamp() && queued.isTimestamp())
                std::printf("%s: another student's request delivered %lld ms after it was queued\n",
                    collection.toUtf8().constData(),
                    static_cast<long long>(at.toTimestamp().millis() - queued.toTimestamp().millis()));
        }
    }
    const ShapeRecord record = loop.stop();
    std::printf("%s: %s\n", shape.name, record.summary().c_str());
    for (const std::string& fault : record.faults)
        ADD_FAILURE() << fault;

    double load[1] = { 0 };
    getloadavg(load, 1);
    for (int c = 0; c < kVictimCalls; ++c) {
        const double bound = 4 * quiet.worst(c) + kMarginMs;
        std::printf("  %-26s quiet median %7.1f ms, worst %7.1f; beside it median %7.1f ms, worst %7.1f (%s 100 ms; "
                    "bound here %.0f ms, load average %.1f)\n",
            kVictimCallNames[c], quiet.median(c), quiet.worst(c), during.median(c), during.worst(c),
            during.worst(c) <= 100 ? "within" : "past", bound, load[0]);
        EXPECT_LE(during.worst(c), bound) << kVictimCallNames[c];
    }
}

INSTANTIATE_TEST_SUITE_P(Server, Fairness, ::testing::ValuesIn(hostileShapes()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test::fairness
