#include "app/staff/workspace/student_casework.h"

#include <optional>

namespace velmora {

namespace {

// The workspace's own openers; each casework screen puts its opener in place here.
StudentCaseworkOpeners workspaceOpeners()
{
    return {};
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
