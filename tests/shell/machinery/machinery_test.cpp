// Navigation stack, window notices, overlay dialogs and the guarded action.

#include "tests/shell/shell_harness.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "platform/core/call_gate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Makes a bare page with the given title; the navigator takes it when it is pushed.
ScreenPage* page(const char* title)
{
    return new ScreenPage(QString::fromLatin1(title));
}

// Found by object name, so a page must carry a child button named backButton.
QPushButton* backButton(QWidget* page)
{
    return page->findChild<QPushButton*>("backButton");
}

TEST(NavigationStack, PushPopAndReplaceAllWithTheBackControl)
{
    ShellHarness shell(page("Home"));
    Navigator& nav = shell.navigator();
    // A QPointer reads null once the page is deleted, which lets the test see the deferred delete
    // later.
    QPointer<QWidget> home = nav.top();
    EXPECT_FALSE(backButton(home)->isVisible()) << "the first page has nothing to go back to";
    // With one page on the stack, pop returns false and leaves that page in place.
    EXPECT_FALSE(nav.pop()) << "the last page is never closed";

    auto* detail = page("Detail");
    nav.push(detail);
    // processEvents lets the pushed page show, so the back button's visibility reflects the shown
    // stack.
    QApplication::processEvents();
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_TRUE(backButton(detail)->isVisible());

    QTest::mouseClick(backButton(detail), Qt::LeftButton);
    EXPECT_EQ(nav.top(), home.data());
    // Checked straight after the click, before any posted DeferredDelete has run.
    EXPECT_TRUE(isScreenGone(detail)) << "closed at once, before the deferred delete";

    QPointer<QWidget> second = page("Second");
    nav.push(second);
    auto* fresh = page("Fresh");
    // replaceAll drops both Home and Second, leaving a depth of 1 with Fresh on top.
    nav.replaceAll(fresh);
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.top(), fresh);
    EXPECT_TRUE(isScreenGone(home));
    EXPECT_TRUE(isScreenGone(second));
    // Flushing DeferredDelete runs the pending deletions, after which both QPointers read null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(home.isNull());
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(shell.scope->window()->windowTitle(), "Velmora Global");
}

TEST(WindowNotice, NewestWinsStaysFourSecondsAndOutlivesPageReplacement)
{
    ShellHarness shell;
    auto* first = page("First");
    shell.navigator().push(first);
    // A second notice replaces the first at once rather than waiting behind it.
    showNotice(first, "Saved");
    EXPECT_EQ(shell.notice(), "Saved");
    showNotice(first, "Saved again");
    EXPECT_EQ(shell.notice(), "Saved again");

    // The notice area's timer is found as its child; 4000 ms is the four seconds in the test name.
    auto* timer = shell.app->notices().findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 4000);
    EXPECT_TRUE(timer->isActive());

    // The notice belongs to the app window, not to a page, so replacing every page leaves its
    // text.
    shell.navigator().replaceAll(page("Elsewhere"));
    QApplication::processEvents();
    EXPECT_EQ(shell.notice(), "Saved again");
    const QRect box = shell.app->notices().geometry();
    // The notice's top is below half the window height.
    EXPECT_GT(box.top(), shell.app->height() / 2) << "the notice floats at the bottom";

    // Stopping the timer and invoking timeout by hand ends the notice without a four-second wait.
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(shell.notice(), "");
}

// Maps a widget's top-left corner into the window and keeps its size, giving its rect in window
// coordinates.
QRect rectIn(const QWidget* window, const QWidget* w)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// A short form whose last control stands where the notice shows: a page that needs no
// scrolling until the notice comes.
struct FormUnderTheNotice {
    // The page is pushed and settled first so Save has a real position; only then can the gap be
    // sized from it.
    explicit FormUnderTheNotice(ShellHarness& shell)
        : page(new ScreenPage(QStringLiteral("Profile")))
    {
        QVBoxLayout* column = page->scrollColumn();
        column->addWidget(email);
        column->addWidget(gap);
        column->addWidget(phone);
        column->addWidget(save);
        shell.navigator().push(page);
        settle();
        // Save ends 45 px above the bottom of the window, in the notice's band.
        gap->setFixedHeight(shell.app->height() - 45 - rectIn(shell.app, save).bottom());
        settle();
    }
    // The page's own scroll bar; a maximum of 0 means the form fits without scrolling.
    QScrollBar* scroll() const { return page->scrollArea()->verticalScrollBar(); }

