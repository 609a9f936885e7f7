#pragma once

#include <QString>
#include <QWidget>

namespace velmora {

// The private conversation with staff, opened by the student with its own address as
// thread and sender and its record name as sender name; a pushed page with its own
// app bar.
QWidget* buildStudentChatPage(const QString& email, const QString& senderName);

} // namespace velmora
