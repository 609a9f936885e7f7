/*
 * Tests the host program and its parts. MainWindow::setUp registers services into a
 * ServiceRegistry in a fixed order, installs the application view without moving the window, and
 * loadAndStartApp reports a library that cannot be loaded. The built program is run in child
 * processes to check its error lines and exit codes: any non-zero code for a missing App library,
 * 2 for broken settings and 3 for a server without the remote services library. The last tests
 * check that closing the last window ends the event loop and how parseCommandLine fills in
 * defaults and refuses bad options.
 */
#include "host/app_loader.h"
#include "host/command_line.h"
#include "host/main_window.h"

#include "platform/core/service_registry.h"
#include "platform/core/settings.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmora::host {
namespace {

QString binDir()
{
    return test::binaryPath(QStringLiteral("bin"));
}

// The expected order holds eight plugins followed by two services.
TEST(Host, RegistersTheEightPluginsInTheirFixedOrder)
{
    const Settings settings = Settings::load(test::sourcePath(QStringLiteral("config/velmora.json")));
    test::TempDataDir data;
    ServiceRegistry registry;
    MainWindow window;
    window.setUp(registry, PluginEnvironment{&settings, data.path()});
    EXPECT_EQ(registry.registrationOrder(),
              (QStringList{"DocumentDatabasePlugin", "FilePickerPlugin", "AuthenticationPlugin", "BackendCorePlugin",
                           "PushMessagingPlugin", "FileStoragePlugin", "UrlLauncherPlugin", "WebViewPlugin",
                           "ClipboardService", "HttpClientService"}));
    // The application view becomes the window's central widget.
    EXPECT_EQ(window.centralWidget(), window.applicationView());
}

TEST(Host, KeepsTheWindowFrameWhenTheViewIsInstalled)
{
    const Settings settings = Settings::load(test::sourcePath(QStringLiteral("config/velmora.json")));
    test::TempDataDir data;
    ServiceRegistry registry;
    MainWindow window;
    window.setGeometry(40, 50, 900, 700);
    const QRect before = window.geometry();
    window.setUp(registry, PluginEnvironment{&settings, data.path()});
    EXPECT_EQ(window.geometry(), before);
}

TEST(Host, MissingAppLibraryFailsWithTheLoadersMessage)
{
    AppStartContext context;
    // A path that does not exist fails the load, and the error starts with the loader's prefix.
    const AppLoadResult result = loadAndStartApp(QStringLiteral("/nonexistent/App"), context);
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.error.startsWith(u"cannot load the App library: ")) << result.error.toStdString();
}

TEST(Host, ProgramReportsMissingAppLibraryAndExitsNonZero)
{
    test::TempDataDir data;
    QProcess program;
    program.start(binDir() + QStringLiteral("/velmora"),
                  {QStringLiteral("--app-library"), QStringLiteral("/nonexistent/App"), QStringLiteral("--data-dir"),
                   data.path()});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardError().contains("cannot load the App library"));
}

TEST(Host, ProgramRefusesBrokenSettingsWithOneLine)
{
    test::TempDataDir data;
    QFile broken(data.file(QStringLiteral("broken.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // JSON cut short on its first line.
    broken.write("{ \"backend\": ");
    broken.close();
    QProcess program;
    program.start(binDir() + QStringLiteral("/velmora"),
                  {QStringLiteral("--settings"), broken.fileName(), QStringLiteral("--data-dir"), data.path()});
    ASSERT_TRUE(program.waitForFinished(30000));
    // Broken settings give exit code 2 and an error naming the file and the line.
    EXPECT_EQ(program.exitCode(), 2);
    const QByteArray err = program.readAllStandardError();
    EXPECT_TRUE(err.contains(broken.fileName().toUtf8())) << err.toStdString();
    EXPECT_TRUE(err.contains("broken JSON at line 1")) << err.toStdString();
}

TEST(Host, ProgramWithAServerButNoRemoteServicesLibraryExitsWithOneLine)
{
    // A copy of the program in a folder of its own: the remote services library it
    // loads from beside itself is not there.
    test::TempDataDir data;
    // A copy of the program in the temporary folder, away from the libraries beside the original.
    const QString program = data.file(QStringLiteral("velmora"));
    ASSERT_TRUE(QFile::copy(binDir() + QStringLiteral("/velmora"), program));
    QFile settingsSource(test::sourcePath(QStringLiteral("config/velmora.json")));
    ASSERT_TRUE(settingsSource.open(QIODevice::ReadOnly));
    QByteArray settings = settingsSource.readAll();
    // Adds a server to the backend settings by text replacement; this relies on the stock file
    // holding `"backend": {` exactly, or nothing is added.
    settings.replace("\"backend\": {",
        "\"backend\": { \"server\": { \"address\": \"127.0.0.1:9\", \"certificateAuthority\": \"ca.crt\", "
        "\"callDeadlineMs\": 1000 },");
    QFile settingsFile(data.file(QStringLiteral("server.json")));
    ASSERT_TRUE(settingsFile.open(QIODevice::WriteOnly));
    settingsFile.write(settings);
    settingsFile.close();

    QProcess run;
    run.start(program, { QStringLiteral("--settings"), settingsFile.fileName(), QStringLiteral("--data-dir"),
                           data.file(QStringLiteral("data")) });
    ASSERT_TRUE(run.waitForFinished(30000));
    // A server with no remote services library to load gives exit code 3.
    EXPECT_EQ(run.exitCode(), 3);
    const QByteArray err = run.readAllStandardError();
    EXPECT_TRUE(err.contains("velmora: cannot load the remote services library: ")) << err.toStdString();
}

TEST(Host, ClosingTheLastWindowQuitsTheLoop)
{
    // The test relies on quitting when the last window closes, which is the default.
    ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
    MainWindow window;
    window.show();
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quit = true; });
    // The close is queued for the loop's first pass; the 5 s timer ends the loop with 1, so a
    // window that does not quit fails the test instead of hanging it.
    QTimer::singleShot(0, &window, &QWidget::close);
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(quit);
}

TEST(Host, CommandLineOptions)
{
    QString error;
    // With no options, the settings path is the second argument followed by
    // `/config/velmora.json`, and the data folder is the third argument.
    auto defaults = parseCommandLine({"velmora"}, "/opt/v", "/home/u/data", &error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->settingsPath, QStringLiteral("/opt/v/config/velmora.json"));
    EXPECT_EQ(defaults->dataDir, QStringLiteral("/home/u/data"));
    auto given = parseCommandLine({"velmora", "--settings", "/s.json", "--data-dir", "/d"}, "/opt/v", "/x", &error);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->settingsPath, QStringLiteral("/s.json"));
    EXPECT_EQ(given->dataDir, QStringLiteral("/d"));
    // An unknown option is refused and named in the error, as is `--data-dir` without a value.
    EXPECT_FALSE(parseCommandLine({"velmora", "--bogus"}, "/opt/v", "/x", &error));
    EXPECT_TRUE(error.contains(u"--bogus"));
    EXPECT_FALSE(parseCommandLine({"velmora", "--data-dir"}, "/opt/v", "/x", &error));
}

} // namespace
} // namespace velmora::host
