/*
 * Turns loosely stored amounts, numbers or free text, into finite doubles, with 0 for anything
 * unreadable. Text is filtered down to digits and dots before it is parsed with the C locale.
 */
#include "app/records/coerce_double.h"

#include <QLocale>

#include <cmath>

namespace velmora {

namespace {
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}
} // namespace

double coerceDouble(const Value& value)
{
    if (value.isNumber())
        return finiteOrZero(value.toDouble());
    if (value.isText())
        return coerceDouble(value.toText());
    return 0.0;
}

double coerceDouble(const QString& text)
{
    QString digits;
    for (const QChar c : text.trimmed())
        if ((c >= u'0' && c <= u'9') || c == u'.')
            digits.append(c);
    if (digits.isEmpty() || digits == QLatin1String("."))
        return 0.0;
    bool ok = false;
    // The C locale keeps "." as the decimal point whatever the user's locale. A filtered text with
    // two dots fails here and gives 0.
    const double value = QLocale::c().toDouble(digits, &ok);
    return ok ? finiteOrZero(value) : 0.0;
}

} // namespace velmora
