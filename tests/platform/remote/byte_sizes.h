/*
 * A byte-size unit for the remote tests to size data with.
 */
#pragma once

#include <QtGlobal>

namespace velmora::test {

// One mebibyte (1,048,576 bytes), as qint64 so multiples of it don't overflow int.
inline constexpr qint64 kMiB = 1024 * 1024;

} // namespace velmora::test
