#include "platform/os/deferred_http_client.h"

#include "platform/core/service_error.h"

#include <qcoro/qcorotimer.h>

#include <optional>

namespace velmora {

DeferredHttpClient::DeferredHttpClient(const QString& libraryPath, HttpSettings limits)
    : library_(libraryPath)
    , limits_(limits)
{
}

HttpClient& DeferredHttpClient::client()
{
    if (client_)
        return *client_;
    // The library stays loaded once it is: requests under way run its code.
    if (!library_.load())
        throw ServiceError(QStringLiteral("network-request-failed"),
            QStringLiteral("The network library could not be loaded: %1").arg(library_.errorString()));
    auto entry = reinterpret_cast<HttpClientEntry>(library_.resolve(kHttpClientSymbol));
    if (!entry)
        throw ServiceError(QStringLiteral("network-request-failed"),
            QStringLiteral("The network library has no entry routine: %1").arg(library_.errorString()));
    entry(&limits_, &client_);
    return *client_;
}

QCoro::Task<HttpResponse> DeferredHttpClient::get(QUrl url, HttpHeaders headers)
{
    HttpClient* target = nullptr;
    std::optional<ServiceError> failure;
    try {
        target = &client();
    } catch (const ServiceError& error) {
        failure = error;
    }
    if (failure) {
        // A request that cannot start still answers on the event loop, as every call does.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        throw *failure;
    }
    HttpResponse response = co_await target->get(std::move(url), std::move(headers));
    co_return response;
}

} // namespace velmora
