#pragma once

#include "platform/core/export.h"
#include "platform/core/settings.h"
#include "platform/os/http_client.h"

#include <QLibrary>
#include <QString>

#include <memory>

namespace velmora {

// The network library's entry routine, looked up by this name: sets `client` to a new
// client with these limits.
using HttpClientEntry = void (*)(const HttpSettings* limits, std::unique_ptr<HttpClient>* client);
inline constexpr const char* kHttpClientSymbol = "velmoraNetworkHttpClient";
inline constexpr const char* kNetworkLibrary = "VelmoraNetwork";

// An HTTP client that loads the network library at its first request and hands every
// request to the client made there. Qt's network module, with the Kerberos and proxy
// libraries it needs, takes milliseconds to load and link at start, and nothing asks
// for a web address before the first window is drawn.
//
// A library that cannot be loaded fails the request with "network-request-failed".
class VELMORA_PLATFORM_EXPORT DeferredHttpClient final : public HttpClient {
public:
    DeferredHttpClient(const QString& libraryPath, HttpSettings limits);
    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {}) override;

private:
    HttpClient& client();

    QLibrary library_;
    HttpSettings limits_;
    std::unique_ptr<HttpClient> client_;
};

} // namespace velmora
