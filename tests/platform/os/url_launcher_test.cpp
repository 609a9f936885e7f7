/*
 * Checks which addresses may be opened for each launch purpose, and how the desktop launcher hands
 * allowed ones to an opener program and reads its outcome. mayLaunch decides from the scheme, the
 * purpose and a LaunchPolicy whose folder bounds which local files may be opened.
 * parseLaunchAddress turns text into a URL or fails with invalid-url. FakeOpener writes a shell
 * script that the launcher runs as its opener, and the tests read back what it logged. The
 * recording double is checked to decide the same way and to report a failing system.
 */
#include "platform/core/service_error.h"
#include "platform/os/desktop_url_launcher.h"
#include "platform/os/recording_url_launcher.h"
#include "platform/storage/embedded_file_storage.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::await;
using P = LaunchPurpose;

// One row of the decision table: a name used as the test's suffix, the address text, the purpose,
// and whether it may be launched.
struct LaunchCase {
    const char* name;
    const char* address;
    LaunchPurpose purpose;
    bool allowed;
};

// Read by purpose. A Link takes http and https with a host, and mailto only with an address. Setup
// takes otpauth as well as https. Of the schemes tried, stored data takes only https. A download
// takes https, and with the /tmp policy used here it refuses a file outside that folder. Scheme
// case does not matter, and every purpose refuses the file address outside the folder.
const LaunchCase kLaunchCases[] = {
    { "Https", "https://www.gov.uk/student-visa", P::Link, true },
    { "Http", "http://example.com/page?x=1", P::Link, true },
    { "UpperCaseScheme", "HTTPS://example.com", P::Link, true },
    { "Mailto", "mailto:hello@velmora.co.uk?subject=Hi", P::Link, true },
    { "MailtoWithoutAddress", "mailto:", P::Link, false },
    { "HttpWithoutHost", "http:///path", P::Link, false },
    { "Relative", "www.example.com", P::Link, false },
    { "Empty", "", P::Link, false },
    { "File", "file:///etc/passwd", P::Link, false },
    { "Javascript", "javascript:alert(1)", P::Link, false },
    { "Data", "data:text/plain,hello", P::Link, false },
    { "Ftp", "ftp://example.com/file", P::Link, false },
    { "Tel", "tel:+441234567890", P::Link, false },
    { "CustomApp", "velmora-admin://reset", P::Link, false },
    { "OtpauthOutsideSetUp", "otpauth://totp/Velmora:ana@example.com?secret=ABC&issuer=Velmora", P::Link, false },
    { "OtpauthInSetUp", "otpauth://totp/Velmora:ana@example.com?secret=ABC&issuer=Velmora", P::AuthenticatorSetup,
        true },
    { "HttpsInSetUp", "https://example.com/help", P::AuthenticatorSetup, true },
    { "FileInSetUp", "file:///etc/passwd", P::AuthenticatorSetup, false },
    { "StoredHttps", "https://www.ucas.com/course", P::StoredDataLink, true },
    { "StoredMailto", "mailto:someone@example.com", P::StoredDataLink, false },
    { "StoredOtpauth", "otpauth://totp/x?secret=ABC", P::StoredDataLink, false },
    { "StoredFile", "file:///etc/passwd", P::StoredDataLink, false },
    { "DownloadHttps", "https://files.example.com/a.pdf", P::DownloadAddress, true },
    { "DownloadFileOutsideStorage", "file:///etc/passwd", P::DownloadAddress, false },
    { "DownloadOtpauth", "otpauth://totp/x?secret=ABC", P::DownloadAddress, false },
};

class LaunchDecision : public ::testing::TestWithParam<LaunchCase> { };

TEST_P(LaunchDecision, AllowsOnlyTheSchemesOfItsPurpose)
{
    const LaunchCase& c = GetParam();
    // Every row is parsed first, so the decision is taken on the URL the launcher would see.
    const QUrl url = parseLaunchAddress(QString::fromUtf8(c.address));
    EXPECT_EQ(mayLaunch(url, c.purpose, LaunchPolicy { QStringLiteral("/tmp") }), c.allowed) << c.address;
}

INSTANTIATE_TEST_SUITE_P(UrlLauncher, LaunchDecision, ::testing::ValuesIn(kLaunchCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlLauncher, MalformedAddressesFailToParse)
{
    // An unclosed IPv6 bracket, a space in the host and a port that is not a number each throw
    // ServiceError with invalid-url instead of returning a URL.
    for (const char* address : { "http://[::1", "https://exa mple.com", "http://example.com:port/" }) {
        try {
            parseLaunchAddress(QString::fromUtf8(address));
            ADD_FAILURE() << address << " parsed";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.code(), u"invalid-url");
        }
    }
}

