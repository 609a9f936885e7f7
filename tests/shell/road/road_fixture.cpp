/*
 * Builds the window that the road tests drive: RoadWindow gathers either embedded services on a
 * temporary data folder or remote services from the shared local backend, registers them in a
 * service registry and hands them, with a shown widget, to a ProgramEntry. Tests call start() to
 * run the entry, then skipLaunch, settleLaunch and awaitChooser to get past the launch to the
 * chooser. addAccount and enrolAuthenticator prepare accounts directly, in the accounts file or on
 * the shared backend, using the fixed road password and the window's own clock. runUntil and
 * typeInto are the free helpers for waiting and typing; runUntil gives up after kWaitLimitMs.
 */
#include "tests/shell/road/road_fixture.h"

#include "app/shell/kit/cross_fade_switcher.h"

#include "platform/auth/accounts_store.h"
#include "platform/auth/password_hash.h"
#include "platform/auth/totp.h"
#include "platform/backend/backend_core.h"
#include "platform/database/embedded_document_database.h"
#include "platform/push/embedded_push_messaging.h"
#include "platform/storage/embedded_file_storage.h"
#include "remote/remote_services_entry.h"
#include "tests/support/local_backend.h"
#include "tests/support/server_sessions.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {

// The same settings feed the embedded authentication and addAccount's hashPassword, so accounts
// written directly match what sign-in checks.
Settings roadSettings()
{
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    settings.mainAdminEmail = QStringLiteral("admin@velmora.test");
    settings.systemActorEmail = QStringLiteral("system@velmora.test");
    settings.publicContactEmail = QStringLiteral("care@velmora.test");
    settings.authenticatorIssuer = QStringLiteral("Velmora");
    settings.passwordHash = PasswordHashSettings { 1, 8 * 1024 };
    settings.backend.projectId = QStringLiteral("velmora-test");
    return settings;
}

namespace {

// A remote window speaks for the accounts and rules of the shared backend's servers.
Settings windowSettings(RoadWindow::Documents documents)
{
    Settings settings = roadSettings();
    // A remote window takes the server's identities, so the staff domain and the administrator it
    // expects agree with the server's accounts.
    if (documents == RoadWindow::Documents::Remote) {
        const Settings server = LocalBackend::deploymentSettings();
        settings.staffEmailDomain = server.staffEmailDomain;
        settings.mainAdminEmail = server.mainAdminEmail;
        settings.systemActorEmail = server.systemActorEmail;
        settings.publicContactEmail = server.publicContactEmail;
    }
    return settings;
}

} // namespace

