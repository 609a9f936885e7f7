#include "server/stop_signal.h"

#include "server/delivery_worker.h"

#include <pthread.h>
#include <unistd.h>

namespace velmora::server {

StopSignal::StopSignal(std::chrono::milliseconds grace)
    : grace_(grace)
{
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    waiting_ = std::thread([this] { wait(); });
}

void StopSignal::finish()
{
    if (!waiting_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        server_ = nullptr;
        bell_ = nullptr;
    }
    // A signal of its own wakes the thread when nobody else's did; it then sees that the
    // process is ending by itself.
    if (!requested())
        pthread_kill(waiting_.native_handle(), SIGTERM);
    waiting_.join();
}

bool StopSignal::serving(grpc::Server& server, DeliveryBell& bell)
{
    const std::lock_guard lock(mutex_);
    if (requested())
        return false;
    server_ = &server;
    bell_ = &bell;
    return true;
}

void StopSignal::shutDown(grpc::Server& server) const
{
    // The calls in flight have half the grace to end; the rest are cancelled then.
    server.Shutdown(std::chrono::system_clock::now() + grace_ / 2);
}

void StopSignal::wait()
{
    int signal = 0;
    sigwait(&signals_, &signal);
    grpc::Server* server = nullptr;
    DeliveryBell* bell = nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (closing_)
            return;
        requested_ = true;
        server = server_;
        bell = bell_;
    }
    // Whatever the start-up, the calls and gRPC do from here on (a migration, a call
    // stuck in a statement, a shutdown that never returns), the process is gone once its
    // grace has passed: a service manager, or an operator, stopping it is not kept waiting.
    std::thread([grace = grace_] {
        std::this_thread::sleep_for(grace);
        static constexpr char kSaid[] = "velmora-server: calls were still running when the stop's grace ended; "
                                        "stopping without them\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
        _exit(1);
    }).detach();
    if (!server)
        return;
    // Push streams end now rather than at the shutdown's deadline; their desktops
    // reconnect to another server.
    bell->stop();
    shutDown(*server);
}

} // namespace velmora::server
