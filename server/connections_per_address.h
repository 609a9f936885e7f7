#pragma once

#include <grpc/support/sync.h>
#include <grpcpp/grpcpp.h>

#include <sys/types.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora::server {

// The connections one client address holds open to this process, capped where gRPC
// accepts them.
//
// An idle TLS connection costs the server its handshake (a few milliseconds of
// processor) and its buffers (about 90 KB) for as long as it stays, and opening one
// costs a client almost nothing: without a cap, one address holding a thousand of them
// takes a hundred megabytes and seconds of processor. A count checked when a call
// comes would never see a connection that makes no call, and closing connections that
// stay idle only bounds how long each is held, not how many are. So the count is kept
// where the connection is accepted, before its handshake: gRPC hands every accepted
// socket to the socket mutator of its channel arguments, which here counts the
// address's connections still open (a socket counted goes once its descriptor no
// longer names it) and shuts the new one down past the cap. Its client sees the
// connection closed, and its other connections, and every other address's, are served
// as before.
class ConnectionsPerAddress {
public:
    explicit ConnectionsPerAddress(int perAddress);
    ConnectionsPerAddress(const ConnectionsPerAddress&) = delete;
    ConnectionsPerAddress& operator=(const ConnectionsPerAddress&) = delete;

    // Has the server built by `builder` hand this every connection it accepts. This
    // object outlives that server.
    void applyTo(grpc::ServerBuilder& builder);

    // Counts the connected socket `fd` against its address; false (and nothing counted)
    // when the address already holds the cap.
    bool admit(int fd);

    // gRPC's socket mutator as its library lays it out (the type is not in its public
    // headers; its channel argument is): the connection's socket and what it is for.
    struct SocketInfo {
        int fd;
        int usage;
    };
    struct MutatorFunctions {
        bool (*mutateFd)(int fd, void* mutator);
        int (*compare)(void* a, void* b);
        void (*destroy)(void* mutator);
        bool (*mutateFd2)(const SocketInfo* info, void* mutator);
    };
    struct Mutator {
        const MutatorFunctions* functions;
        gpr_refcount references;
        ConnectionsPerAddress* owner;
    };

private:
    struct Open {
        int fd;
        ino_t socket;
    };
    // Drops the sockets of `open` that have been closed since they were counted.
    static void forgetClosed(std::vector<Open>& open);

    const size_t perAddress_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<Open>> open_;
    size_t acceptedSinceSweep_ = 0;
    Mutator mutator_;
};

} // namespace velmora::server