RoadWindow::RoadWindow(bool withBackend, QSize size, Documents documents, int server, bool keepStored)
    : documents(documents)
    , settings(windowSettings(documents))
{
    std::unique_ptr<DocumentDatabase> database;
    std::unique_ptr<Authentication> authentication;
    std::unique_ptr<FileStorage> storage;
    std::unique_ptr<PushMessaging> push;
    LaunchPolicy launchPolicy;
    std::vector<EmbeddedBackendCore::Opener> openers;
    // The remote branch takes every service from the shared backend, and its openers, from
    // velmoraRemoteServices.
    if (documents == Documents::Remote) {
        // The store of the backend starts empty, as a fresh data folder does.
        if (!keepStored) {
            // Unless keepStored is set, documents and accounts are cleared; keepStored lets a
            // later window see what an earlier one stored.
            sharedBackend().clearDocuments();
            sharedBackend().clearAccounts();
        }
        // server picks which of the shared backend's servers this window talks to.
        settings.backendServer = sharedBackend().settingsFor(server);
        const QString folder = dataDir.path();
        RemoteServices remote;
        velmoraRemoteServices(&*settings.backendServer, &folder, &remote);
        for (auto& open : remote.openers)
            openers.push_back(std::move(open));
        database = std::move(remote.database);
        authentication = std::move(remote.authentication);
        storage = std::move(remote.fileStorage);
        launchPolicy.storageRoot = remote.downloadFolder;
        push = std::move(remote.push);
    } else {
        auto embedded = std::make_unique<EmbeddedDocumentDatabase>(dataDir.path());
        // A raw pointer is kept because ownership moves into database below; the opener and the
        // call check rely on the registry keeping the object alive.
        EmbeddedDocumentDatabase* documentsHere = embedded.get();
        openers.push_back([db = documentsHere] { return db->open(); });
        database = std::move(embedded);
        auto accounts = std::make_unique<EmbeddedAuthentication>(settings, dataDir.path());
        // auth is set only in this branch, which is why enrolAuthenticator refuses remote windows.
        auth = accounts.get();
        openers.push_back([a = auth] { return a->open(); });
        // Each document call confirms the session first, as the host registers them.
        documentsHere->setCallCheck([a = QPointer<EmbeddedAuthentication>(auth)] {
            if (a)
                a->confirmSession();
        });
        authentication = std::move(accounts);
        auto files = std::make_unique<EmbeddedFileStorage>(dataDir.path() + QStringLiteral("/storage"));
        launchPolicy.storageRoot = files->rootFolder();
        openers.push_back([f = files.get()] { return f->open(); });
        storage = std::move(files);
        push = std::make_unique<EmbeddedPushMessaging>(dataDir.path());
    }
    services.add<DocumentDatabase>(QStringLiteral("DocumentDatabasePlugin"), std::move(database));
    services.add<Authentication>(QStringLiteral("AuthenticationPlugin"), std::move(authentication));
    // Without a backend no BackendCore is registered and the openers are dropped, so nothing is
    // opened; this is the window whose store has cloudEnabled false.
    if (withBackend)
        services.add<BackendCore>(
            QStringLiteral("BackendCorePlugin"), std::make_unique<EmbeddedBackendCore>(std::move(openers)));
    services.add<PushMessaging>(QStringLiteral("PushMessagingPlugin"), std::move(push));
    services.add<FileStorage>(QStringLiteral("FileStoragePlugin"), std::move(storage));
    auto recording = std::make_unique<RecordingUrlLauncher>(launchPolicy);
    // A raw pointer is kept so tests can read the recorded launches after ownership moves to the
    // registry.
    launcher = recording.get();
    services.add<UrlLauncher>(QStringLiteral("UrlLauncherPlugin"), std::move(recording));

    view = std::make_unique<QWidget>();
    view->resize(size);
    view->show();
    // The context points into this window's members, which is why the destructor resets entry
    // before view.
    const AppStartContext context { &services, view.get(), &settings, dataDir.path() };
    entry = std::make_unique<ProgramEntry>(context);
}

