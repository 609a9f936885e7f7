#include "platform/auth/email_address.h"

namespace velmora::accounts {

QString normalizedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

bool isValidEmail(const QString& normalized)
{
    if (normalized.isEmpty() || normalized.size() > 254 || !QStringView(normalized).isValidUtf16())
        return false;
    // The address is also a student document's id, so nothing the document database
    // refuses in an id ("/", control characters) passes here.
    for (const QChar c : normalized)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'/')
            return false;
    const qsizetype at = normalized.indexOf(u'@');
    if (at <= 0 || at != normalized.lastIndexOf(u'@'))
        return false;
    const QStringView domain = QStringView(normalized).mid(at + 1);
    const qsizetype dot = domain.lastIndexOf(u'.');
    return dot > 0 && dot < domain.size() - 1 && !domain.contains(u"..");
}

bool isStaffEmail(const QString& normalized, const QString& staffDomain)
{
    const QString domain = staffDomain.trimmed().toLower();
    return !domain.isEmpty() && normalized.endsWith(u'@' + domain);
}

} // namespace velmora::accounts
