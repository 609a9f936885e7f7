#pragma once

#include "server/mail_spool.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/server_settings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velmora::server {

// Wakes this process's push streams when messages may be waiting for their devices.
class DeliveryBell {
public:
    std::uint64_t rings() const;
    void ring();
    // Waits until rung after `seen` rings, until stopped, or for `timeout`.
    void waitPast(std::uint64_t seen, std::chrono::milliseconds timeout) const;
    // The server is stopping: every wait ends now and later ones at once.
    void stop();
    bool stopped() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable rung_;
    std::uint64_t rings_ = 0;
    bool stopped_ = false;
};

// The delivery of the outboxes by one server process: a thread with a database
// connection of its own that LISTENs for requests written to an outbox and for
// messages waiting for devices. It hands queued push notifications to their devices
// and writes queued e-mails to the spool folder, at start, whenever it hears of a new
// request, and every poll interval for what it did not hear of; and it rings the bell
// when messages wait. Every server of a database runs one; each request is delivered
// by one of them once.
class DeliveryWorker {
public:
    DeliveryWorker(const ServerSettings& settings, MailSender sender, ConnectionPool& pool, DeliveryBell& bell);
    // Stops the thread and waits for it.
    ~DeliveryWorker();
    DeliveryWorker(const DeliveryWorker&) = delete;
    DeliveryWorker& operator=(const DeliveryWorker&) = delete;

private:
    void run();
    void deliverQueued();

    const ServerSettings& settings_;
    MailSender sender_;
    ConnectionPool& pool_;
    DeliveryBell& bell_;
    // Writes the marks of requests up to the cap and their room above it.
    PostgresDocumentStore store_;
    // Written to wake the thread when it is to stop.
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_ { false };
    std::thread thread_;
};

} // namespace velmora::server