    ScreenPage* page;
    QLineEdit* email = new QLineEdit;
    QWidget* gap = new QWidget;
    QLineEdit* phone = new QLineEdit;
    QPushButton* save = new QPushButton(QStringLiteral("Save"));
};

// The notice stays at the bottom of the window whatever stands there; the page gets
// room below its last control while it shows, so that the control can be scrolled
// clear, and the control that raised the notice or that Tab reaches is scrolled clear.
TEST(WindowNotice, StaysAtTheBottomAndThePageScrollsItsControlsClear)
{
    // raisedBySave chooses which widget raises the notice and which control holds the focus
    // meanwhile.
    struct Case {
        const char* name;
        bool raisedBySave;
    };
    for (const Case c : { Case { "raised by the page", false }, Case { "raised by Save", true } }) {
        SCOPED_TRACE(c.name);
        ShellHarness shell(nullptr, QSize(800, 600));
        FormUnderTheNotice form(shell);
        // The form must fit before the notice comes, so any scroll range found later is the room
        // the notice adds.
        ASSERT_EQ(form.scroll()->maximum(), 0) << "the form fits the window";
        const QWidget* app = shell.app;
        if (c.raisedBySave)
            form.save->setFocus();
        else
            form.email->setFocus();
        showNotice(c.raisedBySave ? static_cast<QWidget*>(form.save) : form.page, "Profile saved");
        // Waiting 400 ms lets the notice appear and any scroll it causes settle before geometry is
        // read.
        processEventsFor(400);
        const QRect notice = shell.app->notices().geometry();
        EXPECT_GT(notice.bottom(), app->height() - 40) << "the notice stands at the bottom of the window";
        const QRect save = rectIn(app, form.save);
        if (c.raisedBySave) {
            // When Save raised the notice, the page must already have scrolled Save above it.
            EXPECT_FALSE(save.intersects(notice)) << "the button that raised the notice is under it";
        } else {
            ASSERT_TRUE(save.intersects(notice)) << "the fixture puts Save under the notice";
            // When the page raised it while Email held the focus, the page must not scroll on its
            // own.
            EXPECT_EQ(form.scroll()->value(), 0) << "the page stays where the reader left it";
            // Scrolling to the end must lift Save above the notice, which only works if room was
            // added below the last control.
            form.scroll()->setValue(form.scroll()->maximum());
            EXPECT_LT(rectIn(app, form.save).bottom(), notice.top()) << "the page cannot scroll Save clear";

            form.scroll()->setValue(0);
            form.email->setFocus();
            // Tab from Email passes Phone and lands on Save, as the assert confirms; after settle
            // Save must stand above the notice.
            QTest::keyClick(form.email, Qt::Key_Tab);
            QTest::keyClick(form.phone, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), form.save);
            settle();
            EXPECT_LT(rectIn(app, form.save).bottom(), notice.top()) << "Tab reached Save under the notice";
        }

        // Dismissing the notice must take the added room away, so the scroll range returns to 0.
        shell.app->notices().dismiss();
        settle();
        EXPECT_EQ(form.scroll()->maximum(), 0) << "the room goes with the notice";
    }
}