RoadWindow::~RoadWindow()
{
    // The store's start-up loading and the writes a sign-in leaves behind finish before
    // the store goes, as they would before the end of a run.
    if (entry->store())
        settle();
    entry.reset();
    view.reset();
    // Pages, layers and tasks closed during the test finish on later turns.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

DocumentDatabase& RoadWindow::staffDocuments()
{
    // A local window shares its single database; a remote one signs in the main administrator
    // once, in a separate session folder, and keeps that database.
    if (!settings.backendServer)
        return services.get<DocumentDatabase>();
    if (!staffDocuments_)
        staffDocuments_ = signedInDatabase(QString::fromLatin1(LocalBackend::kMainAdminEmail), staffSessionDir_.path());
    return *staffDocuments_;
}

void RoadWindow::start()
{
    await(entry->start());
    // Processes the events that start posted, so the first view is in place when start() returns.
    QApplication::processEvents();
}

void RoadWindow::skipLaunch()
{
    SessionRouter* shown = router();
    if (!shown)
        return;
    // Stops the launch hold and emits its timeout by hand, so the launch ends at once instead of
    // waiting out the timer.
    if (auto* hold = shown->findChild<QTimer*>(QStringLiteral("launchHold")); hold && hold->isActive()) {
        hold->stop();
        QMetaObject::invokeMethod(hold, "timeout");
    }
}

void RoadWindow::settleLaunch(std::source_location caller)
{
    skipLaunch();
    const bool launched = runUntil(
        [this] {
            SessionRouter* shown = router();
            // Done means the launch has finished and the switcher has no outgoing page still
            // fading.
            return shown && shown->launchDone() && !shown->switcher()->outgoing();
        },
        caller);
    // A wait for a router that never comes is a fault of the test (a page pushed over the
    // router has no launch: settle() waits for its work), not a minute to sit out.
    EXPECT_TRUE(launched) << "no router on top finished its launch; called from " << caller.file_name() << ":"
                          << caller.line();
}

RoleGatewayPage* RoadWindow::awaitChooser(std::source_location caller)
{
    const auto shown = [this] {
        SessionRouter* top = router();
        return top ? qobject_cast<RoleGatewayPage*>(top->currentChild()) : nullptr;
    };
    // Settles once so the router is past its launch, waits for the chooser to become current, then
    // settles again so its switch-in is over.
    settleLaunch(caller);
    if (!runUntil([&] { return shown() != nullptr; }, caller))
        return nullptr;
    settleLaunch(caller);
    return shown();
}

void RoadWindow::addAccount(const QString& email, bool verified)
{
    if (documents == Documents::Remote) {
        // On the shared backend the display name is the part before '@', so "name@host" gives
        // "name".
        sharedBackend().addAccount(email, email.section(u'@', 0, 0), QString::fromUtf8(kRoadPassword), verified);
        return;
    }
    accounts::AccountsStore accountsFile(dataDir.path());
    accounts::AccountRecord account;
    // The uid is "uid-" followed by the email, so two windows give the same address the same uid.
    account.uid = QStringLiteral("uid-") + email;
    account.email = email;
    account.passwordHash = accounts::hashPassword(QString::fromUtf8(kRoadPassword), settings.passwordHash);
    account.emailVerified = verified;
    // The window's clock supplies the creation time, so it follows any advance the test makes.
    account.createdAt = Timestamp::fromMillis(clock.nowMillis());
    accountsFile.insertAccount(account);
}

QString RoadWindow::authenticatorCode(const QString& secretKey) const
{
    // Computes the code for the step that contains the window clock's current time, from the
    // decoded secret.
    return totp::codeForStep(*totp::base32Decode(secretKey), totp::stepAt(clock.nowMillis()));
}

QString RoadWindow::enrolAuthenticator(const QString& email)
{
    if (!auth)
        throw std::logic_error("a remote window's authenticator is enrolled through the server");
    // Enrolment happens inside its own sign-in and sign-out, so the window is left signed out
    // afterwards.
    await(auth->signIn(email, QString::fromUtf8(kRoadPassword)));
    const TotpSecret secret = await(auth->generateTotpSecret());
    await(auth->enrollTotp(secret, authenticatorCode(secret.secretKey), QStringLiteral("Velmora Authenticator")));
    await(auth->signOut());
    // The enrolment spent this step's code.
    clock.advanceMillis(30'000);
    return secret.secretKey;
}

// Polls ready, processing events for up to 10 ms and then waiting 5 ms on each turn. When the
// limit passes it warns with the caller's place and answers false, so the caller decides between
// ASSERT and EXPECT.
bool runUntil(const std::function<bool()>& ready, std::source_location caller)
{
    QDeadlineTimer deadline(kWaitLimitMs);
    while (!ready()) {
        if (deadline.hasExpired()) {
            qWarning("runUntil: the awaited state did not come within the wait limit (%s:%u)", caller.file_name(),
                caller.line());
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

void typeInto(QWidget* edit, const QString& text)
{
    // A line edit is cleared first, so the typed text replaces its contents; other widgets get the
    // keys on top of what they hold, and empty text only clears.
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->clear();
    QTest::keyClicks(edit, text);
}

} // namespace velmora::test
