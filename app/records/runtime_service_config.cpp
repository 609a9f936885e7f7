/*
 * Converts the runtime-services document to and from a value map. Whenever no usable key is
 * stored, it substitutes the deployment's web-push public key.
 */
#include "app/records/runtime_service_config.h"

#include "app/records/deployment_settings.h"
#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

QString RuntimeServiceConfig::builtInWebPushKey()
{
    // Read anew on every call, so default construction and fromMap both follow whatever
    // DeploymentSettings::current() holds at that moment.
    return DeploymentSettings::current().webPushPublicKey;
}

RuntimeServiceConfig RuntimeServiceConfig::fromMap(const ValueMap& map)
{
    RuntimeServiceConfig config;
    config.pushDeliveryEnabled = readBool(map, QStringLiteral("pushDeliveryEnabled"));
    const QString key = readText(map, QStringLiteral("pushWebVapidKey")).trimmed();
    // Trimming first means a key of only spaces also falls back: "  " trims to "" and takes the
    // built-in key, while a padded real key is kept trimmed.
    config.pushWebVapidKey = key.isEmpty() ? builtInWebPushKey() : key;
    config.staffMfaRequired = readBool(map, QStringLiteral("staffMfaRequired"));
    config.updatedAt = readOptionalDate(map, QStringLiteral("updatedAt"));
    return config;
}

ValueMap RuntimeServiceConfig::toMap() const
{
    Value updated;
    // Stays default-constructed when there is no update time.
    if (updatedAt)
        updated = Value(*updatedAt);
    return {
        {QStringLiteral("pushDeliveryEnabled"), pushDeliveryEnabled},
        {QStringLiteral("pushWebVapidKey"), pushWebVapidKey},
        {QStringLiteral("staffMfaRequired"), staffMfaRequired},
        {QStringLiteral("updatedAt"), std::move(updated)},
    };
}

} // namespace velmora
