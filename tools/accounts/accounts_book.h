#pragma once

#include "platform/auth/accounts_store.h"

#include <memory>
#include <optional>
#include <vector>

namespace velmora::tools {

// The accounts the tool works on: a data folder's accounts file, or the shared
// backend's database. The same commands run against either.
class AccountsBook {
public:
    virtual ~AccountsBook() = default;

    virtual std::optional<accounts::AccountRecord> accountByEmail(const QString& email) = 0;
    virtual std::optional<accounts::AccountRecord> accountByUid(const QString& uid) = 0;
    virtual std::vector<accounts::AccountRecord> accounts() = 0;
    virtual size_t factorCount(const QString& accountUid) = 0;
    virtual void insertAccount(const accounts::AccountRecord& account) = 0;
    virtual void setDisplayName(const QString& uid, const QString& displayName) = 0;
    virtual void setEmailVerified(const QString& uid, bool verified) = 0;
    // Disabling ends the account's sessions.
    virtual void setDisabled(const QString& uid, bool disabled) = 0;
    // Ends the account's sessions.
    virtual void setPasswordHash(const QString& uid, const QByteArray& hash) = 0;
    virtual std::optional<accounts::ResetRequest> takeResetToken(const QByteArray& tokenDigest, qint64 nowMillis) = 0;
    // Removes every second factor; a session that proved one of them (the lost
    // authenticator) does not stay open on its strength. Returns the factors removed
    // and whether such a session ended.
    virtual std::pair<int, bool> removeAllFactors(const QString& uid) = 0;

    // The accounts file of a data folder.
    static std::unique_ptr<AccountsBook> inDataFolder(const QString& dataDir);
    // The shared backend's database (a libpq connection string), brought to the
    // server's schema first.
    static std::unique_ptr<AccountsBook> inDatabase(const QString& conninfo);
};

} // namespace velmora::tools
