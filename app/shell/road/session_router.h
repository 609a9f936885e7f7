#pragma once

#include "app/shell/machinery/velmora_scope.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace velmora {

class CrossFadeSwitcher;
class VelmoraStore;

// The workspaces a signed-in session is shown, each made for the signed-in e-mail.
// They stand above the router, which screens below them make afresh (sign-in,
// registration, sign-out), so the program's entry hands them in once for the run.
struct SessionWorkspaces {
    std::function<QWidget*(const QString& email)> student;
    std::function<QWidget*(const QString& email)> staff;
};

// The one place that decides what the window shows. A fresh router first plays the
// launch animation for 1.9 seconds whatever the session, then shows, by the store's
// session: the start-up screen while it is unresolved, else the student workspace, the
// staff workspace or the workspace chooser. Every sign-in, registration and sign-out
// puts a fresh router in place of the whole navigation stack, so the launch plays again.
//
// The shown destination is kept under a key made of the session flag, the role and the
// e-mail: a refresh with the same three values keeps the destination and its state
// (selected tab, scroll positions); any change replaces it with a 420 ms cross-fade.
class SessionRouter : public QWidget, public StoreView {
    Q_OBJECT

public:
    static constexpr int kLaunchHoldMillis = 1900;
    static inline const QString kLaunchKey = QStringLiteral("launch-experience");

    explicit SessionRouter(QWidget* parent = nullptr);

    void refresh() override;

    bool launchDone() const { return launchDone_; }
    // The key of the child shown now: kLaunchKey during the launch, else the
    // destination key, e.g. "destination-true-null-guest".
    QString currentKey() const;
    QWidget* currentChild() const;
    CrossFadeSwitcher* switcher() const { return switcher_; }

    // "destination-" + session flag + "-" + role text ("UserRole.student",
    // "UserRole.staff" or "null") + "-" + e-mail, or "guest" when there is none.
    static QString destinationKey(const VelmoraStore& store);

    // The workspaces every router shows from now on.
    static void setWorkspaces(SessionWorkspaces workspaces);

private:
    void endLaunch();
    QWidget* makeDestination(const VelmoraStore& store) const;

    CrossFadeSwitcher* switcher_;
    QTimer* launchHold_;
    bool launchDone_ = false;
};

// Signs out and, when the window is still there, replaces the whole navigation stack
// with a fresh router (the launch plays again, then the chooser). The sign-out control
// of every workspace runs this. Never fails: the store's sign-out always ends the
// local session.
QCoro::Task<> signOutToLaunch(QWidget* from);

} // namespace velmora