// A booking's new row arrives under a notice already shown: the notice stays where it
// stands, a click there still presses the row's buttons, and the page can scroll them clear.
TEST(WindowNotice, NeverTakesAClickAndLeavesNewControlsReachable)
{
    ShellHarness shell;
    auto* page = new ScreenPage(QStringLiteral("Consultations"));
    QVBoxLayout* column = page->scrollColumn();
    shell.navigator().push(page);
    settle();
    // The notice is shown before the row exists, so its place is fixed first and the row is put
    // under it afterwards.
    showNotice(page, "Consultation booked");
    processEventsFor(400);
    const QRect first = shell.app->notices().geometry();

    auto* row = new QWidget;
    auto* buttons = new QHBoxLayout(row);
    auto* cancel = new QPushButton("Cancel");
    auto* change = new QPushButton("Change date && time");
    int presses = 0;
    for (QPushButton* button : { cancel, change }) {
        buttons->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [&] { ++presses; });
    }
    auto* gap = new QWidget;
    column->addWidget(gap);
    column->addWidget(row);
    settle();
    // Sizes the gap from the difference between the notice's centre and the row's centre, which
    // moves the row onto the notice's middle line.
    gap->setFixedHeight(first.center().y() - rectIn(shell.app, row).center().y());
    processEventsFor(400);
    // The notice keeps its geometry although content appeared under it.
    EXPECT_EQ(shell.app->notices().geometry(), first) << "the notice moved";
    for (QPushButton* button : { cancel, change }) {
        const QPoint centre = button->mapTo(shell.app, button->rect().center());
        ASSERT_TRUE(first.contains(centre)) << "the fixture puts the buttons under the notice";
        // childAt returning the button means the notice takes no mouse input there; the click then
        // reaches the button, and presses counts both.
        EXPECT_EQ(shell.app->childAt(centre), button) << "the notice takes the click";
        QTest::mouseClick(shell.app->childAt(centre), Qt::LeftButton);
    }
    EXPECT_EQ(presses, 2);

    QScrollBar* scroll = page->scrollArea()->verticalScrollBar();
    // At the end of the scroll range both buttons must stand above the notice's top.
    scroll->setValue(scroll->maximum());
    for (QPushButton* button : { cancel, change })
        EXPECT_LT(rectIn(shell.app, button).bottom(), first.top())
            << "the page cannot scroll " << button->text().toStdString() << " clear";
}

TEST(NavigationStack, EscapeAndAltLeftGoBackButNeverPastTheFirstPageOrAHeldPage)
{
    ShellHarness shell(page("Home"));
    Navigator& nav = shell.navigator();
    // Two passes, each on a fresh Detail page: Escape sent to a text field, then Alt+Left sent to
    // the page.
    for (const auto& [key, modifiers] : { std::pair { Qt::Key_Escape, Qt::KeyboardModifiers() },
             std::pair { Qt::Key_Left, Qt::KeyboardModifiers(Qt::AltModifier) } }) {
        auto* detail = page("Detail");
        auto* field = new QLineEdit;
        detail->scrollColumn()->addWidget(field);
        nav.push(detail);
        QApplication::processEvents();
        // A text field keeps Alt+Left for itself; the page passes it on.
        QTest::keyClick(key == Qt::Key_Escape ? static_cast<QWidget*>(field) : detail, key, modifiers);
        EXPECT_EQ(nav.depth(), 1) << key;
    }
    // With only Home left, Escape changes nothing and the depth stays 1.
    QTest::keyClick(nav.top(), Qt::Key_Escape);
    EXPECT_EQ(nav.depth(), 1);

    auto* busy = page("Signing in");
    // Setting kHoldsBackProperty to true marks the page as one that keys may not close.
    busy->setProperty(Navigator::kHoldsBackProperty, true);
    nav.push(busy);
    QTest::keyClick(busy, Qt::Key_Escape);
    EXPECT_EQ(nav.top(), busy) << "a page that holds its place is not closed by a key";
}

TEST(OverlayDialog, ReturnPressesTheFocusedButtonOrFromAFieldTheFilledAction)
{
    ShellHarness shell;
    QWidget* home = shell.navigator().top();
    // Answer codes passed to addAction and expected back from the dialog task.
    enum { Cancel = 0, Save = 1 };
    // With fromField true, Return in the field picks the filled Save (1); otherwise Return on the
    // focused Cancel picks Cancel (0).
    for (const bool fromField : { true, false }) {
        auto* card = new DialogCard("Rename");
        auto* field = new QLineEdit;
        card->body()->addWidget(field);
        QPushButton* cancel = card->addAction("Cancel", Cancel);
        card->addAction("Save", Save, true);
        // setInitialFocus gives the field the focus when the card opens, so the typed text lands
        // in it.
        card->setInitialFocus(field);
        auto task = openDialog(home, card);
        QApplication::processEvents();
        if (fromField) {
            QTest::keyClicks(field, "New name");
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            cancel->setFocus();
            QTest::keyClick(cancel, Qt::Key_Return);
        }
        EXPECT_EQ(await(std::move(task)), fromField ? Save : Cancel);
    }
}

