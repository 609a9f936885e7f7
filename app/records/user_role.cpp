/*
 * Converts user roles and support assignment modes to and from their stored texts and list
 * positions, and checks e-mail addresses against the deployment settings. Reading a stored mode is
 * lenient: any text not recognised falls to workloadBased. Both e-mail checks read
 * DeploymentSettings::current() on every call, so a changed setting applies to the next check.
 */
#include "app/records/user_role.h"

#include "app/records/deployment_settings.h"

namespace velmora {

QString userRoleName(UserRole role)
{
    return role == UserRole::staff ? QStringLiteral("staff") : QStringLiteral("student");
}

QString userRoleText(UserRole role)
{
    return QStringLiteral("UserRole.") + userRoleName(role);
}

QList<SupportAssignmentMode> supportAssignmentModes()
{
    return {SupportAssignmentMode::roundRobin, SupportAssignmentMode::workloadBased};
}

QString supportAssignmentModeName(SupportAssignmentMode mode)
{
    return mode == SupportAssignmentMode::roundRobin ? QStringLiteral("roundRobin") : QStringLiteral("workloadBased");
}

SupportAssignmentMode supportAssignmentModeFromName(const QString& stored)
{
    // Example: " RoundRobin " trims and lowers to "roundrobin" and gives roundRobin, but "round
    // robin" with a space gives workloadBased.
    return stored.trimmed().toLower() == QLatin1String("roundrobin") ? SupportAssignmentMode::roundRobin
                                                                      : SupportAssignmentMode::workloadBased;
}

int supportAssignmentModePosition(SupportAssignmentMode mode)
{
    return mode == SupportAssignmentMode::roundRobin ? 0 : 1;
}

SupportAssignmentMode supportAssignmentModeAt(int position)
{
    // Negative positions give roundRobin: -1 reads as roundRobin and 5 as workloadBased.
    return position > 0 ? SupportAssignmentMode::workloadBased : SupportAssignmentMode::roundRobin;
}

bool isStaffEmail(const QString& email)
{
    // The settings file may give the domain with capitals or blanks; addresses are
    // compared in lower case.
    const QString domain = DeploymentSettings::current().staffEmailDomain.trimmed().toLower();
    if (domain.isEmpty())
        return false;
    return email.trimmed().toLower().endsWith(u'@' + domain);
}

bool isMainAdminEmail(const QString& email)
{
    const QString admin = DeploymentSettings::current().mainAdminEmail.trimmed().toLower();
    if (admin.isEmpty())
        return false;
    return email.trimmed().toLower() == admin;
}

QString emailLocalPart(const QString& email)
{
    return email.section(u'@', 0, 0);
}

QString normalisedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

} // namespace velmora
