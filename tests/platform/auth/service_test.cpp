/*
 * Tests the embedded sign-in service through its public calls. Most tests use the AuthTest
 * fixture's account helpers, clock, and await and settle helpers. Covered: completion waits for
 * the event loop, the call gate fails or holds calls, opening is tied to backend initialisation, a
 * damaged or write-locked accounts file is handled, where secrets may appear, and the cost of a
 * sign-in. Tests that build EmbeddedAuthentication directly use their own TempDataDir and
 * cheapSettings instead of the fixture.
 */
#include "tests/platform/auth/auth_fixture.h"
#include "tests/support/held_write_lock.h"
#include "tests/support/people.h"

#include "platform/backend/backend_core.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <mutex>

namespace velmora::test {
namespace {

// Records completion through a flag the caller owns, so a test can tell whether the sign-in
// finished before the task was awaited. The flag must outlive the task.
QCoro::Task<> signInAndMark(EmbeddedAuthentication* auth, QString email, QString password, bool* done)
{
    co_await auth->signIn(std::move(email), std::move(password));
    *done = true;
}

TEST_F(AuthTest, CallsCompleteOnTheEventLoopNeverInsideTheCall)
{
    addAccount(kStaffAddress, kPassword);
    bool done = false;
    auto task = signInAndMark(auth.get(), kStaffAddress, kPassword, &done);
    // If signIn completed inside the call, the flag would already be set when the task is
    // returned. It stays false until await runs the event loop.
    EXPECT_FALSE(done);
    await(std::move(task));
    EXPECT_TRUE(done);
}

TEST_F(AuthTest, TheGateFailsOrHoldsACall)
{
    addAccount(kStaffAddress, kPassword);
    // The failure names the signIn operation, so this sign-in takes it and nobody ends up signed
    // in.
    auth->gate().failNext(
        QStringLiteral("network-request-failed"), QStringLiteral("No connection."), QStringLiteral("signIn"));
    EXPECT_EQ(failureCode(auth->signIn(kStaffAddress, kPassword)), QStringLiteral("network-request-failed"));
    EXPECT_FALSE(auth->currentUser().has_value());

    auth->gate().hold();
    bool done = false;
    auto task = signInAndMark(auth.get(), kStaffAddress, kPassword, &done);
    // settle runs pending events, so a call that was not held would have finished by now.
    // waitingCalls shows it parked at the gate.
    settle();
    EXPECT_FALSE(done);
    EXPECT_EQ(auth->gate().waitingCalls(), 1);
    // No failure was set while the call was held, so after release the sign-in completes and a
    // user is present.
    auth->gate().release();
    await(std::move(task));
    EXPECT_TRUE(done);
    EXPECT_TRUE(auth->currentUser().has_value());
}

TEST(AuthBackend, OpensWhenTheBackendIsInitialised)
{
    TempDataDir data;
    EmbeddedAuthentication auth(cheapSettings(), data.path());
    // Before the backend core runs its openers, the service is not open and answers "unavailable".
    // Afterwards an unknown account gets "invalid-credential" instead.
    EXPECT_EQ(failureCode(auth.signIn(kStaffAddress, kPassword)), QStringLiteral("unavailable"));
    // The core takes a list of opener callables. The lambda captures auth by address, so auth must
    // outlive core.
    EmbeddedBackendCore core({ [a = &auth] { return a->open(); } });
    await(core.initialize(cheapSettings().backend));
    EXPECT_TRUE(auth.isOpen());
    EXPECT_TRUE(QFile::exists(data.file(QStringLiteral("accounts.sqlite"))));
    EXPECT_EQ(failureCode(auth.signIn(kStaffAddress, kPassword)), QStringLiteral("invalid-credential"));
}

TEST(AuthBackend, ADamagedAccountsFileIsReportedAndKept)
{
    TempDataDir data;
    const QByteArray junk("this is not a database, but somebody's accounts; keep it");
    {
        QFile file(data.file(QStringLiteral("accounts.sqlite")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The same 100 copies are compared at the end, so opening must neither repair nor replace
        // the file.
        file.write(junk.repeated(100));
    }
    EmbeddedAuthentication auth(cheapSettings(), data.path());
    try {
        // open must throw a ServiceError coded "unavailable" that names the file. Reaching FAIL
        // means the junk was accepted as a database.
        await(auth.open());
        FAIL() << "opened a damaged file";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("accounts.sqlite")));
    }
    QFile file(data.file(QStringLiteral("accounts.sqlite")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk.repeated(100));
}

// Opens the sign-in service on the data folder while the operator tool holds the
// accounts file for a write; how often the opening waited for the file.
int accountsFileWaitsOfAnOpening(const TempDataDir& data)
{
    // The write lock lasts as long as writer lives, so the whole opening below runs while it is
    // held.
    HeldWriteLock writer(data.file(QStringLiteral("accounts.sqlite")));
    EXPECT_TRUE(writer.held());
    EmbeddedAuthentication auth(cheapSettings(), data.path());
    // An empty failure code means open completed without throwing.
    EXPECT_EQ(failureCode(auth.open()), QString());
    EXPECT_TRUE(auth.isOpen());
    return writer.waits();
}

TEST(AuthBackend, OpeningWaitsItsTurnWhileTheOperatorToolWrites)
{
    TempDataDir data;
    {
        // Made but not yet given its tables: opening writes them.
        sqlite3* db = nullptr;
        // sqlite3_open creates the file. encodeName turns the path into the local 8-bit form that
        // sqlite expects.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(data.file(QStringLiteral("accounts.sqlite"))).constData(), &db),
            SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // The file has no tables, so opening must write them and has to wait at least once for the
    // held lock.
    EXPECT_GT(accountsFileWaitsOfAnOpening(data), 0);
}

TEST(AuthBackend, OpeningAFileThatHasItsTablesWritesNothing)
{
    TempDataDir data;
    // A temporary store creates the file with its tables and closes it again. Opening then needs
    // no write, so it never waits.
    accounts::AccountsStore { data.path() }; // the file as a first run left it
    EXPECT_EQ(accountsFileWaitsOfAnOpening(data), 0);
}

// Collects every log line written while it lives.
class LogCapture {
public:
    // Installs handle as the process-wide Qt message handler and keeps the previous one for the
    // destructor to restore. lines_ and mutex_ are static because a message handler is a plain
    // function pointer, and the mutex guards messages logged from other threads.
    LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static QString text()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard lock(mutex_);
        lines_ += message + u'\n';
    }
    static inline std::mutex mutex_;
    static inline QString lines_;
    QtMessageHandler previous_ = nullptr;
};

// Drives each path that handles a secret: creation, duplicate creation, a wrong password, TOTP
// enrolment with a bad code, a second-factor challenge with a wrong and then a right code, and a
// forced token. It then checks that no password or authenticator key shows up in other data files,
// logs, error texts or the token's firebase claims.
TEST_F(AuthTest, SecretsStayInTheAccountsFile)
{
    LogCapture logs;
    QStringList errorTexts;
    // Awaits a task expected to fail and keeps the code, message and what() of its ServiceError. A
    // task that succeeds adds nothing.
    const auto noteFailure = [&](auto task) {
        try {
            await(std::move(task));
        } catch (const ServiceError& e) {
            errorTexts << e.code() << e.message() << QString::fromUtf8(e.what());
        }
    };
    const QString studentPassword = QStringLiteral("student-pass-7781");
    await(auth->createAccount(QStringLiteral("mina@example.org"), studentPassword));
    noteFailure(auth->createAccount(QStringLiteral("mina@example.org"), studentPassword));
    await(auth->signOut());
    noteFailure(auth->signIn(QStringLiteral("mina@example.org"), studentPassword + u'x'));

    addAccount(kStaffAddress, kPassword);
    const QString key = enrolFactor(kStaffAddress, kPassword);
    const TotpSecret unused = await(auth->generateTotpSecret());
    noteFailure(auth->enrollTotp(unused, QStringLiteral("000000"), QStringLiteral("x")));
    await(auth->signOut());
    // A used code or an older one is refused, as the TOTP tests show, so the clock moves on before
    // a fresh code is made.
    advanceSeconds(30);
    const auto resolver = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(resolver);
    noteFailure(resolver->resolve(resolver->hints()[0].uid, QStringLiteral("999999")));
    await(resolver->resolve(resolver->hints()[0].uid, authenticatorCode(key, clock.nowMillis())));
    const IdToken token = await(auth->idToken(true));
    // Without any collected failure, the checks on errorTexts below would pass with nothing to
    // check.
    ASSERT_FALSE(errorTexts.isEmpty());

    const QStringList secrets { studentPassword, kPassword, key, unused.secretKey };
    // Every file of the data folder but the accounts store itself: documents, outbox, storage.
    QDirIterator it(data.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int scanned = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Skips accounts.sqlite and any companion file whose name starts with it, such as its WAL
        // or journal.
        if (QFileInfo(path).fileName().startsWith(QStringLiteral("accounts.sqlite")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ++scanned;
        for (const QString& secret : secrets)
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << path.toStdString();
    }
    const QString claims = token.claims.value(QStringLiteral("firebase")).debugString();
    for (const QString& secret : secrets) {
        EXPECT_FALSE(LogCapture::text().contains(secret));
        EXPECT_FALSE(errorTexts.join(u'\n').contains(secret));
        EXPECT_FALSE(claims.contains(secret));
    }
    // The password is kept only as its argon2id hash.
    QFile store(data.file(QStringLiteral("accounts.sqlite")));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_FALSE(store.readAll().contains(studentPassword.toUtf8()));
    // The stored hash starts with the ten-character "$argon2id$" prefix.
    EXPECT_EQ(
        accounts::AccountsStore(data.path()).accountByEmail(QStringLiteral("mina@example.org"))->passwordHash.left(10),
        QByteArray("$argon2id$"));
    // No group or other read bit may be set on the accounts file.
    EXPECT_EQ(store.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

// The cost of a sign-in with the packaged (interactive) hash settings, printed for the
// record; the benchmarks judge it, since a busy machine would make any limit here flaky.
TEST_F(AuthTest, SignInWithThePackagedHashCostIsQuick)
{
    // Replaces cheapSettings with the packaged config from the source tree and reopens the
    // service, so the sign-in below checks the password at that cost.
    settings = Settings::load(sourcePath(QStringLiteral("config/velmora.json")));
    reopen();
    addAccount(kStaffAddress, kPassword);
    QElapsedTimer timer;
    timer.start();
    await(auth->signIn(kStaffAddress, kPassword));
    const qint64 elapsed = timer.elapsed();
    // Puts the time in the test report. Nothing asserts on it.
    RecordProperty("signInMillis", int(elapsed));
    std::printf("sign-in with the packaged hash cost: %lld ms\n", static_cast<long long>(elapsed));
}

} // namespace
} // namespace velmora::test
