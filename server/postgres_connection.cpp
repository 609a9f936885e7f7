#include "server/postgres_connection.h"

#include "platform/core/service_error.h"
#include "server/call_in_progress.h"

#include <QtEndian>

#include <libpq-fe.h>

#include <poll.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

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

bool startsWithWord(const char* sql, const char* word)
{
    return qstrnicmp(sql, word, qstrlen(word)) == 0;
}

// Opens a connection whose session carries the limits from its start, so that a RESET
// returns to them.
pg_conn* connect(const QString& conninfo, const SessionLimits& limits)
{
    // Statements the connection keeps prepared are still planned for the values of each
    // run, as unprepared ones are: a plan made once for any value would read a large
    // collection's range for a field whose value picks a few of its documents.
    QByteArray settings = "-c plan_cache_mode=force_custom_plan";
    const auto add = [&settings](const char* name, int ms) {
        if (ms > 0)
            settings += QByteArray(" -c ") + name + '=' + QByteArray::number(ms);
    };
    add("lock_timeout", limits.lockTimeoutMs);
    add("statement_timeout", limits.statementTimeoutMs);
    add("idle_in_transaction_session_timeout", limits.idleInTransactionTimeoutMs);
    const QByteArray info = conninfo.toUtf8();
    char* error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(info.constData(), &error);
    if (!parsed) {
        // Refused here as it would be by the connection itself, which says why.
        PQfreemem(error);
        return PQconnectdb(info.constData());
    }
    std::vector<const char*> keys;
    std::vector<const char*> values;
    QByteArray options;
    for (const PQconninfoOption* option = parsed; option->keyword; ++option) {
        if (!option->val)
            continue;
        if (std::strcmp(option->keyword, "options") == 0) {
            options = option->val;
            continue;
        }
        keys.push_back(option->keyword);
        values.push_back(option->val);
    }
    options = (options + settings).trimmed();
    keys.push_back("options");
    values.push_back(options.constData());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn* connection = PQconnectdbParams(keys.data(), values.data(), 0);
    PQconninfoFree(parsed);
    return connection;
}

void logFailure(const char* what, const QString& sqlState, const QString& message)
{
    std::fprintf(stderr, "velmora-server: %s: %s%s%s%s\n", what, qPrintable(message),
        sqlState.isEmpty() ? "" : " (SQLSTATE ", qPrintable(sqlState), sqlState.isEmpty() ? "" : ")");
}

// Thrown in place of sending a statement for a call that is over.
ServiceError callOver()
{
    return ServiceError(QStringLiteral("deadline-exceeded"),
        QStringLiteral("The call ended before the server finished it; nothing was changed."));
}

// Raised by the database when a transaction reaches its commit past the last moment
// its call set (velmora_commit_in_time): it is rolled back.
constexpr char16_t kPastLastMoment[] = u"VL001";

// What a caller learns of a failed statement: a code the desktop acts on and a plain
// sentence. PostgreSQL's own text names files, sockets and tables, so it is logged
// here and never sent.
ServiceError answerFor(const SqlFailure& failure, bool lost, bool conflict)
{
    logFailure("database", failure.sqlState, failure.message);
    const QString unavailable = QStringLiteral("unavailable");
    if (lost)
        return ServiceError(unavailable, QStringLiteral("The database cannot be reached right now. Try again in a moment."));
    if (conflict)
        return ServiceError(QStringLiteral("aborted"), QStringLiteral("Another change got there first. Try again."));
    if (failure.sqlState == kPastLastMoment || failure.callTimeUp)
        return callOver();
    // 53100: the disk is full.
    if (failure.sqlState == u"53100")
        return ServiceError(unavailable, QStringLiteral("The database has no room left to store this. Try again later."));
    // 53: out of memory or connections; 58: the database's own files failed it.
    if (failure.sqlState.startsWith(u"53") || failure.sqlState.startsWith(u"58"))
        return ServiceError(unavailable, QStringLiteral("The database cannot take this right now. Try again later."));
    // 55P03: a lock waited for longer than the lock timeout. The server is up and the
    // change was rolled back: another change holds the record, which a user may simply
    // try again, not a lost connection.
    if (failure.sqlState == u"55P03")
        return ServiceError(QStringLiteral("aborted"),
            QStringLiteral("This record is busy with another change right now, and nothing was saved. Try again in a "
                           "moment."));
    // 57014: the statement ran past the statement timeout.
    if (failure.sqlState == u"57014")
        return ServiceError(unavailable, QStringLiteral("The database did not answer in time. Try again in a moment."));
    return ServiceError(QStringLiteral("internal"), QStringLiteral("The database could not do this."));
}

