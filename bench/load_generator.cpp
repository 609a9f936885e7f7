// The load generator: a few hundred simulated desktops against two velmora-server
// processes on one PostgreSQL of this machine, on the loopback address, beside the same
// mix of reads and writes sent to that PostgreSQL directly, in the same run.
//
//   load_generator [--desktops 300] [--staff 5] [--seconds 60] [--ramp-seconds 60]
//                  [--think-ms 1000] [--staff-think-ms 5000] [--threads 4]
//                  [--direct-connections 16] [--direct 1] [--deliveries 1] [--hostile 0]
//                  [--hostile-shape-seconds 10]
//
// It starts its own cluster and servers, makes the accounts the operator's way, and
// runs the desktops spread over both servers: students sign in, load their own student
// document, change their profile (a merge) and book consultations (created only where
// no document is stored), and a few staff load all students a page at a time. It
// prints throughput and p50/p99 latency per call kind, the machine's load, and whether
// every acknowledged write is stored, with the processor time of this process, the
// servers (their password-hashing processes included) and PostgreSQL; then the same for
// PostgreSQL directly; and the p99 of the students' reads made while the desktops were
// signing in, beside the p50 and p99 of those sign-ins. After each booking a desktop
// queues a push and an e-mail to its student, and the run tells how long they waited
// to be delivered. With --hostile 1, one signed-out client and one student send the
// fairness table's hostile shapes in turn to the first server while the desktops
// work; --direct 0 leaves out the direct side. The exit
// status is 1 when a call failed other than as a desktop expects, or a write was lost.

#include "bench/cluster_cpu.h"
#include "bench/load_checks.h"
#include "bench/load_deliveries.h"
#include "bench/load_direct.h"
#include "bench/load_hostile.h"
#include "bench/load_remote.h"
#include "platform/auth/password_hash.h"
#include "platform/core/clock.h"
#include "platform/core/settings.h"
#include "tests/support/hostile_shapes.h"
#include "tests/support/local_backend.h"
#include "tools/accounts/accounts_book.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace velmora;
using namespace velmora::load;

namespace {

LoadOptions parseOptions(int argc, char** argv)
{
    LoadOptions options;
    const std::pair<const char*, int*> flags[] = { { "--desktops", &options.desktops }, { "--staff", &options.staff },
        { "--seconds", &options.seconds }, { "--ramp-seconds", &options.rampSeconds },
        { "--think-ms", &options.thinkMs }, { "--staff-think-ms", &options.staffThinkMs },
        { "--threads", &options.threads }, { "--direct-connections", &options.directConnections },
        { "--direct", &options.direct }, { "--deliveries", &options.deliveries }, { "--hostile", &options.hostile },
        { "--hostile-shape-seconds", &options.hostileShapeSeconds } };
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const auto& [flag, value] : flags) {
            if (std::strcmp(argv[i], flag) != 0 || i + 1 >= argc)
                continue;
            bool ok = false;
            *value = QByteArray(argv[++i]).toInt(&ok);
            if (!ok || *value < 0)
                throw std::invalid_argument(std::string(flag) + " needs a whole number");
            known = true;
        }
        if (!known)
            throw std::invalid_argument(std::string("unknown option ") + argv[i]);
    }
    if (options.staff >= options.desktops || options.seconds < 1 || options.threads < 1
        || options.directConnections < 1)
        throw std::invalid_argument("the desktops must outnumber the staff, and the run, threads and connections "
                                    "must be at least 1");
    return options;
}

// Made as the operator tool makes accounts in the server's database; one password
// hash for all, of the deployment's cost, so that each sign-in checks a real one.
void makeAccounts(const QString& conninfo, std::vector<Identity> desktops)
{
    // The hostile lane's student, whether or not the lane runs.
    Identity hostile;
    hostile.email = QString::fromLatin1(kHostileStudent);
    hostile.name = QStringLiteral("Hostile Student");
    desktops.push_back(hostile);
    const Settings deployment = Settings::load(QStringLiteral(VELMORA_DEPLOYMENT_SETTINGS));
    const QByteArray hash = accounts::hashPassword(QString::fromLatin1(kPassword), deployment.passwordHash);
    const std::unique_ptr<tools::AccountsBook> book = tools::AccountsBook::inDatabase(conninfo);
    for (const Identity& desktop : desktops) {
        accounts::AccountRecord account;
        account.uid = QString::fromLatin1(accounts::randomBytes(16).toHex());
        account.email = desktop.email;
        account.passwordHash = hash;
        account.displayName = desktop.name;
        account.emailVerified = true;
        account.createdAt = Timestamp::fromMillis(Clock::current().nowMillis());
        book->insertAccount(account);
    }
}

