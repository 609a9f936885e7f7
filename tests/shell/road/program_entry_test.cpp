// The entry routine: start-up without a backend and the three error routes.

#include "tests/shell/road/road_fixture.h"

#include "app/records/seed_catalogue.h"
#include "app/shell/road/launch_experience.h"
#include "app/shell/road/role_gateway_page.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include <unistd.h>

namespace velmora::test {
namespace {

// The task fails only after a 5 ms pause, so the exception leaves it after it has been detached
// rather than while it is being started.
QCoro::Task<> failLater(QString message)
{
    co_await answerAfter(std::chrono::milliseconds(5));
    throw std::runtime_error(message.toStdString());
}

// With no backend registered, the store falls back to the built-in university list, and its size
// must equal universityRepository().
TEST(ProgramEntry, WithoutBackendTheChooserAppearsOnTheSeedCatalogue)
{
    RoadWindow window(false);
    window.start();
    EXPECT_FALSE(window.store().cloudEnabled);
    EXPECT_FALSE(window.store().universities.isEmpty());
    EXPECT_EQ(window.store().universities.size(), universityRepository().size());
    ASSERT_NE(window.router(), nullptr);
    // The router's first page is the launch, not the chooser.
    EXPECT_EQ(window.router()->currentKey(), "launch-experience") << "the launch plays first";
    EXPECT_EQ(window.frame().window()->windowTitle(), "Velmora Global");
    // awaitChooser gets past the launch and answers the chooser, or nullptr if it never shows.
    EXPECT_NE(window.awaitChooser(), nullptr);
}

// The launch plays from the window's first frame: it is in the view before the data
// folder opens, and the frame's own launch takes its place.
TEST(ProgramEntry, TheLaunchIsShownBeforeTheBackendOpens)
{
    RoadWindow window;
    // QCoro tasks start eagerly, so start() runs up to its first suspension here, and the checks
    // below see the view at that moment.
    QCoro::Task<> starting = window.entry->start();
    const QList<LaunchExperience*> early = window.view->findChildren<LaunchExperience*>();
    ASSERT_EQ(early.size(), 1);
    // A null store proves that the launch was placed before the backend opened.
    EXPECT_EQ(window.entry->store(), nullptr) << "the backend opened before the launch was shown";
    await(std::move(starting));
    // Lets the router that start produced take the place of the early launch.
    QApplication::processEvents();
    ASSERT_NE(window.router(), nullptr);
    EXPECT_EQ(window.router()->currentKey(), "launch-experience");
    // A second LaunchExperience would mean the early one stayed beside the router's own.
    EXPECT_EQ(window.view->findChildren<LaunchExperience*>().size(), 1) << "the first launch was left behind";
}

TEST(ProgramEntry, BackendStartFailureMeansNoBackend)
{
    RoadWindow window;
    // Arms the authentication gate so its next open call fails, making the backend start fail
    // inside start().
    window.auth->gate().failNext(
        QStringLiteral("unavailable"), QStringLiteral("accounts file locked"), QStringLiteral("open"));
    window.start();
    // A failed backend start leaves cloud features off, just as a window without a backend does.
    EXPECT_FALSE(window.store().cloudEnabled);
}

// Runs `work` with standard error written to a file, and answers what was written.
QString capturedStandardError(const std::function<void()>& work)
{
    TempDataDir folder;
    const QString path = folder.path() + QStringLiteral("/stderr.txt");
    // Flushes first, so output buffered earlier goes to the real stream and not into the file.
    std::fflush(stderr);
    // Keeps a duplicate of the original descriptor so it can be put back after work runs.
    const int saved = ::dup(STDERR_FILENO);
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
    ::dup2(::fileno(file), STDERR_FILENO);
    // While work runs, descriptor 2 points at the file, so writes from C and C++ streams both land
    // there.
    work();
    // Flushes again before restoring, or bytes still in the buffer would be written to the console
    // instead of the file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(file);
    // The file is read only after fclose, so everything written is on disk.
    QFile written(path);
    written.open(QIODevice::ReadOnly);
    return QString::fromUtf8(written.readAll());
}

TEST(ProgramEntry, AnUnusableDataFolderIsSaidAtStartAndBySignInAndRegistration)
{
    RoadWindow window;
    // A documents database that is not a database at all.
    QFile damaged(window.dataDir.path() + QStringLiteral("/documents.sqlite"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' make the file exist without being a usable SQLite database.
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();

    // Standard error is captured during start to check the cause that gets printed.
    const QString printed = capturedStandardError([&] { window.start(); });
    EXPECT_FALSE(window.store().cloudEnabled);
    EXPECT_TRUE(window.store().dataFolderUnusable);
    EXPECT_TRUE(printed.contains(QStringLiteral("data folder"))) << printed.toStdString();
    // The printed cause names the folder in the platform's native separators.
    EXPECT_TRUE(printed.contains(QDir::toNativeSeparators(window.dataDir.path()))) << "the cause names the path";

    // Sign-in and registration each go through the same check; wrapping both in std::function
    // returning a task lets the loop call and await them in turn.
    for (auto attempt : { std::function<QCoro::Task<>()>([&] {
                             return window.store().signInStudent(
                                 QStringLiteral("ana@example.com"), QStringLiteral("secret12"));
                         }),
             std::function<QCoro::Task<>()>([&] {
                 return window.store().registerStudent(QStringLiteral("Ana"), QStringLiteral("ana@example.com"), {}, {},
                     {}, QStringLiteral("secret12"), false);
             }) }) {
        try {
            await(attempt());
            // Reached only when the call did not throw.
            ADD_FAILURE() << "went ahead without its data";
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(QStringLiteral("could not open its data folder"))) << e.what();
            // The message meant for the student leaves out the path that the console output above
            // contains.
            EXPECT_FALSE(message.contains(window.dataDir.path())) << "no path for the student";
        }
    }
}

// With no backend at all, the data folder is not marked unusable, so the sign-in error names the
// online service instead of the folder.
TEST(ProgramEntry, WithoutABackendSignInStillBlamesTheOnlineService)
{
    RoadWindow window(false);
    window.start();
    EXPECT_FALSE(window.store().dataFolderUnusable);
    try {
        await(window.store().signInStudent(QStringLiteral("ana@example.com"), QStringLiteral("secret12")));
        ADD_FAILURE() << "signed in without a backend";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("online service"))) << e.what();
    }
}

TEST(ProgramEntry, WithBackendTheStoreUsesIt)
{
    RoadWindow window;
    window.start();
    EXPECT_TRUE(window.store().cloudEnabled);
    // sessionReady comes from asynchronous start-up work, so the test waits for it.
    ASSERT_TRUE(runUntil([&] { return window.store().sessionReady; }));
}

TEST(ProgramEntry, ExceptionEscapingAnEventHandlerBecomesTheNewestCapturedError)
{
    RoadWindow window(false);
    window.start();
    // A zero-delay single shot runs the lambda from the event loop, so the exception escapes an
    // event handler rather than the test body.
    QTimer::singleShot(0, window.view.get(), [] { throw std::runtime_error("slot exploded"); });
    ASSERT_TRUE(runUntil([&] {
        // front() holds the newest record, so the match shows that this throw was the last error
        // captured.
        return !window.store().appErrors.isEmpty() && window.store().appErrors.front().detail == "slot exploded";
    }));
    const AppErrorRecord& newest = window.store().appErrors.front();
    EXPECT_EQ(newest.title, kFrameworkErrorTitle);
    EXPECT_EQ(newest.source, kFrameworkErrorSource);
    // The run goes on.
    EXPECT_NE(window.router(), nullptr);
}

TEST(ProgramEntry, FailingDetachedTaskBecomesTheNewestCapturedError)
{
    RoadWindow window(false);
    window.start();
    // The failure arrives about 5 ms after detach, once the task is already running on its own.
    window.store().detach(failLater(QStringLiteral("background step failed")), kGuardedScopeSource);
    ASSERT_TRUE(runUntil([&] {
        return !window.store().appErrors.isEmpty()
            && window.store().appErrors.front().detail == "background step failed";
    }));
    EXPECT_EQ(window.store().appErrors.front().title, "Uncaught asynchronous error");
}

TEST(ProgramEntry, PlatformWarningsAreCapturedOnceAndTheHooksGoWithTheEntry)
{
    {
        RoadWindow window(false);
        window.start();
        // Counts the records whose detail equals the text exactly.
        const auto captured = [&](const QString& detail) {
            return std::count_if(window.store().appErrors.begin(), window.store().appErrors.end(),
                [&](const AppErrorRecord& e) { return e.detail == detail; });
        };
        qWarning("display driver hiccup");
        ASSERT_TRUE(runUntil([&] { return captured("display driver hiccup") > 0; }));
        // Settling after the first record appears gives a second copy time to arrive, and the
        // count must still be 1.
        settle();
        EXPECT_EQ(captured("display driver hiccup"), 1);
        const auto it = std::find_if(window.store().appErrors.begin(), window.store().appErrors.end(),
            [](const AppErrorRecord& e) { return e.detail == "display driver hiccup"; });
        EXPECT_EQ(it->title, "Platform runtime error");
        EXPECT_EQ(it->source, kPlatformErrorSource);
        // Debug-level messages are not turned into error records.
        qDebug("debug lines are not errors");
        settle();
        EXPECT_EQ(captured("debug lines are not errors"), 0);
    }
    // After the entry is gone a warning reaches nothing of it.
    qWarning("after the run");
    settle();
}

// What reached the console through the message handler the entry passes messages on to.
QStringList printedMessages;

void recordPrintedMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    printedMessages.append(message);
}

