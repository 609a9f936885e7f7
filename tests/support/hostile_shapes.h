#pragma once

// The shapes of call one hostile client sends to take the server from everyone else,
// each as a round a loop repeats: a student whose deliveries cannot be made, a
// visitor's reads in parts left unread, many-reads calls of thousands of queries that
// no index answers, queries in an order no index gives, right-password sign-ins cut
// off by their deadline, merges onto absent documents, and a burst of idle TLS
// connections. One signed-out client and one student send them, both from an address
// of their own. The fairness table runs each beside another student and a visitor;
// the load generator's hostile lane runs them in turn beside its desktops.

#include "platform/core/settings.h"
#include "platform/core/value.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "tests/platform/remote/backend_rows.h"

#include <QString>

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

// Where the hostile clients connect from, and where a visitor does: neither is the
// address of the desktops and test clients (127.0.0.1), so what the server counts by
// address counts each apart.
inline constexpr const char* kHostileAddress = "127.0.0.3";
inline constexpr const char* kVisitorAddress = "127.0.0.2";

// The community posts the hostile reads go through: 50 posts of 200 KB of the hostile
// student, within one student's daily allowance.
DocumentRows hostilePosts(const QString& author);

// A push and an e-mail request as a desktop queues them for its student. The e-mail
// is padded to `bytes` as stored when that is given (a request near the document cap).
ValueMap queuedPush(const QString& recipient);
ValueMap queuedEmail(const QString& recipient, qsizetype bytes = 0);

// Statements that make the database refuse every push delivery to `recipient`, as it
// refuses a value it cannot store, and that end it.
std::string refuseDeliveriesTo(const QString& recipient);
std::string stopRefusingDeliveries();

// A single write of `kind` of `data` at `path` ("collection/id").
backend::v1::CommitRequest commitOf(backend::v1::Write::Kind kind, const QString& path, const ValueMap& data);

// Who sends the shapes and to which server.
struct HostileTarget {
    BackendServerSettings server;
    QString studentEmail;
    std::string studentPassword;
    // Idle TLS connections of one burst; past the server's cap per address.
    int idleConnections = 1200;
};

// The hostile clients: a signed-out one that takes in only a small window of what
// the server sends unasked, and a signed-in student.
class HostileCallers {
public:
    explicit HostileCallers(const HostileTarget& target);

    const HostileTarget& target() const { return target_; }
    backend::v1::Documents::Stub& signedOut() { return *signedOut_; }
    backend::v1::Documents::Stub& student() { return *student_; }
    backend::v1::Accounts::Stub& accounts() { return *accounts_; }
    // The student's session, signed in again when a shape needs it.
    std::string token();
    void setToken(std::string token);
    // A channel from the hostile address on a connection of its own.
    std::shared_ptr<grpc::Channel> ownConnection(grpc::ChannelArguments arguments = {}) const;

private:
    HostileTarget target_;
    std::unique_ptr<backend::v1::Documents::Stub> signedOut_;
    std::unique_ptr<backend::v1::Documents::Stub> student_;
    std::unique_ptr<backend::v1::Accounts::Stub> accounts_;
    std::mutex mutex_;
    std::string token_;
};

// What a shape's rounds met: how its calls ended, by code, and what went against what
// the server promises (a right password locked out, a merge stored).
struct ShapeRecord {
    int rounds = 0;
    std::map<std::string, int> endings;
    std::vector<std::string> faults;

    void ended(const grpc::Status& status);
    void fault(const std::string& what);
    std::string summary() const;
};

struct HostileShape {
    const char* name;
    // One round of the shape; a shape that holds what it opened holds it until `stop`
    // or for a few seconds, then lets it go.
    void (*round)(HostileCallers& callers, const std::atomic<bool>& stop, ShapeRecord& record);
};

// A table row's parameter is printed by its name.
inline void PrintTo(const HostileShape& shape, std::ostream* out)
{
    *out << shape.name;
}

const std::vector<HostileShape>& hostileShapes();
const HostileShape& hostileShape(const std::string& name);

// A shape repeated on a thread of its own until stopped.
class HostileLoop {
public:
    HostileLoop(HostileCallers& callers, const HostileShape& shape);
    ~HostileLoop();
    HostileLoop(const HostileLoop&) = delete;
    HostileLoop& operator=(const HostileLoop&) = delete;

    // Whether its first round has started and had `settle` to take hold.
    bool inForce(std::chrono::milliseconds settle) const;
    // Stops it after the round under way and answers what its rounds met.
    ShapeRecord stop();

private:
    std::atomic<bool> stop_ { false };
    std::atomic<bool> started_ { false };
    std::chrono::steady_clock::time_point startedAt_;
    ShapeRecord record_;
    std::thread thread_;
};

} // namespace velmora::test
