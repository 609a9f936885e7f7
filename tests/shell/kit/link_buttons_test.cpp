// The link button, the unavailable-action button and their notices.

#include "tests/shell/shell_harness.h"
#include "tests/support/temp_dir.h"

#include "app/shell/kit/link_buttons.h"
#include "platform/core/service_error.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Puts the button in the top page's scroll column and processes events so it is laid out and
// shown. It returns the same pointer, so a test can build the button inline.
template <typename Button> Button* addedToPage(ShellHarness& shell, Button* button)
{
    static_cast<ScreenPage*>(shell.navigator().top())->scrollColumn()->addWidget(button);
    QApplication::processEvents();
    return button;
}

TEST(UnavailableActionButton, IsEnabledAndEveryPressShowsItsMessageAgain)
{
    ShellHarness shell;
    // The button is enabled even though its action is unavailable, so a click reaches it and shows
    // the message.
    auto* button = addedToPage(shell, new UnavailableActionButton("Export", "Exports arrive with the next release."));
    EXPECT_TRUE(button->isEnabled());
    for (int press = 0; press < 3; ++press) {
        // Clears the previous notice before each press, so each press must show the message again
        // on its own.
        shell.app->notices().dismiss();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(shell.notice(), "Exports arrive with the next release.") << press;
    }
    // Pressing it never goes through the launcher.
    EXPECT_TRUE(shell.launcher.calls().empty());
}

TEST(ExternalResourceButton, OpensWebAddressesAndWordsEveryFailedOpen)
{
    struct Case {
        const char* name;
        const char* url;
        bool systemFails;
        bool opened;
    };
    // systemFails makes the harness launcher report that the system could not open the address.
    // opened is what the launcher is expected to record.
    const Case cases[] = {
        { "a web address opens", "https://www.gov.uk/student-visa", false, true },
        { "the system cannot open it", "https://www.gov.uk/student-visa", true, false },
        { "a scheme other than http or https is refused", "mailto:care@velmora.test", false, false },
        { "a file address is refused", "file:///etc/passwd", false, false },
    };
    for (const Case& c : cases) {
        ShellHarness shell;
        shell.launcher.setSystemFails(c.systemFails);
        auto* button = addedToPage(shell, new ExternalResourceButton("Visa guide", c.url));
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        // Each case records exactly one launcher call, so refused schemes are still handed to the
        // launcher, which records them as not opened. Every outcome except an opened address gives
        // the same notice.
        ASSERT_EQ(shell.launcher.calls().size(), 1u) << c.name;
        EXPECT_EQ(shell.launcher.calls()[0].opened, c.opened) << c.name;
        EXPECT_EQ(shell.notice(), c.opened ? "" : "Could not open the link right now.") << c.name;
    }
}

TEST(ExternalResourceButton, ADownloadNothingOpensSaysWhereItWasSaved)
{
    ShellHarness shell;
    // The file is created empty so it really exists on disk, and only the system's attempt to open
    // it fails.
    shell.launcher.setSystemFails(true);
    TempDataDir folder;
    const QString saved = folder.file(QStringLiteral("passport-scan.pdf"));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QWidget* page = shell.navigator().top();
    // A download address for a saved file that nothing could open resolves false, and the notice
    // names the saved path.
    EXPECT_FALSE(await(openExternalLink(page, QUrl::fromLocalFile(saved).toString(QUrl::FullyEncoded), LaunchPurpose::DownloadAddress)));
    EXPECT_EQ(shell.notice(),
        QStringLiteral("The file was saved as %1, but no program on this computer could open it.").arg(saved));
    // A web address, or a file that is not there, reads as any link that did not open.
    shell.app->notices().dismiss();
    EXPECT_FALSE(await(openExternalLink(page, QUrl::fromLocalFile(saved + QStringLiteral(".gone")).toString(QUrl::FullyEncoded),
        LaunchPurpose::DownloadAddress)));
    EXPECT_EQ(shell.notice(), "Could not open the link right now.");
}

// An unreadable address fails the returned task with a ServiceError coded "invalid-url", and it
// never reaches the launcher or shows a notice.
TEST(ExternalResourceButton, AnAddressThatCannotBeReadFailsWithoutANotice)
{
    ShellHarness shell;
    QWidget* page = shell.navigator().top();
    try {
        await(openExternalLink(page, "not an address"));
        ADD_FAILURE() << "expected a failure";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), "invalid-url");
    }
    EXPECT_EQ(shell.notice(), "");
    EXPECT_TRUE(shell.launcher.calls().empty());
}

TEST(ExternalResourceButton, NoNoticeWhenThePageClosedBeforeTheLauncherAnswered)
{
    ShellHarness shell;
    auto* page = new ScreenPage("Guides");
    shell.navigator().push(page);
    shell.launcher.setSystemFails(true);
    // Holding the gate keeps the launcher from answering until after the page is popped. The
    // failed open still resolves false, but no notice is shown for the page that is gone.
    shell.launcher.gate().hold();
    auto open = openExternalLink(page, "https://www.gov.uk/student-visa");
    shell.navigator().pop();
    shell.launcher.gate().release();
    EXPECT_FALSE(await(std::move(open)));
    EXPECT_EQ(shell.notice(), "");
}

} // namespace
} // namespace velmora::test