bool report(const std::string& side, const LoadOptions& options, const SideResult& result, const WriteCheck& check)
{
    printFigures((side + ", while the desktops arrive").c_str(), result.ramp, result.rampSeconds);
    printFigures((side + ", steady").c_str(), result.figures, options.seconds);
    printMachineLoad("at the end", result.cpuSeconds, result.seconds);
    printDrivenCpu(result);
    printWriteCheck(check);
    return result.ramp.failureCount() + result.figures.failureCount() == 0 && check.nothingLost();
}

// The students' reads by the hostile shape sent when they started, the ramp's and the
// steady load's together: where the time of the slow ones went.
void printReadsByShape(const SideResult& servers)
{
    Figures all;
    Figures ramp = servers.ramp;
    Figures steady = servers.figures;
    all.merge(std::move(ramp));
    all.merge(std::move(steady));
    std::printf("\nstudents' reads by the hostile shape sent as they started\n");
    std::printf("  %-44s %8s %9s %9s %9s\n", "shape", "count", "p50 ms", "p99 ms", "max ms");
    for (const auto& [shape, reads] : all.readsByShape) {
        const Percentiles p = percentilesOf(reads);
        const char* name = shape < 0 ? "(before the first)" : test::hostileShapes()[size_t(shape)].name;
        std::printf("  %-44s %8zu %9.2f %9.2f %9.2f\n", name, p.count, p.p50, p.p99, p.max);
    }
    std::fflush(stdout);
}

// The figures the fairness aim is judged on, in one place.
void summarise(const LoadOptions& options, const SideResult& servers, const Deliveries& deliveries)
{
    const Percentiles steadyReads = percentilesOf(servers.figures.latencyMs[size_t(CallKind::StudentRead)]);
    const Percentiles rampReads = percentilesOf(servers.ramp.latencyMs[size_t(CallKind::StudentRead)]);
    const Percentiles signIns = percentilesOf(servers.ramp.latencyMs[size_t(CallKind::SignIn)]);
    int lockedOut = 0;
    for (const Figures* figures : { &servers.ramp, &servers.figures })
        for (const auto& [code, n] : figures->failures[size_t(CallKind::SignIn)])
            if (code == "too-many-requests" || code == "resource-exhausted")
                lockedOut += n;
    const int students = options.desktops;
    std::printf(
        "\nsummary, hostile lane %s: reads p50 %.2f ms p99 %.2f ms (while signing in p99 %.2f ms); sign-ins p50 "
        "%.2f ms p99 %.2f ms; failed desktop calls %d; signed in %d of %d, sign-ins refused as locked out %d; "
        "deliveries p50 %.0f ms p99 %.0f ms max %.0f ms, %d of %d later than 10 s or not delivered\n",
        options.hostile ? "on" : "off", steadyReads.p50, steadyReads.p99, rampReads.p99, signIns.p50, signIns.p99,
        servers.ramp.failureCount() + servers.figures.failureCount(), servers.signedIn, students, lockedOut,
        deliveries.p50Ms, deliveries.p99Ms, deliveries.maxMs, deliveries.late, deliveries.queued);
    std::fflush(stdout);
}

