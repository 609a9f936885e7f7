/*
 * Looks up the advisor name for a staff e-mail in the loaded directory, falling back to the
 * caller's text or "Unassigned" when none matches.
 */
#include "app/store/velmora_store.h"

namespace velmora {

QString VelmoraStore::visibleStaffName(const QString& email, const QString& fallback) const
{
    const QString key = email.trimmed().toLower();
    if (key.isEmpty())
        return fallback;
    for (const StaffAdvisor& advisor : staffAdvisors)
        if (advisor.email.trimmed().toLower() == key)
            return advisor.name;
    return fallback;
}

QString VelmoraStore::visibleStaffName(const QString& email) const
{
    return visibleStaffName(email, QStringLiteral("Unassigned"));
}

} // namespace velmora
