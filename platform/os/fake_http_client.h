#pragma once

#include "platform/core/call_gate.h"
#include "platform/core/service_error.h"
#include "platform/os/http_client.h"

#include <QString>

#include <vector>

namespace velmora {

// Test double: answers GET requests from scripted answers and records every request.
// An answer matches a request whose full address starts with its prefix; the last
// scripted match wins. A request nothing matches fails with "network-request-failed".
// Operation for the gate: "get".
class FakeHttpClient final : public HttpClient {
public:
    struct Request {
        QUrl url;
        HttpHeaders headers;
    };

    void respond(QString urlPrefix, HttpResponse response)
    {
        answers_.push_back({ std::move(urlPrefix), std::move(response) });
    }
    void respond(QString urlPrefix, int status, QByteArray body)
    {
        respond(std::move(urlPrefix), HttpResponse { status, {}, std::move(body) });
    }
    const std::vector<Request>& requests() const { return requests_; }
    CallGate& gate() { return gate_; }

    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {}) override
    {
        requests_.push_back({ url, headers });
        co_await gate_.pass(QStringLiteral("get"));
        checkFetchableUrl(url);
        const QString address = url.toString(QUrl::FullyEncoded);
        for (auto it = answers_.rbegin(); it != answers_.rend(); ++it)
            if (address.startsWith(it->prefix))
                co_return HttpResponse(it->response); // a copy, so the answer can be given again
        throw ServiceError(QStringLiteral("network-request-failed"), QStringLiteral("No answer for %1.").arg(address));
    }

private:
    struct Answer {
        QString prefix;
        HttpResponse response;
    };
    std::vector<Answer> answers_;
    std::vector<Request> requests_;
    CallGate gate_;
};

} // namespace velmora
