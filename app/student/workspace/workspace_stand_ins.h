#pragma once

#include "app/shell/machinery/screen_page.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QPushButton;

namespace velmora {

// Pages of the student workspace whose screens are not in place yet. Each is made by
// one function, so that the real screen takes its place in that one function; until
// then it is a titled page that says so.

// A tab or standalone body: the title over a short line.
QWidget* workspaceStandIn(const QString& title, const QString& email);

QWidget* buildSupportHubPage(const QString& email);
QWidget* buildCommunityPage(const QString& email);
// Pushed pages with an app bar of their own.
QWidget* buildStudentProfilePage(const QString& email);
QWidget* buildStudentNotificationsPage(const QString& email);

// The profile page's place-holder. It already holds the workspace's sign-out.
class StudentProfileStandIn : public ScreenPage {
    Q_OBJECT

public:
    explicit StudentProfileStandIn(QString email, QWidget* parent = nullptr);

    QPushButton* signOutButton() const { return signOut_; }

private:
    QCoro::Task<> signOut();

    QString email_;
    QPushButton* signOut_;
};

} // namespace velmora

namespace velmora {

// The private conversation with staff, opened by the student with its own address as
// thread and sender and its record name as sender name; a pushed page with its own
// app bar.
QWidget* buildStudentChatPage(const QString& email, const QString& senderName);

} // namespace velmora