struct ConfirmOutcome {
    std::optional<bool> answer;
};

QCoro::Task<> askToDelete(QWidget* from, ConfirmOutcome* outcome)
{
    // The confirm dialog's answer is stored for the loop to check: true only for the confirm
    // button here.
    outcome->answer = co_await confirmDialog(from, "Delete note?", "This cannot be undone.", "Delete");
}

TEST(OverlayDialog, ScrimClickAndEscapeAnswerNoTheConfirmButtonYes)
{
    ShellHarness shell;
    QWidget* home = shell.navigator().top();

    // Four ways to close the dialog, each paired with the answer it must give.
    enum class Close { Scrim, Escape, Cancel, Confirm };
    for (const auto& [how, expected] : { std::pair { Close::Scrim, false }, std::pair { Close::Escape, false },
             std::pair { Close::Cancel, false }, std::pair { Close::Confirm, true } }) {
        ConfirmOutcome outcome;
        auto task = askToDelete(home, &outcome);
        DialogCard* card = shell.app->topDialog();
        ASSERT_NE(card, nullptr);
        QApplication::processEvents();
        // The navigator is disabled while a dialog shows and must be enabled again once the dialog
        // closes.
        EXPECT_FALSE(shell.navigator().isEnabled()) << "the page takes no input under a dialog";
        // The card's parent is the scrim; it covers the whole app rect, and the card's centre sits
        // within one pixel of the window's middle.
        QWidget* scrim = card->parentWidget();
        EXPECT_EQ(scrim->geometry(), shell.app->rect());
        EXPECT_NEAR(card->geometry().center().x(), shell.app->width() / 2, 1);
        switch (how) {
        case Close::Scrim:
            // Point (5, 5) on the scrim lies outside the centred card, so the click lands on the
            // dimmed layer.
            QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(5, 5));
            break;
        case Close::Escape:
            QTest::keyClick(card->findChild<QPushButton*>(), Qt::Key_Escape);
            break;
        case Close::Cancel:
            // In findChildren order, index 0 is Cancel and index 1 the confirm button, as the next
            // test checks by text and kind.
            QTest::mouseClick(card->findChildren<QPushButton*>()[0], Qt::LeftButton);
            break;
        case Close::Confirm:
            QTest::mouseClick(card->findChildren<QPushButton*>()[1], Qt::LeftButton);
            break;
        }
        await(std::move(task));
        ASSERT_TRUE(outcome.answer.has_value());
        EXPECT_EQ(*outcome.answer, expected) << int(how);
        // After the dialog closes, no dialog is on top and the page takes input again.
        EXPECT_EQ(shell.app->topDialog(), nullptr);
        EXPECT_TRUE(shell.navigator().isEnabled());
    }
}

// Cancel stands beside the filled answer as a button, not as bare text.
TEST(OverlayDialog, CancelIsOutlinedBesideTheFilledConfirmButton)
{
    ShellHarness shell;
    ConfirmOutcome outcome;
    auto task = askToDelete(shell.navigator().top(), &outcome);
    DialogCard* card = shell.app->topDialog();
    ASSERT_NE(card, nullptr);
    const QList<QPushButton*> buttons = card->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Cancel");
    // The kind property carries the style name the theme gives each button.
    EXPECT_EQ(buttons[0]->property("kind").toString(), "outlined");
    EXPECT_EQ(buttons[1]->property("kind").toString(), "filled");
    // Escape closes the card so the task can end.
    QTest::keyClick(buttons[0], Qt::Key_Escape);
    await(std::move(task));
}

