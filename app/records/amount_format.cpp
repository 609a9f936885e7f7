#include "app/records/amount_format.h"

#include <cmath>

namespace velmora {

QString formatFileSize(qint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("0 B");
    static const char* const units[] = { "B", "KB", "MB", "GB" };
    int unit = 0;
    qint64 divisor = 1;
    while (unit < 3 && bytes / divisor >= 1024) {
        divisor *= 1024;
        ++unit;
    }
    const QLatin1String unitName(units[unit]);
    if (unit > 0 && bytes < 10 * divisor) {
        // Tenths in integers, so a size that lies exactly on a half rounds up rather
        // than the way its binary fraction happens to fall.
        const qint64 scaled = bytes * 10;
        qint64 tenths = scaled / divisor;
        if (2 * (scaled % divisor) >= divisor)
            ++tenths;
        return QStringLiteral("%1.%2 %3").arg(tenths / 10).arg(tenths % 10).arg(unitName);
    }
    const qint64 whole = bytes / divisor + (2 * (bytes % divisor) >= divisor ? 1 : 0);
    return QStringLiteral("%1 %2").arg(whole).arg(unitName);
}

QString formatMoneyAmount(double amount)
{
    if (!(amount > 0) || !std::isfinite(amount))
        return QStringLiteral("GBP 0");
    // Rounded and printed as a double: an amount beyond the integer range still has
    // exact digits to show.
    const QString digits = QString::number(std::round(amount), 'f', 0);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.append(u',');
        grouped.append(digits[i]);
    }
    return QStringLiteral("GBP ") + grouped;
}

} // namespace velmora
