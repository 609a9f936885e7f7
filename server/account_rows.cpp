/*
 * Maps PostgreSQL rows of accounts, second factors and reset tokens to the accounts store's
 * records and back, each function running its statements on the connection it is given. Account
 * reads share one column list, and accountsOf turns those eight columns, with booleans and numbers
 * read as text, into AccountRecords, of which first keeps the first. Writes send most values as
 * text parameters, booleans as "true" or "false" and numbers in decimal, and token digests as
 * blobs. Nothing here begins or commits a transaction.
 */
#include "server/account_rows.h"

#include "platform/core/service_error.h"

namespace velmora::server::account_rows {

namespace {

using accounts::AccountRecord;
using accounts::FactorRecord;

// Numbers travel as decimal text, so -5 is sent as "-5".
SqlParam number(qint64 value)
{
    return SqlParam::text(QByteArray::number(value));
}

SqlParam flag(bool value)
{
    return SqlParam::text(value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

// The trailing space lets statement() append a WHERE or ORDER BY tail directly. The column order
// here is the index order accountsOf reads, so the two must change together. Booleans and numbers
// are cast to text so every column comes back as text.
constexpr const char* kAccountColumns = "SELECT uid, email, password_hash, display_name, email_verified::text, "
                                        "disabled::text, token_generation::text, created_millis::text FROM accounts ";

std::vector<AccountRecord> accountsOf(const SqlRows& rows)
{
    std::vector<AccountRecord> out;
    for (int row = 0; row < rows.size(); ++row) {
        AccountRecord a;
        a.uid = QString::fromUtf8(rows.bytes(row, 0));
        a.email = QString::fromUtf8(rows.bytes(row, 1));
        a.passwordHash = rows.bytes(row, 2);
        a.displayName = QString::fromUtf8(rows.bytes(row, 3));
        // Only the exact text "true" counts, which is what a boolean cast to text gives; anything
        // else reads as false.
        a.emailVerified = rows.bytes(row, 4) == "true";
        a.disabled = rows.bytes(row, 5) == "true";
        // toLongLong gives 0 for text that is not a number.
        a.tokenGeneration = rows.bytes(row, 6).toLongLong();
        a.createdAt = Timestamp::fromMillis(rows.bytes(row, 7).toLongLong());
        out.push_back(std::move(a));
    }
    return out;
}

// Taken by value so the front record can be moved out; an empty result gives nullopt, and any
// further rows are ignored.
std::optional<AccountRecord> first(std::vector<AccountRecord> found)
{
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::string statement(const char* tail)
{
    return std::string(kAccountColumns) + tail;
}

} // namespace

std::optional<AccountRecord> byEmail(SqlConnection& sql, const QString& email)
{
    return first(accountsOf(sql.run(statement("WHERE email = $1").c_str(), { SqlParam::text(email) })));
}

std::optional<AccountRecord> byUid(SqlConnection& sql, const QString& uid)
{
    return first(accountsOf(sql.run(statement("WHERE uid = $1").c_str(), { SqlParam::text(uid) })));
}

std::vector<AccountRecord> all(SqlConnection& sql)
{
    return accountsOf(sql.run(statement("ORDER BY email").c_str()));
}

bool anyInDomain(SqlConnection& sql, const QString& domain)
{
    // An empty domain answers false without a query.
    if (domain.isEmpty())
        return false;
    const SqlRows rows = sql.run("SELECT 1 FROM accounts WHERE right(email, length($1)) = $1 LIMIT 1",
        { SqlParam::text(u'@' + domain.trimmed().toLower()) });
    return rows.size() > 0;
}

void insert(SqlConnection& sql, const AccountRecord& account, const QByteArray& registrationDetails)
{
    try {
        // Empty registration details are stored as NULL, which registrationDetails later reports
        // as an empty array.
        sql.run("INSERT INTO accounts (uid, email, password_hash, display_name, email_verified, disabled, "
                "token_generation, created_millis, registration_details) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
            { SqlParam::text(account.uid), SqlParam::text(account.email), SqlParam::text(account.passwordHash),
                SqlParam::text(account.displayName), flag(account.emailVerified),
                flag(account.disabled), number(account.tokenGeneration),
                number(account.createdAt.millis()),
                registrationDetails.isEmpty() ? SqlParam::none() : SqlParam::text(registrationDetails) });
    } catch (const SqlFailure& failure) {
        // 23505 is PostgreSQL's unique-violation state. Only it becomes the "email-already-in-use"
        // service error, and every other failure is rethrown unchanged.
        if (failure.sqlState != u"23505")
            throw;
        throw ServiceError(
            QStringLiteral("email-already-in-use"), QStringLiteral("This email address already has an account."));
    }
}

QByteArray registrationDetails(SqlConnection& sql, const QString& uid)
{
    const SqlRows rows = sql.run("SELECT registration_details FROM accounts WHERE uid = $1 AND "
                                 "registration_details IS NOT NULL",
        { SqlParam::text(uid) });
    // An unknown uid and NULL details both give an empty QByteArray, so callers cannot tell the
    // two apart.
    return rows.size() > 0 ? rows.bytes(0, 0) : QByteArray();
}

void setRegistrationDetails(SqlConnection& sql, const QString& uid, const QByteArray& details)
{
    // Empty details set the column back to NULL.
    sql.run("UPDATE accounts SET registration_details = $2 WHERE uid = $1",
        { SqlParam::text(uid), details.isEmpty() ? SqlParam::none() : SqlParam::text(details) });
}

void setDisplayName(SqlConnection& sql, const QString& uid, const QString& displayName)
{
    sql.run("UPDATE accounts SET display_name = $2 WHERE uid = $1", { SqlParam::text(uid), SqlParam::text(displayName) });
}

void setEmailVerified(SqlConnection& sql, const QString& uid, bool verified)
{
    sql.run("UPDATE accounts SET email_verified = $2 WHERE uid = $1",
        { SqlParam::text(uid), flag(verified) });
}

void setDisabled(SqlConnection& sql, const QString& uid, bool disabled)
{
    // $2 is reused as the boolean in the CASE, so the generation rises by one only when disabling;
    // re-enabling leaves it, and sessions ended by disabling stay ended.
    sql.run("UPDATE accounts SET disabled = $2, token_generation = token_generation + CASE WHEN $2 THEN 1 ELSE 0 END "
            "WHERE uid = $1",
        { SqlParam::text(uid), flag(disabled) });
}

void setPasswordHash(SqlConnection& sql, const QString& uid, const QByteArray& hash)
{
    // Both statements run in this order on the caller's connection: the generation rises first,
    // then the account's session rows are deleted.
    sql.run("UPDATE accounts SET password_hash = $2, token_generation = token_generation + 1 WHERE uid = $1",
        { SqlParam::text(uid), SqlParam::text(hash) });
    // Ended sessions are kept no longer than needed.
    sql.run("DELETE FROM sessions WHERE account_uid = $1", { SqlParam::text(uid) });
}

std::vector<FactorRecord> factors(SqlConnection& sql, const QString& accountUid)
{
    // Ordered by enrolment time with uid breaking ties, so equal times still come back in a stable
    // order.
    const SqlRows rows = sql.run("SELECT uid, account_uid, display_name, factor_id, secret, enrolled_micros::text, "
                                 "last_used_step::text FROM account_factors WHERE account_uid = $1 "
                                 "ORDER BY enrolled_micros, uid",
        { SqlParam::text(accountUid) });
    std::vector<FactorRecord> out;
    // Fields are filled by position in FactorRecord's member order; enrolled_micros goes into
    // Timestamp as microseconds, unlike the accounts' millisecond createdAt.
    for (int row = 0; row < rows.size(); ++row)
        out.push_back(FactorRecord { QString::fromUtf8(rows.bytes(row, 0)), QString::fromUtf8(rows.bytes(row, 1)),
            QString::fromUtf8(rows.bytes(row, 2)), QString::fromUtf8(rows.bytes(row, 3)),
            QString::fromUtf8(rows.bytes(row, 4)), Timestamp { rows.bytes(row, 5).toLongLong() },
            rows.bytes(row, 6).toLongLong() });
    return out;
}

void insertFactor(SqlConnection& sql, const FactorRecord& f)
{
    sql.run("INSERT INTO account_factors (uid, account_uid, display_name, factor_id, secret, enrolled_micros, "
            "last_used_step) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        { SqlParam::text(f.uid), SqlParam::text(f.accountUid), SqlParam::text(f.displayName),
            SqlParam::text(f.factorId), SqlParam::text(f.secret), number(f.enrolledAt.micros), number(f.lastUsedStep) });
}

bool removeFactor(SqlConnection& sql, const QString& accountUid, const QString& factorUid)
{
    // True only when a factor with that uid belonging to that account was deleted, so one account
    // cannot remove another's factor.
    return sql.run("DELETE FROM account_factors WHERE account_uid = $1 AND uid = $2",
                  { SqlParam::text(accountUid), SqlParam::text(factorUid) })
               .changed()
        > 0;
}

int removeAllFactors(SqlConnection& sql, const QString& accountUid)
{
    return int(sql.run("DELETE FROM account_factors WHERE account_uid = $1", { SqlParam::text(accountUid) }).changed());
}

bool useFactorStep(SqlConnection& sql, const QString& factorUid, qint64 step)
{
    // The strict less-than refuses reuse. With last_used_step 100, steps 100 and 99 change no row
    // and give false, while step 101 changes one and gives true.
    return sql.run("UPDATE account_factors SET last_used_step = $2 WHERE uid = $1 AND last_used_step < $2",
                  { SqlParam::text(factorUid), number(step) })
               .changed()
        == 1;
}

bool addResetToken(
    SqlConnection& sql, const QByteArray& tokenDigest, const QString& email, qint64 nowMillis, qint64 expiresAtMillis)
{
    // INSERT ... SELECT makes a row only when some account has the email, so the change count is 1
    // for a known address and 0 otherwise, with the same statement run either way.
    return sql.run("INSERT INTO reset_tokens (token_digest, account_uid, created_millis, expires_millis) "
                   "SELECT $1, uid, $3, $4 FROM accounts WHERE email = $2",
                  { SqlParam::blob(tokenDigest), SqlParam::text(email), number(nowMillis), number(expiresAtMillis) })
               .changed()
        == 1;
}

std::optional<accounts::ResetRequest> takeResetToken(SqlConnection& sql, const QByteArray& tokenDigest, qint64 nowMillis)
{
    // The token is marked used by the same statement that finds it, so it can be taken only once.
    // Expiry is strict: a token expiring at 1000 is refused when nowMillis is 1000.
    const SqlRows rows = sql.run("UPDATE reset_tokens SET used = true WHERE token_digest = $1 AND NOT used "
                                 "AND expires_millis > $2 RETURNING account_uid, expires_millis::text",
        { SqlParam::blob(tokenDigest), number(nowMillis) });
    if (rows.size() == 0)
        return std::nullopt;
    const QString accountUid = QString::fromUtf8(rows.bytes(0, 0));
    // Every other unused token of the same account is marked used as well, so an older reset mail
    // stops working once one token is taken.
    sql.run("UPDATE reset_tokens SET used = true WHERE account_uid = $1 AND NOT used", { SqlParam::text(accountUid) });
    return accounts::ResetRequest { accountUid, rows.bytes(0, 1).toLongLong() };
}

} // namespace velmora::server::account_rows