TEST(UrlLauncher, OpensOnlyStoredObjectsAsFiles)
{
    test::TempDataDir data;
    EmbeddedFileStorage storage(data.path() + QStringLiteral("/storage"));
    await(storage.open());
    await(storage.upload(QStringLiteral("students/ana@example.com/staff_documents/offer.pdf"), "offer"));
    // downloadUrl gives a local file address inside the storage root, the one kind of file a
    // download may open.
    const QUrl stored(await(storage.downloadUrl(QStringLiteral("students/ana@example.com/staff_documents/offer.pdf"))));
    const LaunchPolicy policy { storage.rootFolder() };

    QFile outside(data.file(QStringLiteral("accounts.db")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // A link inside the root that points to a file outside it, so the decision must go by where
    // the link leads, not by its path.
    ASSERT_TRUE(QFile::link(outside.fileName(), storage.rootFolder() + QStringLiteral("/link.db")));
    // A path that starts at the root but climbs out of it with "..".
    const QUrl escaping = QUrl::fromLocalFile(storage.rootFolder() + QStringLiteral("/../accounts.db"));

    EXPECT_TRUE(mayLaunch(stored, P::DownloadAddress, policy));
    EXPECT_FALSE(mayLaunch(stored, P::Link, policy));
    EXPECT_FALSE(mayLaunch(stored, P::StoredDataLink, policy));
    // With no folder in the policy, no file is allowed at all.
    EXPECT_FALSE(mayLaunch(stored, P::DownloadAddress, LaunchPolicy {}));
    EXPECT_FALSE(mayLaunch(QUrl::fromLocalFile(outside.fileName()), P::DownloadAddress, policy));
    EXPECT_FALSE(mayLaunch(escaping, P::DownloadAddress, policy));
    EXPECT_FALSE(
        mayLaunch(QUrl::fromLocalFile(storage.rootFolder() + QStringLiteral("/link.db")), P::DownloadAddress, policy));
    // A path inside the root that names nothing, and the root folder itself, are refused too, so
    // only existing files below the root pass.
    EXPECT_FALSE(mayLaunch(
        QUrl::fromLocalFile(storage.rootFolder() + QStringLiteral("/missing.pdf")), P::DownloadAddress, policy));
    EXPECT_FALSE(mayLaunch(QUrl::fromLocalFile(storage.rootFolder()), P::DownloadAddress, policy));
}

// Stands in for xdg-open: a script in the test's folder that writes down each address
// it is given and ends with `exitCode`, or, when `lingers`, runs on until the test
// releases it, as an opener does while the application it started stays open.
class FakeOpener {
public:
    explicit FakeOpener(int exitCode, bool lingers = false)
    {
        // The script appends its first argument and then "ended" to the opened file, and exits
        // with exitCode. With lingers, it first polls every 0.05 s for the released file before
        // ending.
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "printf '%s\\n' \"$1\" >> '%1'\n"
                                              "%2"
                                              "printf 'ended\\n' >> '%1'\n"
                                              "exit %3\n")
                                   .arg(folder_.file(QStringLiteral("opened")),
                                       lingers ? QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done\n")
                                                     .arg(folder_.file(QStringLiteral("released")))
                                               : QString(),
                                       QString::number(exitCode));
        QFile file(program());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        file.close();
        // Owner read, write and execute, so the launcher can run it as a program.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString program() const { return folder_.file(QStringLiteral("opener")); }
    // The arguments the opener was run with, one call a line.
    QStringList opened() const { return lines().filter(QRegularExpression(QStringLiteral("^(?!ended$)"))); }
    // Counts the runs that reached their end; a lingering run adds its line only after release().
    int ended() const { return int(lines().count(QStringLiteral("ended"))); }
    void release() const
    {
        QFile file(folder_.file(QStringLiteral("released")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }

private:
    QStringList lines() const
    {
        QFile file(folder_.file(QStringLiteral("opened")));
        // A missing log means the opener has not run yet, which reads as no lines.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    test::TempDataDir folder_;
};

// Long enough that only an opener that is still running has not answered.
constexpr std::chrono::milliseconds kNoTakenWait { test::kWaitLimitMs };

TEST(UrlLauncher, DesktopLauncherHandsAllowedAddressesToTheOpenerAndRefusesTheRest)
{
    test::TempDataDir storage;
    const QString stored = storage.file(QStringLiteral("passport.pdf"));
    QFile(stored).open(QIODevice::WriteOnly);
    FakeOpener opener(0);
    // The second argument answers whether some application handles a scheme; here every scheme is
    // handled.
    DesktopUrlLauncher launcher { LaunchPolicy { storage.path() }, [](const QString&) { return true; },
        DesktopOpener { opener.program(), kNoTakenWait } };

    auto opening = launcher.launch(QUrl(QStringLiteral("https://example.com/a")));
    // launch answers through the event loop, like the other services.
    EXPECT_FALSE(opening.isReady());
    EXPECT_TRUE(await(std::move(opening)));
    EXPECT_TRUE(await(launcher.launch(QUrl(QStringLiteral("mailto:a@example.com")))));
    // Refused addresses never reach the opener: the opened list below holds only the four allowed
    // ones.
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("ftp://example.com/f")))));
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("otpauth://totp/x?secret=A")))));
    EXPECT_TRUE(await(launcher.launch(QUrl(QStringLiteral("otpauth://totp/x?secret=A")), P::AuthenticatorSetup)));
    EXPECT_TRUE(await(launcher.launch(QUrl::fromLocalFile(stored), P::DownloadAddress)));

    EXPECT_EQ(opener.opened(),
        (QStringList { QStringLiteral("https://example.com/a"), QStringLiteral("mailto:a@example.com"),
            QStringLiteral("otpauth://totp/x?secret=A"), stored }))
        << "a stored file is handed over by its path";
}

