/*
 * Runs a background thread that cycles through every hostile shape in turn against one server,
 * each for shapeSeconds. While a shape runs, its index is published in shape_ so other threads can
 * tag what they start meanwhile. Each shape's rounds, endings and faults are summed by name across
 * cycles and printed when the thread ends. The constructor stores the hostile student's posts and
 * turns on refusing deliveries to that student before the thread starts. stopAndReport sets stop_,
 * joins the thread and turns the refusal off again, and the destructor calls it.
 */
#include "bench/load_hostile.h"

#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "tests/platform/remote/backend_rows.h"
#include "tests/support/hostile_shapes.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace velmora::load {

HostileLane::HostileLane(
    const BackendServerSettings& server, const QString& conninfo, const char* password, int shapeSeconds)
    : conninfo_(conninfo)
{
    const QString student = QString::fromLatin1(kHostileStudent);
    {
        server::ConnectionPool pool(conninfo, 1);
        server::PostgresDocumentStore store;
        test::putDocuments(pool, store, test::hostilePosts(student), 10);
        pool.withConnection(
            [&](server::SqlConnection& sql) { sql.runScript(test::refuseDeliveriesTo(student).c_str()); });
    }
    // The password is copied into a std::string, so the thread does not depend on the caller's
    // pointer outliving it.
    thread_ = std::thread([this, server, student, password = std::string(password), shapeSeconds] {
        std::map<std::string, test::ShapeRecord> records;
        try {
            test::HostileCallers callers(test::HostileTarget { server, student, password, 1200 });
            while (!stop_) {
                for (size_t index = 0; index < test::hostileShapes().size(); ++index) {
                    const test::HostileShape& shape = test::hostileShapes()[index];
                    // Set before the loop starts, so that calls started during this shape are
                    // tagged with its index.
                    shape_ = int(index);
                    test::HostileLoop loop(callers, shape);
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(shapeSeconds);
                    // stop_ is checked every 50 ms, so a stop waits at most about that long before
                    // loop.stop().
                    while (!stop_ && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    const test::ShapeRecord record = loop.stop();
                    test::ShapeRecord& sum = records[shape.name];
                    sum.rounds += record.rounds;
                    for (const auto& [code, count] : record.endings)
                        sum.endings[code] += count;
                    for (const std::string& fault : record.faults)
                        sum.fault(fault);
                    // This leaves the shape cycle; the outer loop then sees stop_ and ends.
                    if (stop_)
                        break;
                }
            }
        } catch (const std::exception& error) {
            // An exception only ends the cycling; the records gathered so far are still printed.
            std::printf("  hostile lane stopped: %s\n", error.what());
        }
        std::printf("\nthe hostile lane (one signed-out client and one student from %s, each shape for %d s in turn)\n",
            test::kHostileAddress, shapeSeconds);
        for (const auto& [name, record] : records) {
            std::printf("  %-44s %s\n", name.c_str(), record.summary().c_str());
            for (const std::string& fault : record.faults)
                std::printf("  %-44s FAULT: %s\n", "", fault.c_str());
        }
        std::fflush(stdout);
    });
}

HostileLane::~HostileLane()
{
    stopAndReport();
}

void HostileLane::stopAndReport()
{
    stop_ = true;
    // The join happens only on the first call, but the revert script below runs on every call,
    // including the destructor's.
    if (thread_.joinable())
        thread_.join();
    // Any error from reverting is swallowed, so the destructor never throws.
    try {
        server::ConnectionPool pool(conninfo_, 1);
        pool.withConnection([](server::SqlConnection& sql) { sql.runScript(test::stopRefusingDeliveries().c_str()); });
    } catch (const std::exception&) {
    }
}

} // namespace velmora::load
