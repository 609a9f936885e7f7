#pragma once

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

// The downloads a server process is sending: at most so many per client, and each
// ended (cancelled) at its time limit. A client that opens downloads and reads none
// otherwise holds a server thread and the chunk waiting to be sent for each, for ever.
class OpenDownloads {
public:
    explicit OpenDownloads(int perClient);
    // Stops the thread that ends downloads past their limit.
    ~OpenDownloads();
    OpenDownloads(const OpenDownloads&) = delete;
    OpenDownloads& operator=(const OpenDownloads&) = delete;

    // One download, counted while it lives. Throws ServiceError "unavailable" when its
    // client already has the most it may.
    class Slot {
    public:
        Slot(OpenDownloads& downloads, std::string client, grpc::ServerContext& context,
            std::chrono::steady_clock::time_point until);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        OpenDownloads& downloads_;
        grpc::ServerContext& context_;
    };

private:
    struct Open {
        std::string client;
        std::chrono::steady_clock::time_point until;
    };

    void endLateOnes();

    const int perClient_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<grpc::ServerContext*, Open> open_;
    std::map<std::string, int> perClientOpen_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace velmora::server
