// Where the keyboard focus goes while an action runs and after a dialog: it never lands
// on the next control of the page (which the next key press would press), the page does
// not scroll to one, and it comes back to the control that started the action.

#include "tests/shell/shell_harness.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "platform/core/call_gate.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Runs the call under an ActionGuard that covers only Post; while the gate holds the call, this
// coroutine stays suspended and the test can inspect focus and scroll.
QCoro::Task<> postThroughGate(QWidget* screen, QPushButton* post, CallGate* backend)
{
    ActionGuard guard(screen, { post });
    co_await guard.run(backend->pass("post"));
}

// "Post" at the top of a long page, "Leave Community" far below it.
struct CommunityLikePage {
    // Post first, then a 1500 px filler, then Leave, so Leave sits far below a 500 px window; a
    // focus jump to Leave would scroll the page, which scrolled shows.
    explicit CommunityLikePage(ShellHarness& shell)
    {
        screen = new ScreenPage(QStringLiteral("Community"));
        post = theme::filledButton(QStringLiteral("Post"));
        auto* filler = new QWidget;
        filler->setFixedHeight(1500);
        leave = theme::outlinedButton(QStringLiteral("Leave Community"));
        // leaves counts presses of Leave; any value above zero means a key reached it.
        QObject::connect(leave, &QPushButton::clicked, [this] { ++leaves; });
        screen->scrollColumn()->addWidget(post);
        screen->scrollColumn()->addWidget(filler);
        screen->scrollColumn()->addWidget(leave);
        shell.navigator().push(screen);
        settle();
        post->setFocus();
    }
    int scrolled() const { return screen->scrollArea()->verticalScrollBar()->value(); }

    ScreenPage* screen;
    QPushButton* post;
    QPushButton* leave;
    int leaves = 0;
};

TEST(FocusKeeping, AGuardedActionKeepsTheFocusOffTheNextControlAndGivesItBack)
{
    // Runs once with a call that completes and once with one that fails; Post must be re-enabled
    // and refocused in both.
    for (const bool fails : { false, true }) {
        SCOPED_TRACE(fails ? "failed" : "completed");
        ShellHarness shell(nullptr, QSize(700, 500));
        CommunityLikePage page(shell);
        ASSERT_EQ(QApplication::focusWidget(), page.post);
        CallGate backend;
        // hold keeps the call pending, so the state while the guard has Post disabled can be
        // checked.
        backend.hold();
        if (fails)
            backend.failNext("unavailable", "The backend is away.");
        auto running = postThroughGate(page.screen, page.post, &backend);
        EXPECT_FALSE(page.post->isEnabled());
        EXPECT_NE(QApplication::focusWidget(), page.leave);
        EXPECT_EQ(page.scrolled(), 0) << "the page stays where it was";
        // Space and Return go to whatever holds the focus; had the focus moved to Leave, these
        // would press it and leaves would rise.
        for (Qt::Key key : { Qt::Key_Space, Qt::Key_Return })
            if (QWidget* focus = QApplication::focusWidget())
                QTest::keyClick(focus, key);
        EXPECT_EQ(page.leaves, 0) << "a second press reaches no other control";

        // release lets the call end, as a failure when failNext was set, after which the guard
        // enables Post and gives the focus back.
        backend.release();
        await(std::move(running));
        EXPECT_TRUE(page.post->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), page.post);
        EXPECT_EQ(page.scrolled(), 0);
    }
}

// Stores the confirm dialog's answer in storage the caller owns, so the test reads it once the
// task is awaited.
QCoro::Task<> askAndKeep(QWidget* from, std::optional<bool>* answer)
{
    *answer = co_await confirmDialog(from, "Leave the community?", "You can join again later.", "Leave", "Stay");
}

TEST(FocusKeeping, AClosedDialogGivesTheFocusBackToTheControlThatOpenedIt)
{
    ShellHarness shell;
    CommunityLikePage page(shell);
    // Leave is the control that opens the dialog, so closing the dialog must put the focus back
    // here.
    page.leave->setFocus();
    std::optional<bool> answer;
    auto asking = askAndKeep(page.screen, &answer);
    DialogCard* card = shell.app->topDialog();
    ASSERT_NE(card, nullptr);
    // Escape on a card button closes it with the answer false.
    QTest::keyClick(card->findChild<QPushButton*>(), Qt::Key_Escape);
    await(std::move(asking));
    EXPECT_EQ(answer, false);
    EXPECT_EQ(QApplication::focusWidget(), page.leave);
}

} // namespace
} // namespace velmora::test
