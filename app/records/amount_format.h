#pragma once

#include <QString>

namespace velmora {

// "0 B" below one byte, else B, KB, MB or GB in steps of 1024 (GB is the largest unit):
// one decimal below 10 in KB and up, none otherwise; halves round away from zero.
QString formatFileSize(qint64 bytes);

// "GBP 1,234,568": rounded to whole pounds (halves away from zero) with thousands
// separators. Zero, negative and non-finite amounts give "GBP 0".
QString formatMoneyAmount(double amount);

} // namespace velmora
