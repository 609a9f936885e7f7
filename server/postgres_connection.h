#pragma once

#include "server/fair_turns.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace velmora::server {

class CallInProgress;

// One query parameter: text (UTF-8) or raw bytes; null when absent.
struct SqlParam {
    QByteArray bytes;
    bool binary = false;
    bool null = false;

    static SqlParam text(const QString& value) { return { value.toUtf8(), false, false }; }
    static SqlParam text(QByteArray utf8) { return { std::move(utf8), false, false }; }
    static SqlParam blob(QByteArray bytes) { return { std::move(bytes), true, false }; }
    static SqlParam none() { return { {}, false, true }; }
    // A one-dimensional array of texts (UTF-8) or of byte strings, in PostgreSQL's
    // binary form: the statement names its type (`$1::text[]`, `$1::bytea[]`), and
    // nothing in an item needs quoting.
    static SqlParam textArray(const std::vector<QByteArray>& items);
    static SqlParam blobArray(const std::vector<QByteArray>& items);
};

// The rows of one statement; columns come back in binary form, so text columns are
// their UTF-8 bytes and bytea columns their raw bytes.
class SqlRows {
public:
    explicit SqlRows(pg_result* result);
    ~SqlRows();
    SqlRows(SqlRows&& other) noexcept;
    SqlRows(const SqlRows&) = delete;
    SqlRows& operator=(const SqlRows&) = delete;
    SqlRows& operator=(SqlRows&&) = delete;

    int size() const;
    QByteArray bytes(int row, int column) const;
    const char* data(int row, int column) const;
    int length(int row, int column) const;
    bool isNull(int row, int column) const;
    // The rows a write statement changed.
    qint64 changed() const;

private:
    pg_result* result_;
};

// A failed statement, with the SQLSTATE that tells a lost connection, a conflict to
// retry and a unique key taken apart.
struct SqlFailure {
    QString sqlState;
    QString message;
    bool connectionLost = false;
    // The statement ran past the time its call had left.
    bool callTimeUp = false;
};

// What PostgreSQL holds each connection of a server to, in milliseconds (0: no limit):
// a lock waited for, a statement, and a transaction left open between statements (a
// server stopped in the middle of one). A server that hangs holding locks is cut off
// after the last, and the others wait no longer than the first for what it held.
struct SessionLimits {
    int lockTimeoutMs = 0;
    int statementTimeoutMs = 0;
    int idleInTransactionTimeoutMs = 0;
};

// The connections of a pool one client's calls may hold at once (0: any), with a session
// and without: all of them, and those reading parts of reads answered in parts.
struct PoolShares {
    int perClient = 0;
    int perSignedOutClient = 0;
    int heldLongPerClient = 0;
    int heldLongPerSignedOutClient = 0;
};

// One connection to PostgreSQL, used by one call at a time.
class SqlConnection {
public:
    explicit SqlConnection(pg_conn* connection);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Throws SqlFailure; throws ServiceError "deadline-exceeded" instead of sending
    // anything once the call it works for is over (CallInProgress), or anything that
    // commits once the call is past its last moment to commit. A transaction begun for
    // a call is rolled back by the database itself when it reaches COMMIT past that
    // moment, and the commit fails with "deadline-exceeded".
    SqlRows run(const char* sql, std::initializer_list<SqlParam> params = {});
    SqlRows run(const char* sql, const std::vector<SqlParam>& params);
    // Runs a statement and hands each row to `row` as PostgreSQL sends it (a result of
    // one row), so the rows can be used while the rest are still read; `row` may move
    // the result out to keep it. When `row` throws, the statement is cancelled and what
    // it threw is thrown here.
    void runEachRow(const char* sql, const std::vector<SqlParam>& params, const std::function<void(SqlRows&)>& row);
    // Runs statements without parameters, several at once (a schema change).
    void runScript(const char* sql);
    bool isBroken() const;
    // Whether the next work may have the connection: open, and outside any transaction.
    bool readyForNextWork() const;

    // Whether a statement sent since the connection was last taken may have committed
    // something: a COMMIT, or a change outside a transaction block. Work that lost its
    // connection after one cannot be run again: it might apply twice.
    bool mayHaveCommitted() const { return mayHaveCommitted_; }
    void startWork()
    {
        mayHaveCommitted_ = false;
        heldToLastMoment_ = false;
        timedByCall_ = false;
    }
    // The statement timeout of the connection's session (0: none), which a call's
    // transaction shortens to what is left of the call's time.
    void setSessionStatementTimeout(int ms) { sessionStatementTimeoutMs_ = ms; }

private:
    void noteSending(const char* sql);
    // The statements to send in place of `sql` (BEGIN, COMMIT) so that the database
    // holds a call's transaction to the call's last moment to commit; none when `sql`
    // goes as it is.
    std::optional<QByteArray> heldToLastMoment(const char* sql);
    SqlRows runText(const QByteArray& statements);
    // The result of what was sent, the last of several (or the failure that stopped
    // them); null when libpq failed on its own.
    pg_result* lastResult();
    // Waits until libpq can hand over the next result without blocking. Under a call, a
    // statement still running once the call's time is up is cancelled, so that no
    // statement outlives its call, whether in a transaction or not.
    void awaitResult();
    // Throws the failure of the statement being sent when libpq refused to send it.
    void sent(int accepted);
    // The failure of the statement whose result is `result` (none when libpq failed on
    // its own).
    SqlFailure failureOf(pg_result* result) const;
    // The name `sql` is prepared under on this connection, once it is worth keeping
    // (it has run before); none while it goes unprepared.
    const char* preparedName(const char* sql, int params);

