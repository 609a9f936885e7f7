/*
 * Gives the window its title and size limits, and in setUp its named view and the plug-ins.
 */
#include "host/main_window.h"

namespace velmora::host {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Velmora"));
    resize(1280, 820);
    setMinimumSize(360, 480);
}

void MainWindow::setUp(ServiceRegistry& registry, const PluginEnvironment& environment)
{
    view_ = new QWidget(this);
    view_->setObjectName(QStringLiteral("applicationView"));
    // The frame is saved and put back around setCentralWidget, so the window keeps its size and
    // place.
    const QRect frame = geometry();
    setCentralWidget(view_);
    setGeometry(frame);
    registerGeneratedPlugins(registry, environment);
}

} // namespace velmora::host
