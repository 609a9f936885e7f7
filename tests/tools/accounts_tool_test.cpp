// The operator tool, run as its own process against a temporary data folder, with the
// program's accounts service open on the same folder as when velmora is running.
#include "platform/auth/accounts_store.h"
#include "platform/auth/embedded_authentication.h"
#include "platform/auth/totp.h"
#include "platform/core/settings.h"
#include "platform/database/embedded_document_database.h"

#include "tests/support/await.h"
#include "tests/support/await.h"
#include "tests/support/held_write_lock.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// One finished run of the tool: status is its exit code, or -1 when it did not exit normally; out
// and err are its two output streams decoded as UTF-8.
struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

// The ServiceError code a task without a result fails with, or an empty string when it succeeds;
// any other exception passes through to the test.
QString failureCode(QCoro::Task<> task)
{
    try {
        await(std::move(task));
    } catch (const ServiceError& e) {
        return e.code();
    }
    return QString();
}

// Each test gets two fresh folders: data, which the tool and the program's service share, and
// config, which holds only the settings file the tool is given.
class AccountsTool : public ::testing::Test {
protected:
    AccountsTool()
    {
        // The in-process service uses the packaged settings with its own hashing cost, while the
        // tool hashes under the cost written to config below; the sign-ins in these tests
        // therefore check passwords hashed under a cost other than the service's own.
        settings = Settings::load(sourcePath(QStringLiteral("config/velmora.json")));
        settings.passwordHash = PasswordHashSettings { 1, 8 * 1024 };
        // The tool's own settings file holds the cheapest cost a settings file may name.
        QFile packaged(sourcePath(QStringLiteral("config/velmora.json")));
        EXPECT_TRUE(packaged.open(QIODevice::ReadOnly));
        // An ordered JSON object keeps the packaged keys in their order, so the written file
        // differs from the packaged one only in the two cost fields.
        auto json = nlohmann::ordered_json::parse(packaged.readAll().toStdString());
        json["passwordHash"]["opsLimit"] = 2;
        json["passwordHash"]["memLimitBytes"] = 64 * 1024 * 1024;
        QFile out(config.file(QStringLiteral("velmora.json")));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(json.dump(2)));
    }

    // Starts the tool, waits for it and returns its result; the process object is destroyed on
    // return, after it has stopped.
    ToolRun tool(QStringList arguments, const QByteArray& input = {})
    {
        const std::unique_ptr<QProcess> process = startTool(std::move(arguments), input);
        return finished(*process);
    }

    std::unique_ptr<QProcess> startTool(QStringList arguments, const QByteArray& input = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(binaryPath(QStringLiteral("bin/velmora-accounts")));
        // The data and settings options always come first, ahead of the test's own arguments, so
        // each run points at this test's folders.
        process->setArguments(QStringList { QStringLiteral("--data-dir"), data.path(), QStringLiteral("--settings"),
                                  config.file(QStringLiteral("velmora.json")) }
            + arguments);
        process->start();
        EXPECT_TRUE(process->waitForStarted(10000)) << process->errorString().toStdString();
        process->write(input);
        // Closing standard input after the written lines lets the tool see the end of its input:
        // an empty input reads as no password or token rather than leaving the tool waiting.
        process->closeWriteChannel();
        return process;
    }

    static ToolRun finished(QProcess& process)
    {
        // Waits up to thirty seconds unless the tool has already stopped; the outputs are read
        // only after that.
        EXPECT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
        return ToolRun { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
    }

    // The program's service, open on the folder for the whole test.
    EmbeddedAuthentication& app()
    {
        // Opened on first use and then kept, so a test that sets auth itself, as the writer-lock
        // test does, has app() return that same instance.
        if (!auth) {
            auth = std::make_unique<EmbeddedAuthentication>(settings, data.path());
            await(auth->open());
        }
        return *auth;
    }

    TempDataDir data;
    TempDataDir config;
    Settings settings;
    std::unique_ptr<EmbeddedAuthentication> auth;
};

