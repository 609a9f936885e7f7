#include "app/staff/workspace/student_casework.h"

#include "app/shell/shared/direct_chat_page.h"

#include <optional>

namespace velmora {

namespace {

// The workspace's own openers; each casework screen puts its opener in place here.
StudentCaseworkOpeners workspaceOpeners()
{
    StudentCaseworkOpeners openers;
    openers.chatPage = [](const QString& threadEmail, const QString& senderEmail, const QString& senderName,
                           bool fromStaff) -> QWidget* {
        return new DirectChatPage(threadEmail, senderEmail, senderName, fromStaff);
    };
    return openers;
}

std::optional<StudentCaseworkOpeners>& installed()
{
    static std::optional<StudentCaseworkOpeners> openers;
    return openers;
}

} // namespace

const StudentCaseworkOpeners& StudentCaseworkOpeners::current()
{
    static const StudentCaseworkOpeners own = workspaceOpeners();
    return installed() ? *installed() : own;
}

void StudentCaseworkOpeners::install(StudentCaseworkOpeners openers)
{
    const bool empty = !openers.updateCase && !openers.chatPage && !openers.uploadDocument && !openers.recommendCourses
        && !openers.manageApplications && !openers.addNote && !openers.logContact && !openers.dataTools;
    if (empty)
        installed().reset();
    else
        installed() = std::move(openers);
}

} // namespace velmora