void compare(const SideResult& servers, const SideResult& direct)
{
    std::printf("\nsteady load through the servers beside PostgreSQL directly (same desktops, actions and pauses)\n");
    std::printf("  %-30s %12s %12s %12s %12s\n", "call", "p50 servers", "p50 direct", "p99 servers", "p99 direct");
    double worstSingle = 0;
    for (const CallKindRow& row : kCallKindTable) {
        // The sign-ins all fall in the ramp.
        const Percentiles s = percentilesOf(row.kind == CallKind::SignIn ? servers.ramp.latencyMs[size_t(row.kind)]
                                                                         : servers.figures.latencyMs[size_t(row.kind)]);
        const Percentiles d = percentilesOf(direct.figures.latencyMs[size_t(row.kind)]);
        if (s.count == 0)
            continue;
        if (row.singleStudentCall)
            worstSingle = std::max(worstSingle, s.p99);
        if (d.count == 0)
            std::printf("  %-30s %12.2f %12s %12.2f %12s\n", row.name, s.p50, "-", s.p99, "-");
        else
            std::printf("  %-30s %12.2f %12.2f %12.2f %12.2f\n", row.name, s.p50, d.p50, s.p99, d.p99);
    }
    std::printf("  aim: p99 of a student's single read or write through the servers under 50 ms: %.2f ms, %s\n",
        worstSingle, worstSingle < 50 ? "met" : "MISSED");
    // The desktops sign in during the ramp, so its reads are those that compete with
    // the password hashes.
    const Percentiles readsBesideSignIns = percentilesOf(servers.ramp.latencyMs[size_t(CallKind::StudentRead)]);
    const Percentiles signIns = percentilesOf(servers.ramp.latencyMs[size_t(CallKind::SignIn)]);
    std::printf("  aim: p99 of a student's read through the servers while sign-ins arrive under 50 ms: %.2f ms "
                "(%zu reads beside %zu sign-ins), %s\n",
        readsBesideSignIns.p99, readsBesideSignIns.count, signIns.count,
        readsBesideSignIns.p99 < 50 ? "met" : "MISSED");
    std::printf(
        "  the sign-ins themselves, password hash included: p50 %.2f ms, p99 %.2f ms\n", signIns.p50, signIns.p99);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const LoadOptions options = parseOptions(argc, argv);
        constexpr int kServers = 2;
        const std::vector<Identity> desktops = identities(options, kServers);
        std::printf("load: %d desktops (%d students, %d staff) over %d servers on one PostgreSQL; %d s after a %d s "
                    "ramp; students pause %d ms on average, staff %d ms; %d client threads; %d direct connections\n",
            options.desktops, options.desktops - options.staff, options.staff, kServers, options.seconds,
            options.rampSeconds, options.thinkMs, options.staffThinkMs, options.threads, options.directConnections);
        printMachineLoad("before", 0, 1);

        test::LocalBackend backend;
        std::vector<BackendServerSettings> servers;
        for (int i = 0; i < kServers; ++i) {
            BackendServerSettings server = backend.settingsFor(backend.startServer());
            // A desktop's own deadline.
            server.callDeadlineMs = BackendServerSettings().callDeadlineMs;
            servers.push_back(server);
        }
        QElapsedTimer accountsTime;
        accountsTime.start();
        makeAccounts(backend.serverConninfo(), desktops);
        std::printf("  %zu accounts made in %.1f s\n", desktops.size(), double(accountsTime.elapsed()) / 1000);

        const pid_t postmaster = postmasterOf(backend.conninfo());
        const auto serversCpu = [&] {
            double seconds = 0;
            for (int i = 0; i < kServers; ++i)
                seconds += backend.serverCpuMs(i) / 1000;
            return seconds;
        };
        // Each side's run with what the processes it drives used meanwhile.
        const auto driven = [&](const std::function<SideResult()>& run) {
            QElapsedTimer window;
            window.start();
            const double serversBefore = serversCpu();
            const double postgresBefore = clusterCpuSeconds(postmaster);
            SideResult result = run();
            result.serverCpuSeconds = serversCpu() - serversBefore;
            result.postgresCpuSeconds = clusterCpuSeconds(postmaster) - postgresBefore;
            result.drivenSeconds = double(window.nsecsElapsed()) / 1e9;
            return result;
        };

        std::unique_ptr<HostileLane> lane;
        if (options.hostile)
            lane = std::make_unique<HostileLane>(
                servers.front(), backend.conninfo(), kPassword, std::max(1, options.hostileShapeSeconds));
        const SideResult throughServers
            = driven([&] { return runAgainstServers(options, desktops, servers, lane ? &lane->shape() : nullptr); });
        if (lane) {
            lane->stopAndReport();
            printReadsByShape(throughServers);
        }
        const bool serversClean = report("through the servers", options, throughServers,
            checkWrites(backend.conninfo(), QStringLiteral("students"), QStringLiteral("consultations"), desktops,
                throughServers.acknowledged));
        std::printf("  signed in: %d of %d desktops\n", throughServers.signedIn, options.desktops);
        const Deliveries deliveries = timeDeliveries(backend.conninfo(), QString::fromLatin1(kHostileStudent), 20000);
        printDeliveries(deliveries);
        printMachineLoad("after the servers' run", 0, 1);

        bool directClean = true;
        if (options.direct) {
            const SideResult direct = driven([&] { return runAgainstPostgres(options, desktops, backend.conninfo()); });
            directClean = report("PostgreSQL directly", options, direct,
                checkWrites(backend.conninfo(), QString::fromLatin1(kDirectStudents),
                    QString::fromLatin1(kDirectConsultations), desktops, direct.acknowledged));
            compare(throughServers, direct);
        }
        summarise(options, throughServers, deliveries);
        return serversClean && directClean ? 0 : 1;
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "load_generator: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "load_generator: %s\n", error.what());
        return 1;
    }
}
