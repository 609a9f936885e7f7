#pragma once

#include "platform/core/value.h"

#include <QString>

namespace velmora {

// An amount as a floating-point number, never failing: a stored number as it is;
// null gives 0; text is trimmed, stripped of every character but the digits and "."
// ("£1,200.50" gives 1200.5, "-40" gives 40) and read as a decimal number, 0 when it
// does not read ("1.2.3", nothing left). Any other value gives 0, and so does a result
// that is not finite (a number too large for a double).
double coerceDouble(const Value& value);
double coerceDouble(const QString& text);

} // namespace velmora
