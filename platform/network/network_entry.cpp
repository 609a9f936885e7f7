// The entry routine a deferred client looks up once it has loaded this library.

#include "platform/network/network_http_client.h"
#include "platform/os/deferred_http_client.h"

extern "C" Q_DECL_EXPORT void velmoraNetworkHttpClient(
    const velmora::HttpSettings* limits, std::unique_ptr<velmora::HttpClient>* client)
{
    *client = std::make_unique<velmora::NetworkHttpClient>(*limits);
}
