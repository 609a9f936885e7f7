// The access checks shared by every store operation.

#include "app/store/velmora_store.h"

#include <stdexcept>

namespace velmora {

void VelmoraStore::requireStudentAccess(const QString& studentEmail) const
{
    // Without backend there is no signed-in identity and nothing leaves this machine.
    if (!cloudEnabled)
        return;
    const QString signedIn = sessionEmail();
    const bool allowed = currentRole == UserRole::staff
        || (currentRole == UserRole::student && !signedIn.isEmpty() && signedIn == studentEmail.trimmed().toLower());
    if (!allowed)
        throw std::runtime_error("Sign in to your own student account to continue.");
}

void VelmoraStore::requireStaffSession(const QString& message) const
{
    if (currentRole == UserRole::staff && !sessionEmail().isEmpty())
        return;
    throw std::runtime_error(
        (message.isEmpty() ? QStringLiteral("Only Velmora staff can do this.") : message).toStdString());
}

void VelmoraStore::requireMainAdmin(const QString& message) const
{
    if (!currentUserIsMainAdmin())
        throw std::runtime_error(message.toStdString());
}

} // namespace velmora
