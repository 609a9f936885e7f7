/*
 * Starts the program in a fixed order: check for a display, build the application, parse the
 * options, load the settings, lock the data folder, set up the window and its plug-ins, then load
 * App into the window's view and run the event loop. Each failure prints one line to standard
 * error and exits with its own status: 1 for no display, 2 for bad options or settings, 3 for
 * plug-ins or App, 4 for the folder lock.
 */
#include "host/app_loader.h"
#include "host/command_line.h"
#include "host/data_folder_lock.h"
#include "host/main_window.h"

#include "platform/core/guarded_application.h"
#include "platform/core/service_registry.h"
#include "platform/core/settings.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

namespace {

void fail(const QString& message)
{
    std::fprintf(stderr, "velmora: %s\n", qPrintable(message));
}

bool displayAvailable()
{
#if defined(Q_OS_LINUX)
    // On Linux any one of these variables counts as a display; their values are not checked.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (!displayAvailable()) {
        fail(QStringLiteral("no display found; start it under a virtual display with: xvfb-run -a make run"));
        return 1;
    }
    // Hands exceptions that escape event handlers to the error capture App installs.
    velmora::GuardedApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QApplication::setQuitOnLastWindowClosed(true);

    QString error;
    // Parsed only after the application exists, since the arguments and the program's folder are
    // read from QApplication.
    const auto options = velmora::host::parseCommandLine(
        QApplication::arguments(), QApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), &error);
    if (!options) {
        fail(error);
        return 2;
    }

    velmora::Settings settings;
    try {
        settings = velmora::Settings::load(options->settingsPath);
    } catch (const velmora::SettingsError& e) {
        fail(QString::fromUtf8(e.what()));
        return 2;
    }

    // Held until the program ends: a second velmora on this folder stops here.
    velmora::host::DataFolderLock folderLock(options->dataDir);
    if (!folderLock.acquire(&error)) {
        fail(error);
        return 4;
    }

    // Declared before the window so that the services outlive every screen.
    velmora::ServiceRegistry registry;
    velmora::host::MainWindow window;
    const velmora::host::PluginEnvironment environment{&settings, QDir(options->dataDir).absolutePath()};
    try {
        window.setUp(registry, environment);
    } catch (const velmora::host::PluginLoadError& e) {
        fail(QString::fromUtf8(e.what()));
        return 3;
    }

    // Built after setUp, because the application view exists only once setUp has made it.
    const velmora::AppStartContext context{&registry, window.applicationView(), &settings, environment.dataDir};
    const auto loaded = velmora::host::loadAndStartApp(options->appLibrary, context);
    if (!loaded.started) {
        fail(loaded.error);
        return 3;
    }
    // Shown only after App has started, so a failed start never shows an empty window.
    window.show();
    return app.exec();
}
