// Sign-in through the shared backend (a velmora-server on a private PostgreSQL of this
// machine, over TLS on the loopback address) beside one password check of the same
// cost in the same run: the cost of a sign-in is the hash it checks on purpose, and
// what the server adds around it (the throttle, the session, the round trips) should
// stay small beside it. Prints the median and best of each and their ratio.

#include "platform/auth/password_hash.h"
#include "platform/core/settings.h"
#include "remote/remote_authentication.h"
#include "remote/remote_session.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace velmora;
using test::await;

namespace {

constexpr int kRounds = 15;

struct Times {
    double median;
    double best;
};

// `after` runs untimed after each round.
Times timeRounds(const std::function<void()>& run, const std::function<void()>& after = [] {})
{
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        after();
    }
    std::sort(times.begin(), times.end());
    return { times[times.size() / 2], times.front() };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const Settings deployment = Settings::load(QStringLiteral(VELMORA_DEPLOYMENT_SETTINGS));
        test::LocalBackend backend;
        backend.startServer();
        QTemporaryDir data;
        RemoteAuthentication auth(backend.settingsFor(0), std::make_shared<RemoteSession>(data.path()));
        await(auth.open());
        const QString email = QStringLiteral("bench@example.org");
        const QString password = QStringLiteral("a bench password");
        await(auth.createAccount(email, password));
        await(auth.signOut());

        const Times signIn = timeRounds([&] { await(auth.signIn(email, password)); }, [&] { await(auth.signOut()); });
        const QByteArray hash = accounts::hashPassword(password, deployment.passwordHash);
        const Times check = timeRounds([&] {
            if (!accounts::verifyPassword(hash, password))
                throw std::runtime_error("the password check failed");
        });
        std::printf("sign-in through the server               median %7.1f ms  best %7.1f ms\n", signIn.median,
            signIn.best);
        std::printf("one password check of the same cost      median %7.1f ms  best %7.1f ms\n", check.median,
            check.best);
        std::printf("ratio sign-in / password check (median)  %5.2f\n", signIn.median / check.median);
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_remote_sign_in: %s\n", error.what());
        return 1;
    }
    return 0;
}
