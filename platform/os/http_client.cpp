/*
 * Throws "invalid-url" for an address that is invalid, not http or https, or hostless; a relative
 * one fails on its empty scheme.
 */
#include "platform/os/http_client.h"

#include "platform/core/service_error.h"

namespace velmora {

void checkFetchableUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        throw ServiceError(
            QStringLiteral("invalid-url"), QStringLiteral("\"%1\" is not a web address.").arg(url.toDisplayString()));
}

} // namespace velmora