// A statement's parameters as libpq takes them.
struct BoundParams {
    explicit BoundParams(const std::vector<SqlParam>& params)
    {
        values.reserve(params.size());
        for (const SqlParam& p : params) {
            values.push_back(p.null ? nullptr : p.bytes.constData());
            lengths.push_back(int(p.bytes.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
    }

    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

void appendInt32(QByteArray& out, qint32 value)
{
    const quint32 bigEndian = qToBigEndian(quint32(value));
    out.append(reinterpret_cast<const char*>(&bigEndian), sizeof bigEndian);
}

// PostgreSQL's binary array: dimensions, a has-nulls flag, the element type, then each
// dimension's length and lower bound, then each item as its length and its bytes.
SqlParam binaryArray(quint32 elementType, const std::vector<QByteArray>& items)
{
    qsizetype size = 20;
    for (const QByteArray& item : items)
        size += 4 + item.size();
    QByteArray out;
    out.reserve(size);
    appendInt32(out, items.empty() ? 0 : 1);
    appendInt32(out, 0);
    appendInt32(out, qint32(elementType));
    if (!items.empty()) {
        appendInt32(out, qint32(items.size()));
        appendInt32(out, 1);
    }
    for (const QByteArray& item : items) {
        appendInt32(out, qint32(item.size()));
        out.append(item);
    }
    return SqlParam::blob(std::move(out));
}

// The types' numbers in PostgreSQL's catalogue, which its binary arrays name.
constexpr quint32 kTextType = 25;
constexpr quint32 kByteaType = 17;

} // namespace

SqlParam SqlParam::textArray(const std::vector<QByteArray>& items)
{
    return binaryArray(kTextType, items);
}

SqlParam SqlParam::blobArray(const std::vector<QByteArray>& items)
{
    return binaryArray(kByteaType, items);
}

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

bool SqlConnection::readyForNextWork() const
{
    return !isBroken() && PQtransactionStatus(connection_) == PQTRANS_IDLE;
}

SqlRows SqlConnection::run(const char* sql, std::initializer_list<SqlParam> params)
{
    return run(sql, std::vector<SqlParam>(params));
}

void SqlConnection::noteSending(const char* sql)
{
    const auto startsWith = [sql](const char* word) { return startsWithWord(sql, word); };
    const bool commits = startsWith("COMMIT") || startsWith("END")
        || (PQtransactionStatus(connection_) == PQTRANS_IDLE && !startsWith("BEGIN") && !startsWith("ROLLBACK")
            && !startsWith("SELECT"));
    // A rollback is how work that ran out of time lets its locks go.
    if (const CallInProgress* call = CallInProgress::current(); call && !startsWith("ROLLBACK")) {
        if (call->over() || (commits && call->pastLastMomentToCommit()))
            throw callOver();
    }
    if (commits)
        mayHaveCommitted_ = true;
    rollingBack_ = startsWith("ROLLBACK");
}

std::optional<QByteArray> SqlConnection::heldToLastMoment(const char* sql)
{
    const auto startsWith = [sql](const char* word) { return startsWithWord(sql, word); };
    if (startsWith("ROLLBACK")) {
        heldToLastMoment_ = false;
        timedByCall_ = false;
        return std::nullopt;
    }
    if (startsWith("COMMIT") || startsWith("END")) {
        timedByCall_ = false;
        if (std::exchange(heldToLastMoment_, false))
            // Checked by the database as it commits, so that a server stopped between its
            // own look at the clock and the commit still commits nothing late.
            return QByteArray("SELECT velmora_commit_in_time(); ") + sql;
        return std::nullopt;
    }
    const CallInProgress* call = CallInProgress::current();
    if (!call || !startsWith("BEGIN"))
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    // What the transaction runs ends with its call: a statement still running when the
    // call's time is up is cancelled by the database, never left to run on for nobody.
    const qint64 callLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(call->deadline() - now).count();
    if (callLeftMs <= 0)
        throw callOver();
    const qint64 statementMs
        = sessionStatementTimeoutMs_ > 0 ? std::min<qint64>(callLeftMs, sessionStatementTimeoutMs_) : callLeftMs;
    timedByCall_ = statementMs == callLeftMs;
    QByteArray statements = QByteArray(sql) + "; SET LOCAL statement_timeout = " + QByteArray::number(statementMs);
    if (std::strstr(sql, "READ ONLY"))
        return statements;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(call->lastMomentToCommit() - now);
    if (left.count() <= 0)
        throw callOver();
    // The last moment goes to the database as the time left from now on its own clock:
    // the server's clock and the database's need not agree.
    heldToLastMoment_ = true;
    return statements + "; SELECT set_config('velmora.commit_by', (clock_timestamp() + interval '"
        + QByteArray::number(qint64(left.count())) + " microseconds')::text, true)";
}

void SqlConnection::sent(int accepted)
{
    cancelledForCall_ = false;
    if (!accepted)
        throw failureOf(nullptr);
}

void SqlConnection::awaitResult()
{
    // A rollback is never cancelled: cut off, it would leave its transaction open.
    const CallInProgress* call = CallInProgress::current();
    if (!call || rollingBack_)
        return;
    while (PQisBusy(connection_)) {
        int waitMs = -1;
        if (!cancelledForCall_)
            waitMs = int(std::clamp<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                call->deadline() - std::chrono::steady_clock::now())
                                                .count(),
                0, 60000));
        pollfd socket { PQsocket(connection_), POLLIN, 0 };
        const int ready = poll(&socket, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (std::chrono::steady_clock::now() < call->deadline())
                continue;
            cancelledForCall_ = true;
            if (PGcancel* cancel = PQgetCancel(connection_)) {
                char error[256];
                PQcancel(cancel, error, sizeof error);
                PQfreeCancel(cancel);
            }
            continue;
        }
        // A connection that failed has its failure in the result libpq makes next.
        if (ready < 0 || !PQconsumeInput(connection_))
            return;
    }
}

pg_result* SqlConnection::lastResult()
{
    pg_result* last = nullptr;
    for (;;) {
        awaitResult();
        pg_result* result = PQgetResult(connection_);
        if (!result)
            return last;
        // A failure stops the statements after it; it is what is answered.
        if (last && PQresultStatus(last) == PGRES_FATAL_ERROR) {
            PQclear(result);
            continue;
        }
        if (last)
            PQclear(last);
        last = result;
    }
}

SqlRows SqlConnection::runText(const QByteArray& statements)
{
    sent(PQsendQuery(connection_, statements.constData()));
    pg_result* result = lastResult();
    SqlRows rows(result);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return rows;
    throw failureOf(result);
}

SqlFailure SqlConnection::failureOf(pg_result* result) const
{
    SqlFailure failure;
    failure.sqlState = result ? QString::fromUtf8(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    failure.message = QString::fromUtf8(PQerrorMessage(connection_)).trimmed();
    failure.connectionLost = isBroken() || isConnectionState(failure.sqlState);
    // 57014: cancelled at the statement timeout.
    failure.callTimeUp = (timedByCall_ || cancelledForCall_) && failure.sqlState == u"57014";
    return failure;
}

// The statements one connection keeps parsed: the few the server runs over and over.
// Statements made from their values (one insert of many rows) are run once or twice
// each and stay unprepared once this many are kept.
constexpr size_t kPreparedPerConnection = 96;
constexpr size_t kStatementsRemembered = 1024;

const char* SqlConnection::preparedName(const char* sql, int params)
{
    if (params == 0)
        return nullptr;
    const auto known = prepared_.find(sql);
    if (known == prepared_.end()) {
        if (prepared_.size() < kStatementsRemembered)
            prepared_.emplace(sql, QByteArray());
        return nullptr;
    }
    if (!known->second.isEmpty())
        return known->second.constData();
    if (preparedCount_ >= kPreparedPerConnection)
        return nullptr;
    const QByteArray name = "velmora_" + QByteArray::number(qulonglong(preparedCount_));
    sent(PQsendPrepare(connection_, name.constData(), sql, params, nullptr));
    pg_result* result = lastResult();
    SqlRows rows(result);
    // A statement that does not parse fails here as it would have run, and is not kept.
    if (!result || PQresultStatus(result) != PGRES_COMMAND_OK)
        throw failureOf(result);
    ++preparedCount_;
    known->second = name;
    return known->second.constData();
}

SqlRows SqlConnection::run(const char* sql, const std::vector<SqlParam>& params)
{
    noteSending(sql);
    if (params.empty()) {
        if (const std::optional<QByteArray> held = heldToLastMoment(sql))
            return runText(*held);
    }
    const BoundParams bound(params);
    const char* name = preparedName(sql, int(params.size()));
    sent(name ? PQsendQueryPrepared(connection_, name, int(params.size()), bound.values.data(),
                    bound.lengths.data(), bound.formats.data(), /*resultFormat=*/1)
              : PQsendQueryParams(connection_, sql, int(params.size()), nullptr, bound.values.data(),
                    bound.lengths.data(), bound.formats.data(), /*resultFormat=*/1));
    pg_result* result = lastResult();
    SqlRows rows(result);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return rows;
    throw failureOf(result);
}

void SqlConnection::runEachRow(
    const char* sql, const std::vector<SqlParam>& params, const std::function<void(SqlRows&)>& row)
{
    noteSending(sql);
    const BoundParams bound(params);
    const char* name = preparedName(sql, int(params.size()));
    const int accepted = name ? PQsendQueryPrepared(connection_, name, int(params.size()), bound.values.data(),
                                bound.lengths.data(), bound.formats.data(), /*resultFormat=*/1)
                          : PQsendQueryParams(connection_, sql, int(params.size()), nullptr, bound.values.data(),
                                bound.lengths.data(), bound.formats.data(), /*resultFormat=*/1);
    sent(accepted);
    PQsetSingleRowMode(connection_);
    // Every result is taken, whatever happens, so the connection is ready for the next
    // statement.
    std::exception_ptr stopped;
    std::optional<SqlFailure> failure;
    for (;;) {
        awaitResult();
        pg_result* result = PQgetResult(connection_);
        if (!result)
            break;
        SqlRows rows(result);
        const ExecStatusType status = PQresultStatus(result);
        if (stopped || failure || status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            continue;
        if (status != PGRES_SINGLE_TUPLE) {
            failure = failureOf(result);
            continue;
        }
        try {
            row(rows);
        } catch (...) {
            stopped = std::current_exception();
            if (PGcancel* cancel = PQgetCancel(connection_)) {
                char error[256];
                PQcancel(cancel, error, sizeof error);
                PQfreeCancel(cancel);
            }
        }
    }
    if (stopped)
        std::rethrow_exception(stopped);
    if (failure)
        throw *failure;
    if (isBroken())
        throw failureOf(nullptr);
}

void SqlConnection::runScript(const char* sql)
{
    noteSending(sql);
    sent(PQsendQuery(connection_, sql));
    pg_result* result = lastResult();
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    SqlRows rows(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return;
    throw failureOf(result);
}

ConnectionPool::ConnectionPool(QString conninfo, int size, SessionLimits limits, PoolShares shares)
    : conninfo_(std::move(conninfo))
    , size_(size)
    , limits_(limits)
    , heldLongShare_(std::max(1, size - 2))
    , shares_(shares)
{
}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Share ConnectionPool::shareOfCurrentCall() const
{
    const CallInProgress* call = CallInProgress::current();
    if (!call || call->client().empty())
        return { {}, {}, size_, heldLongShare_ };
    const auto capped = [](int share, int whole) { return share > 0 ? std::min(share, whole) : whole; };
    const bool signedOut = call->signedOut();
    return { call->client(), call->caller(), capped(signedOut ? shares_.perSignedOutClient : shares_.perClient, size_),
        capped(signedOut ? shares_.heldLongPerSignedOutClient : shares_.heldLongPerClient, heldLongShare_) };
}

ConnectionPool::ClientHolds& ConnectionPool::holdsOf(const Share& share)
{
    ClientHolds& holds = clients_[share.client];
    holds.most = share.most;
    holds.heldLongMost = share.heldLongMost;
    return holds;
}

void ConnectionPool::forgetIfIdle(const std::string& client)
{
    const auto found = clients_.find(client);
    if (found != clients_.end() && found->second.connections == 0 && found->second.heldLong == 0
        && found->second.waiting == 0)
        clients_.erase(found);
}

bool ConnectionPool::awaitTurn(std::unique_lock<std::mutex>& lock, Queue& queue, const Share& share,
    const std::function<bool()>& free, Moment (CallInProgress::*callsEnd)() const)
{
    ++holdsOf(share).waiting;
    queue.turns.join(share.client, share.caller);
    bool served = false;
    // Whatever ends the wait, the client's place in the round and its counts follow.
    struct Waiting {
        ConnectionPool& pool;
        Queue& queue;
        const Share& share;
        bool& served;
        ~Waiting()
        {
            queue.turns.leave(share.client, share.caller, served);
            ClientHolds& holds = pool.clients_[share.client];
            --holds.waiting;
            if (served)
                ++(holds.*queue.held);
            else
                pool.forgetIfIdle(share.client);
            // Whoever is next in the round may go now.
            queue.freed.notify_all();
        }
    } const waiting { *this, queue, share, served };
    const auto mayTake = [this, &queue](const std::string& client) {
        const ClientHolds& holds = clients_.at(client);
        return holds.*queue.held < holds.*queue.most;
    };
    const CallInProgress* call = CallInProgress::current();
    const auto until = call ? std::optional((call->*callsEnd)())
        : limits_.statementTimeoutMs > 0
        ? std::optional(std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.statementTimeoutMs))
        : std::nullopt;
    // Woken now and then to notice a caller who has gone.
    constexpr auto kLook = std::chrono::milliseconds(100);
    while (!(free() && queue.turns.isTurnOf(share.client, share.caller, mayTake))) {
        if (call && call->over())
            throw callOver();
        const auto now = std::chrono::steady_clock::now();
        if (until && now >= *until)
            return false;
        queue.freed.wait_until(lock, until ? std::min(*until, now + kLook) : now + kLook);
    }
    served = true;
    return true;
}

std::unique_ptr<SqlConnection> ConnectionPool::take(bool fresh, const Share& share)
{
    {
        std::unique_lock lock(mutex_);
        const auto free = [this] { return !idle_.empty() || open_ < size_; };
        if (!awaitTurn(lock, connectionQueue_, share, free, &CallInProgress::deadline))
            throw ServiceError(
                QStringLiteral("unavailable"), QStringLiteral("The server is too busy to answer. Try again in a moment."));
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
    pg_conn* raw = connect(conninfo_, limits_);
    // Notices ("already exists, skipping") are for people at a console, not the log.
    PQsetNoticeProcessor(
        raw, [](void*, const char*) {}, nullptr);
    auto connection = std::make_unique<SqlConnection>(raw);
    connection->setSessionStatementTimeout(limits_.statementTimeoutMs);
    if (connection->isBroken()) {
        const QString detail = QString::fromUtf8(PQerrorMessage(raw)).trimmed();
        connection.reset();
        {
            const std::lock_guard lock(mutex_);
            --open_;
            --clients_[share.client].connections;
            forgetIfIdle(share.client);
        }
        connectionQueue_.freed.notify_all();
        logFailure("database connection", {}, detail);
        throw ServiceError(
            QStringLiteral("unavailable"), QStringLiteral("The database cannot be reached right now. Try again in a moment."));
    }
    return connection;
}

void ConnectionPool::giveBack(std::unique_ptr<SqlConnection> connection, const std::string& client)
{
    {
        const std::lock_guard lock(mutex_);
        // A connection left inside a transaction (its rollback failed) is closed, which
        // ends the transaction, rather than handed to another caller's work.
        if (connection && connection->readyForNextWork())
            idle_.push_back(std::move(connection));
        else
            --open_;
        --clients_[client].connections;
        forgetIfIdle(client);
    }
    connection.reset();
    // The next in the round may be any of the waiters.
    connectionQueue_.freed.notify_all();
}

void ConnectionPool::withConnection(const std::function<void(SqlConnection&)>& work)
{
    constexpr int kConflictTries = 8;
    bool retriedLoss = false;
    const Share share = shareOfCurrentCall();
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<SqlConnection> connection = take(retriedLoss, share);
        connection->startWork();
        try {
            work(*connection);
            giveBack(std::move(connection), share.client);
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
            giveBack(lost ? nullptr : std::move(connection), share.client);
            if (lost && !retriedLoss && !mayHaveCommitted) {
                retriedLoss = true;
                continue;
            }
            const bool conflict = !lost && (failure.sqlState == u"40001" || failure.sqlState == u"40P01");
            if (conflict && attempt < kConflictTries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::min(attempt, 5)));
                continue;
            }
            throw answerFor(failure, lost, conflict);
        } catch (...) {
            if (!connection->isBroken()) {
                try {
                    connection->run("ROLLBACK");
                } catch (const SqlFailure&) {
                }
            }
            giveBack(std::move(connection), share.client);
            throw;
        }
    }
}

void ConnectionPool::withConnectionHeldLong(const std::function<void(SqlConnection&)>& work)
{
    const Share share = shareOfCurrentCall();
    {
        std::unique_lock lock(mutex_);
        const auto free = [this] { return heldLong_ < heldLongShare_; };
        // Given up at the last moment to commit, so that the refusal reaches a caller still
        // waiting for it.
        if (!awaitTurn(lock, heldLongQueue_, share, free, &CallInProgress::lastMomentToCommit))
            throw ServiceError(QStringLiteral("resource-exhausted"),
                QStringLiteral("The server is busy with as many large reads as it can hold. Try again in a moment."));
        ++heldLong_;
    }
    struct Turn {
        ConnectionPool& pool;
        const std::string& client;
        ~Turn()
        {
            {
                const std::lock_guard lock(pool.mutex_);
                --pool.heldLong_;
                --pool.clients_[client].heldLong;
                pool.forgetIfIdle(client);
            }
            pool.heldLongQueue_.freed.notify_all();
        }
    } const turn { *this, share.client };
    withConnection(work);
}

} // namespace velmora::server
