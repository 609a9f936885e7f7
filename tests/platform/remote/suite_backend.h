#pragma once

// A backend of a suite's own: one PostgreSQL cluster started before the suite's first
// test and stopped after its last, with only the servers each test starts, which go
// with their test.

#include "tests/platform/remote/backend_rows.h"
#include "tests/support/local_backend.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace velmora::test {

class SuiteBackend : public ::testing::Test {
protected:
    using Documents = DocumentRows;

    static void SetUpTestSuite() { backend_ = new LocalBackend(); }
    static void TearDownTestSuite()
    {
        delete backend_;
        backend_ = nullptr;
    }

    // A server a test paused would not stop on its kill until resumed.
    void TearDown() override
    {
        for (const int server : servers_) {
            backend_->resumeServer(server);
            backend_->killServer(server);
        }
    }

    int startServer(const QJsonObject& settings = {})
    {
        servers_.push_back(backend_->startServer(settings));
        return servers_.back();
    }

    // An account stored behind the operator tool's back, with a hash quick to check.
    static void insertAccount(server::SqlConnection& sql, const QString& email, const QString& password)
    {
        test::insertAccount(sql, email, password);
    }

    // Writes documents in the open transaction of `sql`, behind the rules, as the
    // server writes its own records.
    void write(server::SqlConnection& sql, const Documents& documents) { writeDocuments(store_, sql, documents); }

    // The same in transactions of their own, at most `perTransaction` documents in each
    // (large documents go a few at a time).
    void put(const Documents& documents, size_t perTransaction = std::numeric_limits<size_t>::max())
    {
        putDocuments(pool_, store_, documents, perTransaction);
    }

    static inline LocalBackend* backend_ = nullptr;
    server::ConnectionPool pool_ { backend_->conninfo(), 1 };
    server::PostgresDocumentStore store_;
    std::vector<int> servers_;
};

} // namespace velmora::test
