#pragma once

// One window's worth of the shell for widget tests: deployment settings, the platform
// services the shell uses (a recording URL launcher), a store without backend, the
// scope, and the application frame with a first page, shown offscreen.

#include "app/records/deployment_settings.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"
#include "platform/core/service_registry.h"
#include "platform/os/recording_url_launcher.h"
#include "tests/support/await.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace velmora::test {

inline Settings shellSettings()
{
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    settings.publicContactEmail = QStringLiteral("care@velmora.test");
    return settings;
}

class ShellHarness {
public:
    explicit ShellHarness(QWidget* home = nullptr, QSize size = QSize(1000, 800))
        : deployment_(shellSettings())
        , launcher(static_cast<RecordingUrlLauncher&>(
              services.add<UrlLauncher>(QStringLiteral("url-launcher"), std::make_unique<RecordingUrlLauncher>())))
        , store(false, &services)
        , scope(std::make_unique<VelmoraScope>(store, services))
    {
        app = new VelmoraApp(home ? home : new ScreenPage(QStringLiteral("Home")));
        scope->setChild(app);
        scope->resize(size);
        scope->show();
        QApplication::processEvents();
    }

    ~ShellHarness()
    {
        scope.reset();
        // Pages and layers closed during the test are deleted on a later turn.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Navigator& navigator() const { return app->navigator(); }
    QString notice() const { return app->notices().currentText(); }
    void resize(QSize size)
    {
        scope->resize(size);
        QApplication::processEvents();
    }

private:
    ScopedDeploymentSettings deployment_;

public:
    ServiceRegistry services;
    RecordingUrlLauncher& launcher;
    VelmoraStore store;
    std::unique_ptr<VelmoraScope> scope;
    VelmoraApp* app = nullptr;
};

} // namespace velmora::test
