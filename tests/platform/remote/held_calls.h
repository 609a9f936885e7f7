#pragma once

// Calls a modified desktop holds open against velmora-server processes of a backend of
// their own: uploads that stop before their last byte, downloads nobody reads, push
// streams. The fixture signs students in, starts servers with the settings a test
// names, and measures what a server holds.

#include "protocol/velmora_backend.grpc.pb.h"
#include "server/caller.h"
#include "server/postgres_connection.h"
#include "tests/platform/remote/backend_rows.h"
#include "tests/platform/remote/held_upload.h"
#include "tests/platform/remote/raw_file_calls.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/platform/remote/suite_backend.h"

#include <QJsonObject>

#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

// A backend of its own, servers started with the settings a test names, and students
// signed in on it.
class HeldCallsBackend : public SuiteBackend {
protected:
    void SetUp() override
    {
        backend_->clearDocuments();
        backend_->clearAccounts();
        backend_->clearFiles();
    }

    // The token of a signed-in session of student `n` ("student-N@example.com"); the
    // account is made the first time.
    std::string studentToken(int n) { return test::studentToken(pool_, n); }

    static QString studentEmail(int n) { return test::studentEmail(n); }
    static std::string documentOf(int n, int document) { return test::documentOf(n, document); }

    // The first column of the first row of a statement of the test's own, as its bytes
    // come (cast a number to text to read it).
    QByteArray sql(const char* statement, std::initializer_list<server::SqlParam> params = {})
    {
        QByteArray first;
        pool_.withConnection([&](server::SqlConnection& sql) {
            const server::SqlRows rows = sql.run(statement, params);
            if (rows.size() > 0 && !rows.isNull(0, 0))
                first = rows.bytes(0, 0);
        });
        return first;
    }

    // Stores an object of `size` bytes behind the rules, in the chunks an upload makes.
    void storeObject(const std::string& path, qint64 size) { test::storeObject(pool_, path, size, kMiB); }

    // The chunks uploads under way have written.
    int stagedChunks() { return sql("SELECT count(*)::text FROM upload_chunks").toInt(); }

    // Waits until `condition` holds, looking every 50 ms, for at most `limitMs`.
    template <typename Condition> static bool eventually(Condition condition, int limitMs = 30000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

} // namespace velmora::test
