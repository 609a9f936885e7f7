// From the start of a process to its first drawn frame: an empty Qt window, against the
// velmora program (plug-in registration, loading App, the window) up to the first frame
// with the application's own content in it. Both are started from here in the same way,
// on the same display platform, with the same paint watch loaded into them; the rounds
// alternate so that both meet the same load. The median of the rounds is reported.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

constexpr int kRounds = 9;

struct Frame {
    double applicationMs = 0;
    double windowMs = 0;
    double contentMs = 0;
    QString widget;
};

long long monotonicNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

std::optional<Frame> startAndWatch(const QString& program, const QStringList& arguments, const QByteArray& content)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FIRST_FRAME_PROBE));
    if (content.isEmpty())
        environment.remove(QStringLiteral("FIRST_FRAME_CONTENT"));
    else
        environment.insert(QStringLiteral("FIRST_FRAME_CONTENT"), QString::fromUtf8(content));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long startNs = monotonicNs();
    process.start(program, arguments);
    if (!process.waitForFinished(-1))
        return std::nullopt;
    static const QRegularExpression line(
        QStringLiteral("first-frame application (\\d+) window (\\d+) content (\\d+) widget (\\S+)"));
    const auto match = line.match(QString::fromUtf8(process.readAllStandardOutput()));
    if (!match.hasMatch()) {
        std::fprintf(stderr, "%s ended without drawing a frame\n", qPrintable(program));
        return std::nullopt;
    }
    const auto since = [&](int field) { return (match.captured(field).toLongLong() - startNs) / 1e6; };
    return Frame { since(1), since(2), since(3), match.captured(4) };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dataDir;
    const QStringList velmoraArguments { QStringLiteral("--data-dir"), dataDir.path() };
    const auto bare = [] { return startAndWatch(QStringLiteral(BARE_WINDOW_PROGRAM), {}, {}); };
    const auto velmora = [&] {
        return startAndWatch(QStringLiteral(VELMORA_PROGRAM), velmoraArguments, QByteArrayLiteral("applicationView"));
    };

    // The first start creates the data folder's files and fills the file cache; a person
    // starting the program again meets neither cost.
    if (!bare() || !velmora())
        return 1;
    std::vector<double> bareApplicationMs, bareMs, applicationMs, windowMs, contentMs;
    QString contentWidget;
    for (int round = 0; round < kRounds; ++round) {
        const auto b = bare();
        const auto v = velmora();
        if (!b || !v)
            return 1;
        bareApplicationMs.push_back(b->applicationMs);
        bareMs.push_back(b->contentMs);
        applicationMs.push_back(v->applicationMs);
        windowMs.push_back(v->windowMs);
        contentMs.push_back(v->contentMs);
        contentWidget = v->widget;
    }
    const double floor = median(bareMs);
    std::printf("start to first frame, median of %d rounds (platform %s)\n", kRounds,
        qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"))));
    const auto row = [floor](const char* name, const std::vector<double>& ms) {
        std::printf("  %-36s %8.1f ms  %5.2fx\n", name, median(ms), median(ms) / floor);
    };
    row("empty Qt window: application made", bareApplicationMs);
    row("empty Qt window: drawn", bareMs);
    row("velmora: application made", applicationMs);
    row("velmora: window drawn (blank)", windowMs);
    row("velmora: content drawn", contentMs);
    std::printf("  (the content is velmora::%s and what it holds; ratios against the empty window drawn)\n",
        qPrintable(contentWidget.section(QStringLiteral("::"), -1)));
    return 0;
}