TEST(UrlLauncher, DesktopLauncherKeepsASetUpLinkFromTheSystemWhenNoApplicationHandlesIt)
{
    FakeOpener opener(0);
    QStringList asked;
    // The handler check refuses every scheme and records what it was asked.
    DesktopUrlLauncher launcher { LaunchPolicy {},
        [&](const QString& scheme) {
            asked.append(scheme);
            return false;
        },
        DesktopOpener { opener.program(), kNoTakenWait } };

    // With no application for otpauth, the setup link is refused without running the opener.
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("otpauth://totp/x?secret=A")), P::AuthenticatorSetup)));
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("OTPAUTH://totp/x?secret=B")), P::AuthenticatorSetup)));
    // Web addresses keep the system's browser fallback.
    EXPECT_TRUE(await(launcher.launch(QUrl(QStringLiteral("https://example.com/b")), P::AuthenticatorSetup)));

    EXPECT_EQ(opener.opened(), QStringList { QStringLiteral("https://example.com/b") });
    // The scheme is asked in lower case both times, and the https launch did not consult the
    // check.
    EXPECT_EQ(asked, (QStringList { QStringLiteral("otpauth"), QStringLiteral("otpauth") }));
}

// The opener's outcome is the launch's: one that finds no application for the file
// (xdg-open's exit 3) or cannot be run is a failed open, and one that is still running
// has handed the address to an application. The window keeps running while it waits.
TEST(UrlLauncher, DesktopLauncherReportsWhatTheOpenerMadeOfTheAddress)
{
    test::TempDataDir storage;
    const QString stored = storage.file(QStringLiteral("passport.pdf"));
    QFile(stored).open(QIODevice::WriteOnly);
    const LaunchPolicy policy { storage.path() };
    const auto any = [](const QString&) { return true; };

    FakeOpener noApplication(3);
    // An opener that exits with 3 makes the launch fail.
    DesktopUrlLauncher failing { policy, any, DesktopOpener { noApplication.program(), kNoTakenWait } };
    int turns = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++turns; });
    // A zero-interval timer counts event loop turns while the launches are awaited. A nonzero
    // count shows the wait did not block the loop.
    ticking.start(0);
    EXPECT_FALSE(await(failing.launch(QUrl::fromLocalFile(stored), P::DownloadAddress)));
    EXPECT_FALSE(await(failing.launch(QUrl(QStringLiteral("https://example.com/c")))));
    ticking.stop();
    // Both failures ran the opener, so the refusal came from its exit code, not from the decision.
    EXPECT_EQ(noApplication.opened().size(), 2) << "the opener was run";
    EXPECT_GT(turns, 0) << "the event loop waited for the opener";

    DesktopUrlLauncher missing { policy, any,
        DesktopOpener { storage.file(QStringLiteral("no-such-opener")), kNoTakenWait } };
    // An opener program that does not exist also gives false.
    EXPECT_FALSE(await(missing.launch(QUrl(QStringLiteral("https://example.com/d")))));

    FakeOpener application(0, true);
    // With a 50 ms wait, an opener still running when the wait ends counts as a success.
    DesktopUrlLauncher lingering { policy, any, DesktopOpener { application.program(), std::chrono::milliseconds(50) } };
    EXPECT_TRUE(await(lingering.launch(QUrl::fromLocalFile(stored), P::DownloadAddress)));
    EXPECT_EQ(application.ended(), 0) << "the application was left running";
    application.release();
    // Releasing the script lets it end on its own, which shows the launcher did not stop it.
    EXPECT_TRUE(test::waitUntil([&] { return application.ended() == 1; }));
    // Runs the event loop a little longer after the opener has ended.
    test::processEventsFor(100);
}

TEST(UrlLauncher, RecordingDoubleDecidesLikeTheRealOneAndCanFail)
{
    RecordingUrlLauncher launcher;
    EXPECT_TRUE(await(launcher.launch(QUrl(QStringLiteral("https://example.com")))));
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("file:///etc/passwd")))));
    // From here the system side fails, so an address the decision allows still gives false.
    launcher.setSystemFails(true);
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("https://example.com/2")))));
    ASSERT_EQ(launcher.calls().size(), 3u);
    // calls() keeps all three attempts, and opened() keeps only the one that went through.
    EXPECT_EQ(launcher.opened(), std::vector<QUrl> { QUrl(QStringLiteral("https://example.com")) });
}

} // namespace
} // namespace velmora

