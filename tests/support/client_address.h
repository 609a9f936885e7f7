#pragma once

// A client on another machine, as far as the server can tell: the connections of a
// channel leave from a loopback address other than 127.0.0.1. The server counts a
// signed-out caller's share, its sign-in failures and its connections by the address a
// connection comes from, and every client of a test process would otherwise share one.

#include "server/connections_per_address.h"

#include <grpc/support/sync.h>
#include <grpcpp/grpcpp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace velmora::test {

namespace client_address {

// gRPC's use of a socket handed to the mutator: a connection it is about to make.
constexpr int kOutgoingConnection = 0;

// gRPC's socket mutator, laid out as the server's count of connections per address
// lays it out, with the address its connections leave from.
struct Mutator {
    const server::ConnectionsPerAddress::MutatorFunctions* functions;
    gpr_refcount references;
    in_addr address;
};

// Binds an outgoing socket to the mutator's address before gRPC connects it. gRPC
// makes an IPv6 socket for an IPv4 server where it can, so the address goes as IPv4
// mapped there.
inline bool bindBeforeConnect(const server::ConnectionsPerAddress::SocketInfo* info, void* opaque)
{
    if (info->usage != kOutgoingConnection)
        return true;
    const auto* mutator = static_cast<const Mutator*>(opaque);
    int domain = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(info->fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0)
        return false;
    if (domain == AF_INET6) {
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_addr.s6_addr[10] = 0xff;
        address.sin6_addr.s6_addr[11] = 0xff;
        std::memcpy(&address.sin6_addr.s6_addr[12], &mutator->address, 4);
        return bind(info->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr = mutator->address;
    return bind(info->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

inline bool unused(int, void*)
{
    return true;
}

inline int compare(void* a, void* b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

inline void keep(void*) { }

inline void* same(void* p)
{
    return p;
}

constexpr server::ConnectionsPerAddress::MutatorFunctions kFunctions { unused, compare, keep, bindBeforeConnect };
constexpr grpc_arg_pointer_vtable kArgument { same, keep, compare };

} // namespace client_address

// A TCP connection to `host`:`port` made from `from`, as a client holding connections
// of its own makes them; -1 when it cannot be made.
inline int connectFrom(const std::string& from, const std::string& host, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &address.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    address.sin_port = htons(in_port_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Makes the connections of channels built with `arguments` leave from `address`
// ("127.0.0.2"). The mutator of each address lives as long as the process: gRPC keeps
// references to it in every channel made with it.
inline void leaveFrom(grpc::ChannelArguments& arguments, const std::string& address)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<client_address::Mutator>> mutators;
    const std::lock_guard lock(mutex);
    std::unique_ptr<client_address::Mutator>& mutator = mutators[address];
    if (!mutator) {
        mutator = std::make_unique<client_address::Mutator>();
        mutator->functions = &client_address::kFunctions;
        gpr_ref_init(&mutator->references, 1);
        inet_pton(AF_INET, address.c_str(), &mutator->address);
    }
    arguments.SetPointerWithVtable(GRPC_ARG_SOCKET_MUTATOR, mutator.get(), &client_address::kArgument);
}

} // namespace velmora::test
