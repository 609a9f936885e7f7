#pragma once

#include "host/plugin_registration.h"

#include <QMainWindow>

namespace velmora {
class ServiceRegistry;
}

namespace velmora::host {

// The program's one window. Its content is the view App draws into.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Installs the application view as the content, keeping the window's frame, and
    // registers the platform plug-ins.
    void setUp(ServiceRegistry& registry, const PluginEnvironment& environment);

    QWidget* applicationView() const { return view_; }

private:
    QWidget* view_ = nullptr;
};

} // namespace velmora::host
