#pragma once

// One window of the staff workspace for widget tests: deployment settings with a staff
// domain and a main administrator, a store without backend holding a signed-in staff
// session, the scope and the application frame, shown offscreen. Store operations run
// their local part only, so what a screen does shows in the store's lists at once.

#include "app/records/deployment_settings.h"
#include "app/records/student_record.h"
#include "app/records/user_role.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/store/velmora_store.h"
#include "platform/core/clock.h"
#include "platform/core/service_registry.h"
#include "platform/os/recording_url_launcher.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace velmora::test {

// The staff member the harness signs in as, and the main administrator.
inline const QString& kStaffAddress = kRowan;
inline const QString& kAdminAddress = kAdmin;
inline const QString kAdminName = QStringLiteral("Velmora Admin");

inline Settings staffSettings()
{
    Settings settings;
    settings.staffEmailDomain = QStringLiteral("velmora.test");
    settings.mainAdminEmail = kAdminAddress;
    settings.mainAdminDisplayName = kAdminName;
    settings.systemActorEmail = QStringLiteral("system@velmora.test");
    settings.publicContactEmail = QStringLiteral("care@velmora.test");
    return settings;
}

class StaffHarness {
public:
    explicit StaffHarness(QSize size = QSize(1100, 900))
        : deployment_(staffSettings())
        , launcher(static_cast<RecordingUrlLauncher&>(
              services.add<UrlLauncher>(QStringLiteral("url-launcher"), std::make_unique<RecordingUrlLauncher>())))
        , store(false, &services)
        , scope(std::make_unique<VelmoraScope>(store, services))
    {
        app = new VelmoraApp(new ScreenPage(QStringLiteral("Home")));
        scope->setChild(app);
        scope->resize(size);
        scope->show();
        QApplication::processEvents();
    }

    ~StaffHarness()
    {
        scope.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }

    void signIn(const QString& email)
    {
        store.currentRole = UserRole::staff;
        store.currentUserEmail = email;
        store.sessionReady = true;
    }

    // Signs `email` in and shows its staff workspace on top of the stack.
    StaffShell* openWorkspace(const QString& email)
    {
        signIn(email);
        auto* dashboard = new StaffDashboard(email);
        navigator().push(dashboard);
        // The first pass builds the workspace; its first-frame work runs on a later turn.
        settle();
        settle();
        return dashboard->findChild<StaffShell*>();
    }

    std::shared_ptr<StudentRecord> addStudent(const QString& name, const QString& email,
        const QString& country = QStringLiteral("India"), const QString& intake = QStringLiteral("September 2026"))
    {
        auto student = std::make_shared<StudentRecord>(name, email, QStringLiteral("+44 7700 900000"), country, intake);
        store.students.prepend(student);
        return student;
    }

    Navigator& navigator() const { return app->navigator(); }
    QString notice() const { return app->notices().currentText(); }
    DialogCard* dialog() const { return app->topDialog(); }
    void resize(QSize size)
    {
        scope->resize(size);
        QApplication::processEvents();
        settle();
    }
    // Lets the coalesced refresh after a store change run.
    void notifyAndSettle()
    {
        store.notify();
        settle();
    }
    template <typename Condition> bool waitFor(Condition condition) { return waitUntil(std::move(condition)); }

private:
    ScopedDeploymentSettings deployment_;

public:
    ServiceRegistry services;
    RecordingUrlLauncher& launcher;
    VelmoraStore store;
    std::unique_ptr<VelmoraScope> scope;
    VelmoraApp* app = nullptr;
};

// Clicks the dialog's button with that object name once the dialog is open.
inline bool clickDialogButton(StaffHarness& harness, const QString& objectName)
{
    if (!harness.waitFor([&] { return harness.dialog() != nullptr; }))
        return false;
    auto* button = harness.dialog()->findChild<QPushButton*>(objectName);
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    return true;
}

inline void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace velmora::test
