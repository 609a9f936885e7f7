#pragma once

#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"

#include "platform/core/app_start.h"
#include "platform/core/settings.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace velmora {

class ServiceRegistry;
class VelmoraStore;

// Brings the backend up through the registered backend core with the deployment's
// project options. True when it came up, false when there is no backend core or its
// start failed in any way; a start that failed writes its cause to `failure` when
// given. Never fails.
QCoro::Task<bool> initializeBackendSafely(
    ServiceRegistry* registry, BackendOptions options, QString* failure = nullptr);

// The message with every authenticator set-up link and every "secret=" value removed;
// what the message handler prints and captures.
QString withoutSecrets(const QString& message);

// Source labels and titles the error hooks record failures under.
inline const QString kFrameworkErrorSource = QStringLiteral("Event handler error hook");
inline const QString kFrameworkErrorTitle = QStringLiteral("Framework error");
inline const QString kPlatformErrorSource = QStringLiteral("Platform message hook");
inline const QString kPlatformErrorTitle = QStringLiteral("Platform runtime error");
inline const QString kGuardedScopeSource = QStringLiteral("Guarded start-up scope");
inline const QString kAsyncErrorTitle = QStringLiteral("Uncaught asynchronous error");

// The start of the application in the view the host gave it: installs the deployment
// settings, plays the launch animation while it brings the backend up, creates the one store for the run, routes every
// uncaught error to the store's error capture, starts the store's start-up loading
// without waiting for it and shows the frame with the session router.
//
// Error routes: an exception escaping an event handler arrives through the host's
// application object (GuardedApplication); Qt warnings and critical messages through
// the message handler; a failing detached task through the store's detach().
//
// It lives as long as the view; deleting it removes the hooks and then the screens
// before the store they read.
class ProgramEntry : public QObject {
    Q_OBJECT

public:
    explicit ProgramEntry(const AppStartContext& context, QObject* parent = nullptr);
    ~ProgramEntry() override;

    // Runs the start-up once. Never fails: a failure before the store exists is written
    // to the console.
    QCoro::Task<> start();

    VelmoraStore* store() const { return store_.get(); }
    VelmoraScope* scope() const { return scope_; }
    VelmoraApp* frame() const { return frame_; }

    // How long quitting waits at most for a staff member's presence to go offline.
    static constexpr int kQuitPresenceLimitMs = 1000;

signals:
    // The frame is in the view and the start-up loading runs.
    void started();

private:
    // Runs when the program quits: marks a staff member offline, bounded in time.
    void leaveBeforeQuit();
    void installErrorHooks();
    void removeErrorHooks();
    QLayout* viewLayout();
    void showLaunch();
    void showFrame();

    ServiceRegistry* registry_;
    QPointer<QWidget> view_;
    Settings settings_;
    std::unique_ptr<VelmoraStore> store_;
    QPointer<VelmoraScope> scope_;
    QPointer<VelmoraApp> frame_;
    // The launch animation shown until the frame, whose own launch takes over.
    QPointer<QWidget> launch_;
    bool hooksInstalled_ = false;
};

} // namespace velmora
