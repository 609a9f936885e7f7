/*
 * Formats numbers as text: integers plainly, and doubles with names for NaN and the infinities, a
 * signed "0.0" for zero, plain decimals from 1e-6 up to below 1e21, and exponent form outside that
 * range.
 */
#include "app/records/number_text.h"

#include <QLocale>

#include <cmath>

namespace velmora::records {

QString numberText(qint64 value)
{
    return QString::number(value);
}

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        // Plain decimal notation, shortest digits that read back exactly.
        QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
        // The shortest 'f' text of a whole double has no point, so 1500.0 first gives "1500" and
        // then "1500.0".
        if (!text.contains(u'.'))
            text += QStringLiteral(".0");
        return text;
    }
    // Exponent notation: "1e+21", "1.5e-7".
    QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype e = text.indexOf(u'e');
    QString mantissa = text.left(e);
    QString exponent = text.mid(e + 1);
    const QChar sign = exponent.front();
    exponent = exponent.mid(1);
    // Leading zeros of the exponent are stripped but at least one digit is kept: "1.5e-07" splits
    // into sign '-' and exponent "7", giving "1.5e-7".
    while (exponent.size() > 1 && exponent.front() == u'0')
        exponent.remove(0, 1);
    return mantissa + u'e' + sign + exponent;
}

QString numberText(const Value& value)
{
    if (value.isInt())
        return numberText(value.toInt());
    if (value.isDouble())
        return numberText(value.toDouble());
    // Text, flags, timestamps and containers all give an empty string.
    return {};
}

} // namespace velmora::records
