/*
 * Performs one HTTP GET as a coroutine through the client's QNetworkAccessManager, holding the
 * answer to the size and time limits of HttpSettings. Three handlers on the reply share one
 * Transfer record. The header handler and the read handler mark an oversized answer, and the timer
 * marks a slow one; each of them only queues an abort. Once the reply has finished, the coroutine
 * turns those marks into ServiceError codes, reads what body remains, and builds the HttpResponse
 * from the status attribute and the raw headers.
 */
#include "platform/network/network_http_client.h"

#include "platform/core/service_error.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

namespace velmora {
namespace {

// The coroutine checks tooLarge before timedOut, so an answer marked too large reports as such
// even if the timer also marked it.
struct Transfer {
    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
};

// The reply is freed through deleteLater on the event loop, not deleted while its own queued
// signals or the queued abort may still reach it.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Queued, so that the reply finishes from a clean stack rather than inside the
// signal that decided to stop it.
void abortSoon(QNetworkReply* reply)
{
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

} // namespace

NetworkHttpClient::NetworkHttpClient(HttpSettings limits)
    : limits_(limits)
{
}

QCoro::Task<HttpResponse> NetworkHttpClient::get(QUrl url, HttpHeaders headers)
{
    // The zero sleep makes every outcome, a refused address included, reach the caller from the
    // event loop and never from inside the call itself.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    checkFetchableUrl(url);

    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Redirects are followed, except one from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // With a cap of 1000, a Content-Length of 1001 is refused before any body is read. An answer
    // without a length is refused once the collected body passes 1000 bytes.
    const qint64 cap = limits_.maxResponseBytes;
    auto transfer = std::make_shared<Transfer>();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(manager_.get(request));
    QNetworkReply* raw = reply.get();

    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, transfer, cap] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        // The tooLarge test keeps the abort from being queued twice when the headers change more
        // than once, as they can across redirects.
        if (length.isValid() && length.toLongLong() > cap && !transfer->tooLarge) {
            transfer->tooLarge = true;
            abortSoon(raw);
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, transfer, cap] {
        if (transfer->tooLarge || transfer->timedOut)
            return;
        transfer->body += raw->readAll();
        if (transfer->body.size() > cap) {
            transfer->tooLarge = true;
            // The partial body is dropped at once because an oversized answer is never returned.
            transfer->body.clear();
            abortSoon(raw);
        }
    });
    // Parented to the reply, so the timer is dropped with it. The isFinished test keeps an answer
    // that has already ended from being marked as timed out.
    QTimer::singleShot(limits_.timeoutMs, raw, [raw, transfer] {
        if (raw->isFinished() || transfer->tooLarge)
            return;
        transfer->timedOut = true;
        abortSoon(raw);
    });

    // An abort also ends in finished, so every path, those that marked the transfer included,
    // resumes here.
    co_await qCoro(raw, &QNetworkReply::finished);

    if (transfer->tooLarge)
        throw ServiceError(QStringLiteral("response-too-large"),
            QStringLiteral("The answer from %1 was larger than %2 bytes.").arg(url.host()).arg(cap));
    if (transfer->timedOut)
        throw ServiceError(QStringLiteral("timeout"),
            QStringLiteral("The request to %1 took longer than %2 ms.").arg(url.host()).arg(limits_.timeoutMs));
    // Without a status attribute no HTTP answer arrived at all, and Qt's error text is the only
    // reason available.
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ServiceError(QStringLiteral("network-request-failed"), raw->errorString());

    // Bytes that arrived after the last readyRead are still in the reply, so the cap is checked
    // again over the whole body.
    transfer->body += raw->readAll();
    if (transfer->body.size() > cap)
        throw ServiceError(QStringLiteral("response-too-large"),
            QStringLiteral("The answer from %1 was larger than %2 bytes.").arg(url.host()).arg(cap));
    HttpResponse response;
    response.status = status.toInt();
    for (const auto& [name, value] : raw->rawHeaderPairs())
        response.headers.append({ name, value });
    response.body = std::move(transfer->body);
    co_return response;
}

} // namespace velmora
