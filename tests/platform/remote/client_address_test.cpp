// The tests' clients on other machines, as far as a server can tell: a channel's
// connections leave from the loopback address it names, which is what the server
// counts a signed-out caller's share, its sign-in failures and its connections by.

#include "tests/support/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The address the first connection to `listener` came from, waiting for it at most 10 s.
std::string firstPeerOf(int listener)
{
    pollfd waiting { listener, POLLIN, 0 };
    if (poll(&waiting, 1, 10000) != 1)
        return "no connection";
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    const int connection = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
    close(connection);
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            return inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        return inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    }
    return inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
}

TEST(ClientAddress, AChannelsConnectionsLeaveFromTheAddressItNames)
{
    for (const std::string from : { "127.0.0.2", "127.0.0.3" }) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

        // Nothing answers on it: the connection is all that is looked at.
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
        leaveFrom(arguments, from);
        const std::shared_ptr<grpc::Channel> channel = grpc::CreateCustomChannel(
            "127.0.0.1:" + std::to_string(ntohs(address.sin_port)), grpc::InsecureChannelCredentials(), arguments);
        channel->GetState(true);
        EXPECT_EQ(firstPeerOf(listener), from);
        close(listener);
    }
}

} // namespace
} // namespace velmora::test