    pg_conn* connection_;
    bool mayHaveCommitted_ = false;
    bool heldToLastMoment_ = false;
    // The open transaction's statement timeout is what was left of its call's time.
    bool timedByCall_ = false;
    // The statement running was cancelled because its call's time was up.
    bool cancelledForCall_ = false;
    // The statement running is a ROLLBACK, waited for whatever its call's time.
    bool rollingBack_ = false;
    int sessionStatementTimeoutMs_ = 0;
    // The statements this connection has run with parameters: the name each is
    // prepared under, empty while it has run once only.
    std::unordered_map<std::string, QByteArray> prepared_;
    size_t preparedCount_ = 0;
};

// The connections of one server process: taken for a call, given back after it.
// A connection PostgreSQL dropped (a restart) is closed and replaced by a new one.
class ConnectionPool {
public:
    ConnectionPool(QString conninfo, int size, SessionLimits limits = {}, PoolShares shares = {});
    ~ConnectionPool();

    // Runs the work on a connection. When the connection turns out to be lost before
    // the work may have committed anything, the work is tried once more on a fresh one
    // (a pooled connection may have died with a restart of PostgreSQL since its last
    // use); a second loss, a loss after a commit may have happened, or no connection
    // at all, fails with ServiceError "unavailable". Conflicts between transactions
    // (serialization failures, deadlocks) are retried a few times. A connection is
    // waited for until the call's deadline, or one statement timeout outside a call.
    // The calls of one client (CallInProgress::client) hold at most its share of the
    // connections; past it, or while none is free, they wait, the clients waiting served
    // in turn, one call of each at a time. Failures answer a plain sentence; what
    // PostgreSQL said goes to the log only.
    void withConnection(const std::function<void(SqlConnection&)>& work);
    // The same for reading one part of a read answered in parts, which may take a while:
    // such work together holds at most all but two of the connections, so that reads in
    // parts never keep a short call from the database, and one client's at most its
    // share of those. Past either the work waits for its turn, clients served in turn,
    // until its call's last moment, then is refused with ServiceError
    // "resource-exhausted".
    void withConnectionHeldLong(const std::function<void(SqlConnection&)>& work);

private:
    // What the current call's client may hold; work outside a call counts as the
    // server's own, which may hold any.
    struct Share {
        std::string client;
        // Who waits in turn among the client's calls (CallInProgress::caller).
        std::string caller;
        int most = 0;
        int heldLongMost = 0;
    };
    struct ClientHolds {
        int connections = 0;
        int heldLong = 0;
        int waiting = 0;
        int most = 0;
        int heldLongMost = 0;
    };
    // The clients waiting for one kind of connection (any, or one held long): what each
    // holds of the kind and may hold, their round, and what wakes them once one of the
    // kind is given back or the round moves on.
    struct Queue {
        Queue(int ClientHolds::*held, int ClientHolds::*most)
            : held(held)
            , most(most)
        {
        }
        int ClientHolds::*const held;
        int ClientHolds::*const most;
        FairTurns turns;
        std::condition_variable freed;
    };
    using Moment = std::chrono::steady_clock::time_point;

    Share shareOfCurrentCall() const;
    // The client's entry, with its share as the current call has it.
    ClientHolds& holdsOf(const Share& share);
    // Drops a client's entry once it holds and waits for nothing.
    void forgetIfIdle(const std::string& client);
    // Waits, under `lock`, until the share's client is the first in the queue's round
    // that may hold one more while `free` says the pool has one; the client then holds
    // it. Answers false once the wait has lasted to the call's `callsEnd` (outside a
    // call, one statement timeout); throws once the call is over.
    bool awaitTurn(std::unique_lock<std::mutex>& lock, Queue& queue, const Share& share,
        const std::function<bool()>& free, Moment (CallInProgress::*callsEnd)() const);

    std::unique_ptr<SqlConnection> take(bool fresh, const Share& share);
    void giveBack(std::unique_ptr<SqlConnection> connection, const std::string& client);

    QString conninfo_;
    int size_;
    SessionLimits limits_;
    int open_ = 0;
    // The connections work held long may hold together, and those it holds.
    const int heldLongShare_;
    const PoolShares shares_;
    int heldLong_ = 0;
    std::map<std::string, ClientHolds> clients_;
    std::mutex mutex_;
    Queue connectionQueue_ { &ClientHolds::connections, &ClientHolds::most };
    Queue heldLongQueue_ { &ClientHolds::heldLong, &ClientHolds::heldLongMost };
    std::vector<std::unique_ptr<SqlConnection>> idle_;
};

} // namespace velmora::server