TEST(ProgramEntry, AuthenticatorSecretsArePrintedAndCapturedWithoutTheSecret)
{
    printedMessages.clear();
    // Installed before the window is made, so the entry's handler forwards to this one; the
    // original is put back once the window is gone.
    const QtMessageHandler original = qInstallMessageHandler(recordPrintedMessage);
    {
        RoadWindow window(false);
        window.start();
        // The doubled percent sign becomes a single one in the formatted message.
        qWarning("Unable to detect a web browser to launch "
                 "'otpauth://totp/Velmora:staff%%40velmora.test?secret=JBFHX9CSUMMI2IFV&issuer=Velmora'");
        qCritical("enrolment failed: SECRET=KRSXG5CTMVRXEZLU; then otpauth:abc");
        const auto capturedWith = [&](const char* text) {
            return std::count_if(window.store().appErrors.begin(), window.store().appErrors.end(),
                [&](const AppErrorRecord& e) { return e.detail.contains(QLatin1String(text)); });
        };
        ASSERT_TRUE(runUntil([&] { return capturedWith("enrolment failed") > 0; }));
        ASSERT_TRUE(runUntil([&] { return capturedWith("Unable to detect a web browser") > 0; }));
        // None of the secrets, the account part of the URI, or the text after the scheme survive
        // in any captured record.
        for (const char* secret : { "JBFHX9CSUMMI2IFV", "KRSXG5CTMVRXEZLU", "velmora.test", "otpauth:abc" })
            EXPECT_EQ(capturedWith(secret), 0) << secret;
        // Each redacted form appears exactly once, so the message was captured only once and was
        // redacted, not dropped.
        EXPECT_EQ(capturedWith("launch 'otpauth:[removed]'"), 1);
        EXPECT_EQ(capturedWith("SECRET=[removed] then otpauth:[removed]"), 1);
    }
    qInstallMessageHandler(original);
    // The console side gets the same redacted text, and neither secret reaches it.
    const QString printed = printedMessages.join(u'\n');
    EXPECT_TRUE(printed.contains(QStringLiteral("Unable to detect a web browser to launch 'otpauth:[removed]'")));
    EXPECT_TRUE(printed.contains(QStringLiteral("enrolment failed: SECRET=[removed] then otpauth:[removed]")));
    for (const char* secret : { "JBFHX9CSUMMI2IFV", "KRSXG5CTMVRXEZLU" })
        EXPECT_FALSE(printed.contains(QLatin1String(secret))) << secret;
}

} // namespace
} // namespace velmora::test
