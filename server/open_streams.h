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

// The answers a server process is sending in parts (downloads, reads in parts): at most
// so many per client, and each ended (cancelled) at its time limit. A client that opens
// such calls and reads none otherwise holds a server thread and the parts waiting to be
// sent for each, for ever.
class OpenStreams {
public:
    // `tooMany` is the sentence a client past its share is refused with.
    OpenStreams(int perClient, QString tooMany);
    // Stops the thread that ends streams past their limit.
    ~OpenStreams();
    OpenStreams(const OpenStreams&) = delete;
    OpenStreams& operator=(const OpenStreams&) = delete;

    // Whose share a call counts against: the account, or the address of a signed-out
    // caller (without its port, which each connection has anew).
    static std::string clientOf(const Caller& caller, const grpc::ServerContext& context);

    // One stream, counted while it lives. Throws ServiceError "unavailable" when its
    // client already has the most it may.
    class Slot {
    public:
        Slot(OpenStreams& streams, std::string client, grpc::ServerContext& context,
            std::chrono::steady_clock::time_point until);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        OpenStreams& streams_;
        grpc::ServerContext& context_;
    };

private:
    struct Open {
        std::string client;
        std::chrono::steady_clock::time_point until;
    };

    void endLateOnes();

    const int perClient_;
    const QString tooMany_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<grpc::ServerContext*, Open> open_;
    std::map<std::string, int> perClientOpen_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace velmora::server
