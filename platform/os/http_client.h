#pragma once

#include "platform/core/export.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <utility>

namespace velmora {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
};

// Plain HTTP GET with the deployment's time limit and response size cap.
//
// Any status is an answer (the caller judges it). Failures: "invalid-url" (not an
// absolute http or https address), "timeout" (the whole transfer took longer than
// the limit), "response-too-large" (the body passed the cap), "network-request-failed"
// (the connection failed; the message is the network's own text).
// Fails with "invalid-url" unless the address is an absolute http or https address.
VELMORA_PLATFORM_EXPORT void checkFetchableUrl(const QUrl& url);

class VELMORA_PLATFORM_EXPORT HttpClient {
public:
    virtual ~HttpClient() = default;

    virtual QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {}) = 0;
};

} // namespace velmora
