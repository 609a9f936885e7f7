/*
 * Tests of ServerSettings::parse on JSON text built inline: which listen addresses it accepts, how
 * it reads the delivery poll interval, the answer limits and calls per connection with their
 * defaults, and that a misspelled key is refused. Each rejected case must throw
 * ServerSettingsError with a message that names the offending key or the HOST:PORT form. A test
 * therefore fails both when a bad value is accepted and when the message stops naming it.
 */
#include "server/server_settings.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// One listen address, whether parse should accept it, and a name used as the generated test's
// suffix.
struct ListenCase {
    const char* name;
    const char* listen;
    bool accepted;
};

// Accepted forms are a host name or IPv4 address with a port, or a bracketed IPv6 address, and
// port 0 is allowed. A missing host or port, a non-numeric port, a port above 65535, an
// unbracketed IPv6 address and empty brackets are refused.
const std::vector<ListenCase> kListenCases = {
    { "LoopbackV4", "127.0.0.1:7543", true },
    { "LoopbackV6", "[::1]:7543", true },
    { "LocalhostAnyPort", "localhost:0", true },
    { "AnyAddress", "0.0.0.0:7543", true },
    { "AnyAddressV6", "[::]:7543", true },
    { "NetworkAddress", "192.168.1.20:7543", true },
    { "HostName", "velmora.example.org:443", true },
    { "NoHost", ":7543", false },
    { "NoPort", "0.0.0.0", false },
    { "PortNotANumber", "0.0.0.0:grpc", false },
    { "PortTooLarge", "0.0.0.0:65536", false },
    { "BareIpv6", "::1:7543", false },
    { "EmptyBrackets", "[]:7543", false },
};

class ServerListenAddress : public ::testing::TestWithParam<ListenCase> { };

TEST_P(ServerListenAddress, IsAHostAndAPort)
{
    // The listen value is spliced between quotes, next to the other three keys that every test
    // here supplies.
    const QByteArray json = QByteArray(R"({"listen": ")") + GetParam().listen
        + R"(", "tlsCertificate": "c.pem", "tlsKey": "k.pem", "postgres": "dbname=postgres"})";
    if (GetParam().accepted) {
        // An accepted address must come back exactly as written, not rewritten.
        EXPECT_EQ(server::ServerSettings::parse(json, QStringLiteral("server.json")).listen,
            QString::fromLatin1(GetParam().listen));
    } else {
        try {
            server::ServerSettings::parse(json, QStringLiteral("server.json"));
            // Reached only when parse did not throw, so the wrongly accepted address is reported
            // as a failure.
            ADD_FAILURE() << "accepted " << GetParam().listen;
        } catch (const server::ServerSettingsError& error) {
            EXPECT_NE(std::string(error.what()).find("HOST:PORT"), std::string::npos) << error.what();
        }
    }
}

// Each case runs as Cases/ServerListenAddress.IsAHostAndAPort/<name>, so each name must stay made
// of valid test-name characters.
INSTANTIATE_TEST_SUITE_P(Cases, ServerListenAddress, ::testing::ValuesIn(kListenCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerSettingsFile, TheDeliveryPollIntervalIsAPositiveNumberOfMilliseconds)
{
    // The object is left open so that each check appends its own key, or none, and then closes it.
    const QByteArray base = R"({"listen": "127.0.0.1:0", "tlsCertificate": "c.pem", "tlsKey": "k.pem",
        "postgres": "dbname=postgres")";
    EXPECT_EQ(server::ServerSettings::parse(base + "}", QStringLiteral("server.json")).deliveryPollMs, 5000);
    EXPECT_EQ(server::ServerSettings::parse(base + R"(, "deliveryPollMs": 250})", QStringLiteral("server.json"))
                  .deliveryPollMs,
        250);
    // Zero, a negative number, a fraction and a string are each refused, and the error must name
    // the key.
    for (const char* refused : { "0", "-5", "1.5", "\"fast\"" }) {
        try {
            server::ServerSettings::parse(
                base + R"(, "deliveryPollMs": )" + refused + "}", QStringLiteral("server.json"));
            ADD_FAILURE() << "accepted " << refused;
        } catch (const server::ServerSettingsError& error) {
            EXPECT_NE(std::string(error.what()).find("deliveryPollMs"), std::string::npos) << error.what();
        }
    }
}

