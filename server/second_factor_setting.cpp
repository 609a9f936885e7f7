/*
 * Reports whether the stored runtime settings document sets staffMfaRequired to the boolean true.
 * A missing document, a missing field or a non-boolean value all give false.
 */
#include "server/second_factor_setting.h"

#include "platform/database/value_encoding.h"

namespace velmora::server {

bool staffSecondFactorRequired(const std::optional<QByteArray>& stored)
{
    if (!stored)
        return false;
    const ValueMap settings = documents::decodeDocument(stored->constData(), stored->size());
    const Value& required = settings.value(QStringLiteral("staffMfaRequired"));
    return required.isBool() && required.toBool();
}

} // namespace velmora::server
