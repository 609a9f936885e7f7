// The sign-in frame with its entry animation, the staff code prompt and the logo.

#include "tests/shell/shell_harness.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/reveal_on_entry.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/road/auth_shell.h"
#include "app/shell/security/staff_totp_challenge_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(AuthShell, BackReturnsToThePageBelowAndDoesNothingOnTheLastPage)
{
    // With only one page on the navigator, Back leaves both the depth and the top page unchanged.
    ShellHarness alone(new AuthShell("Sign in", new QLabel("form")));
    auto* only = static_cast<AuthShell*>(alone.navigator().top());
    QTest::mouseClick(only->backButton(), Qt::LeftButton);
    EXPECT_EQ(alone.navigator().depth(), 1);
    EXPECT_EQ(alone.navigator().top(), only);

    ShellHarness shell(new ScreenPage("Chooser"));
    QWidget* chooser = shell.navigator().top();
    auto* signIn = new AuthShell("Staff sign in", new QLabel("form"));
    shell.navigator().push(signIn);
    // The event loop runs once so the pushed page is set up before its title label is read by
    // object name.
    QApplication::processEvents();
    EXPECT_EQ(signIn->findChild<QLabel*>("authTitle")->text(), "Staff sign in");
    QTest::mouseClick(signIn->backButton(), Qt::LeftButton);
    EXPECT_EQ(shell.navigator().top(), chooser);
}

// The reveal is checked in three states: before its first frame, after its animation ends, and
// after a hide and show. A second reveal is deleted before its first frame.
TEST(RevealOnEntry, PlaysOnceAfterTheFirstFrameAndNeverWhenRemovedBefore)
{
    ShellHarness shell;
    auto* page = static_cast<ScreenPage*>(shell.navigator().top());
    auto* child = new QLabel("card");
    auto* reveal = new RevealOnEntry(child, QPointF(0, 0.03));
    page->scrollColumn()->addWidget(reveal);
    reveal->show();
    // Until the first frame, the child carries a graphics effect that draws it transparent and
    // displaced.
    EXPECT_FALSE(reveal->isRevealed()) << "transparent and displaced until the first frame is done";
    EXPECT_NE(child->graphicsEffect(), nullptr);
    settle();
    EXPECT_TRUE(reveal->isRevealed());
    // After the animation's 650 ms, the effect is removed, so the child draws without it.
    processEventsFor(650);
    EXPECT_EQ(child->graphicsEffect(), nullptr) << "at rest the child is drawn directly";
    reveal->hide();
    reveal->show();
    QApplication::processEvents();
    EXPECT_EQ(child->graphicsEffect(), nullptr) << "showing it again does not replay";

    // This part only needs settle to run without a crash after the widget is deleted with its
    // reveal still pending.
    auto* early = new RevealOnEntry(new QLabel("gone"), QPointF(0, 0.03));
    page->scrollColumn()->addWidget(early);
    early->show();
    delete early; // removed before its first frame: the pending reveal must not run
    settle();
}

// done shows the coroutine finished. An empty optional means the dialog closed without a code, as
// opposed to a code being typed.
struct CodeOutcome {
    bool done = false;
    std::optional<QString> code;
};

// The wrapper lets the test start the prompt, work the dialog while the coroutine is suspended,
// and then read the result.
QCoro::Task<> askCode(QWidget* from, EnrolledFactor hint, CodeOutcome* outcome)
{
    outcome->code = co_await askStaffTotpCode(from, std::move(hint));
    outcome->done = true;
}

TEST(StaffTotpChallenge, ReturnsTheTypedCodeOrNothing)
{
    ShellHarness shell(nullptr, QSize(1000, 800));
    QWidget* page = shell.navigator().top();
    enum class Close { Verify, Cancel, Escape };
    for (Close how : { Close::Verify, Close::Cancel, Close::Escape }) {
        CodeOutcome outcome;
        // A QCoro task starts running immediately, so the dialog is already on screen when the
        // call returns.
        auto task = askCode(page, EnrolledFactor { "f1", "Work phone", "totp", {} }, &outcome);
        auto* dialog = qobject_cast<StaffTotpChallengeDialog*>(shell.app->topDialog());
        ASSERT_NE(dialog, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(dialog->contentWidth(), 420);
        EXPECT_EQ(shell.scope->focusWidget(), dialog->codeField());
        // The click lands at (4, 4) of the dialog's parent, outside the dialog, and must leave it
        // open.
        QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(4, 4));
        EXPECT_EQ(shell.app->topDialog(), dialog) << "a click beside it does not close it";
        // The leading space shows that the code comes back untrimmed.
        QTest::keyClicks(dialog->codeField(), " 123456");
        // The buttons are indexed in the order findChildren returns them: Cancel first, then
        // Verify.
        const auto buttons = dialog->findChildren<QPushButton*>();
        switch (how) {
        case Close::Verify:
            QTest::mouseClick(buttons[1], Qt::LeftButton);
            break;
        case Close::Cancel:
            QTest::mouseClick(buttons[0], Qt::LeftButton);
            break;
        case Close::Escape:
            QTest::keyClick(dialog->codeField(), Qt::Key_Escape);
            break;
        }
        // await drives the event loop until the task ends, whichever way the dialog closed.
        await(std::move(task));
        ASSERT_TRUE(outcome.done);
        if (how == Close::Verify)
            EXPECT_EQ(outcome.code, QString(" 123456")) << "as typed; the sign-in page trims it";
        else
            EXPECT_EQ(outcome.code, std::nullopt);
    }
}

TEST(StaffTotpChallenge, PromptNamesTheAuthenticatorOrSaysYourAuthenticatorApp)
{
    // An empty display name makes the prompt fall back to "your authenticator app".
    EXPECT_EQ(StaffTotpChallengeDialog::promptFor({ "f1", "Work phone", "totp", {} }),
        "Enter the current code from Work phone to continue into the staff workspace.");
    EXPECT_EQ(StaffTotpChallengeDialog::promptFor({ "f1", "", "totp", {} }),
        "Enter the current code from your authenticator app to continue into the staff workspace.");
}

TEST(LogoMark, IsPackagedWithTheLibrary)
{
    // A non-null pixmap at the requested width shows that the logo resource is built into the
    // library.
    const QPixmap mark = logoMark(96);
    ASSERT_FALSE(mark.isNull());
    EXPECT_EQ(mark.width(), 96);
}

} // namespace
} // namespace velmora::test
