#include "platform/core/service_error.h"
#include "platform/os/desktop_url_launcher.h"
#include "platform/os/recording_url_launcher.h"
#include "platform/storage/embedded_file_storage.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include <QDesktopServices>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::await;
using P = LaunchPurpose;

struct LaunchCase {
    const char* name;
    const char* address;
    LaunchPurpose purpose;
    bool allowed;
};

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
    const QUrl url = parseLaunchAddress(QString::fromUtf8(c.address));
    EXPECT_EQ(mayLaunch(url, c.purpose, LaunchPolicy { QStringLiteral("/tmp") }), c.allowed) << c.address;
}

INSTANTIATE_TEST_SUITE_P(UrlLauncher, LaunchDecision, ::testing::ValuesIn(kLaunchCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlLauncher, MalformedAddressesFailToParse)
{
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
    const QUrl stored(await(storage.downloadUrl(QStringLiteral("students/ana@example.com/staff_documents/offer.pdf"))));
    const LaunchPolicy policy { storage.rootFolder() };

    QFile outside(data.file(QStringLiteral("accounts.db")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(outside.fileName(), storage.rootFolder() + QStringLiteral("/link.db")));
    const QUrl escaping = QUrl::fromLocalFile(storage.rootFolder() + QStringLiteral("/../accounts.db"));

    EXPECT_TRUE(mayLaunch(stored, P::DownloadAddress, policy));
    EXPECT_FALSE(mayLaunch(stored, P::Link, policy));
    EXPECT_FALSE(mayLaunch(stored, P::StoredDataLink, policy));
    EXPECT_FALSE(mayLaunch(stored, P::DownloadAddress, LaunchPolicy {}));
    EXPECT_FALSE(mayLaunch(QUrl::fromLocalFile(outside.fileName()), P::DownloadAddress, policy));
    EXPECT_FALSE(mayLaunch(escaping, P::DownloadAddress, policy));
    EXPECT_FALSE(
        mayLaunch(QUrl::fromLocalFile(storage.rootFolder() + QStringLiteral("/link.db")), P::DownloadAddress, policy));
    EXPECT_FALSE(mayLaunch(
        QUrl::fromLocalFile(storage.rootFolder() + QStringLiteral("/missing.pdf")), P::DownloadAddress, policy));
    EXPECT_FALSE(mayLaunch(QUrl::fromLocalFile(storage.rootFolder()), P::DownloadAddress, policy));
}

// Stands in for the browser and the mail program: the desktop hands matching
// addresses here instead of to an outside application.
class AddressCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> caught;

public slots:
    void open(const QUrl& url) { caught.append(url); }
};

TEST(UrlLauncher, DesktopLauncherHandsAllowedAddressesToTheSystemAndRefusesTheRest)
{
    AddressCatcher catcher;
    for (const char* scheme : { "https", "mailto", "ftp", "otpauth" })
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    DesktopUrlLauncher launcher { LaunchPolicy {}, [](const QString&) { return true; } };

    auto opening = launcher.launch(QUrl(QStringLiteral("https://example.com/a")));
    EXPECT_FALSE(opening.isReady());
    EXPECT_TRUE(await(std::move(opening)));
    EXPECT_TRUE(await(launcher.launch(QUrl(QStringLiteral("mailto:a@example.com")))));
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("ftp://example.com/f")))));
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("otpauth://totp/x?secret=A")))));
    EXPECT_TRUE(await(launcher.launch(QUrl(QStringLiteral("otpauth://totp/x?secret=A")), P::AuthenticatorSetup)));

    for (const char* scheme : { "https", "mailto", "ftp", "otpauth" })
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    EXPECT_EQ(catcher.caught,
        (QList<QUrl> { QUrl(QStringLiteral("https://example.com/a")), QUrl(QStringLiteral("mailto:a@example.com")),
            QUrl(QStringLiteral("otpauth://totp/x?secret=A")) }));
}

TEST(UrlLauncher, DesktopLauncherKeepsASetUpLinkFromTheSystemWhenNoApplicationHandlesIt)
{
    AddressCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("otpauth"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QStringList asked;
    DesktopUrlLauncher launcher { LaunchPolicy {}, [&](const QString& scheme) {
                                     asked.append(scheme);
                                     return false;
                                 } };

    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("otpauth://totp/x?secret=A")), P::AuthenticatorSetup)));
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("OTPAUTH://totp/x?secret=B")), P::AuthenticatorSetup)));
    // Web addresses keep the system's browser fallback.
    EXPECT_TRUE(await(launcher.launch(QUrl(QStringLiteral("https://example.com/b")), P::AuthenticatorSetup)));

    QDesktopServices::unsetUrlHandler(QStringLiteral("otpauth"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.caught, QList<QUrl> { QUrl(QStringLiteral("https://example.com/b")) });
    EXPECT_EQ(asked, (QStringList { QStringLiteral("otpauth"), QStringLiteral("otpauth") }));
}

TEST(UrlLauncher, RecordingDoubleDecidesLikeTheRealOneAndCanFail)
{
    RecordingUrlLauncher launcher;
    EXPECT_TRUE(await(launcher.launch(QUrl(QStringLiteral("https://example.com")))));
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("file:///etc/passwd")))));
    launcher.setSystemFails(true);
    EXPECT_FALSE(await(launcher.launch(QUrl(QStringLiteral("https://example.com/2")))));
    ASSERT_EQ(launcher.calls().size(), 3u);
    EXPECT_EQ(launcher.opened(), std::vector<QUrl> { QUrl(QStringLiteral("https://example.com")) });
}

} // namespace
} // namespace velmora

#include "url_launcher_test.moc"
