#include "platform/auth/registration_details.h"

#include <nlohmann/json.hpp>

namespace velmora::accounts {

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
    return out.empty() ? QByteArray() : QByteArray::fromStdString(out.dump());
}

ValueMap decodeRegistrationDetails(const QByteArray& stored)
{
    ValueMap details;
    const auto json = nlohmann::ordered_json::parse(stored.toStdString(), nullptr, false);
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

} // namespace velmora::accounts