// A dialog closed while its opener is busy (disabled for the dialog's action) gives the
// focus back once the opener is enabled again; meanwhile it rests on the page, never on
// the next control a key would press. A user who moved on meanwhile keeps their place.
TEST(OverlayDialog, FocusReturnsToAnOpenerBusyWhileItsDialogClosed)
{
    auto* home = new ScreenPage(QStringLiteral("Consultations"));
    ShellHarness shell(home);
    auto* change = new QPushButton(QStringLiteral("Change date && time"));
    auto* next = new QPushButton(QStringLiteral("Cancel"));
    home->scrollColumn()->addWidget(change);
    home->scrollColumn()->addWidget(next);
    settle();
    for (const bool userMovesOn : { false, true }) {
        SCOPED_TRACE(userMovesOn);
        change->setFocus(Qt::OtherFocusReason);
        ConfirmOutcome outcome;
        auto task = askToDelete(change, &outcome);
        ASSERT_NE(shell.app->topDialog(), nullptr);
        // Disabling the opener while its dialog is open makes it busy, so the focus cannot go back
        // to it when the dialog closes.
        change->setEnabled(false);
        QTest::keyClick(shell.app->window()->focusWidget(), Qt::Key_Escape);
        await(std::move(task));
        // With the opener disabled, the focus rests on the page itself and not on the next button.
        EXPECT_EQ(shell.app->window()->focusWidget(), home);
        if (userMovesOn)
            next->setFocus(Qt::TabFocusReason);
        change->setEnabled(true);
        // Re-enabling Change gives it back the focus only if the user did not move; otherwise Next
        // keeps it.
        EXPECT_EQ(shell.app->window()->focusWidget(), userMovesOn ? next : change);
    }
}

// Tab and Shift+Tab step only through the controls of the card, each of which draws
// its focus ring; neither the dimmed layer nor a body that does not scroll is a stop
// where the focus would vanish from sight.
TEST(OverlayDialog, TabStopsOnlyOnTheControlsOfTheCard)
{
    ShellHarness shell;
    QWidget* home = shell.navigator().top();
    for (const Qt::Key key : { Qt::Key_Tab, Qt::Key_Backtab }) {
        ConfirmOutcome outcome;
        auto task = askToDelete(home, &outcome);
        DialogCard* card = shell.app->topDialog();
        ASSERT_NE(card, nullptr);
        settle();
        const QList<QPushButton*> buttons = card->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 2);
        // Starting on Cancel, six presses pass each button three times, so any extra stop would
        // fail the push-button check or show up in stops.
        buttons[0]->setFocus(Qt::OtherFocusReason);
        QSet<QWidget*> stops;
        for (int press = 0; press < 6; ++press) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            stops.insert(focus);
            EXPECT_NE(qobject_cast<QPushButton*>(focus), nullptr)
                << "focus on " << focus->metaObject()->className() << " "
                << focus->objectName().toStdString() << " after " << press + 1 << " presses";
        }
        // The stops must be exactly the card's two buttons.
        EXPECT_EQ(stops, QSet<QWidget*>(buttons.begin(), buttons.end()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        await(std::move(task));
    }
}

