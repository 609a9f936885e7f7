/*
 * Keeps a data folder's accounts, second factors, single session, failure counters and reset
 * tokens in one SQLite file. The constructor creates the folder and opens the file. It sets
 * write-ahead logging, foreign keys and full sync, then applies any schema steps above the stored
 * user_version in one write transaction. Every query goes through the nested Statement, which
 * prepares the SQL, binds parameters in call order and steps; any SQLite failure reaches fail(),
 * which throws ServiceError "unavailable". Changes of several statements (insertAccount,
 * reserveAttempt, reserveResetRequest) run under BEGIN IMMEDIATE and roll back on any exception
 * before rethrowing.
 */
#include "platform/auth/accounts_store.h"

#include "platform/core/private_files.h"
#include "platform/core/service_error.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>

#include <sqlite3.h>

namespace velmora::accounts {

namespace {

// How long a statement waits for the other connection's lock before SQLite gives up with a busy
// error, which then surfaces through fail().
constexpr int kBusyTimeoutMs = 5000;
// Each change of the tables is a step of its own, run in order on a file below its
// version. Builds before the steps wrote version 1 with the tables of steps 2-4 or
// without them, so those steps make only what a file lacks.
struct SchemaStep {
    // The user_version a file holds once this step has run; steps must be listed in rising order,
    // because kSchemaVersion is taken from the last one.
    int version;
    const char* sql;
};

// The element type and count are deduced from the initialisers. A new change is appended with the
// next version, and the constructor then runs it on every older file.
constexpr std::array kSchemaSteps {
    SchemaStep { 1, R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  uid TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash BLOB NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  email_verified INTEGER NOT NULL DEFAULT 0,
  disabled INTEGER NOT NULL DEFAULT 0,
  token_generation INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS factors(
  uid TEXT PRIMARY KEY,
  account_uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
  display_name TEXT NOT NULL DEFAULT '',
  factor_id TEXT NOT NULL,
  secret TEXT NOT NULL,
  enrolled_at INTEGER NOT NULL,
  last_used_step INTEGER NOT NULL DEFAULT -1);
CREATE TABLE IF NOT EXISTS session(
  slot INTEGER PRIMARY KEY CHECK (slot = 1),
  account_uid TEXT NOT NULL,
  second_factor_uid TEXT NOT NULL DEFAULT '',
  token_generation INTEGER NOT NULL,
  auth_time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sign_in_failures(email TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sign_in_failures_email ON sign_in_failures(email, at);
CREATE TABLE IF NOT EXISTS reset_tokens(
  digest BLOB PRIMARY KEY,
  account_uid TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
)sql" },
    // Second-factor codes throttled on their own count.
    SchemaStep { 2, R"sql(
CREATE TABLE IF NOT EXISTS second_factor_failures(email TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS second_factor_failures_email ON second_factor_failures(email, at);
)sql" },
    // Reset requests limited per address.
    SchemaStep { 3, R"sql(
CREATE TABLE IF NOT EXISTS reset_requests(email TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS reset_requests_email ON reset_requests(email, at);
)sql" },
    // Details a registration keeps until the program has stored them.
    SchemaStep { 4, R"sql(
CREATE TABLE IF NOT EXISTS registration_details(
  account_uid TEXT PRIMARY KEY REFERENCES accounts(uid) ON DELETE CASCADE,
  details BLOB NOT NULL);
)sql" },
};

// Currently 4; the constructor writes it to user_version after an upgrade and refuses files above
// it.
constexpr int kSchemaVersion = kSchemaSteps.back().version;

// The order of these columns is the order of the indexes readAccount reads, so the two must change
// together.
constexpr const char* kAccountColumns
    = "uid, email, password_hash, display_name, email_verified, disabled, token_generation, created_at";

} // namespace

// One prepared statement with bound parameters; every value reaches SQLite bound,
// never as SQL text.
class AccountsStore::Statement {
public:
    // Passing -1 makes SQLite read the SQL up to its terminating zero; a failed prepare throws, so
    // no half-built Statement is ever used.
    Statement(AccountsStore& store, const char* sql)
        : store_(store)
    {
        if (sqlite3_prepare_v2(store_.db_, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            store_.fail();
    }
    // Runs at every scope exit, including when fail() throws, so no statement outlives its call
    // and keeps a read open on the file.
    ~Statement() { sqlite3_finalize(stmt_); }

    Statement& bind(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLite numbers parameters from 1 and the pre-increment gives the first bind index 1, so
        // bind calls must follow the order of the ? marks. SQLITE_TRANSIENT makes SQLite copy the
        // bytes, since utf8 is destroyed when this returns.
        check(sqlite3_bind_text(stmt_, ++index_, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(const QByteArray& blob)
    {
        check(sqlite3_bind_blob(stmt_, ++index_, blob.constData(), int(blob.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(qint64 number)
    {
        check(sqlite3_bind_int64(stmt_, ++index_, number));
        return *this;
    }
    // Flags are stored as 0 or 1, matching the != 0 tests in readAccount.
    Statement& bind(bool flag) { return bind(qint64(flag ? 1 : 0)); }

    // True while there is a row.
    bool step()
    {
        // Every other result, such as busy after the timeout, a constraint or a damaged file,
        // throws through fail(), so callers only ever see row or done.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        store_.fail();
    }

    // A NULL column yields a null pointer and zero bytes, which becomes an empty string.
    QString text(int column) const
    {
        return QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)), sqlite3_column_bytes(stmt_, column));
    }
    QByteArray blob(int column) const
    {
        return QByteArray(
            static_cast<const char*>(sqlite3_column_blob(stmt_, column)), sqlite3_column_bytes(stmt_, column));
    }
    qint64 number(int column) const { return sqlite3_column_int64(stmt_, column); }

    // For callers that need the exact result code, as insertAccount does to tell a duplicate
    // address from other failures.
    sqlite3_stmt* raw() const { return stmt_; }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            store_.fail();
    }

    AccountsStore& store_;
    sqlite3_stmt* stmt_ = nullptr;
    // Index of the last bound parameter; 0 until the first bind.
    int index_ = 0;
};

namespace {

// Reads the row the statement is on, so call it only after step() returned true; the column
// indexes follow kAccountColumns.
AccountRecord readAccount(const auto& s)
{
    AccountRecord a;
    a.uid = s.text(0);
    a.email = s.text(1);
    a.passwordHash = s.blob(2);
    a.displayName = s.text(3);
    a.emailVerified = s.number(4) != 0;
    a.disabled = s.number(5) != 0;
    a.tokenGeneration = s.number(6);
    a.createdAt = Timestamp { s.number(7) };
    return a;
}

} // namespace

// Throws ServiceError "unavailable" when the folder, the file or its schema cannot be set up, and
// leaves no open connection behind.
AccountsStore::AccountsStore(const QString& dataDir)
{
    if (!makePrivateFolder(dataDir))
        throw ServiceError(QStringLiteral("unavailable"),
            QStringLiteral("The data folder %1 cannot be created.").arg(QDir::toNativeSeparators(dataDir)));
    path_ = QDir(dataDir).filePath(QString::fromLatin1(kFileName));
    // No SQLITE_OPEN_CREATE surprise on a damaged file: opening never truncates, and the
    // first read below reports a file that is not a database.
    if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a connection even when it fails, so it is closed here; the
        // handle is null only when SQLite could not allocate one.
        const QString reason = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        throw ServiceError(QStringLiteral("unavailable"),
            QStringLiteral("The accounts file %1 cannot be opened: %2.").arg(QDir::toNativeSeparators(path_), reason));
    }
    // A constructor that throws never runs the destructor, so this block closes the connection
    // itself before rethrowing.
    try {
        // The file holds password hashes and authenticator secrets: owner only.
        makeDatabaseFilesPrivate(path_);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // Write-ahead logging lets one connection read while the other writes. Foreign keys are a
        // per-connection setting and are needed for ON DELETE CASCADE to remove factors and
        // registration details with their account.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA foreign_keys=ON");
        exec("PRAGMA synchronous=FULL");
        // A file at the current version already holds the schema. Writing it again would
        // commit, and wait for the disk, at every start of the program.
        if (schemaVersion() < kSchemaVersion) {
            // IMMEDIATE takes the write lock at once, waiting through the busy timeout, so two
            // processes upgrading together never both apply the steps.
            exec("BEGIN IMMEDIATE");
            // Read again under the write lock: the operator tool may have upgraded the
            // file meanwhile.
            const qint64 found = schemaVersion();
            // A file at version 2 runs steps 3 and 4 only; a new file reads version 0 and runs all
            // four.
            for (const SchemaStep& step : kSchemaSteps)
                if (step.version > found)
                    exec(step.sql);
            exec(QByteArray("PRAGMA user_version=" + QByteArray::number(kSchemaVersion)).constData());
            exec("COMMIT");
        }
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

qint64 AccountsStore::schemaVersion()
{
    qint64 found = 0;
    {
        // Finished before any write: SQLite lets a connection that still holds a read
        // wait for no writer, so the busy timeout would not apply.
        Statement version(*this, "PRAGMA user_version");
        version.step();
        found = version.number(0);
    }
    // A file from a newer build is refused rather than written with a schema this code does not
    // know; in the constructor the catch closes the connection first.
    if (found > kSchemaVersion)
        throw ServiceError(QStringLiteral("unavailable"),
            QStringLiteral("The accounts file %1 was written by a newer version of Velmora.")
                .arg(QDir::toNativeSeparators(path_)));
    return found;
}

AccountsStore::~AccountsStore()
{
    // Closing a null connection does nothing, which covers a store whose constructor never
    // finished.
    sqlite3_close(db_);
}

// Runs one or more SQL statements without results; on failure it rolls back any open transaction
// (a no-op when none is open) and throws.
void AccountsStore::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The roll-back below resets the connection's error, so the cause is kept first.
        const QString reason = message ? QString::fromUtf8(message) : QString();
        sqlite3_free(message);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        fail(reason);
    }
}

// Never returns. It prefers the given reason, then the connection's last message, and falls back
// to a message naming the file alone.
void AccountsStore::fail(const QString& reason)
{
    QString cause = reason;
    if (cause.isEmpty() && sqlite3_errcode(db_) != SQLITE_OK)
        cause = QString::fromUtf8(sqlite3_errmsg(db_));
    const QString file = QDir::toNativeSeparators(path_);
    throw ServiceError(QStringLiteral("unavailable"),
        cause.isEmpty() ? QStringLiteral("The accounts file %1 could not be read or written.").arg(file)
                        : QStringLiteral("The accounts file %1 could not be read or written: %2.").arg(file, cause));
}

// The address is compared exactly, so the caller passes it in the same normalised form that is
// stored.
std::optional<AccountRecord> AccountsStore::accountByEmail(const QString& email)
{
    Statement s(*this, (QByteArray("SELECT ") + kAccountColumns + " FROM accounts WHERE email = ?").constData());
    s.bind(email);
    if (!s.step())
        return std::nullopt;
    return readAccount(s);
}

std::optional<AccountRecord> AccountsStore::accountByUid(const QString& uid)
{
    Statement s(*this, (QByteArray("SELECT ") + kAccountColumns + " FROM accounts WHERE uid = ?").constData());
    s.bind(uid);
    if (!s.step())
        return std::nullopt;
    return readAccount(s);
}

std::vector<AccountRecord> AccountsStore::accounts()
{
    Statement s(*this, (QByteArray("SELECT ") + kAccountColumns + " FROM accounts ORDER BY email").constData());
    std::vector<AccountRecord> out;
    while (s.step())
        out.push_back(readAccount(s));
    return out;
}

void AccountsStore::insertAccount(const AccountRecord& a, const QByteArray& registrationDetails)
{
    // The account row and its registration details commit together or not at all.
    exec("BEGIN IMMEDIATE");
    try {
        {
            Statement s(*this,
                "INSERT INTO accounts(uid, email, password_hash, display_name, email_verified, disabled, "
                "token_generation, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            s.bind(a.uid).bind(a.email).bind(a.passwordHash).bind(a.displayName).bind(a.emailVerified);
            s.bind(a.disabled).bind(a.tokenGeneration).bind(a.createdAt.micros);
            // Steps the raw handle so a unique clash can be caught here. Only the email column
            // gives SQLITE_CONSTRAINT_UNIQUE; a clashing uid reports SQLITE_CONSTRAINT_PRIMARYKEY
            // and reaches fail().
            if (sqlite3_step(s.raw()) != SQLITE_DONE) {
                if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE)
                    throw ServiceError(QStringLiteral("email-already-in-use"),
                        QStringLiteral("This email address already has an account."));
                fail();
            }
        }
        if (!registrationDetails.isEmpty())
            setRegistrationDetails(a.uid, registrationDetails);
        exec("COMMIT");
    } catch (...) {
        // Also runs when the COMMIT's own exec has already rolled back; a second ROLLBACK with no
        // open transaction only returns an error, which is ignored.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

QByteArray AccountsStore::registrationDetails(const QString& uid)
{
    Statement s(*this, "SELECT details FROM registration_details WHERE account_uid = ?");
    s.bind(uid);
    // Empty both when no row exists and, since setRegistrationDetails never stores empty details,
    // only then.
    return s.step() ? s.blob(0) : QByteArray();
}

void AccountsStore::setRegistrationDetails(const QString& uid, const QByteArray& details)
{
    // Empty details delete the row, so an empty result from registrationDetails always means none
    // are kept.
    if (details.isEmpty()) {
        Statement(*this, "DELETE FROM registration_details WHERE account_uid = ?").bind(uid).step();
        return;
    }
    Statement(*this, "INSERT OR REPLACE INTO registration_details(account_uid, details) VALUES (?, ?)")
        .bind(uid)
        .bind(details)
        .step();
}

void AccountsStore::revokeSessions(const QString& uid)
{
    // An unknown uid changes no row and raises no error; the same holds for the setters below.
    Statement(*this, "UPDATE accounts SET token_generation = token_generation + 1 WHERE uid = ?").bind(uid).step();
}

void AccountsStore::setDisplayName(const QString& uid, const QString& displayName)
{
    Statement s(*this, "UPDATE accounts SET display_name = ? WHERE uid = ?");
    s.bind(displayName).bind(uid).step();
}

void AccountsStore::setEmailVerified(const QString& uid, bool verified)
{
    Statement s(*this, "UPDATE accounts SET email_verified = ? WHERE uid = ?");
    s.bind(verified).bind(uid).step();
}

void AccountsStore::setDisabled(const QString& uid, bool disabled)
{
    Statement s(*this, "UPDATE accounts SET disabled = ? WHERE uid = ?");
    s.bind(disabled).bind(uid).step();
}

void AccountsStore::setPasswordHash(const QString& uid, const QByteArray& hash)
{
    // One statement, so the new hash and the raised generation always land together.
    Statement s(*this, "UPDATE accounts SET password_hash = ?, token_generation = token_generation + 1 WHERE uid = ?");
    s.bind(hash).bind(uid).step();
}

std::vector<FactorRecord> AccountsStore::factors(const QString& accountUid)
{
    // The rowid breaks ties between factors enrolled at the same moment, so the order is stable
    // from call to call.
    Statement s(*this,
        "SELECT uid, account_uid, display_name, factor_id, secret, enrolled_at, last_used_step FROM factors "
        "WHERE account_uid = ? ORDER BY enrolled_at, rowid");
    s.bind(accountUid);
    std::vector<FactorRecord> out;
    while (s.step())
        out.push_back(FactorRecord {
            s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), Timestamp { s.number(5) }, s.number(6) });
    return out;
}

void AccountsStore::insertFactor(const FactorRecord& f)
{
    Statement s(*this,
        "INSERT INTO factors(uid, account_uid, display_name, factor_id, secret, enrolled_at, last_used_step) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.bind(f.uid).bind(f.accountUid).bind(f.displayName).bind(f.factorId).bind(f.secret).bind(f.enrolledAt.micros);
    s.bind(f.lastUsedStep).step();
}

// Other connections' commits go in the high 32 bits and this connection's own changes in the low
// 32; for example data_version 3 and 10 own changes give (3 << 32) + 10.
qint64 AccountsStore::changeCount()
{
    // data_version moves on each commit of another connection, the total of changes on
    // each of this one's; together they cover both.
    Statement s(*this, "PRAGMA data_version");
    const qint64 others = s.step() ? s.number(0) : 0;
    return (others << 32) + qint64(sqlite3_total_changes64(db_) & 0xffffffff);
}

bool AccountsStore::removeFactor(const QString& accountUid, const QString& factorUid)
{
    Statement s(*this, "DELETE FROM factors WHERE account_uid = ? AND uid = ?");
    s.bind(accountUid).bind(factorUid).step();
    // sqlite3_changes counts the rows of this connection's last finished INSERT, UPDATE or DELETE,
    // so it must be read right after the step.
    return sqlite3_changes(db_) > 0;
}

int AccountsStore::removeAllFactors(const QString& accountUid)
{
    Statement s(*this, "DELETE FROM factors WHERE account_uid = ?");
    s.bind(accountUid).step();
    return sqlite3_changes(db_);
}

bool AccountsStore::useFactorStep(const QString& factorUid, qint64 step)
{
    // With last_used_step 100, step 100 updates no row and returns false, while step 101 returns
    // true; the initial -1 lets step 0 pass.
    Statement s(*this, "UPDATE factors SET last_used_step = ? WHERE uid = ? AND last_used_step < ?");
    s.bind(step).bind(factorUid).bind(step).step();
    return sqlite3_changes(db_) == 1;
}

std::optional<SessionRecord> AccountsStore::session()
{
    Statement s(
        *this, "SELECT account_uid, second_factor_uid, token_generation, auth_time FROM session WHERE slot = 1");
    if (!s.step())
        return std::nullopt;
    return SessionRecord { s.text(0), s.text(1), s.number(2), Timestamp { s.number(3) } };
}

void AccountsStore::setSession(const SessionRecord& session)
{
    // REPLACE on slot 1 overwrites any earlier session.
    Statement s(*this,
        "INSERT OR REPLACE INTO session(slot, account_uid, second_factor_uid, token_generation, auth_time) "
        "VALUES (1, ?, ?, ?, ?)");
    s.bind(session.accountUid)
        .bind(session.secondFactorUid)
        .bind(session.tokenGeneration)
        .bind(session.authTime.micros);
    s.step();
}

void AccountsStore::clearSession()
{
    Statement(*this, "DELETE FROM session").step();
}

namespace {

// Password failures keep their original table; each kind counts in its own.
const char* failureTable(AccountsStore::AttemptKind kind)
{
    // Any kind other than Password maps to the second-factor table.
    return kind == AccountsStore::AttemptKind::Password ? "sign_in_failures" : "second_factor_failures";
}

QByteArray failureSql(AccountsStore::AttemptKind kind, const char* format)
{
    // A table name cannot be bound, so it is spliced in; it only ever comes from failureTable's
    // two constants.
    return QByteArray(format).replace("%T", failureTable(kind));
}

} // namespace

// Counts failures at or after sinceMillis.
int AccountsStore::failuresSince(AttemptKind kind, const QString& email, qint64 sinceMillis)
{
    Statement s(*this, failureSql(kind, "SELECT count(*) FROM %T WHERE email = ? AND at >= ?").constData());
    s.bind(email).bind(sinceMillis).step();
    return int(s.number(0));
}

std::optional<AccountsStore::Attempt> AccountsStore::reserveAttempt(
    AttemptKind kind, const QString& email, qint64 atMillis, qint64 sinceMillis, int limit)
{
    exec("BEGIN IMMEDIATE");
    try {
        // Prunes old entries of every address. The strict < keeps an entry stamped exactly at
        // sinceMillis, which failuresSince still counts with its >=.
        Statement(*this, failureSql(kind, "DELETE FROM %T WHERE at < ?").constData()).bind(sinceMillis).step();
        // With limit 5 and five failures already in the window, nothing is recorded and nothing is
        // returned; the commit still keeps the pruning.
        if (failuresSince(kind, email, sinceMillis) >= limit) {
            exec("COMMIT");
            return std::nullopt;
        }
        Statement(*this, failureSql(kind, "INSERT INTO %T(email, at) VALUES (?, ?)").constData())
            .bind(email)
            .bind(atMillis)
            .step();
        // The rowid of the new row identifies the attempt for releaseAttempt.
        const qint64 id = sqlite3_last_insert_rowid(db_);
        exec("COMMIT");
        return Attempt { kind, id };
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// With limit 3, a 60000 ms window, now 100000 and failures at 50000, 70000 and 90000, the row at
// offset 2 is 50000, so the wait is 50000 + 60000 - 100000 = 10000. With fewer than limit failures
// no row exists and the wait is 0.
qint64 AccountsStore::millisUntilAttemptAllowed(
    AttemptKind kind, const QString& email, qint64 nowMillis, qint64 windowMillis, int limit)
{
    // The failure that has to leave the window before another attempt fits in it.
    Statement s(*this,
        failureSql(kind, "SELECT at FROM %T WHERE email = ? AND at >= ? ORDER BY at DESC LIMIT 1 OFFSET ?")
            .constData());
    s.bind(email).bind(nowMillis - windowMillis).bind(qint64(limit - 1));
    if (!s.step())
        return 0;
    return std::max<qint64>(0, s.number(0) + windowMillis - nowMillis);
}

void AccountsStore::releaseAttempt(const Attempt& attempt)
{
    // Deleting a row that was already pruned changes nothing.
    Statement(*this, failureSql(attempt.kind, "DELETE FROM %T WHERE rowid = ?").constData()).bind(attempt.id).step();
}

void AccountsStore::clearFailures(AttemptKind kind, const QString& email)
{
    Statement(*this, failureSql(kind, "DELETE FROM %T WHERE email = ?").constData()).bind(email).step();
}

AccountsStore::ResetReservation AccountsStore::reserveResetRequest(const QString& email, qint64 nowMillis,
    const QList<ResetLimit>& limits, const QByteArray& tokenDigest, qint64 expiresAtMillis)
{
    // Pruning by the longest window keeps every request that any of the limits still counts.
    qint64 longestWindow = 0;
    for (const ResetLimit& limit : limits)
        longestWindow = std::max(longestWindow, limit.windowMillis);
    exec("BEGIN IMMEDIATE");
    try {
        // The <= here and the > below agree: a request exactly one window old no longer counts.
        Statement(*this, "DELETE FROM reset_requests WHERE at <= ?").bind(nowMillis - longestWindow).step();
        ResetReservation reservation;
        for (const ResetLimit& limit : limits) {
            // The request that has to leave the window before another one fits in it.
            Statement s(
                *this, "SELECT at FROM reset_requests WHERE email = ? AND at > ? ORDER BY at DESC LIMIT 1 OFFSET ?");
            // With count 3, a 3600000 ms window, now 10000000 and requests at 7000000, 8000000 and
            // 9000000, offset 2 gives 7000000, so the wait is 600000. The largest wait over all
            // limits is kept.
            s.bind(email).bind(nowMillis - limit.windowMillis).bind(qint64(limit.count - 1));
            if (s.step())
                reservation.waitMillis = std::max(reservation.waitMillis, s.number(0) + limit.windowMillis - nowMillis);
            // Steps the statement on to SQLITE_DONE before the next statement runs.
            while (s.step()) { }
        }
        // When any limit blocks, nothing is written and accountFound stays false.
        if (reservation.waitMillis == 0) {
            Statement(*this, "INSERT INTO reset_requests(email, at) VALUES (?, ?)").bind(email).bind(nowMillis).step();
            // Drops the used and expired tokens of every account before the new one is stored.
            Statement(*this, "DELETE FROM reset_tokens WHERE used = 1 OR expires_at < ?").bind(nowMillis).step();
            // Selected from the account, so that an unknown address runs the same statement.
            Statement token(*this,
                "INSERT INTO reset_tokens(digest, account_uid, expires_at) SELECT ?, uid, ? FROM accounts "
                "WHERE email = ?");
            token.bind(tokenDigest).bind(expiresAtMillis).bind(email).step();
            // Exactly one row is inserted when the address has an account. A clashing digest makes
            // the insert fail, which throws and rolls everything back.
            reservation.accountFound = sqlite3_changes(db_) == 1;
        }
        exec("COMMIT");
        return reservation;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<ResetRequest> AccountsStore::takeResetToken(const QByteArray& tokenDigest, qint64 nowMillis)
{
    Statement s(*this,
        "UPDATE reset_tokens SET used = 1 WHERE digest = ? AND used = 0 AND expires_at > ? "
        "RETURNING account_uid, expires_at");
    s.bind(tokenDigest).bind(nowMillis);
    if (!s.step())
        return std::nullopt;
    // A token whose expiry equals nowMillis is refused, because the test above is strictly
    // greater.
    ResetRequest request { s.text(0), s.number(1) };
    // Steps the UPDATE on to SQLITE_DONE before the next statement runs.
    while (s.step()) { }
    // The new password is set through this request: links sent earlier no longer reset it.
    Statement(*this, "UPDATE reset_tokens SET used = 1 WHERE account_uid = ? AND used = 0")
        .bind(request.accountUid)
        .step();
    return request;
}

} // namespace velmora::accounts
