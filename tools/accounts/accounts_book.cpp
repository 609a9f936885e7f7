/*
 * Implements the two AccountsBook back ends returned by inDataFolder and inDatabase.
 * DataFolderBook forwards each call to an AccountsStore on the data folder. DatabaseBook runs each
 * call on its pooled connection through the with helper, using account_rows queries. Both return,
 * from removeAllFactors, the number of factors removed and whether a session that recorded a
 * second factor was ended, so the commands read the same answer from either back end.
 */
#include "tools/accounts/accounts_book.h"

#include "server/account_rows.h"
#include "server/migrations.h"
#include "server/postgres_connection.h"

namespace velmora::tools {

namespace {

using accounts::AccountRecord;

// Each call is a direct forward to the store, except removeAllFactors, which also decides whether
// to revoke sessions.
class DataFolderBook final : public AccountsBook {
public:
    explicit DataFolderBook(const QString& dataDir)
        : store_(dataDir)
    {
    }

    std::optional<AccountRecord> accountByEmail(const QString& email) override { return store_.accountByEmail(email); }
    std::optional<AccountRecord> accountByUid(const QString& uid) override { return store_.accountByUid(uid); }
    std::vector<AccountRecord> accounts() override { return store_.accounts(); }
    size_t factorCount(const QString& uid) override { return store_.factors(uid).size(); }
    void insertAccount(const AccountRecord& account) override { store_.insertAccount(account); }
    void setDisplayName(const QString& uid, const QString& name) override { store_.setDisplayName(uid, name); }
    void setEmailVerified(const QString& uid, bool verified) override { store_.setEmailVerified(uid, verified); }
    void setDisabled(const QString& uid, bool disabled) override { store_.setDisabled(uid, disabled); }
    void setPasswordHash(const QString& uid, const QByteArray& hash) override { store_.setPasswordHash(uid, hash); }
    std::optional<accounts::ResetRequest> takeResetToken(const QByteArray& digest, qint64 now) override
    {
        return store_.takeResetToken(digest, now);
    }
    std::pair<int, bool> removeAllFactors(const QString& uid) override
    {
        // The current session is read before the factors are removed. It counts only when it
        // belongs to this account and names a second factor uid, so a session of another account
        // never triggers revocation.
        const auto session = store_.session();
        const bool provedWithFactor = session && session->accountUid == uid && !session->secondFactorUid.isEmpty();
        const int removed = store_.removeAllFactors(uid);
        // revokeSessions is called only in that case; otherwise only the factors are removed.
        if (provedWithFactor)
            store_.revokeSessions(uid);
        return { removed, provedWithFactor };
    }

private:
    accounts::AccountsStore store_;
};

class DatabaseBook final : public AccountsBook {
public:
    explicit DatabaseBook(const QString& conninfo)
        : pool_(conninfo, 1)
    {
        // Migrations are applied once here, before any command runs, so every query below meets
        // the server's schema.
        pool_.withConnection([](server::SqlConnection& sql) { server::applyMigrations(sql); });
    }

private:
    // Runs the work on the connection and gives its answer.
    template <typename Work> auto with(Work work)
    {
        using Result = decltype(work(std::declval<server::SqlConnection&>()));
        // Result is the lambda's return type. Void work is simply run; otherwise the answer is
        // captured inside withConnection's callback and moved out after it returns.
        if constexpr (std::is_void_v<Result>) {
            pool_.withConnection(work);
        } else {
            // An optional holds the answer so Result need not be default-constructible; it gains a
            // value when the callback runs.
            std::optional<Result> result;
            pool_.withConnection([&](server::SqlConnection& sql) { result = work(sql); });
            return std::move(*result);
        }
    }

    server::ConnectionPool pool_;

public:
    std::optional<AccountRecord> accountByEmail(const QString& email) override
    {
        return with([&](server::SqlConnection& sql) { return server::account_rows::byEmail(sql, email); });
    }
    std::optional<AccountRecord> accountByUid(const QString& uid) override
    {
        return with([&](server::SqlConnection& sql) { return server::account_rows::byUid(sql, uid); });
    }
    std::vector<AccountRecord> accounts() override
    {
        return with([&](server::SqlConnection& sql) { return server::account_rows::all(sql); });
    }
    size_t factorCount(const QString& uid) override
    {
        return with([&](server::SqlConnection& sql) { return server::account_rows::factors(sql, uid).size(); });
    }
    void insertAccount(const AccountRecord& account) override
    {
        with([&](server::SqlConnection& sql) { server::account_rows::insert(sql, account); });
    }
    void setDisplayName(const QString& uid, const QString& name) override
    {
        with([&](server::SqlConnection& sql) { server::account_rows::setDisplayName(sql, uid, name); });
    }
    void setEmailVerified(const QString& uid, bool verified) override
    {
        with([&](server::SqlConnection& sql) { server::account_rows::setEmailVerified(sql, uid, verified); });
    }
    void setDisabled(const QString& uid, bool disabled) override
    {
        with([&](server::SqlConnection& sql) { server::account_rows::setDisabled(sql, uid, disabled); });
    }
    void setPasswordHash(const QString& uid, const QByteArray& hash) override
    {
        with([&](server::SqlConnection& sql) { server::account_rows::setPasswordHash(sql, uid, hash); });
    }
    std::optional<accounts::ResetRequest> takeResetToken(const QByteArray& digest, qint64 now) override
    {
        return with([&](server::SqlConnection& sql) {
            // The token is taken inside a transaction, so whatever takeResetToken reads and
            // changes is committed together at the COMMIT below.
            sql.run("BEGIN");
            auto request = server::account_rows::takeResetToken(sql, digest, now);
            sql.run("COMMIT");
            return request;
        });
    }
    std::pair<int, bool> removeAllFactors(const QString& uid) override
    {
        return with([&](server::SqlConnection& sql) {
            // Removing the factors and deleting the sessions share one transaction and are
            // committed together.
            sql.run("BEGIN");
            const int removed = server::account_rows::removeAllFactors(sql, uid);
            // Only sessions that recorded a second factor are deleted. ended is true when at least
            // one row went; for example, two such sessions give changed() of 2 and ended true.
            const bool ended = sql.run("DELETE FROM sessions WHERE account_uid = $1 AND second_factor_uid <> ''",
                                     { server::SqlParam::text(uid) })
                                   .changed()
                > 0;
            sql.run("COMMIT");
            return std::pair { removed, ended };
        });
    }
};

} // namespace

std::unique_ptr<AccountsBook> AccountsBook::inDataFolder(const QString& dataDir)
{
    return std::make_unique<DataFolderBook>(dataDir);
}

// Migrations run inside this call, before the book is returned to the caller, who owns it.
std::unique_ptr<AccountsBook> AccountsBook::inDatabase(const QString& conninfo)
{
    return std::make_unique<DatabaseBook>(conninfo);
}

} // namespace velmora::tools
