#pragma once

#include "platform/core/value.h"

#include <QString>

namespace velmora::records {

// Numbers as the system writes them in text: an integer 5 is "5", a double 5.0 is
// "5.0", other doubles in their shortest exact form ("0.1", "1e+21").
QString numberText(qint64 value);
QString numberText(double value);
// Text of a stored number; empty for anything that is not a number.
QString numberText(const Value& value);

} // namespace velmora::records