// Lower case: the first test creates the account under a mixed-case address and signs in with this
// one, which passes only because the tool normalizes the address.
const QString kStaff = QStringLiteral("rowan@velmora.co.uk");

TEST_F(AccountsTool, CreatesVerifiesResetsDisablesAndListsWhileTheProgramRuns)
{
    // Opening the service before the first tool run means each command below works on a file the
    // program already has open.
    app(); // velmora holds the accounts file open throughout

    ToolRun r = tool({ QStringLiteral("create"), QStringLiteral("Rowan@Velmora.co.uk"), QStringLiteral("--name"),
                         QStringLiteral("Rowan Hale") },
        "first-password\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // A session is opened before the tool runs verify; the reload after it must show the change,
    // read from the file.
    await(app().signIn(kStaff, QStringLiteral("first-password")));
    EXPECT_EQ(app().currentUser()->displayName, QStringLiteral("Rowan Hale"));
    EXPECT_FALSE(app().currentUser()->emailVerified);

    r = tool({ QStringLiteral("verify"), kStaff });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    await(app().reload());
    EXPECT_TRUE(app().currentUser()->emailVerified);

    // A reset requested in the program, applied by the operator from the outbox.
    await(app().sendPasswordReset(kStaff));
    // The outbox holds exactly one request file, which the tool is given as its reset argument.
    const QStringList requests = QDir(app().outboxDir()).entryList(QDir::Files);
    ASSERT_EQ(requests.size(), 1);
    const QString requestFile = QDir(app().outboxDir()).filePath(requests[0]);
    r = tool({ QStringLiteral("apply-reset"), requestFile }, "second-password\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // After the reset the open session's reload fails with this code, and the old password is
    // refused.
    EXPECT_EQ(failureCode(app().reload()), QStringLiteral("user-token-expired")); // the reset ends the session
    EXPECT_EQ(
        failureCode(app().signIn(kStaff, QStringLiteral("first-password"))), QStringLiteral("invalid-credential"));
    await(app().signIn(kStaff, QStringLiteral("second-password")));
    // The same request file a second time gives exit status 1, because its token has been spent.
    r = tool({ QStringLiteral("apply-reset"), requestFile }, "third-password\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("used or expired"))) << r.err.toStdString();

    r = tool({ QStringLiteral("set-password"), kStaff }, "fourth-password\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    await(app().signIn(kStaff, QStringLiteral("fourth-password")));

    r = tool({ QStringLiteral("disable"), kStaff });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // A disable refuses both the open session and any new sign-in with the same code.
    EXPECT_EQ(failureCode(app().reload()), QStringLiteral("user-disabled"));
    EXPECT_EQ(failureCode(app().signIn(kStaff, QStringLiteral("fourth-password"))), QStringLiteral("user-disabled"));

    r = tool({ QStringLiteral("create"), QStringLiteral("ana@velmora.co.uk"), QStringLiteral("--name"),
                 QStringLiteral("Ana Lee"), QStringLiteral("--verified") },
        "ana-password\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // A student who registered in the program is listed by the name she registered with.
    const ValueMap details { { QStringLiteral("name"), QStringLiteral("  Priya  Nair ") },
        { QStringLiteral("country"), QStringLiteral("India") } };
    // The leading, trailing and doubled spaces in the registered name are expected to appear
    // collapsed in the listing below.
    await(app().createAccount(QStringLiteral("priya@example.org"), QStringLiteral("student-password"), details));
    r = tool({ QStringLiteral("list") });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Four lines: the header, then ana, priya and rowan, in that order. The columns are address,
    // name, verified, disabled, second factors, then the creation time, which the prefix match
    // leaves out.
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("ana@velmora.co.uk\tAna Lee\tyes\tno\t0\t")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("priya@example.org\tPriya Nair\tno\tno\t0\t")))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("rowan@velmora.co.uk\tRowan Hale\tyes\tyes\t0\t")))
        << lines[3].toStdString();
    // The listing must show no password and no hash text.
    for (const char* secret : { "password", "argon2" })
        EXPECT_FALSE(r.out.contains(QString::fromLatin1(secret))) << secret;
}

// The program's documents beside its accounts, each call confirming the session first as
// the program registers them: the operator's disable or password change ends the session
// at its next document call, which is refused and stores nothing, and the application
// is told once why.
TEST_F(AccountsTool, ADisableOrANewPasswordEndsTheSessionAtItsNextDocumentCall)
{
    // One operator action per row: the account's address, the tool's command (the address is
    // appended), what goes on standard input and the code the next document call must fail with.
    struct Row {
        const char* address;
        QStringList command;
        QByteArray input;
        const char* code;
    };
    const Row rows[] = {
        { "rowan@velmora.co.uk", { QStringLiteral("disable") }, {}, "user-disabled" },
        { "ana@velmora.co.uk", { QStringLiteral("set-password") }, "another-password\n", "user-token-expired" },
    };
    // The document store opens on the same data folder as the accounts.
    EmbeddedDocumentDatabase documents(data.path());
    await(documents.open());
    // The check captures this, so the service opens on the first document call if no earlier step
    // opened it.
    documents.setCallCheck([this] { app().confirmSession(); });
    std::vector<QString> told;
    // Each row clears this after its setup, so it holds only what the tool's action caused.
    app().onSessionEnded([&told](const ServiceError& why) { told.push_back(why.code()); });

    for (const Row& row : rows) {
        const QString address = QString::fromLatin1(row.address);
        SCOPED_TRACE(row.address);
        ToolRun r = tool({ QStringLiteral("create"), address, QStringLiteral("--name"), QStringLiteral("Staff") },
            "first-password\n");
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        await(app().signIn(address, QStringLiteral("first-password")));
        const QString path = QStringLiteral("staff/") + address;
        // The document is written and read back while the session is still valid; the final read
        // compares against this value.
        await(documents.doc(path).set({ { "status", "in" } }));
        EXPECT_EQ(await(documents.doc(path).get())["status"], Value("in"));
        told.clear();

        QStringList command = row.command;
        command.append(address);
        r = tool(command, row.input);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // The first call after the tool's change is refused with the row's code, the user is gone
        // and the handler has been called exactly once.
        EXPECT_EQ(failureCode(documents.doc(path).merge({ { "status", "changed" } })), QLatin1String(row.code));
        EXPECT_FALSE(app().currentUser().has_value());
        EXPECT_EQ(told, std::vector<QString> { QString::fromLatin1(row.code) });
        // A call still made for the ended session is refused the same way; once the
        // program has signed out, the documents are read as before, and the refused
        // write left nothing.
        const auto read = [&documents, path]() -> QCoro::Task<> { co_await documents.doc(path).get(); };
        EXPECT_EQ(failureCode(read()), QLatin1String(row.code));
        await(app().signOut());
        // After sign-out the read succeeds and still finds "in", so the refused merge stored
        // nothing.
        EXPECT_EQ(await(documents.doc(path).get())["status"], Value("in"));
    }
}

// True once the process has mapped the file's shared-memory index, which SQLite does on
// its first read, just before the tool begins its write.
bool hasOpenedDatabase(const QProcess& process, const QString& file)
{
    // Reads the process's memory map under /proc, so this check works only where that exists, as
    // on Linux.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(file + QStringLiteral("-shm")));
}

TEST_F(AccountsTool, TheToolAndTheProgramWaitTheirTurnWhileAnotherWriterHoldsTheFile)
{
    // The test makes accounts.sqlite itself, in WAL mode but without tables, before either process
    // touches it.
    const QString file = data.file(QStringLiteral("accounts.sqlite"));
    {
        // Made but not yet given its tables, so that the program's opening writes too:
        // an opening of a file that has them only reads.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // The writer holds the file's write lock from here on; held() confirms it actually took the
    // lock before the tool starts.
    HeldWriteLock writer(file);
    ASSERT_TRUE(writer.held());

    const std::unique_ptr<QProcess> create = startTool(
        { QStringLiteral("create"), kStaff, QStringLiteral("--name"), QStringLiteral("Rowan") }, "long-enough\n");
    // Passes once the tool has either stopped or mapped the file's index; a tool that stopped
    // early is reported by finished() below.
    ASSERT_TRUE(waitUntil([&] { return create->state() != QProcess::Running || hasOpenedDatabase(*create, file); }));
    // The program starts meanwhile; the writer lets go once it waits.
    auth = std::make_unique<EmbeddedAuthentication>(settings, data.path());
    // The program opens while the tool is still waiting: success shows up as an empty code, and a
    // nonzero waits() count shows the writer was asked for the lock.
    EXPECT_EQ(failureCode(auth->open()), QString());
    EXPECT_GT(writer.waits(), 0);
    const ToolRun r = finished(*create);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The sign-in under the tool's name and password shows the tool's create went through after
    // its own wait.
    await(app().signIn(kStaff, QStringLiteral("long-enough")));
    EXPECT_EQ(app().currentUser()->displayName, QStringLiteral("Rowan"));
}

TEST_F(AccountsTool, RemovesTheFactorsOfAStaffMemberWhoLostTheAuthenticator)
{
    ASSERT_EQ(
        tool({ QStringLiteral("create"), kStaff, QStringLiteral("--name"), QStringLiteral("Rowan") }, "long-enough\n")
            .status,
        0);
    await(app().signIn(kStaff, QStringLiteral("long-enough")));
    const TotpSecret secret = await(app().generateTotpSecret());
    // The code for the current time step proves the new factor at enrolment.
    const QString code
        = totp::codeForStep(*totp::base32Decode(secret.secretKey), totp::stepAt(QDateTime::currentMSecsSinceEpoch()));
    await(app().enrollTotp(secret, code, QStringLiteral("Velmora Authenticator")));
    await(app().signOut());
    // Once the factor is enrolled, the password alone no longer signs in.
    EXPECT_EQ(
        failureCode(app().signIn(kStaff, QStringLiteral("long-enough"))), QStringLiteral("multi-factor-auth-required"));

    const ToolRun r = tool({ QStringLiteral("remove-factors"), kStaff });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The output begins with the removed count, one here, in the form the tool prints for
    // remove-factors.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("1 second factor(s) removed"))) << r.out.toStdString();
    await(app().signIn(kStaff, QStringLiteral("long-enough")));
    EXPECT_TRUE(app().currentUser().has_value());
}

TEST_F(AccountsTool, RemovingFactorsEndsTheSessionThatProvedOne)
{
    ASSERT_EQ(
        tool({ QStringLiteral("create"), kStaff, QStringLiteral("--name"), QStringLiteral("Rowan") }, "long-enough\n")
            .status,
        0);
    await(app().signIn(kStaff, QStringLiteral("long-enough")));
    const TotpSecret secret = await(app().generateTotpSecret());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray key = *totp::base32Decode(secret.secretKey);
    await(app().enrollTotp(secret, totp::codeForStep(key, totp::stepAt(now)), QStringLiteral("Lost phone")));
    await(app().signOut());
    std::shared_ptr<MultiFactorResolver> resolver;
    try {
        // The sign-in throws the challenge, whose resolver completes it; any other exception fails
        // the test.
        await(app().signIn(kStaff, QStringLiteral("long-enough")));
    } catch (const MultiFactorRequiredError& challenge) {
        resolver = challenge.resolver();
    }
    ASSERT_TRUE(resolver);
    // The enrolment spent this step's code: the next step's code proves the factor.
    await(resolver->resolve(resolver->hints().front().uid, totp::codeForStep(key, totp::stepAt(now) + 1)));
    ASSERT_TRUE(app().currentUser().has_value());

    const ToolRun r = tool({ QStringLiteral("remove-factors"), kStaff });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // This session was completed with the removed factor, so the tool reports that it ended, and
    // the program's next reload is refused.
    EXPECT_TRUE(r.out.contains(QStringLiteral("the session signed in with one of them has ended")))
        << r.out.toStdString();
    EXPECT_EQ(failureCode(app().reload()), QStringLiteral("user-token-expired"));
    EXPECT_FALSE(app().currentUser().has_value());
    // The password still works, now without a second factor.
    await(app().signIn(kStaff, QStringLiteral("long-enough")));
    EXPECT_TRUE(app().currentUser().has_value());
}

TEST_F(AccountsTool, APasswordOnlySessionOutlivesTheRemovalOfFactors)
{
    ASSERT_EQ(
        tool({ QStringLiteral("create"), kStaff, QStringLiteral("--name"), QStringLiteral("Rowan") }, "long-enough\n")
            .status,
        0);
    // This session was opened with the password alone, before any factor existed.
    await(app().signIn(kStaff, QStringLiteral("long-enough")));
    const TotpSecret secret = await(app().generateTotpSecret());
    const QString code
        = totp::codeForStep(*totp::base32Decode(secret.secretKey), totp::stepAt(QDateTime::currentMSecsSinceEpoch()));
    await(app().enrollTotp(secret, code, QStringLiteral("Velmora Authenticator")));

    const ToolRun r = tool({ QStringLiteral("remove-factors"), kStaff });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The tool must not report an ended session here, and the reload that follows still succeeds.
    EXPECT_FALSE(r.out.contains(QStringLiteral("has ended"))) << r.out.toStdString();
    await(app().reload());
    EXPECT_TRUE(app().currentUser().has_value());
}

TEST_F(AccountsTool, AppliesAResetWhoseTokenComesOnStandardInput)
{
    ASSERT_EQ(
        tool({ QStringLiteral("create"), kStaff, QStringLiteral("--name"), QStringLiteral("Rowan") }, "long-enough\n")
            .status,
        0);
    await(app().sendPasswordReset(kStaff));
    const QStringList requests = QDir(app().outboxDir()).entryList(QDir::Files);
    ASSERT_EQ(requests.size(), 1);
    QFile request(QDir(app().outboxDir()).filePath(requests[0]));
    ASSERT_TRUE(request.open(QIODevice::ReadOnly));
    // The token is taken from the request file's JSON "token" field.
    const std::string token = nlohmann::json::parse(request.readAll().toStdString())["token"].get<std::string>();

    // Nothing of the token reaches the command line, where the process list shows it.
    const ToolRun r = tool({ QStringLiteral("apply-reset"), QStringLiteral("-") },
        QByteArray::fromStdString(" " + token + "\nnew-password\n"));
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    await(app().signIn(kStaff, QStringLiteral("new-password")));
    EXPECT_TRUE(app().currentUser().has_value());
}

// An expected refusal: status is 1 for a refusal and 2 for a usage error, and message is a part of
// the error output.
struct RefusalCase {
    const char* name;
    QStringList arguments;
    QByteArray input;
    int status;
    const char* message;
};

TEST_F(AccountsTool, RefusesBadRequestsWithAReason)
{
    ASSERT_EQ(
        tool({ QStringLiteral("create"), kStaff, QStringLiteral("--name"), QStringLiteral("Rowan") }, "long-enough\n")
            .status,
        0);
    // Usage errors (no name, unknown command, no command) expect status 2, all others 1. "12345"
    // has five characters, one short of the six the test expects as the minimum; "made-up-token"
    // is not a file, so it is taken as the token itself.
    const RefusalCase cases[] = {
        { "Duplicate", { QStringLiteral("create"), kStaff, QStringLiteral("--name"), QStringLiteral("Again") },
            "long-enough\n", 1, "already has an account" },
        { "ShortPassword",
            { QStringLiteral("create"), QStringLiteral("b@velmora.co.uk"), QStringLiteral("--name"),
                QStringLiteral("B") },
            "12345\n", 1, "at least 6" },
        { "NoPassword", { QStringLiteral("set-password"), kStaff }, "", 1, "no password" },
        { "NoName", { QStringLiteral("create"), QStringLiteral("c@velmora.co.uk") }, "long-enough\n", 2, "--name" },
        { "StudentAddress",
            { QStringLiteral("create"), QStringLiteral("Student@Example.com"), QStringLiteral("--name"),
                QStringLiteral("New Student") },
            "long-enough\n", 1, "student@example.com is not in the staff domain velmora.co.uk" },
        { "LookalikeStaffDomain",
            { QStringLiteral("create"), QStringLiteral("rowan@notvelmora.co.uk"), QStringLiteral("--name"),
                QStringLiteral("Rowan") },
            "long-enough\n", 1, "is not in the staff domain" },
        { "UnknownAccount", { QStringLiteral("verify"), QStringLiteral("ghost@velmora.co.uk") }, "", 1,
            "no account for ghost@velmora.co.uk" },
        { "UnknownToken", { QStringLiteral("apply-reset"), QStringLiteral("made-up-token") }, "long-enough\n", 1,
            "unknown, used or expired" },
        { "UnknownTokenOnStandardInput", { QStringLiteral("apply-reset"), QStringLiteral("-") },
            "made-up-token\nlong-enough\n", 1, "unknown, used or expired" },
        { "NoTokenOnStandardInput", { QStringLiteral("apply-reset"), QStringLiteral("-") }, "", 1, "no reset token" },
        { "UnknownCommand", { QStringLiteral("delete-everything"), kStaff }, "", 2, "unknown command" },
        { "NoCommand", {}, "", 2, "no command" },
    };
    for (const RefusalCase& c : cases) {
        const ToolRun r = tool(c.arguments, c.input);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << c.name << ": " << r.err.toStdString();
        // No refusal may carry SQLite's text for a success code.
        EXPECT_FALSE(r.err.contains(QStringLiteral("not an error"))) << c.name;
    }
    // The refusals changed nothing.
    const ToolRun list = tool({ QStringLiteral("list") });
    // The header and the one staff account: none of the refused creates added a line.
    EXPECT_EQ(list.out.split(u'\n', Qt::SkipEmptyParts).size(), 2);
    // The account's password is unchanged.
    await(app().signIn(kStaff, QStringLiteral("long-enough")));
}

TEST_F(AccountsTool, AFileKeptBusyIsReportedWithItsCauseOnly)
{
    // The service opens first, so the accounts file already has its tables when the other
    // connection locks it.
    app();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(
                  QFile::encodeName(QDir(data.path()).filePath(QString::fromLatin1(accounts::AccountsStore::kFileName)))
                      .constData(),
                  &other),
        SQLITE_OK);
    // An exclusive transaction on a second connection keeps the file locked for as long as the
    // tool runs.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    // A write: reading a file that has its tables goes on beside another writer.
    const ToolRun r = tool({ QStringLiteral("create"), QStringLiteral("ana@velmora.co.uk"), QStringLiteral("--name"),
                               QStringLiteral("Ana") },
        "long-enough\n");
    // The lock is released only after the tool has exited, so the tool's write was made against a
    // locked file the whole time.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("could not be read or written: database is locked.")))
        << r.err.toStdString();
    // The error gives SQLite's cause alone: no success text and none of these statement fragments.
    for (const char* stray : { "not an error", "(update", "(query" })
        EXPECT_FALSE(r.err.contains(QLatin1String(stray))) << stray << ": " << r.err.toStdString();
}

} // namespace
} // namespace velmora::test
