#pragma once

// A backend of a suite's own: one PostgreSQL cluster started before the suite's first
// test and stopped after its last, with only the servers each test starts, which go
// with their test.

#include "platform/auth/password_hash.h"
#include "server/account_rows.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/request_decoding.h"
#include "tests/support/local_backend.h"

#include <QDateTime>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace velmora::test {

class SuiteBackend : public ::testing::Test {
protected:
    using Documents = std::vector<std::pair<QString, ValueMap>>;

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
        accounts::AccountRecord account;
        account.uid = QStringLiteral("uid-") + email;
        account.email = email;
        account.passwordHash = accounts::hashPassword(password, PasswordHashSettings { 1, 8 * 1024 });
        account.createdAt = Timestamp::fromMillis(QDateTime::currentMSecsSinceEpoch());
        server::account_rows::insert(sql, account);
    }

    // Writes documents in the open transaction of `sql`, behind the rules, as the
    // server writes its own records.
    void write(server::SqlConnection& sql, const Documents& documents)
    {
        std::vector<WriteOperation> writes;
        for (const auto& [path, data] : documents) {
            WriteOperation write;
            write.kind = WriteOperation::Kind::Set;
            write.document = server::documentAt(path.split(u'/'));
            write.data = data;
            writes.push_back(std::move(write));
        }
        store_.writeInTransaction(sql, writes, Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()));
    }

    // The same in transactions of their own, at most `perTransaction` documents in each
    // (large documents go a few at a time).
    void put(const Documents& documents, size_t perTransaction = std::numeric_limits<size_t>::max())
    {
        for (size_t first = 0; first < documents.size(); first += perTransaction) {
            const Documents some(documents.begin() + qsizetype(first),
                documents.begin() + qsizetype(std::min(documents.size() - first, perTransaction) + first));
            pool_.withConnection([&](server::SqlConnection& sql) {
                sql.run("BEGIN");
                write(sql, some);
                sql.run("COMMIT");
            });
        }
    }

    static inline LocalBackend* backend_ = nullptr;
    server::ConnectionPool pool_ { backend_->conninfo(), 1 };
    server::PostgresDocumentStore store_;
    std::vector<int> servers_;
};

} // namespace velmora::test