// Each limit of the file is read into its setting, and keeps its default when absent.
TEST(ServerSettingsFile, TheAnswerLimitsAreReadFromTheFile)
{
    const QByteArray base = R"({"listen": "127.0.0.1:0", "tlsCertificate": "c.pem", "tlsKey": "k.pem",
        "postgres": "dbname=postgres")";
    const struct {
        const char* key;
        // A pointer to member lets one loop read and check each limit on a parsed ServerSettings.
        qint64 server::ServerSettings::*setting;
        qint64 fallback;
    } limits[] = {
        { "maxAnswerBytes", &server::ServerSettings::maxAnswerBytes, 64LL * 1024 * 1024 },
        { "maxWholeAnswerBytes", &server::ServerSettings::maxWholeAnswerBytes, 20LL * 1024 * 1024 },
        { "maxSignedOutReads", &server::ServerSettings::maxSignedOutReads, 1 },
    };
    // Parsed once with no limits object, giving the defaults that every row is compared against.
    const server::ServerSettings defaults = server::ServerSettings::parse(base + "}", QStringLiteral("server.json"));
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.key);
        EXPECT_EQ(defaults.*limit.setting, limit.fallback);
        // The key goes inside a nested limits object; the two closing braces end that object and
        // the root.
        const QByteArray set = base + R"(, "limits": {")" + limit.key + R"(": 12345}})";
        EXPECT_EQ(server::ServerSettings::parse(set, QStringLiteral("server.json")).*limit.setting, 12345);
        try {
            server::ServerSettings::parse(
                base + R"(, "limits": {")" + limit.key + R"(": 0}})", QStringLiteral("server.json"));
            ADD_FAILURE() << "accepted 0";
        } catch (const server::ServerSettingsError& error) {
            // A refused limit is reported by its dotted path, such as limits.maxAnswerBytes.
            EXPECT_NE(std::string(error.what()).find(std::string("limits.") + limit.key), std::string::npos)
                << error.what();
        }
    }
}

TEST(ServerSettingsFile, TheCallsOfOneConnectionAreAPositiveNumberOneHundredByDefault)
{
    const QByteArray base = R"({"listen": "127.0.0.1:0", "tlsCertificate": "c.pem", "tlsKey": "k.pem",
        "postgres": "dbname=postgres")";
    EXPECT_EQ(server::ServerSettings::parse(base + "}", QStringLiteral("server.json")).callsPerConnection, 100);
    EXPECT_EQ(server::ServerSettings::parse(
                  base + R"(, "limits": {"callsPerConnection": 20}})", QStringLiteral("server.json"))
                  .callsPerConnection,
        20);
    // This setting lives under limits, so, unlike the poll interval, its error must carry the
    // limits. prefix.
    for (const char* refused : { "0", "-1", "2.5", "\"many\"" }) {
        try {
            server::ServerSettings::parse(
                base + R"(, "limits": {"callsPerConnection": )" + refused + "}}", QStringLiteral("server.json"));
            ADD_FAILURE() << "accepted " << refused;
        } catch (const server::ServerSettingsError& error) {
            EXPECT_NE(std::string(error.what()).find("limits.callsPerConnection"), std::string::npos) << error.what();
        }
    }
}

TEST(ServerSettingsFile, AKeyNothingReadsIsRefusedByItsName)
{
    const QByteArray base = R"({"listen": "127.0.0.1:0", "tlsCertificate": "c.pem", "tlsKey": "k.pem",
        "postgres": "dbname=postgres")";
    const struct {
        const char* added;
        const char* named;
    } cases[] = {
        { R"("limits": {"conections": 8})", "\"limits.conections\"" },
        { R"("timeouts": {"lockMs": 10, "statmentMs": 5})", "\"timeouts.statmentMs\"" },
        { R"("sessions": {"idleDay": 3})", "\"sessions.idleDay\"" },
        { R"("spol": "/tmp/spool")", "\"spol\"" },
    };
    // Each row adds one misspelled key, at the top level or inside a section, and expects "unknown
    // key" followed by its quoted dotted path. This holds even when a correctly spelled sibling
    // such as lockMs sits beside it.
    for (const auto& row : cases) {
        try {
            server::ServerSettings::parse(base + ", " + row.added + "}", QStringLiteral("server.json"));
            ADD_FAILURE() << "accepted " << row.added;
        } catch (const server::ServerSettingsError& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("unknown key ") + row.named), std::string::npos)
                << error.what();
        }
    }
    // The correct spellings parse, with timeouts.lockMs read into lockTimeoutMs.
    const server::ServerSettings read = server::ServerSettings::parse(
        base + R"(, "limits": {"connections": 8}, "timeouts": {"lockMs": 10}, "sessions": {"idleDays": 3}})",
        QStringLiteral("server.json"));
    EXPECT_EQ(read.connections, 8);
    EXPECT_EQ(read.lockTimeoutMs, 10);
}

} // namespace
} // namespace velmora::test
