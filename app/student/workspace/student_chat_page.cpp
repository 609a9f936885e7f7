/*
 * Opens the direct chat with the student's own address as both thread and sender.
 */
#include "app/student/workspace/student_chat_page.h"

#include "app/shell/shared/direct_chat_page.h"

namespace velmora {

QWidget* buildStudentChatPage(const QString& email, const QString& senderName)
{
    return new DirectChatPage(email, email, senderName, false);
}

} // namespace velmora
