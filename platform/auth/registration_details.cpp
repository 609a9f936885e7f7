/*
 * Checks, stores and reads back the details given with a registration, kept as a JSON object of
 * texts, booleans and whole numbers. Encoding drops any other kind of value. Decoding accepts any
 * stored bytes and skips nested values and keys past a fixed count instead of failing.
 */
#include "platform/auth/registration_details.h"

#include "platform/core/service_error.h"

#include <nlohmann/json.hpp>

namespace velmora::accounts {

namespace {

// A registration keeps six details; keys past this many are dropped unread, as a map
// read whole would cost time growing with the square of its keys.
constexpr int kMaxDetails = 64;

} // namespace

void checkRegistrationDetails(const ValueMap& details)
{
    for (const auto& [key, value] : details) {
        // Lengths are counted in UTF-16 units by QString::size, so a text of exactly
        // kMaxRegistrationTextLength still passes; values that are not text are never measured.
        if (key.size() > kMaxRegistrationTextLength
            || (value.isText() && value.toText().size() > kMaxRegistrationTextLength))
            throw ServiceError(QStringLiteral("invalid-argument"),
                QStringLiteral("A registration detail is longer than %1 characters.").arg(kMaxRegistrationTextLength));
    }
}

QByteArray encodeRegistrationDetails(const ValueMap& details)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, value] : details) {
        if (value.isText())
            out[key.toStdString()] = value.toText().toStdString();
        else if (value.isBool())
            out[key.toStdString()] = value.toBool();
        else if (value.isInt())
            out[key.toStdString()] = value.toInt();
    }
    // ordered_json keeps the map's order, and nothing kept gives an empty array rather than "{}".
    return out.empty() ? QByteArray() : QByteArray::fromStdString(out.dump());
}

ValueMap decodeRegistrationDetails(const QByteArray& stored)
{
    ValueMap details;
    using Event = nlohmann::ordered_json::parse_event_t;
    int keys = 0;
    // No detail is a list or a map: anything nested is skipped as it is read.
    const auto keep = [&keys](int depth, Event event, const nlohmann::ordered_json&) {
        // Depth-1 keys are the object's own: each one is counted, and the 65th onward is dropped
        // together with its value. Keys inside nested values are left to the container rule below.
        if (event == Event::key)
            return depth > 1 || ++keys <= kMaxDetails;
        return depth == 0 || (event != Event::object_start && event != Event::array_start);
    };
    // With exceptions off, malformed or empty input yields a discarded value, which is not an
    // object, so it reads as no details.
    const auto json = nlohmann::ordered_json::parse(stored.constBegin(), stored.constEnd(), keep, false);
    if (!json.is_object())
        return details;
    for (const auto& [key, value] : json.items()) {
        if (value.is_string())
            details.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        else if (value.is_boolean())
            details.insert(QString::fromStdString(key), value.get<bool>());
        else if (value.is_number_integer())
            details.insert(QString::fromStdString(key), value.get<qint64>());
    }
    return details;
}

QString registeredName(const ValueMap& details)
{
    const Value* name = details.find(QStringLiteral("name"));
    // simplified trims and collapses whitespace, so "  a   b " gives "a b".
    return name && name->isText() ? name->toText().simplified() : QString();
}

} // namespace velmora::accounts
