// Accounts files left by earlier builds, each with the tables its build made, are
// upgraded when the program opens them and serve every call.
#include "tests/platform/auth/auth_fixture.h"
#include "tests/support/people.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace velmora::test {
namespace {

// The tables as the builds wrote them, all at version 1.
constexpr const char* kFirstTables = R"sql(
CREATE TABLE accounts(
  uid TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash BLOB NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  email_verified INTEGER NOT NULL DEFAULT 0,
  disabled INTEGER NOT NULL DEFAULT 0,
  token_generation INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE factors(
  uid TEXT PRIMARY KEY,
  account_uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
  display_name TEXT NOT NULL DEFAULT '',
  factor_id TEXT NOT NULL,
  secret TEXT NOT NULL,
  enrolled_at INTEGER NOT NULL,
  last_used_step INTEGER NOT NULL DEFAULT -1);
CREATE TABLE session(
  slot INTEGER PRIMARY KEY CHECK (slot = 1),
  account_uid TEXT NOT NULL,
  second_factor_uid TEXT NOT NULL DEFAULT '',
  token_generation INTEGER NOT NULL,
  auth_time INTEGER NOT NULL);
CREATE TABLE sign_in_failures(email TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX sign_in_failures_email ON sign_in_failures(email, at);
CREATE TABLE reset_tokens(
  digest BLOB PRIMARY KEY,
  account_uid TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
)sql";
// Table and index the second and later earlier files add on top of kFirstTables; like the others
// it is run in the same transaction, before the version stamp.
constexpr const char* kCodeFailures = R"sql(
CREATE TABLE second_factor_failures(email TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX second_factor_failures_email ON second_factor_failures(email, at);
)sql";
// Table and index that the third and fourth earlier files add after kCodeFailures.
constexpr const char* kResetRequests = R"sql(
CREATE TABLE reset_requests(email TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX reset_requests_email ON reset_requests(email, at);
)sql";
// Table only the last earlier file has: one row of details per account, removed with its account
// through ON DELETE CASCADE.
constexpr const char* kRegistrationDetails = R"sql(
CREATE TABLE registration_details(
  account_uid TEXT PRIMARY KEY REFERENCES accounts(uid) ON DELETE CASCADE,
  details BLOB NOT NULL);
)sql";

// One earlier file: the name its test instance is shown by and the scripts concatenated in order
// to build its tables.
struct EarlierFile {
    const char* name;
    std::vector<const char*> tables;
};

// Each entry repeats the previous one's scripts and adds one more, so every step of the schema's
// growth is opened once; all are stamped version 1 by writeEarlierFile.
const EarlierFile kEarlierFiles[] = {
    { "FirstBuild", { kFirstTables } },
    { "WithCodeFailures", { kFirstTables, kCodeFailures } },
    { "WithResetRequests", { kFirstTables, kCodeFailures, kResetRequests } },
    { "WithRegistrationDetails", { kFirstTables, kCodeFailures, kResetRequests, kRegistrationDetails } },
};

// A key of kSecretBytes equal bytes in base32, so the same text goes into the factors row and into
// authenticatorCode for the right code.
const QString kFactorSecret = totp::base32Encode(QByteArray(totp::kSecretBytes, '\x2a'));

class EarlierAccountsFile : public AuthTest, public ::testing::WithParamInterface<EarlierFile> {
protected:
    // Replaces the fixture's file with one as the earlier build left it: a staff member
    // with an authenticator, made by the operator tool.
    void writeEarlierFile()
    {
        // The service is dropped first so its connection does not hold the file while it is
        // deleted and rebuilt.
        auth.reset();
        // The WAL and shared-memory side files go too; left behind, they would belong to the
        // fixture's file, not the one written here.
        for (const char* suffix : { "", "-wal", "-shm" })
            QFile::remove(data.file(QStringLiteral("accounts.sqlite") + QLatin1String(suffix)));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(data.file(QStringLiteral("accounts.sqlite"))).constData(), &db),
            SQLITE_OK);
        // WAL is switched on outside the transaction; tables and the version stamp then commit
        // together or not at all.
        std::string sql = "PRAGMA journal_mode=WAL; BEGIN;";
        for (const char* tables : GetParam().tables)
            sql += tables;
        // Verified, made one day (86,400,000 ms) before the fixed clock; only its uid, email, hash
        // and creation time reach the row below.
        const accounts::AccountRecord staff
            = operatorAccount(kStaffAddress, kPassword, settings, true, clock.nowMillis() - 86'400'000);
        // user_version 1 is what makes the opening service treat the file as earlier and run its
        // upgrade.
        sql += "PRAGMA user_version=1; COMMIT;";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_stmt* insert = nullptr;
        // Only version-1 columns are named; disabled and token_generation take their defaults of
        // 0.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                      "INSERT INTO accounts(uid, email, password_hash, display_name, email_verified, created_at) "
                      "VALUES (?, ?, ?, 'Staff Member', 1, ?)",
                      -1, &insert, nullptr),
            SQLITE_OK);
        const QByteArray uid = staff.uid.toUtf8();
        const QByteArray email = staff.email.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy each buffer at bind time.
        sqlite3_bind_text(insert, 1, uid.constData(), int(uid.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, email.constData(), int(email.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 3, staff.passwordHash.constData(), int(staff.passwordHash.size()), SQLITE_TRANSIENT);
        // The column holds the Timestamp's micros field.
        sqlite3_bind_int64(insert, 4, staff.createdAt.micros);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        // 'factor-1' is the uid the test resolves with; last_used_step is left to its default of
        // -1.
        const QByteArray factor = QStringLiteral(
            "INSERT INTO factors(uid, account_uid, display_name, factor_id, secret, enrolled_at) "
            "VALUES ('factor-1', '%1', 'Phone', 'totp', '%2', 0)")
                                      .arg(staff.uid, kFactorSecret)
                                      .toUtf8();
        EXPECT_EQ(sqlite3_exec(db, factor.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Reads user_version over a separate raw connection; the return codes of these calls are not
    // checked.
    qint64 storedVersion()
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(data.file(QStringLiteral("accounts.sqlite"))).constData(), &db);
        sqlite3_stmt* version = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
        sqlite3_step(version);
        const qint64 found = sqlite3_column_int64(version, 0);
        sqlite3_finalize(version);
        sqlite3_close(db);
        return found;
    }
};

TEST_P(EarlierAccountsFile, IsUpgradedOnOpenAndServesEveryCall)
{
    writeEarlierFile();
    // The new service's open() is where the version-1 file is upgraded.
    reopen();

    // Staff with a factor finish signing in: a wrong code is refused, the right one lets in.
    const auto resolver = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(resolver);
    const QString right = authenticatorCode(kFactorSecret, clock.nowMillis());
    // Any six digits other than the right code: "111111" when the right code happens to be
    // "000000".
    const QString wrong = right == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    EXPECT_EQ(failureCode(resolver->resolve(QStringLiteral("factor-1"), wrong)),
        QStringLiteral("invalid-verification-code"));
    // The same challenge still accepts the right code after one wrong one.
    await(resolver->resolve(QStringLiteral("factor-1"), right));
    EXPECT_EQ(auth->currentUser()->email, kStaffAddress);
    await(auth->signOut());

    await(auth->sendPasswordReset(kStaffAddress));
    // One file in the outbox shows the reset went through the reset tables of the upgraded file.
    EXPECT_EQ(QDir(data.file(QStringLiteral("outbox"))).entryList(QDir::Files).size(), 1);

    const ValueMap details { { "name", QStringLiteral("Mina K") }, { "phone", QStringLiteral("+44 20 7946 0000") } };
    // Registration writes registration_details even in the files that were made without that
    // table.
    await(auth->createAccount(QStringLiteral("mina.k@example.org"), QStringLiteral("secret12"), details));
    EXPECT_EQ(await(auth->registrationDetails()), details);
    await(auth->signOut());
    await(auth->signIn(QStringLiteral("mina.k@example.org"), QStringLiteral("secret12")));
    EXPECT_EQ(auth->currentUser()->email, QStringLiteral("mina.k@example.org"));

    // Upgraded once: the next start finds the current version.
    const qint64 upgraded = storedVersion();
    // Above 1 means the upgrade was written back to the file.
    EXPECT_GT(upgraded, 1);
    reopen();
    // The same version after a second open means it is not upgraded twice; the session made before
    // also survives.
    EXPECT_EQ(storedVersion(), upgraded);
    EXPECT_EQ(auth->currentUser()->email, QStringLiteral("mina.k@example.org"));
}

// The lambda names each instance by its EarlierFile name, e.g. .../FirstBuild.
INSTANTIATE_TEST_SUITE_P(Accounts, EarlierAccountsFile, ::testing::ValuesIn(kEarlierFiles),
    [](const auto& i) { return std::string(i.param.name); });

} // namespace
} // namespace velmora::test
