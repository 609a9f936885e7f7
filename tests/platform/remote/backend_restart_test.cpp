// A desktop's remote services across a restart of PostgreSQL and of its server: calls
// fail as "unavailable" while either is away, the session stays, and the same clients
// work again once it is back; nothing committed is lost.

#include "platform/auth/password_hash.h"
#include "platform/core/service_error.h"
#include "server/account_rows.h"
#include "server/postgres_connection.h"
#include "tests/platform/remote/remote_desktop.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/people.h"
#include "tests/support/service_failure.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <set>

namespace velmora::test {
namespace {


class BackendRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend.clearAccounts();
        backend.clearDocuments();
        accounts::AccountRecord account;
        account.uid = QStringLiteral("uid-") + kAna;
        account.email = kAna;
        account.passwordHash = accounts::hashPassword(kPassword, PasswordHashSettings { 1, 8 * 1024 });
        account.createdAt = Timestamp::fromMillis(QDateTime::currentMSecsSinceEpoch());
        server::ConnectionPool pool(backend.conninfo(), 1);
        pool.withConnection([&](server::SqlConnection& sql) { server::account_rows::insert(sql, account); });
    }

    LocalBackend& backend = sharedBackend();
};

// Records written by a desktop that keeps saving, one after another, until stopped:
// which were acknowledged, and the codes of those that failed.
struct SteadyWriter {
    std::vector<QString> acknowledged;
    std::vector<std::string> failures;
    std::vector<std::string> messages;
    bool stop = false;
    bool done = false;

    QCoro::Task<> run(RemoteDocumentDatabase& db)
    {
        for (int n = 0; !stop; ++n) {
            const QString id = QStringLiteral("log-%1").arg(n);
            ValueMap entry { { "kind", "Note" }, { "n", n } };
            try {
                QCoro::Task<> created = db.doc(kAnaDoc + QStringLiteral("/communicationLog/") + id).create(entry);
                co_await std::move(created);
                acknowledged.push_back(id);
            } catch (const ServiceError& error) {
                failures.push_back(error.code().toStdString());
                if (error.code() != u"unavailable")
                    messages.push_back(error.message().toStdString());
            }
        }
        done = true;
    }
};

TEST_F(BackendRestart, PostgresCrashingInUseFailsCallsAsUnavailableAndLosesNothingCommitted)
{
    RemoteDesktop ana(backend.settingsFor(0));
    await(ana.auth.signIn(kAna, kPassword));
    await(ana.documents.doc(kAnaDoc).set({ { "name", "Ana" }, { "phone", "1" } }));

    SteadyWriter writer;
    QCoro::Task<> writing = writer.run(ana.documents);
    ASSERT_TRUE(waitUntil([&] { return writer.acknowledged.size() >= 10; }));
    // Stopped at once, as a crash stops it: whatever was committed comes back from its log.
    backend.stopPostgres(LocalBackend::Stop::Crash);
    const size_t beforeRestart = writer.acknowledged.size();
    ASSERT_TRUE(waitUntil([&] { return writer.failures.size() >= 3; }));
    EXPECT_EQ(failureCode(ana.documents.doc(kAnaDoc).get()), u"unavailable");
    EXPECT_EQ(failureCode(ana.documents.doc(kAnaDoc).merge({ { "phone", "2" } })), u"unavailable");
    EXPECT_TRUE(ana.auth.currentUser().has_value()) << "a database away is no reason to end the session";

    backend.startPostgres();
    // The same client, with the same session, writes again.
    ASSERT_TRUE(waitUntil([&] { return writer.acknowledged.size() >= beforeRestart + 10; }))
        << writer.failures.size() << " failed, the last as " << writer.failures.back();
    writer.stop = true;
    await(std::move(writing));
    await(ana.documents.doc(kAnaDoc).merge({ { "phone", "3" } }));

    const std::set<std::string> codes(writer.failures.begin(), writer.failures.end());
    EXPECT_EQ(codes, std::set<std::string> { "unavailable" }) << (writer.messages.empty() ? std::string() : writer.messages.front());
    std::set<QString> stored;
    for (const DocumentSnapshot& log : await(ana.documents.doc(kAnaDoc).collection(QStringLiteral("communicationLog")).get()))
        stored.insert(log.id);
    for (const QString& id : writer.acknowledged)
        EXPECT_TRUE(stored.contains(id)) << id.toStdString() << " was acknowledged and is gone";
    const DocumentSnapshot student = await(ana.documents.doc(kAnaDoc).get());
    EXPECT_EQ(student["name"], Value("Ana"));
    EXPECT_EQ(student["phone"], Value("3"));
}

TEST_F(BackendRestart, ADesktopWhoseServerIsKilledKeepsItsSessionAndWorksAgainWhenTheServerIsBack)
{
    const int server = backend.startServer();
    RemoteDesktop ana(backend.settingsFor(server));
    await(ana.auth.signIn(kAna, kPassword));
    await(ana.documents.doc(kAnaDoc).set({ { "name", "Ana" }, { "phone", "1" } }));

    backend.killServer(server);
    EXPECT_EQ(failureCode(ana.documents.doc(kAnaDoc).merge({ { "phone", "2" } })), u"unavailable");
    EXPECT_EQ(failureCode(ana.auth.reload()), u"unavailable");
    EXPECT_EQ(failureCode(ana.documents.doc(kAnaDoc).get()), u"unavailable");
    EXPECT_TRUE(ana.auth.currentUser().has_value()) << "a server away is no reason to end the session";

    backend.restartServer(server);
    // The next call the student makes goes through, with the session it had.
    await(ana.documents.doc(kAnaDoc).merge({ { "phone", "3" } }));
    EXPECT_EQ(await(ana.documents.doc(kAnaDoc).get())["phone"], Value("3"));
    await(ana.auth.reload());
    ASSERT_TRUE(ana.auth.currentUser().has_value());
    EXPECT_EQ(ana.auth.currentUser()->email, kAna);
}

} // namespace
} // namespace velmora::test
