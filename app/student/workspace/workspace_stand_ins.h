#pragma once

#include <QString>
#include <QWidget>

namespace velmora {

// Pages of the student workspace whose screens are not in place yet. Each is made by
// one function, so that the real screen takes its place in that one function; until
// then it is a titled page that says so.

// A tab or standalone body: the title over a short line.
QWidget* workspaceStandIn(const QString& title, const QString& email);

QWidget* buildUkLifePage(const QString& email);

} // namespace velmora

namespace velmora {

// The private conversation with staff, opened by the student with its own address as
// thread and sender and its record name as sender name; a pushed page with its own
// app bar.
QWidget* buildStudentChatPage(const QString& email, const QString& senderName);

} // namespace velmora
