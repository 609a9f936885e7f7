#pragma once

#include "platform/core/export.h"
#include "platform/core/value.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

struct sqlite3;

namespace velmora::accounts {

struct AccountRecord {
    QString uid;
    QString email; // normalised
    QByteArray passwordHash;
    QString displayName;
    bool emailVerified = false;
    bool disabled = false;
    // Raised by every password change; sessions made before it are revoked.
    qint64 tokenGeneration = 0;
    Timestamp createdAt;
};

struct FactorRecord {
    QString uid;
    QString accountUid;
    QString displayName;
    QString factorId;
    QString secret; // base32; never leaves the accounts store except to check a code
    Timestamp enrolledAt;
    qint64 lastUsedStep = -1;
};

// The one signed-in session of this data folder.
struct SessionRecord {
    QString accountUid;
    QString secondFactorUid; // empty unless the sign-in proved a factor
    qint64 tokenGeneration = 0;
    Timestamp authTime;
};

struct ResetRequest {
    QString accountUid;
    qint64 expiresAtMillis = 0;
};

// The accounts file of a data folder (accounts.sqlite), shared by the program and the
// operator tool. Each opens its own connection; SQLite's file locks keep them apart
// (write-ahead log, so readers never wait for a writer, and a busy timeout so a writer
// waits its turn instead of failing). Nothing is cached between calls, so a change the
// tool makes is seen by the program's next call. Every failure is a ServiceError with
// code "unavailable" naming the file; a damaged file is reported, never replaced.
class VELMORA_PLATFORM_EXPORT AccountsStore {
public:
    static constexpr const char* kFileName = "accounts.sqlite";

    explicit AccountsStore(const QString& dataDir);
    ~AccountsStore();
    AccountsStore(const AccountsStore&) = delete;
    AccountsStore& operator=(const AccountsStore&) = delete;

    const QString& path() const { return path_; }

    std::optional<AccountRecord> accountByEmail(const QString& email);
    std::optional<AccountRecord> accountByUid(const QString& uid);
    // A number that changes whenever anything in the file changes, by this program or
    // by another (the operator tool): what the file held at one value it still holds
    // while the value is the same. Far cheaper than reading an account.
    qint64 changeCount();
    std::vector<AccountRecord> accounts();
    // Fails with "email-already-in-use" when the address has an account. Non-empty
    // registration details are kept with the account in the same transaction.
    void insertAccount(const AccountRecord& account, const QByteArray& registrationDetails = {});
    // The details a registration keeps with the account until the program has stored
    // them; empty when none are kept. Setting empty details drops them.
    QByteArray registrationDetails(const QString& uid);
    void setRegistrationDetails(const QString& uid, const QByteArray& details);
    void setDisplayName(const QString& uid, const QString& displayName);
    void setEmailVerified(const QString& uid, bool verified);
    void setDisabled(const QString& uid, bool disabled);
    // Also raises the token generation, which revokes the account's sessions.
    void setPasswordHash(const QString& uid, const QByteArray& hash);
    // Raises the token generation alone: the account's sessions end at their next
    // check, its password stays.
    void revokeSessions(const QString& uid);

    std::vector<FactorRecord> factors(const QString& accountUid);
    void insertFactor(const FactorRecord& factor);
    bool removeFactor(const QString& accountUid, const QString& factorUid);
    int removeAllFactors(const QString& accountUid);
    // Records `step` as the factor's last used step unless that step or a later one was
    // used already; true when it was recorded. One statement, so two sign-ins racing with
    // the same code cannot both win.
    bool useFactorStep(const QString& factorUid, qint64 step);

    std::optional<SessionRecord> session();
    void setSession(const SessionRecord& session);
    void clearSession();

    // Failed attempts are counted per address and kind: a right password clears the
    // password failures only, so it never wipes the count of wrong second-factor codes.
    enum class AttemptKind { Password, SecondFactor };
    struct Attempt {
        AttemptKind kind;
        qint64 id;
    };
    int failuresSince(AttemptKind kind, const QString& email, qint64 sinceMillis);
    // Counts an attempt as failed before it is checked, in one write transaction, so
    // attempts started together (in this process or another) cannot all pass the limit.
    // Returns the attempt, or nothing when `limit` failures since `sinceMillis` are
    // already recorded.
    std::optional<Attempt> reserveAttempt(
        AttemptKind kind, const QString& email, qint64 atMillis, qint64 sinceMillis, int limit);
    // How long until reserveAttempt with the same window and limit lets an attempt pass.
    qint64 millisUntilAttemptAllowed(
        AttemptKind kind, const QString& email, qint64 nowMillis, qint64 windowMillis, int limit);
    // The attempt succeeded after all: it stops counting.
    void releaseAttempt(const Attempt& attempt);
    void clearFailures(AttemptKind kind, const QString& email);

    // The request of an unused, unexpired token, marking it and every other unused token
    // of the same account used; nothing otherwise.
    std::optional<ResetRequest> takeResetToken(const QByteArray& tokenDigest, qint64 nowMillis);

    // At most `count` reset requests per address within any `windowMillis`.
    struct ResetLimit {
        int count;
        qint64 windowMillis;
    };
    struct ResetReservation {
        // 0 when the request was recorded; otherwise nothing was, and the milliseconds
        // until one is allowed.
        qint64 waitMillis = 0;
        bool accountFound = false;
    };
    // Records a reset request for the address when every limit allows one and, when the
    // address has an account, keeps the token for it (as its SHA-256 digest only), in
    // one commit whether the address has an account or not.
    ResetReservation reserveResetRequest(const QString& email, qint64 nowMillis, const QList<ResetLimit>& limits,
        const QByteArray& tokenDigest, qint64 expiresAtMillis);

private:
    class Statement;
    void exec(const char* sql);
    // The file's schema version; fails when a newer build wrote it.
    qint64 schemaVersion();
    [[noreturn]] void fail(const QString& reason = {});

    QString path_;
    sqlite3* db_ = nullptr;
};

} // namespace velmora::accounts
