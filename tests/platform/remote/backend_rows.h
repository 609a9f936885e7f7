#pragma once

// Rows written straight into a backend's database behind the server's rules, as the
// operator tool and the server write their own: accounts with a hash quick to check,
// sessions, documents and stored files. For the suites that start servers of their own
// and for the benchmarks that measure them.

#include "platform/auth/password_hash.h"
#include "server/account_rows.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/request_decoding.h"
#include "server/session_store.h"
#include "tests/platform/remote/byte_sizes.h"

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

// Documents by their paths ("collection/id").
using DocumentRows = std::vector<std::pair<QString, ValueMap>>;

// An account stored behind the operator tool's back, with a hash quick to check.
inline void insertAccount(server::SqlConnection& sql, const QString& email, const QString& password)
{
    accounts::AccountRecord account;
    account.uid = QStringLiteral("uid-") + email;
    account.email = email;
    account.passwordHash = accounts::hashPassword(password, PasswordHashSettings { 1, 8 * 1024 });
    account.createdAt = Timestamp::fromMillis(QDateTime::currentMSecsSinceEpoch());
    server::account_rows::insert(sql, account);
}

// Writes documents in the open transaction of `sql`, as the server writes its own records.
inline void writeDocuments(
    server::PostgresDocumentStore& store, server::SqlConnection& sql, const DocumentRows& documents)
{
    std::vector<WriteOperation> writes;
    for (const auto& [path, data] : documents) {
        WriteOperation write;
        write.kind = WriteOperation::Kind::Set;
        write.document = server::documentAt(path.split(u'/'));
        write.data = data;
        writes.push_back(std::move(write));
    }
    store.writeInTransaction(sql, writes, Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()));
}

// The same in transactions of their own, at most `perTransaction` documents in each
// (large documents go a few at a time).
inline void putDocuments(server::ConnectionPool& pool, server::PostgresDocumentStore& store,
    const DocumentRows& documents, size_t perTransaction = std::numeric_limits<size_t>::max())
{
    for (size_t first = 0; first < documents.size(); first += perTransaction) {
        const DocumentRows some(documents.begin() + qsizetype(first),
            documents.begin() + qsizetype(std::min(documents.size() - first, perTransaction) + first));
        pool.withConnection([&](server::SqlConnection& sql) {
            sql.run("BEGIN");
            writeDocuments(store, sql, some);
            sql.run("COMMIT");
        });
    }
}

inline QString studentEmail(int n)
{
    return QStringLiteral("student-%1@example.com").arg(n);
}

// Where student `n` keeps document `document` among the uploads of their record.
inline std::string documentOf(int n, int document)
{
    return "students/" + studentEmail(n).toStdString() + "/documents/d" + std::to_string(document) + ".pdf";
}

// The token of a new signed-in session of student `n` ("student-N@example.com"); the
// account is made the first time.
inline std::string studentToken(server::ConnectionPool& pool, int n)
{
    const QString email = studentEmail(n);
    std::string token;
    pool.withConnection([&](server::SqlConnection& sql) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (sql.run("SELECT 1 FROM accounts WHERE email = $1", { server::SqlParam::text(email) }).size() == 0)
            insertAccount(sql, email, QStringLiteral("password"));
        token = server::SessionStore::start(sql, QStringLiteral("uid-") + email, 0, {}, now);
    });
    return token;
}

// Stores an object of `size` bytes in the chunks of `chunkBytes` an upload makes.
inline void storeObject(server::ConnectionPool& pool, const std::string& path, qint64 size, qint64 chunkBytes)
{
    const server::SqlParam pathParam = server::SqlParam::text(QByteArray::fromStdString(path));
    pool.withConnection([&](server::SqlConnection& sql) {
        sql.run("BEGIN");
        sql.run("INSERT INTO stored_objects (path, content_type, size, updated_millis) VALUES ($1, '', $2, 0)",
            { pathParam, server::SqlParam::text(QByteArray::number(size)) });
        for (qint64 seq = 0; seq * chunkBytes < size; ++seq)
            sql.run("INSERT INTO stored_object_chunks (path, seq, data) VALUES ($1, $2, $3)",
                { pathParam, server::SqlParam::text(QByteArray::number(seq)),
                    server::SqlParam::blob(QByteArray(int(std::min(chunkBytes, size - seq * chunkBytes)), 'd')) });
        sql.run("COMMIT");
    });
}

} // namespace velmora::test
