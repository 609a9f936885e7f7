#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace grpc {
class ServerContext;
}

namespace velmora::server {

struct Caller;
class CallerResolver;

// Every stream a server process has open, of every kind and for every client:
// downloads, uploads, reads in parts and push streams. Each holds a server thread for as
// long as its caller keeps it open, so past the settings' number a new one is refused at
// once; a process out of threads would refuse every caller's calls alike, the shortest
// read included.
class ServerStreams {
public:
    explicit ServerStreams(int most);
    ServerStreams(const ServerStreams&) = delete;
    ServerStreams& operator=(const ServerStreams&) = delete;

    // One stream, counted while it lives. Throws ServiceError "resource-exhausted" when
    // the process already has the most it may.
    class Counted {
    public:
        explicit Counted(ServerStreams& streams);
        ~Counted();
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;

    private:
        ServerStreams& streams_;
    };

private:
    const int most_;
    std::mutex mutex_;
    int open_ = 0;
};

// The calls of one kind a server process has open for as long as their client keeps
// them (downloads, uploads, reads in parts): at most so many per client, each ended
// (cancelled) at its time limit, and each counted among the process's streams. A client
// that opens such calls and neither reads nor sends otherwise holds a server thread for
// each, and what waits to be sent, for ever. A stream of a session also ends once its
// session does (signed out, the password changed, the account disabled), looked at every
// `sessionCheck` as a push stream looks at its own.
class OpenStreams {
public:
    // `tooMany` is the sentence a client past its share is refused with.
    OpenStreams(ServerStreams& all, int perClient, QString tooMany, const CallerResolver& sessions,
        std::chrono::milliseconds sessionCheck);
    // Stops the threads that end streams past their limit or their session.
    ~OpenStreams();
    OpenStreams(const OpenStreams&) = delete;
    OpenStreams& operator=(const OpenStreams&) = delete;

    // Whose share a call counts against: the account, or the address of a signed-out
    // caller (without its port, which each connection has anew).
    static std::string clientOf(const Caller& caller, const grpc::ServerContext& context);

    // One stream, counted while it lives. Throws ServiceError "unavailable" when its
    // client already has the most it may, and "resource-exhausted" when the process has.
    class Slot {
    public:
        Slot(OpenStreams& streams, std::string client, grpc::ServerContext& context,
            std::chrono::steady_clock::time_point until);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        ServerStreams::Counted inServer_;
        OpenStreams& streams_;
        grpc::ServerContext& context_;
    };

private:
    struct Open {
        std::string client;
        std::chrono::steady_clock::time_point until;
        // The session token the stream's call carries; empty signed out.
        std::string session;
    };

    void endLateOnes();
    void endThoseOfEndedSessions();

    ServerStreams& all_;
    const int perClient_;
    const QString tooMany_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<grpc::ServerContext*, Open> open_;
    std::map<std::string, int> perClientOpen_;
    const CallerResolver& sessions_;
    const std::chrono::milliseconds sessionCheck_;
    bool stopping_ = false;
    std::thread thread_;
    // Apart from the time limits: a look at the sessions waits for a database connection.
    std::thread sessionThread_;
};

} // namespace velmora::server
