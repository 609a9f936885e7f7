/*
 * Runs one server process's outbox delivery on a thread of its own and keeps the bell that wakes
 * push streams. DeliveryBell counts rings under a mutex, so a waiter compares against the count it
 * read earlier, and stop() ends every wait for good. DeliveryWorker makes a wake-up pipe, then
 * starts run(), which keeps a LISTEN connection on the outbox and push channels. It polls that
 * socket and the pipe together, and a pass of deliverQueued follows an outbox notice, a fresh
 * connection or a quiet poll interval. The destructor sets stopping_, writes to the pipe and joins
 * the thread.
 */
#include "server/delivery_worker.h"

#include "platform/core/service_error.h"
#include "server/outbox_claims.h"
#include "server/push_delivery.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace velmora::server {

std::uint64_t DeliveryBell::rings() const
{
    const std::lock_guard lock(mutex_);
    return rings_;
}

void DeliveryBell::ring()
{
    {
        const std::lock_guard lock(mutex_);
        ++rings_;
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    rung_.notify_all();
}

void DeliveryBell::waitPast(std::uint64_t seen, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The predicate compares with a count read earlier, so a ring between rings() and this wait is
    // not lost: with seen 4 and rings_ already 5, it returns without waiting.
    rung_.wait_for(lock, timeout, [&] { return stopped_ || rings_ > seen; });
}

void DeliveryBell::stop()
{
    {
        const std::lock_guard lock(mutex_);
        // stopped_ is never reset, so every later waitPast returns through its predicate at once.
        stopped_ = true;
    }
    rung_.notify_all();
}

bool DeliveryBell::stopped() const
{
    const std::lock_guard lock(mutex_);
    return stopped_;
}

namespace {

// The listening connection; none while the database cannot be reached.
struct Listener {
    PGconn* connection = nullptr;

    ~Listener() { close(); }
    void close()
    {
        if (connection)
            PQfinish(connection);
        connection = nullptr;
    }
    bool open(const QString& conninfo)
    {
        // PQconnectdb hands back a connection object even when it fails, and close() finishes it.
        connection = PQconnectdb(conninfo.toUtf8().constData());
        if (PQstatus(connection) != CONNECTION_OK) {
            close();
            return false;
        }
        // Both LISTENs go in one PQexec, and their status is checked together.
        const QByteArray listen = QByteArray("LISTEN ") + kOutboxChannel + "; LISTEN " + kPushChannel;
        PGresult* result = PQexec(connection, listen.constData());
        const bool listening = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!listening)
            close();
        return listening;
    }
};

} // namespace

DeliveryWorker::DeliveryWorker(
    const ServerSettings& settings, MailSender sender, ConnectionPool& pool, DeliveryBell& bell)
    : settings_(settings)
    , sender_(std::move(sender))
    , pool_(pool)
    , bell_(bell)
    , store_(settings.maxDocumentBytes + kOutboxMarksBytes)
{
    // The pipe is non-blocking, so the destructor's one-byte write never blocks.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the delivery thread's wake-up pipe");
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    thread_ = std::thread([this] { run(); });
}

DeliveryWorker::~DeliveryWorker()
{
    // stopping_ is set before the byte is written, so the thread the byte wakes sees it.
    stopping_ = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = write(wakeWrite_, &wake, 1);
    thread_.join();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void DeliveryWorker::deliverQueued()
{
    const int tries = settings_.deliveryTries;
    const auto spool = [this](const QString& collection) {
        return [this, collection](SqlConnection&, const QString& id, const ValueMap& request) {
            return spoolMail(settings_.spoolDir, sender_, collection, id, request);
        };
    };
    // A file handed to the mail system cannot be taken back: each e-mail is written
    // aside before its claim commits, so that no second server writes it too, and moved
    // into the spool once after.
    const auto stage = [this](const QString& collection) {
        return [this, collection](const QString& id, const ValueMap& request) {
            stageMail(settings_.spoolDir, sender_, collection, id, request);
        };
    };
    const QString key = spoolClaimKey(settings_.spoolDir);
    const QString emails = QStringLiteral("outboundEmails");
    const QString verifications = QStringLiteral("verificationEmailRequests");
    const QString pushes = QStringLiteral("outboundPushNotifications");
    // Each outbox on a connection of its own: what fails one leaves the others going.
    const auto deliver = [&](const QString& collection, const OutboxHandler& handle, const OutboxClaims& claims) {
        try {
            pool_.withConnection(
                [&](SqlConnection& sql) { handleQueued(sql, store_, collection, handle, claims, tries); });
        } catch (const ServiceError& error) {
            // What is left stays queued for the next pass.
            std::fprintf(
                stderr, "velmora-server: delivery of %s: %s\n", qPrintable(collection), qPrintable(error.message()));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "velmora-server: delivery of %s: %s\n", qPrintable(collection), error.what());
        }
    };
    deliver(pushes, fanOutPushNotification, OutboxClaims { true, {}, {} });
    deliver(emails, spool(emails), OutboxClaims { false, key, stage(emails) });
    deliver(verifications, spool(verifications), OutboxClaims { false, key, stage(verifications) });
}

void DeliveryWorker::run()
{
    const auto pollInterval = std::chrono::milliseconds(settings_.deliveryPollMs);
    Listener listener;
    while (!stopping_) {
        bool deliver = false;
        // Notices sent while nobody listened are lost, so a fresh connection runs a pass at once
        // and rings the bell for waiting streams.
        if (!listener.connection) {
            // Requests written while nobody listened are found by the pass below.
            deliver = listener.open(settings_.postgres);
            if (deliver)
                bell_.ring();
        }
        if (!deliver) {
            // With no listener the socket entry is -1, which poll ignores: only the pipe or the
            // timeout ends the wait.
            pollfd waits[2]
                = { { wakeRead_, POLLIN, 0 }, { listener.connection ? PQsocket(listener.connection) : -1, POLLIN, 0 } };
            const int ready = poll(waits, 2, int(pollInterval.count()));
            if (stopping_)
                return;
            // A timeout with nothing heard still runs a pass, for requests whose notice never
            // arrived.
            if (ready == 0)
                deliver = true;
            if (ready > 0 && (waits[1].revents & (POLLIN | POLLERR | POLLHUP))) {
                // A failed read means the connection is lost; closing it makes the next loop
                // reconnect and deliver.
                if (!PQconsumeInput(listener.connection)) {
                    listener.close();
                    continue;
                }
                // Every queued notice is drained, and several outbox notices lead to one pass. Any
                // other channel's notice rings the bell.
                while (PGnotify* notice = PQnotifies(listener.connection)) {
                    if (std::strcmp(notice->relname, kOutboxChannel) == 0)
                        deliver = true;
                    else
                        bell_.ring();
                    PQfreemem(notice);
                }
            }
        }
        if (deliver)
            deliverQueued();
    }
}

} // namespace velmora::server
