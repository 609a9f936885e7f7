/*
 * Times the push notifications and e-mails the desktops queued, read straight from PostgreSQL.
 * timeDeliveries polls both outbound collections every half second, skipping documents created by
 * hostile, until none is queued or the grace period ends, then classifies each request and takes
 * percentiles of the delivered ones' waits.
 */
#include "bench/load_deliveries.h"

#include "bench/direct_postgres.h"
#include "bench/load_figures.h"
#include "platform/database/value_encoding.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace velmora::load {

namespace {

struct Request {
    QString status;
    qint64 createdMs = 0;
    qint64 markedMs = 0;
};

std::vector<Request> desktopsRequests(bench::DirectConnection& sql, const QString& hostile)
{
    std::vector<Request> requests;
    for (const char* parent : { "outboundPushNotifications", "outboundEmails" }) {
        PGresult* result = sql.run("SELECT data FROM documents WHERE parent = $1", { QByteArray(parent) });
        for (int i = 0; i < PQntuples(result); ++i) {
            const ValueMap data = documents::decodeDocument(PQgetvalue(result, i, 0), PQgetlength(result, i, 0));
            if (data.value(QStringLiteral("createdBy")) == Value(hostile))
                continue;
            Request request;
            request.status = data.value(QStringLiteral("status")).toText();
            const Value created = data.value(QStringLiteral("createdAt"));
            // The marking time sits under the status name plus At, so a delivered request's time
            // is read from deliveredAt.
            const Value marked = data.value(request.status + QStringLiteral("At"));
            // A missing or non-timestamp value reads as 0.
            request.createdMs = created.isTimestamp() ? created.toTimestamp().millis() : 0;
            request.markedMs = marked.isTimestamp() ? marked.toTimestamp().millis() : 0;
            requests.push_back(request);
        }
        PQclear(result);
    }
    return requests;
}

} // namespace

Deliveries timeDeliveries(const QString& conninfo, const QString& hostile, int graceMs)
{
    bench::DirectConnection sql(conninfo);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    std::vector<Request> requests;
    for (;;) {
        requests = desktopsRequests(sql, hostile);
        const bool anyQueued = std::any_of(
            requests.begin(), requests.end(), [](const Request& r) { return r.status == QStringLiteral("queued"); });
        // The deadline is checked after a read, so at least one pass is made even with a grace of
        // zero.
        if (!anyQueued || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    Deliveries out;
    std::vector<double> waits;
    for (const Request& request : requests) {
        // Every request read counts as queued, whatever its status now.
        ++out.queued;
        if (request.status == QStringLiteral("delivered")) {
            ++out.delivered;
            const double ms = double(request.markedMs - request.createdMs);
            waits.push_back(ms);
            // Exactly 10,000 ms still meets the aim; only waits above it count as late.
            out.late += ms > 10000;
        } else if (request.status == QStringLiteral("failed")) {
            ++out.failed;
            ++out.late;
        } else {
            // Any status other than delivered or failed, queued included, counts as still waiting
            // and late.
            ++out.waiting;
            ++out.late;
        }
    }
    // Percentiles cover delivered requests only; failed and waiting ones add nothing to them.
    const Percentiles p = percentilesOf(waits);
    out.p50Ms = p.p50;
    out.p99Ms = p.p99;
    out.maxMs = p.max;
    return out;
}

void printDeliveries(const Deliveries& d)
{
    std::printf("  deliveries: %d pushes and e-mails queued by the desktops; %d delivered (p50 %.0f ms, p99 %.0f ms, "
                "max %.0f ms), %d failed, %d still queued; aim, every one within 10 s: %s (%d not)\n",
        d.queued, d.delivered, d.p50Ms, d.p99Ms, d.maxMs, d.failed, d.waiting, d.late == 0 ? "met" : "MISSED", d.late);
    std::fflush(stdout);
}

} // namespace velmora::load
