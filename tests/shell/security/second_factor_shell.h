#pragma once

// One window of the shell on a backend for the staff security screens: an embedded
// document database in a fresh folder, an authentication service (the test double
// unless a test brings the embedded one), a recording URL launcher, a clipboard in
// memory, a store with the backend ready, the scope and the application frame.

#include "app/records/deployment_settings.h"
#include "app/records/user_role.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"
#include "platform/core/call_gate.h"
#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"
#include "platform/os/clipboard.h"
#include "platform/os/recording_url_launcher.h"
#include "tests/support/await.h"
#include "tests/support/people.h"
#include "tests/support/scripted_authentication.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace velmora::test {

inline const QString& kStaffEmail = kRowan;
inline const QString& kAdminEmail = kAdmin;

// The clipboard in memory. Reading it leaves its text in place (QCoro moves a member
// handed to co_return, so the text is copied out).
class TestClipboard final : public Clipboard {
public:
    const QString& current() const { return text_; }
    // Another application replacing the clipboard's text.
    void replaceFromOutside(QString text) { text_ = std::move(text); }
    int reads = 0;

    QCoro::Task<> setText(QString text) override
    {
        co_await gate_.pass(QStringLiteral("setText"));
        text_ = std::move(text);
    }
    QCoro::Task<QString> text() override
    {
        co_await gate_.pass(QStringLiteral("text"));
        ++reads;
        co_return QString(text_);
    }

private:
    QString text_;
    CallGate gate_;
};

inline Settings secondFactorSettings()
{
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    settings.mainAdminEmail = kAdminEmail;
    settings.systemActorEmail = QStringLiteral("system@velmora.test");
    settings.publicContactEmail = QStringLiteral("care@velmora.test");
    settings.authenticatorIssuer = QStringLiteral("Velmora");
    return settings;
}

class SecondFactorShell {
public:
    // Without `authentication` the test double is registered (reach it through auth).
    explicit SecondFactorShell(std::unique_ptr<Authentication> authentication = nullptr, QSize size = QSize(1100, 900))
        : deployment_(secondFactorSettings())
    {
        auto database = std::make_unique<EmbeddedDocumentDatabase>(dataDir.path());
        db = database.get();
        services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
        await(db->open());
        if (!authentication) {
            auto fake = std::make_unique<ScriptedAuthentication>();
            auth = fake.get();
            authentication = std::move(fake);
        }
        services.add<Authentication>(QStringLiteral("authentication"), std::move(authentication));
        launcher = &static_cast<RecordingUrlLauncher&>(
            services.add<UrlLauncher>(QStringLiteral("url-launcher"), std::make_unique<RecordingUrlLauncher>()));
        clipboard = &static_cast<TestClipboard&>(
            services.add<Clipboard>(QStringLiteral("clipboard"), std::make_unique<TestClipboard>()));
        store = std::make_unique<VelmoraStore>(true, &services);
        scope = std::make_unique<VelmoraScope>(*store, services);
        app = new VelmoraApp(new ScreenPage(QStringLiteral("Home")));
        scope->setChild(app);
        scope->resize(size);
        scope->show();
        QApplication::processEvents();
    }

    ~SecondFactorShell()
    {
        scope.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Store operations the screens started finish before the store goes.
        settle();
        store.reset();
        // Answers still on their way back are delivered before the database goes.
        settle();
    }

    // A signed-in staff session under the second-factor requirement, as the session
    // start leaves it for a sign-in without the factor.
    void signInStaff(const QString& email = kStaffEmail, bool emailVerified = true)
    {
        if (auth)
            auth->user = AuthUser { QStringLiteral("uid-") + email, email, QStringLiteral("Rowan"), emailVerified };
        store->currentRole = UserRole::staff;
        store->currentUserEmail = email;
        store->sessionReady = true;
        store->runtimeServiceConfig.staffMfaRequired = true;
        store->mfaSatisfied = false;
    }

    // A claim set whose token shows a second-factor sign-in.
    static ValueMap secondFactorClaims()
    {
        return { { QStringLiteral("firebase"),
            Value::map({ { QStringLiteral("sign_in_provider"), QStringLiteral("password") },
                { QStringLiteral("sign_in_second_factor"), QStringLiteral("totp") } }) } };
    }

    Navigator& navigator() const { return app->navigator(); }
    void resize(QSize size)
    {
        scope->resize(size);
        QApplication::processEvents();
    }
    QString notice() const { return app->notices().currentText(); }
    DialogCard* dialog() const { return app->topDialog(); }
    template <typename Condition> bool waitFor(Condition condition) { return waitUntil(std::move(condition)); }

private:
    ScopedDeploymentSettings deployment_;

public:
    TempDataDir dataDir;
    ServiceRegistry services;
    EmbeddedDocumentDatabase* db = nullptr;
    ScriptedAuthentication* auth = nullptr;
    RecordingUrlLauncher* launcher = nullptr;
    TestClipboard* clipboard = nullptr;
    std::unique_ptr<VelmoraStore> store;
    std::unique_ptr<VelmoraScope> scope;
    VelmoraApp* app = nullptr;
};

} // namespace velmora::test
