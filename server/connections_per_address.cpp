#include "server/connections_per_address.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <grpcpp/impl/server_builder_option.h>

#include <algorithm>
#include <cstring>

namespace velmora::server {

namespace {

// gRPC's use of a socket handed to the mutator: a connection it accepted.
constexpr int kAcceptedConnection = 2;

// Every so many connections accepted, the addresses not seen since are swept too.
constexpr size_t kSweepEvery = 1024;

// The client's address without its port; an IPv4 client of an IPv6 socket as IPv4.
std::string addressOf(int fd)
{
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {};
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        return std::string(reinterpret_cast<const char*>(&v4.sin_addr), sizeof v4.sin_addr);
    }
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            return std::string(reinterpret_cast<const char*>(&v6.sin6_addr) + 12, 4);
        return std::string(reinterpret_cast<const char*>(&v6.sin6_addr), sizeof v6.sin6_addr);
    }
    return {};
}

ino_t socketOf(int fd)
{
    struct stat status { };
    return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) ? status.st_ino : 0;
}

bool mutateFd(int, void*)
{
    return true;
}

int compare(void* a, void* b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

void destroy(void*) { }

bool mutateFd2(const ConnectionsPerAddress::SocketInfo* info, void* mutator)
{
    // A socket past the cap is shut down rather than refused here: gRPC stops
    // listening altogether when a mutator fails. Its handshake then ends at once.
    if (info->usage == kAcceptedConnection
        && !static_cast<ConnectionsPerAddress::Mutator*>(mutator)->owner->admit(info->fd))
        shutdown(info->fd, SHUT_RDWR);
    return true;
}

constexpr ConnectionsPerAddress::MutatorFunctions kFunctions { mutateFd, compare, destroy, mutateFd2 };

void* copyArgument(void* p)
{
    return p;
}

void destroyArgument(void*) { }

int compareArgument(void* a, void* b)
{
    return compare(a, b);
}

constexpr grpc_arg_pointer_vtable kArgument { copyArgument, destroyArgument, compareArgument };

} // namespace

ConnectionsPerAddress::ConnectionsPerAddress(int perAddress)
    : perAddress_(size_t(std::max(perAddress, 1)))
{
    mutator_.functions = &kFunctions;
    // Held here for good: gRPC's references never bring it to nothing.
    gpr_ref_init(&mutator_.references, 1);
    mutator_.owner = this;
}

void ConnectionsPerAddress::applyTo(grpc::ServerBuilder& builder)
{
    class MutatorArgument : public grpc::ServerBuilderOption {
    public:
        explicit MutatorArgument(Mutator* mutator)
            : mutator_(mutator)
        {
        }
        void UpdateArguments(grpc::ChannelArguments* arguments) override
        {
            arguments->SetPointerWithVtable(GRPC_ARG_SOCKET_MUTATOR, mutator_, &kArgument);
        }
        void UpdatePlugins(std::vector<std::unique_ptr<grpc::ServerBuilderPlugin>>*) override { }

    private:
        Mutator* mutator_;
    };
    builder.SetOption(std::make_unique<MutatorArgument>(&mutator_));
}

bool ConnectionsPerAddress::admit(int fd)
{
    const std::string address = addressOf(fd);
    const ino_t socket = socketOf(fd);
    if (address.empty() || socket == 0)
        return true;
    const std::lock_guard lock(mutex_);
    if (++acceptedSinceSweep_ >= kSweepEvery) {
        acceptedSinceSweep_ = 0;
        for (auto it = open_.begin(); it != open_.end();) {
            forgetClosed(it->second);
            it = it->second.empty() ? open_.erase(it) : std::next(it);
        }
    }
    std::vector<Open>& open = open_[address];
    forgetClosed(open);
    if (open.size() >= perAddress_)
        return false;
    open.push_back(Open { fd, socket });
    return true;
}

void ConnectionsPerAddress::forgetClosed(std::vector<Open>& open)
{
    std::erase_if(open, [](const Open& counted) { return socketOf(counted.fd) != counted.socket; });
}

} // namespace velmora::server
