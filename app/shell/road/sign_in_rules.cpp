/*
 * Builds the messages that the sign-in, registration and password-reset forms show under their
 * fields; each check returns an empty QString when the value passes. The staff domain is read from
 * the deployment settings on every call, trimmed and lower-cased before it goes into a message.
 * E-mail checks trim and lower-case the typed value first, while the password is measured exactly
 * as typed.
 */
#include "app/shell/road/sign_in_rules.h"

#include "app/records/deployment_settings.h"

namespace velmora {

QString staffDomainMessage()
{
    return QStringLiteral("Staff must use an @") + DeploymentSettings::current().staffEmailDomain.trimmed().toLower()
        + QStringLiteral(" email.");
}

QString staffOnStudentPageMessage()
{
    return QStringLiteral("This is a Velmora staff address. Go back and choose Enter Staff Workspace to sign in "
                          "with it.");
}

QString resetEmailProblem(const QString& typed)
{
    const QString email = typed.trimmed().toLower();
    if (email.isEmpty())
        return QStringLiteral("Enter your email first, then use reset password.");
    // Only the presence of "@" is checked, so "a@" passes and "alice" fails.
    if (!email.contains(QLatin1Char('@')))
        return QStringLiteral("Enter a valid email address, then use reset password.");
    return QString();
}

QString registrationEmailProblem(const QString& typed)
{
    const QString email = typed.trimmed().toLower();
    if (email.isEmpty())
        return QStringLiteral("Enter your email address.");
    if (!email.contains(QLatin1Char('@')))
        return QStringLiteral("Enter a valid email address.");
    return QString();
}

QString staffRegistrationProblem(const QString& typed)
{
    // An address that isStaffEmail does not accept passes here with an empty message.
    if (!isStaffEmail(typed.trimmed().toLower()))
        return QString();
    return QStringLiteral("Addresses ending in @") + DeploymentSettings::current().staffEmailDomain.trimmed().toLower()
        + QStringLiteral(" belong to Velmora staff and cannot register as students. Use your personal email, or sign "
                         "in to the Staff Workspace.");
}

QString signInEmailProblem(const QString& typed, UserRole role)
{
    // The generic checks come first, so an empty address or one without "@" gets that message
    // before any domain rule is applied.
    const QString problem = registrationEmailProblem(typed);
    if (!problem.isEmpty())
        return problem;
    // Both domain tests use the trimmed, lower-cased address, so " Name@Domain " is judged like
    // "name@domain".
    if (role == UserRole::staff && !isStaffEmail(typed.trimmed().toLower()))
        return staffDomainMessage();
    if (role == UserRole::student && isStaffEmail(typed.trimmed().toLower()))
        return staffOnStudentPageMessage();
    return QString();
}

QString passwordProblem(const QString& typed)
{
    // size() counts UTF-16 code units, spaces included, so "  abc " has 6 and passes.
    return typed.size() < 6 ? QStringLiteral("Password should be at least 6 characters.") : QString();
}

QString fullNameProblem(const QString& typed)
{
    return typed.trimmed().isEmpty() ? QStringLiteral("Enter your full name.") : QString();
}

} // namespace velmora
