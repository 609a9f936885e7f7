#pragma once

#include "platform/core/value.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora::records {

// A file handed to the JSON reader is not UTF-8 or not JSON; the message says which.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Files nested deeper than this are refused rather than read.
inline constexpr int kMaxJsonDepth = 128;

// Reads a JSON file: UTF-8 (a leading byte-order mark is allowed), members in file
// order (a repeated member keeps its first place and its last value), integers kept as
// integers. An integer beyond 64 bits reads as a decimal. Throws JsonReadError.
Value readJson(const QByteArray& bytes);

// The stored-value form of a parsed JSON value (same rules as readJson).
Value valueFromJson(const nlohmann::ordered_json& json);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(const QByteArray& bytes);

} // namespace velmora::records
