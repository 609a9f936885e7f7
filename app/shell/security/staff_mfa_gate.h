#pragma once

#include "app/shell/machinery/screen_page.h"

#include <QString>

#include <qcoro/qcorotask.h>

class QPushButton;

namespace velmora {

class StaffMfaManagementCard;

// The page that stands in place of the whole staff workspace while the runtime settings
// require a second factor and this sign-in has not proved one: what to do next, a
// recheck of the session, the authenticator card and the way out. It keeps no state;
// the staff shell shows and removes it.
class StaffMfaRequiredScaffold : public ScreenPage {
    Q_OBJECT

public:
    StaffMfaRequiredScaffold(QString email, bool isMainAdmin, QWidget* parent = nullptr);

    const QString& email() const { return email_; }
    bool isMainAdmin() const { return isMainAdmin_; }

    QPushButton* appBarRecheckButton() const { return appBarRecheck_; }
    QPushButton* recheckButton() const { return recheck_; }
    QPushButton* signOutButton() const { return signOut_; }
    StaffMfaManagementCard* managementCard() const { return card_; }

private:
    QCoro::Task<> recheckQuietly();
    QCoro::Task<> recheck();
    QCoro::Task<> signOut();

    QString email_;
    bool isMainAdmin_;
    QPushButton* appBarRecheck_;
    QPushButton* recheck_;
    QPushButton* signOut_;
    StaffMfaManagementCard* card_;
};

} // namespace velmora
