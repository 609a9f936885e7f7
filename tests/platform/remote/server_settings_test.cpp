#include "server/server_settings.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

struct ListenCase {
    const char* name;
    const char* listen;
    bool accepted;
};

// While files and push messaging stay in each desktop's data folder a server serves
// this machine only.
const std::vector<ListenCase> kListenCases = {
    { "LoopbackV4", "127.0.0.1:7543", true },
    { "LoopbackV6", "[::1]:7543", true },
    { "LocalhostAnyPort", "localhost:0", true },
    { "AnyAddress", "0.0.0.0:7543", false },
    { "AnyAddressV6", "[::]:7543", false },
    { "NetworkAddress", "192.168.1.20:7543", false },
    { "HostNamedLikeLoopback", "127.0.0.1.example.org:7543", false },
    { "NoHost", ":7543", false },
};

class ServerListenAddress : public ::testing::TestWithParam<ListenCase> { };

TEST_P(ServerListenAddress, IsTheLoopbackAddressOnly)
{
    const QByteArray json = QByteArray(R"({"listen": ")") + GetParam().listen
        + R"(", "tlsCertificate": "c.pem", "tlsKey": "k.pem", "postgres": "dbname=postgres"})";
    if (GetParam().accepted) {
        EXPECT_EQ(server::ServerSettings::parse(json, QStringLiteral("server.json")).listen,
            QString::fromLatin1(GetParam().listen));
    } else {
        try {
            server::ServerSettings::parse(json, QStringLiteral("server.json"));
            ADD_FAILURE() << "accepted " << GetParam().listen;
        } catch (const server::ServerSettingsError& error) {
            EXPECT_NE(std::string(error.what()).find("loopback"), std::string::npos) << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerListenAddress, ::testing::ValuesIn(kListenCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
