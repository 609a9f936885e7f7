#pragma once

#include "platform/core/settings.h"
#include "platform/os/http_client.h"

#include <QNetworkAccessManager>

namespace velmora {

// HTTP GET through QNetworkAccessManager with the limits of the settings.
class NetworkHttpClient final : public HttpClient {
public:
    explicit NetworkHttpClient(HttpSettings limits);
    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {}) override;

private:
    HttpSettings limits_;
    QNetworkAccessManager manager_;
};

} // namespace velmora