TEST(OverlayDialog, ACardThatTheScrimMustNotCloseStaysAndReplacingTheStackDismissesIt)
{
    ShellHarness shell;
    auto* card = new DialogCard("Verify");
    // With setScrimDismisses(false), a click on the scrim leaves the card open and the answer
    // empty.
    card->setScrimDismisses(false);
    auto* field = new QLineEdit;
    card->body()->addWidget(field);
    card->setInitialFocus(field);
    card->addAction("Go", 1, true);
    std::optional<int> answer;
    // The coroutine takes all it uses as parameters rather than captures, and writes the answer
    // into the caller's optional.
    auto run = [](QWidget* from, DialogCard* card, std::optional<int>* answer) -> QCoro::Task<> {
        *answer = co_await openDialog(from, card);
    };
    auto task = run(shell.navigator().top(), card, &answer);
    QApplication::processEvents();
    EXPECT_EQ(shell.scope->focusWidget(), field) << "the field takes the keyboard once the window is active";
    // Point (3, 3) is in the scrim's corner, away from the card.
    QTest::mouseClick(card->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
    settle();
    EXPECT_FALSE(answer.has_value());

    // Replacing the whole stack closes the open dialog, which ends with kDismissed.
    shell.navigator().replaceAll(page("Signed out"));
    await(std::move(task));
    EXPECT_EQ(answer, DialogCard::kDismissed);
}

// A screen action guarded the way screens write it.
QCoro::Task<> saveNote(QWidget* screen, QPushButton* button, CallGate* backend, bool* finished)
{
    // The guard disables the button while the call runs; a false result from run skips the notice
    // and the finished flag.
    ActionGuard guard(screen, { button });
    if (!co_await guard.run(backend->pass("save")))
        co_return;
    showNotice(screen, "Note saved");
    *finished = true;
}

TEST(GuardedAction, DisablesItsControlsShowsAFailureAndEnablesThemAgain)
{
    ShellHarness shell;
    auto* screen = page("Notes");
    auto* button = theme::filledButton("Save", screen);
    screen->bodyLayout()->addWidget(button);
    shell.navigator().push(screen);
    CallGate backend;

    // hold keeps the call pending so the disabled state can be checked before release.
    backend.hold();
    bool finished = false;
    auto running = saveNote(screen, button, &backend, &finished);
    EXPECT_FALSE(button->isEnabled());
    backend.release();
    await(std::move(running));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(shell.notice(), "Note saved");

    // failNext makes the next call fail with this message; the notice shows it without the leading
    // "Exception: ".
    backend.failNext("permission-denied", "Exception: Only staff can change this note.");
    finished = false;
    await(saveNote(screen, button, &backend, &finished));
    EXPECT_FALSE(finished);
    EXPECT_EQ(shell.notice(), "Only staff can change this note.");
    EXPECT_TRUE(button->isEnabled());
}

TEST(GuardedAction, ThePressedButtonReadsWorkingWhileTheWaitLastsOverHalfASecond)
{
    for (const bool fails : { false, true }) {
        SCOPED_TRACE(fails ? "failure" : "success");
        ShellHarness shell;
        auto* screen = page("Notes");
        auto* button = theme::filledButton("Save", screen);
        screen->bodyLayout()->addWidget(button);
        shell.navigator().push(screen);
        CallGate backend;
        backend.hold();
        if (fails)
            backend.failNext("unavailable", "The server cannot be reached.");
        bool finished = false;
        auto running = saveNote(screen, button, &backend, &finished);
        // After 250 ms the label is unchanged; it must read Working... within the next two
        // seconds, and read Save again once the call ends.
        QTest::qWait(250);
        EXPECT_EQ(button->text(), "Save") << "a quick answer changes nothing";
        EXPECT_TRUE(waitUntil([&] { return button->text() == "Working..."; }, 2000));
        backend.release();
        await(std::move(running));
        EXPECT_EQ(button->text(), "Save");
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST(GuardedAction, StopsQuietlyWhenTheScreenIsClosedDuringTheWait)
{
    for (const bool fails : { false, true }) {
        ShellHarness shell;
        auto* screen = page("Notes");
        auto* button = theme::filledButton("Save", screen);
        shell.navigator().push(screen);
        CallGate backend;
        backend.hold();
        if (fails)
            backend.failNext("unavailable", "The backend is away.");
        bool finished = false;
        auto running = saveNote(screen, button, &backend, &finished);
        // Popping closes the screen while the call is held; after release neither the finished
        // flag nor a notice appears, whether the call succeeds or fails.
        shell.navigator().pop();
        backend.release();
        await(std::move(running));
        EXPECT_FALSE(finished);
        EXPECT_EQ(shell.notice(), "") << (fails ? "failure" : "success");
    }
}

TEST(GuardedAction, FailureTextDropsOnlyALeadingException)
{
    // Wraps a message in a runtime_error exception pointer, the form failureNoticeText takes.
    const auto text
        = [](const char* message) { return failureNoticeText(std::make_exception_ptr(std::runtime_error(message))); };
    // Only a prefix at the very start is dropped; one further in stays, and a blank message gives
    // the generic sentence.
    EXPECT_EQ(text("Exception: Slot already taken"), "Slot already taken");
    EXPECT_EQ(text("Upload failed. Exception: quota"), "Upload failed. Exception: quota");
    EXPECT_EQ(text("  "), "Something went wrong. Please try again.");
}

} // namespace
} // namespace velmora::test
