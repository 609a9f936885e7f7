#pragma once

#include "platform/auth/accounts_store.h"
#include "server/postgres_connection.h"

#include <optional>
#include <vector>

// The accounts of the shared backend in PostgreSQL: the same records as a data
// folder's accounts file, read and written inside the caller's transaction.
namespace velmora::server::account_rows {

std::optional<accounts::AccountRecord> byEmail(SqlConnection& sql, const QString& email);
std::optional<accounts::AccountRecord> byUid(SqlConnection& sql, const QString& uid);
std::vector<accounts::AccountRecord> all(SqlConnection& sql);
bool anyInDomain(SqlConnection& sql, const QString& domain);
// Fails with "email-already-in-use" when the address has an account.
void insert(SqlConnection& sql, const accounts::AccountRecord& account, const QByteArray& registrationDetails = {});
QByteArray registrationDetails(SqlConnection& sql, const QString& uid);
void setRegistrationDetails(SqlConnection& sql, const QString& uid, const QByteArray& details);
void setDisplayName(SqlConnection& sql, const QString& uid, const QString& displayName);
void setEmailVerified(SqlConnection& sql, const QString& uid, bool verified);
// Disabling ends the account's sessions (its token generation goes up).
void setDisabled(SqlConnection& sql, const QString& uid, bool disabled);
// Also raises the token generation, which ends the account's sessions.
void setPasswordHash(SqlConnection& sql, const QString& uid, const QByteArray& hash);

std::vector<accounts::FactorRecord> factors(SqlConnection& sql, const QString& accountUid);
void insertFactor(SqlConnection& sql, const accounts::FactorRecord& factor);
bool removeFactor(SqlConnection& sql, const QString& accountUid, const QString& factorUid);
int removeAllFactors(SqlConnection& sql, const QString& accountUid);
// Records `step` as the factor's last used step unless that step or a later one was
// used already; true when it was recorded. One statement, so two sign-ins racing with
// the same code cannot both win.
bool useFactorStep(SqlConnection& sql, const QString& factorUid, qint64 step);

// Reset tokens, kept as their SHA-256 digest only. Adds one for the account of `email`
// and answers whether there is one: the same statement runs for an address without an
// account.
bool addResetToken(
    SqlConnection& sql, const QByteArray& tokenDigest, const QString& email, qint64 nowMillis, qint64 expiresAtMillis);
// The request of an unused, unexpired token, marking it and every other unused token
// of the same account used; nothing otherwise.
std::optional<accounts::ResetRequest> takeResetToken(SqlConnection& sql, const QByteArray& tokenDigest, qint64 nowMillis);

} // namespace velmora::server::account_rows
