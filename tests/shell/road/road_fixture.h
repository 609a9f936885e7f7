#pragma once

// A whole application window for the sign-in road: the platform services registered
// the way the host registers them (embedded database, accounts, file storage, push
// messaging and the backend core that opens them), the entry routine's start-up, and
// helpers to drive the router, the pages and the notices.

#include "app/records/deployment_settings.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/road/program_entry.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/road/session_router.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"

#include "platform/auth/embedded_authentication.h"
#include "platform/core/clock.h"
#include "platform/core/service_registry.h"
#include "platform/os/recording_url_launcher.h"

#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimeZone>

#include <functional>
#include <source_location>
#include <memory>

namespace velmora::test {

inline constexpr const char* kRoadPassword = "river stone 7";

Settings roadSettings();

class RoadWindow {
public:
    // Where the window's documents live: in its data folder, or on the tests' shared
    // backend (a velmora-server on a PostgreSQL of the test process), reached through
    // a "backend.server" block in its settings as a desktop reaches it, with the
    // accounts on the same backend.
    enum class Documents { Embedded, Remote };

    // withBackend false registers no backend core, so the start-up finds no backend.
    // A remote window reaches server `server` of the shared backend with the remote
    // services a desktop loads, and starts from an empty database unless `keepStored`.
    explicit RoadWindow(bool withBackend = true, QSize size = QSize(1000, 800), Documents documents = Documents::Embedded,
        int server = 0, bool keepStored = false);
    ~RoadWindow();

    // Runs the entry routine's start-up until the frame is shown.
    void start();

    // The documents as the agency's staff write them: the window's own database in its
    // data folder; on the shared backend, a client signed in as the main administrator.
    DocumentDatabase& staffDocuments();

    VelmoraStore& store() const { return *entry->store(); }
    VelmoraApp& frame() const { return *entry->frame(); }
    Navigator& navigator() const { return frame().navigator(); }
    QWidget* top() const { return navigator().top(); }
    SessionRouter* router() const { return qobject_cast<SessionRouter*>(top()); }
    QString notice() const { return frame().notices().currentText(); }

    // Ends the launch hold of the router on top at once.
    void skipLaunch();
    // Waits until a router is on top and has left its launch and finished any
    // cross-fade (a failure of the test when none comes).
    void settleLaunch(std::source_location caller = std::source_location::current());
    // The role chooser once the launch is over and the session check has found no one
    // signed in (on a busy machine the check can outlast the launch); null when it never
    // comes.
    RoleGatewayPage* awaitChooser(std::source_location caller = std::source_location::current());

    // An account made the way the operator tool makes one, in the data folder or on the
    // shared backend.
    void addAccount(const QString& email, bool verified = true);
    // Enrols an authenticator for the account and returns its secret key; the account
    // is signed out again at the service. Embedded windows only.
    QString enrolAuthenticator(const QString& email);
    QString authenticatorCode(const QString& secretKey) const;

    FixedClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc()) };
    ScopedClock scopedClock { clock };
    Documents documents;
    Settings settings;
    ScopedDeploymentSettings scopedSettings { settings };
    TempDataDir dataDir;
    ServiceRegistry services;
    // The embedded accounts service; null in a remote window.
    EmbeddedAuthentication* auth = nullptr;
    RecordingUrlLauncher* launcher = nullptr;
    std::unique_ptr<QWidget> view;
    std::unique_ptr<ProgramEntry> entry;

private:
    TempDataDir staffSessionDir_;
    std::unique_ptr<DocumentDatabase> staffDocuments_;
};

// Runs the event loop until `ready` holds (false after `ms`). Unlike the store tests'
// waitUntil it also deletes the pages and dialogs closed meanwhile, as the running
// program would.
// A wait that gives up says where it was called from, so that a passing test that waits
// out the whole limit is found.
bool runUntil(const std::function<bool()>& ready, std::source_location caller = std::source_location::current());

// Types into a line edit with key strokes, replacing what it held.
void typeInto(QWidget* edit, const QString& text);

// The top-most visible widget of type T with the object name, anywhere under `root`.
template <typename T> T* findVisible(QWidget* root, const QString& name = {})
{
    for (T* candidate : root->findChildren<T*>(name))
        if (candidate->isVisible())
            return candidate;
    return nullptr;
}

} // namespace velmora::test
