#include "app/shell/road/program_entry.h"

#include "app/records/deployment_settings.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/launch_experience.h"
#include "app/shell/road/session_router.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"

#include "platform/backend/backend_core.h"
#include "platform/core/guarded_application.h"
#include "platform/core/service_error.h"
#include "platform/core/service_registry.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLayout>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include <cstdio>
#include <stdexcept>

namespace velmora {

namespace {

// The store the platform messages are captured into, while a started program runs.
QPointer<VelmoraStore> messageStore;
QtMessageHandler previousMessageHandler = nullptr;
// Started programs whose hooks are installed: one process may run several (a test of
// two desktops), and the handler is installed once, so that it never calls itself.
int hookedPrograms = 0;
// Set while a message is being routed, so that a message raised by the capture itself
// is not captured again.
thread_local bool routingMessage = false;
// Captures of platform messages still writing to the backend. A message raised while
// one runs is kept in memory only, so a failing write cannot feed itself.
int platformCapturesInFlight = 0;

QCoro::Task<> capturePlatformMessage(QPointer<VelmoraStore> store, QString message)
{
    if (!store)
        co_return;
    ErrorCaptureOptions options;
    options.writeToCloud = platformCapturesInFlight == 0;
    ++platformCapturesInFlight;
    co_await store->captureAppError(std::make_exception_ptr(std::runtime_error(message.toStdString())),
        kPlatformErrorSource, kPlatformErrorTitle, std::move(options));
    --platformCapturesInFlight;
}

void routePlatformMessage(QtMsgType type, const QMessageLogContext& context, const QString& rawMessage)
{
    // Qt names the address it failed to open, and an authenticator set-up link carries
    // the second factor's secret: neither the console nor the error capture may hold it.
    const QString message = withoutSecrets(rawMessage);
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if ((type != QtWarningMsg && type != QtCriticalMsg) || routingMessage)
        return;
    routingMessage = true;
    // Messages come from any thread and from inside painting and layout: the capture
    // runs on the store's own thread on a later turn.
    if (VelmoraStore* store = messageStore.data()) {
        QPointer<VelmoraStore> target(store);
        QMetaObject::invokeMethod(
            store,
            [target, message] {
                if (!target)
                    return;
                routingMessage = true;
                target->detach(capturePlatformMessage(target, message), kPlatformErrorSource);
                routingMessage = false;
            },
            Qt::QueuedConnection);
    }
    routingMessage = false;
}

} // namespace

QString withoutSecrets(const QString& message)
{
    static const QRegularExpression link(
        QStringLiteral("otpauth:[^\\s'\"<>]*"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression secret(
        QStringLiteral("(secret=)[^&\\s'\"<>]*"), QRegularExpression::CaseInsensitiveOption);
    QString clean = message;
    clean.replace(link, QStringLiteral("otpauth:[removed]"));
    clean.replace(secret, QStringLiteral("\\1[removed]"));
    return clean;
}

QCoro::Task<bool> initializeBackendSafely(ServiceRegistry* registry, BackendOptions options, QString* failure)
{
    BackendCore* core = registry ? registry->find<BackendCore>() : nullptr;
    if (!core)
        co_return false;
    std::exception_ptr error;
    try {
        co_await core->initialize(std::move(options));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (failure) {
            try {
                std::rethrow_exception(error);
            } catch (const ServiceError& e) {
                *failure = e.message();
            } catch (const std::exception& e) {
                *failure = QString::fromUtf8(e.what());
            } catch (...) {
                *failure = QStringLiteral("unknown failure");
            }
        }
        co_return false;
    }
    // The embedded document database always keeps its data on disk, so there is no
    // local-persistence setting left to switch on.
    co_return true;
}

ProgramEntry::ProgramEntry(const AppStartContext& context, QObject* parent)
    : QObject(parent)
    , registry_(context.registry)
    , view_(context.view)
    , settings_(context.settings ? *context.settings : Settings {})
{
    // Records and the store read the staff domain and the other deployment values from here.
    DeploymentSettings::set(settings_);
}

ProgramEntry::~ProgramEntry()
{
    removeErrorHooks();
    // The screens read the store until they are gone.
    delete scope_.data();
}

QCoro::Task<> ProgramEntry::start()
{
    QPointer<ProgramEntry> self(this);
    // The window's first frame already plays the launch: opening the data folder
    // waits for a turn of the event loop, in which the host shows the window.
    showLaunch();
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || !view_)
        co_return;
    bool backendReady = false;
    QString backendFailure;
    try {
        backendReady = co_await initializeBackendSafely(registry_, settings_.backend, &backendFailure);
    } catch (...) {
        backendReady = false;
    }
    if (!self || !view_)
        co_return;
    if (!backendFailure.isEmpty())
        // The embedded backend keeps everything in the data folder: its cause, path
        // included, is what the person starting the program needs to fix it.
        std::fprintf(stderr, "velmora: the data folder cannot be used, so signing in is not available: %s\n",
            qPrintable(backendFailure));
    try {
        store_ = std::make_unique<VelmoraStore>(backendReady, registry_);
        store_->dataFolderUnusable = !backendFailure.isEmpty();
        installErrorHooks();
        connect(qApp, &QCoreApplication::aboutToQuit, this, &ProgramEntry::leaveBeforeQuit);
        store_->detach(store_->bootstrap(), kGuardedScopeSource, kAsyncErrorTitle);
        showFrame();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora: start-up failed: %s\n", e.what());
        co_return;
    }
    emit started();
}

void ProgramEntry::leaveBeforeQuit()
{
    if (!store_)
        return;
    // The window closed without a sign-out: a staff member still shown online would go
    // on receiving cases. The write gets a moment, never more.
    QEventLoop waiting;
    auto finished = std::make_shared<bool>(false);
    QPointer<QEventLoop> loop(&waiting);
    QCoro::connect(store_->markOfflineForQuit(), this, [finished, loop] {
        *finished = true;
        if (loop)
            loop->quit();
    });
    if (*finished)
        return;
    QTimer::singleShot(kQuitPresenceLimitMs, &waiting, &QEventLoop::quit);
    waiting.exec();
}

void ProgramEntry::installErrorHooks()
{
    QPointer<VelmoraStore> store(store_.get());
    GuardedApplication::setEventErrorHandler([store](std::exception_ptr error) {
        if (store)
            store->detach(
                store->captureAppError(error, kFrameworkErrorSource, kFrameworkErrorTitle), kFrameworkErrorSource);
    });
    messageStore = store;
    if (hookedPrograms++ == 0)
        previousMessageHandler = qInstallMessageHandler(routePlatformMessage);
    hooksInstalled_ = true;
}

void ProgramEntry::removeErrorHooks()
{
    if (!std::exchange(hooksInstalled_, false))
        return;
    if (--hookedPrograms > 0)
        return;
    GuardedApplication::setEventErrorHandler({});
    qInstallMessageHandler(previousMessageHandler);
    previousMessageHandler = nullptr;
    messageStore = nullptr;
}

QLayout* ProgramEntry::viewLayout()
{
    QLayout* layout = view_->layout();
    if (!layout) {
        layout = new QVBoxLayout(view_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    return layout;
}

void ProgramEntry::showLaunch()
{
    if (!view_)
        return;
    launch_ = new LaunchExperience;
    launch_->setObjectName(QStringLiteral("startLaunch"));
    viewLayout()->addWidget(launch_);
}

void ProgramEntry::showFrame()
{
    if (!registry_)
        throw std::logic_error("the host gave no service registry");
    QLayout* layout = viewLayout();
    scope_ = new VelmoraScope(*store_, *registry_, view_);
    frame_ = new VelmoraApp(new SessionRouter);
    scope_->setChild(frame_);
    layout->addWidget(scope_);
    delete launch_.data();
}

} // namespace velmora
