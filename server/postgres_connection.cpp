#include "server/postgres_connection.h"

#include "platform/core/service_error.h"

#include <libpq-fe.h>

#include <cstdio>
#include <thread>

namespace velmora::server {

namespace {

bool isConnectionState(const QString& state)
{
    // Every error PostgreSQL sends names its SQLSTATE; one without is libpq's own: the
    // connection failed under the statement. A statement whose sending failed (the
    // server went away) reports so while libpq still counts the connection as good.
    // 08: connection exceptions; 57P01-57P03: the server is shutting down or starting.
    return state.isEmpty() || state.startsWith(u"08") || state == u"57P01" || state == u"57P02" || state == u"57P03";
}

} // namespace

SqlRows::SqlRows(pg_result* result)
    : result_(result)
{
}

SqlRows::~SqlRows()
{
    if (result_)
        PQclear(result_);
}

SqlRows::SqlRows(SqlRows&& other) noexcept
    : result_(other.result_)
{
    other.result_ = nullptr;
}

int SqlRows::size() const
{
    return PQntuples(result_);
}

const char* SqlRows::data(int row, int column) const
{
    return PQgetvalue(result_, row, column);
}

int SqlRows::length(int row, int column) const
{
    return PQgetlength(result_, row, column);
}

QByteArray SqlRows::bytes(int row, int column) const
{
    return QByteArray(data(row, column), length(row, column));
}

bool SqlRows::isNull(int row, int column) const
{
    return PQgetisnull(result_, row, column) != 0;
}

qint64 SqlRows::changed() const
{
    return QByteArray(PQcmdTuples(result_)).toLongLong();
}

SqlConnection::SqlConnection(pg_conn* connection)
    : connection_(connection)
{
}

SqlConnection::~SqlConnection()
{
    PQfinish(connection_);
}

bool SqlConnection::isBroken() const
{
    return PQstatus(connection_) != CONNECTION_OK;
}

SqlRows SqlConnection::run(const char* sql, std::initializer_list<SqlParam> params)
{
    return run(sql, std::vector<SqlParam>(params));
}

void SqlConnection::noteSending(const char* sql)
{
    const auto startsWith = [sql](const char* word) { return qstrnicmp(sql, word, qstrlen(word)) == 0; };
    if (startsWith("COMMIT") || startsWith("END"))
        mayHaveCommitted_ = true;
    else if (PQtransactionStatus(connection_) == PQTRANS_IDLE && !startsWith("BEGIN") && !startsWith("ROLLBACK")
        && !startsWith("SELECT"))
        mayHaveCommitted_ = true;
}

SqlRows SqlConnection::run(const char* sql, const std::vector<SqlParam>& params)
{
    noteSending(sql);
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    values.reserve(params.size());
    for (const SqlParam& p : params) {
        values.push_back(p.null ? nullptr : p.bytes.constData());
        lengths.push_back(int(p.bytes.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    pg_result* result = PQexecParams(connection_, sql, int(params.size()), nullptr, values.data(), lengths.data(),
        formats.data(), /*resultFormat=*/1);
    SqlRows rows(result);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return rows;
    SqlFailure failure;
    failure.sqlState = result ? QString::fromUtf8(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    failure.message = QString::fromUtf8(PQerrorMessage(connection_)).trimmed();
    failure.connectionLost = isBroken() || isConnectionState(failure.sqlState);
    throw failure;
}

void SqlConnection::runScript(const char* sql)
{
    noteSending(sql);
    pg_result* result = PQexec(connection_, sql);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    SqlRows rows(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return;
    SqlFailure failure;
    failure.sqlState = result ? QString::fromUtf8(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    failure.message = QString::fromUtf8(PQerrorMessage(connection_)).trimmed();
    failure.connectionLost = isBroken() || isConnectionState(failure.sqlState);
    throw failure;
}

ConnectionPool::ConnectionPool(QString conninfo, int size)
    : conninfo_(std::move(conninfo))
    , size_(size)
{
}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<SqlConnection> ConnectionPool::take(bool fresh)
{
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return !idle_.empty() || open_ < size_; });
        if (!idle_.empty()) {
            std::unique_ptr<SqlConnection> connection = std::move(idle_.back());
            idle_.pop_back();
            if (!fresh && !connection->isBroken())
                return connection;
            // Dropped below and replaced.
            --open_;
        }
        ++open_;
    }
    pg_conn* raw = PQconnectdb(conninfo_.toUtf8().constData());
    // Notices ("already exists, skipping") are for people at a console, not the log.
    PQsetNoticeProcessor(
        raw, [](void*, const char*) {}, nullptr);
    auto connection = std::make_unique<SqlConnection>(raw);
    if (connection->isBroken()) {
        const QString detail = QString::fromUtf8(PQerrorMessage(raw)).trimmed();
        connection.reset();
        {
            const std::lock_guard lock(mutex_);
            --open_;
        }
        freed_.notify_one();
        throw ServiceError(
            QStringLiteral("unavailable"), QStringLiteral("The database cannot be reached: %1").arg(detail));
    }
    return connection;
}

void ConnectionPool::giveBack(std::unique_ptr<SqlConnection> connection)
{
    {
        const std::lock_guard lock(mutex_);
        if (connection && !connection->isBroken())
            idle_.push_back(std::move(connection));
        else
            --open_;
    }
    connection.reset();
    freed_.notify_one();
}

void ConnectionPool::withConnection(const std::function<void(SqlConnection&)>& work)
{
    constexpr int kConflictTries = 8;
    bool retriedLoss = false;
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<SqlConnection> connection = take(retriedLoss);
        connection->startWork();
        try {
            work(*connection);
            giveBack(std::move(connection));
            return;
        } catch (const SqlFailure& failure) {
            const bool lost = failure.connectionLost || connection->isBroken();
            const bool mayHaveCommitted = connection->mayHaveCommitted();
            if (!lost) {
                // Whatever transaction the work left open ends here.
                try {
                    connection->run("ROLLBACK");
                } catch (const SqlFailure&) {
                }
            }
            giveBack(lost ? nullptr : std::move(connection));
            if (lost && !retriedLoss && !mayHaveCommitted) {
                retriedLoss = true;
                continue;
            }
            const bool conflict = failure.sqlState == u"40001" || failure.sqlState == u"40P01";
            if (!lost && conflict && attempt < kConflictTries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::min(attempt, 5)));
                continue;
            }
            // PostgreSQL's own words name tables and indexes: they go to the operator's
            // log, and the caller gets a plain sentence.
            std::fprintf(stderr, "velmora-server: database: %s\n", qPrintable(failure.message));
            if (lost)
                throw ServiceError(
                    QStringLiteral("unavailable"), QStringLiteral("The database cannot be reached right now."));
            throw ServiceError(conflict ? QStringLiteral("aborted") : QStringLiteral("internal"),
                conflict ? QStringLiteral("The call met other writers too often; try again.")
                         : QStringLiteral("The database could not do what the call asked."));
        } catch (...) {
            if (!connection->isBroken()) {
                try {
                    connection->run("ROLLBACK");
                } catch (const SqlFailure&) {
                }
            }
            giveBack(std::move(connection));
            throw;
        }
    }
}

} // namespace velmora::server
