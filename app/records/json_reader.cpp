/*
 * Turns raw bytes into a stored Value. readJson checks UTF-8, then scans bracket depth without
 * parsing, then hands the bytes to nlohmann's ordered parser and converts the tree recursively
 * with valueFromJson. Each failure becomes a JsonReadError with a message for the user.
 */
#include "app/records/json_reader.h"

#include <QStringDecoder>

#include <limits>

namespace velmora::records {

namespace {

// Nesting depth of the brackets outside strings; stops counting once over the limit.
bool nestedTooDeeply(const QByteArray& bytes)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
        if (inString) {
            // A backslash makes the next byte inert, so an escaped quote does not end the string
            // and brackets inside strings are never counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            // With the limit of 128, the 129th unclosed open bracket returns at once without
            // scanning the rest.
            if (++depth > kMaxJsonDepth)
                return true;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}

} // namespace

bool isValidUtf8(const QByteArray& bytes)
{
    // Decodes the whole buffer in one stateless pass; hasError then reports any malformed or
    // truncated sequence.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

Value valueFromJson(const nlohmann::ordered_json& json)
{
    using Json = nlohmann::ordered_json;
    switch (json.type()) {
    case Json::value_t::boolean:
        return Value(json.get<bool>());
    case Json::value_t::number_integer:
        return Value(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto number = json.get<std::uint64_t>();
        // Unsigned values that fit qint64 stay integers; 18446744073709551615 exceeds
        // 9223372036854775807 and becomes an approximate double.
        if (number <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return Value(qint64(number));
        return Value(double(number));
    }
    case Json::value_t::number_float:
        return Value(json.get<double>());
    case Json::value_t::string:
        return Value(QString::fromStdString(json.get_ref<const std::string&>()));
    case Json::value_t::array: {
        ValueList list;
        list.reserve(json.size());
        for (const Json& item : json)
            list.push_back(valueFromJson(item));
        return Value(std::move(list));
    }
    case Json::value_t::object: {
        ValueMap map;
        for (const auto& [key, item] : json.items())
            map.insert(QString::fromStdString(key), valueFromJson(item));
        return Value(std::move(map));
    }
    // Null, along with types that JSON text cannot produce, becomes the default Value.
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return Value();
}

Value readJson(const QByteArray& bytes)
{
    if (!isValidUtf8(bytes))
        throw JsonReadError("The file is not valid UTF-8 text.");
    if (nestedTooDeeply(bytes))
        throw JsonReadError("The JSON file is nested too deeply.");
    try {
        return valueFromJson(nlohmann::ordered_json::parse(bytes.begin(), bytes.end()));
    } catch (const nlohmann::ordered_json::parse_error& error) {
        // error.byte is the parser's position in the input, reported so the user can find the
        // fault in the file.
        throw JsonReadError("The file is not valid JSON (error at byte " + std::to_string(error.byte) + ").");
    } catch (const nlohmann::ordered_json::out_of_range&) {
        // A number too large for a double ("1e999") is refused, not read as infinity.
        throw JsonReadError("The file is not valid JSON (a number is out of range).");
    }
}

} // namespace velmora::records
