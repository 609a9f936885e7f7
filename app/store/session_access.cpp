// The access checks shared by every store operation.

#include "app/store/velmora_store.h"

#include <stdexcept>

namespace velmora {

bool VelmoraStore::studentAccessAllowed(const QString& studentEmail) const
{
    // Without backend there is no signed-in identity and nothing leaves this machine.
    if (!cloudEnabled)
        return true;
    const QString signedIn = sessionEmail();
    if (signedIn.isEmpty())
        return false;
    // Staff held at the second-factor gate act on nobody.
    return staffDataAllowed() || (currentRole == UserRole::student && signedIn == studentEmail.trimmed().toLower());
}

void VelmoraStore::requireStudentAccess(const QString& studentEmail) const
{
    if (!studentAccessAllowed(studentEmail))
        throw std::runtime_error("Sign in to your own student account to continue.");
}

bool VelmoraStore::staffDataAllowed() const
{
    if (currentRole != UserRole::staff || sessionEmail().isEmpty())
        return false;
    return mfaSatisfied || !runtimeServiceConfig.staffMfaRequired;
}

bool VelmoraStore::mainAdminAllowed() const
{
    return currentUserIsMainAdmin() && staffDataAllowed();
}

void VelmoraStore::requireStaffSession(const QString& message) const
{
    if (staffDataAllowed())
        return;
    throw std::runtime_error(
        (message.isEmpty() ? QStringLiteral("Only Velmora staff can do this.") : message).toStdString());
}

void VelmoraStore::requireMainAdmin(const QString& message) const
{
    if (!mainAdminAllowed())
        throw std::runtime_error(message.toStdString());
}

void VelmoraStore::requireStaffAccount() const
{
    if (currentRole != UserRole::staff || sessionEmail().isEmpty())
        throw std::runtime_error("Only Velmora staff can do this.");
}

} // namespace velmora
