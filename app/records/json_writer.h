#pragma once

#include "platform/core/value.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace velmora::records {

// JSON text of a value as every export writes it: UTF-8, members in map order,
// two-space indent with ": " after keys, empty lists and maps as [] and {}, integers
// as integers and decimals with a fraction ("1500.0"), no trailing newline. Only
// quotes, backslashes and control characters are escaped; other text, non-ASCII
// included, is written as is (an unpaired surrogate is escaped so the output stays
// valid UTF-8). A non-finite number is written as null. Timestamps are written as
// local ISO-8601 text ("2026-03-07T10:15:00.000"). Throws std::invalid_argument for
// the write sentinels, which have no JSON form.
QByteArray writeJson(const Value& value);
QByteArray writeJson(const nlohmann::ordered_json& value);

// The same text on one line, without indentation or blanks.
QByteArray writeCompactJson(const Value& value);

} // namespace velmora::records
