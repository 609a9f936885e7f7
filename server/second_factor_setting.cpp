#include "server/second_factor_setting.h"

#include "platform/database/value_encoding.h"
#include "server/postgres_document_store.h"

namespace velmora::server {

bool staffSecondFactorRequired(SqlConnection& sql)
{
    static const QStringList kRuntimeSettingsPath { QStringLiteral("publicConfig"), QStringLiteral("runtimeServices") };
    const std::optional<QByteArray> stored = PostgresDocumentStore().get(sql, kRuntimeSettingsPath);
    if (!stored)
        return false;
    const ValueMap settings = documents::decodeDocument(stored->constData(), stored->size());
    const Value& required = settings.value(QStringLiteral("staffMfaRequired"));
    return required.isBool() && required.toBool();
}

} // namespace velmora::server
