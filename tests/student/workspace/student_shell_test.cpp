// The student shell: its two tab sets, the shown and the remembered tab, the pages it
// keeps, catalogue requests, the notification badge, the More menu, the home actions and
// the e-mail verification card.

#include "tests/shell/security/second_factor_shell.h"
#include "tests/student/workspace/workspace_harness.h"
#include "tests/support/tab_walk.h"

#include "app/student/workspace/home_tab.h"
#include "app/student/workspace/standalone_route.h"
#include "app/student/workspace/student_chat_page.h"
#include "app/student/workspace/student_profile_page.h"
#include "app/student/workspace/student_shell.h"
#include "app/student/workspace/verification_card.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Tests the student shell through a ShellWindow fixture, which builds a harness of a given size,
// adds the student, installs a fresh shell as the only route and counts every catalogue request.
// Windows narrower than 760 pixels get a set of four tabs plus a More menu, and wider ones get
// seven tabs and an e-mail pill; kWide and kNarrow sit on either side of that width. The shell
// keeps the selected index apart from the shown one, so a remembered tab that is missing from the
// narrow set falls back to Home until the window widens again. The verification tests use a
// second-factor backend whose student has an unverified address, and they cover the card's resend
// and refresh flows, its place in each layout and the Tab order around it.
const QSize kWide(1000, 800);
const QSize kNarrow(600, 800);

// Owns the harness and the shell opened last; the constructor adds the student record before the
// first shell is opened for that address.
struct ShellWindow {
    explicit ShellWindow(QSize size = kWide, const QString& email = kStudentEmail)
        : harness(nullptr, size)
    {
        addStudent(harness.store, email);
        open(email);
    }

    // A fresh route holding a fresh shell, as a new sign-in makes it.
    StudentShell* open(const QString& email)
    {
        // Each call builds a new shell and replaces the navigator's whole stack, so the earlier
        // shell is dropped and any tab it restores must come from per-address memory.
        shell = new StudentShell(email);
        // The counter lives on the fixture, so it keeps counting across reopenings of the same
        // window object.
        shell->setCatalogRequest([this](VelmoraStore&) { ++catalogRequests; });
        harness.navigator().replaceAll(shell);
        // EXPECT instead of ASSERT because this function returns a value; a failed wait is
        // recorded and the test carries on.
        EXPECT_TRUE(waitUntil([this] { return shell->shownPage() != nullptr; }));
        settle();
        return shell;
    }

    // Dereferences the shown page without a check, so it must be called only once open has shown
    // one.
    QString shownLabel() const { return shell->shownPage()->property("tabLabel").toString(); }
    void click(const QString& tab)
    {
        // A failed ASSERT here returns only from this void helper, so the calling test keeps
        // running after a missing button.
        QToolButton* button = shell->navigationBar()->button(tab);
        ASSERT_NE(button, nullptr) << tab.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    ShellHarness harness;
    StudentShell* shell = nullptr;
    int catalogRequests = 0;
};

TEST(StudentShell, TabSetsChangeAtSevenHundredSixty)
{
    // 759 is the widest narrow window; the resize to 760 below is the first width that gives the
    // wide set.
    ShellWindow window(QSize(759, 800));
    EXPECT_TRUE(window.shell->isNarrowLayout());
    EXPECT_EQ(window.shell->tabLabels(), QStringList({ "Home", "Explore", "Stay", "Documents" }));
    EXPECT_TRUE(window.shell->moreButton()->isVisible());
    EXPECT_FALSE(window.shell->emailPill()->isVisible());
    // The app bar is 68 pixels high in the narrow layout and 72 in the wide one, as the second
    // half checks.
    EXPECT_EQ(window.shell->appBar()->height(), 68);

    window.harness.resize(QSize(760, 800));
    settle();
    EXPECT_FALSE(window.shell->isNarrowLayout());
    EXPECT_EQ(window.shell->tabLabels(),
        QStringList({ "Home", "Explore", "Consult", "Documents", "Stay", "UK Life", "Support" }));
    EXPECT_FALSE(window.shell->moreButton()->isVisible());
    EXPECT_EQ(window.shell->emailPill()->text(), kStudentEmail);
    EXPECT_EQ(window.shell->appBar()->height(), 72);
    EXPECT_EQ(window.shell->navigationBar()->buttons().size(), 7);
}

TEST(StudentShell, RememberedTabBeyondTheNarrowSetShowsHomeUntilWidenedAgain)
{
    ShellWindow window(kWide);
    window.click("UK Life");
    EXPECT_EQ(window.shownLabel(), "UK Life");

    window.harness.resize(kNarrow);
    settle();
    // UK Life is index 5 in the wide set; the selection keeps 5 while the shown index drops to 0,
    // since the narrow set only has 0 to 3.
    EXPECT_EQ(window.shell->selectedIndex(), 5) << "the selection is kept";
    EXPECT_EQ(window.shell->shownIndex(), 0);
    EXPECT_EQ(window.shownLabel(), "Home");
    EXPECT_TRUE(window.shell->navigationBar()->button("Home")->isChecked());

    window.harness.resize(kWide);
    settle();
    EXPECT_EQ(window.shownLabel(), "UK Life");
    EXPECT_TRUE(window.shell->navigationBar()->button("UK Life")->isChecked());

    // The same index shows the tab at that place in the other set.
    window.click("Consult");
    window.harness.resize(kNarrow);
    settle();
    // Consult is index 2 in the wide set, and index 2 of the narrow set is Stay, so narrowing
    // shows Stay.
    EXPECT_EQ(window.shownLabel(), "Stay");
}

TEST(StudentShell, NarrowKeepsItsPagesAcrossTabsWideKeepsOnlyTheShownOne)
{
    ShellWindow narrow(kNarrow);
    // The narrow layout builds all four pages at once, and the wide one holds a single page.
    EXPECT_EQ(narrow.shell->pages().size(), 4);
    narrow.click("Stay");
    // The line edit is a child of the Stay page, so finding it again with its text proves the same
    // page object came back.
    auto* typed = new QLineEdit(narrow.shell->shownPage());
    QTest::keyClicks(typed, "London, near campus");
    narrow.click("Documents");
    narrow.click("Stay");
    ASSERT_EQ(narrow.shell->shownPage(), typed->parentWidget());
    EXPECT_EQ(typed->text(), "London, near campus");

    ShellWindow wide(kWide);
    EXPECT_EQ(wide.shell->pages().size(), 1);
    wide.click("Stay");
    // QPointer becomes null when the line edit is destroyed, which reveals whether its page was
    // deleted.
    QPointer<QLineEdit> gone = new QLineEdit(wide.shell->shownPage());
    QTest::keyClicks(gone, "London");
    wide.click("Documents");
    wide.click("Stay");
    // Posted DeferredDelete events are delivered first, so a page scheduled for deletion is
    // actually gone before the guard is read.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull()) << "switching tabs discards the wide page";
    // If the fresh Stay page has no line edits, this loop checks nothing.
    for (const QLineEdit* edit : wide.shell->shownPage()->findChildren<QLineEdit*>())
        EXPECT_TRUE(edit->text().isEmpty()) << "the new page starts empty";
}

TEST(StudentShell, CatalogueIsRequestedOnlyForTheTabsThatShowIt)
{
    ShellWindow narrow(kNarrow);
    EXPECT_EQ(narrow.catalogRequests, 0) << "Home needs no catalogue";
    narrow.click("Stay");
    // Stay shows the catalogue and asks once; the move to Documents leaves the count at 1.
    EXPECT_EQ(narrow.catalogRequests, 1);
    narrow.click("Documents");
    EXPECT_EQ(narrow.catalogRequests, 1);

    ShellWindow wide(kWide);
    wide.click("Consult");
    EXPECT_EQ(wide.catalogRequests, 0) << "index 2 is Consult on wide windows";
    wide.click("Explore");
    EXPECT_EQ(wide.catalogRequests, 1);
    wide.click("Stay");
    wide.click("UK Life");
    // Explore, Stay and UK Life each asked once, which gives 3; Consult and Documents add nothing.
    EXPECT_EQ(wide.catalogRequests, 3);
    // Narrowing and widening shows UK Life again without a click, and that must not count as a
    // request.
    wide.harness.resize(kNarrow);
    settle();
    wide.harness.resize(kWide);
    settle();
    EXPECT_EQ(wide.catalogRequests, 3) << "a resize alone never asks";
}

TEST(StudentShell, CatalogueTabRememberedFromEarlierIsRequestedAtTheFirstFrame)
{
    ShellWindow window(kWide);
    window.click("Explore");
    const int before = window.catalogRequests;
    // The reopened shell recovers Explore for the same address and asks for the catalogue once
    // while showing it first.
    window.open(kStudentEmail);
    EXPECT_EQ(window.shownLabel(), "Explore");
    EXPECT_EQ(window.catalogRequests, before + 1);
}

TEST(StudentShell, BadgeAddsUnreadNotificationsAndLiveUpdates)
{
    ShellWindow window(kWide);
    StudentRecord* student = window.harness.store.findStudent(kStudentEmail);
    EXPECT_FALSE(window.shell->badge()->isVisible());

    // Each row fills notifications first and then live updates, and marks the first `read` entries
    // across both lists as read; the badge counts the unread ones of both kinds.
    const struct {
        const char* name;
        int notifications;
        int updates;
        int read;
        QString badge;
    } rows[] = {
        { "none unread", 0, 0, 0, "" },
        { "read ones do not count", 2, 2, 4, "" },
        { "nine", 5, 4, 0, "9" },
        { "ten", 6, 4, 0, "9+" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        student->notifications.clear();
        student->liveUpdates.clear();
        int readLeft = row.read;
        for (int i = 0; i < row.notifications; ++i) {
            StudentNotificationEntry n;
            n.id = QStringLiteral("notification-%1").arg(i);
            // The comparison happens before the decrement, so exactly `read` entries are marked;
            // in the second row all four entries are read and the badge stays hidden.
            n.isRead = readLeft-- > 0;
            student->notifications.append(n);
        }
        for (int i = 0; i < row.updates; ++i) {
            StudentUpdateEntry u;
            u.id = QStringLiteral("update-%1").arg(i);
            u.isRead = readLeft-- > 0;
            student->liveUpdates.append(u);
        }
        // The lists are changed in place, so the store is told to notify before the badge is
        // checked.
        window.harness.store.notify();
        settle();
        EXPECT_EQ(window.shell->badge()->isVisible(), !row.badge.isEmpty());
        if (!row.badge.isEmpty()) {
            EXPECT_EQ(window.shell->badge()->text(), row.badge);
        }
    }
    // Zero gives empty text, which hides the badge, and any count over nine shows 9+; the ten row
    // is 6 plus 4 unread.
    EXPECT_EQ(StudentShell::badgeText(0), "");
    EXPECT_EQ(StudentShell::badgeText(9), "9");
    EXPECT_EQ(StudentShell::badgeText(10), "9+");
}

TEST(StudentShell, TabMemoryLastsTheRunForTheSameAddressOnly)
{
    ShellWindow window(kWide);
    window.click("Documents");
    // Sign-out and a new sign-in replace the whole stack with a fresh route.
    window.open(kStudentEmail);
    // Index 3 is Documents in the wide set, and the new shell restores it for the same address.
    EXPECT_EQ(window.shell->selectedIndex(), 3);
    EXPECT_EQ(window.shownLabel(), "Documents");

    // A second address has its own memory, so its first shell starts at index 0, Home.
    addStudent(window.harness.store, QStringLiteral("bilal@example.com"), QStringLiteral("Bilal"));
    window.open(QStringLiteral("bilal@example.com"));
    EXPECT_EQ(window.shell->selectedIndex(), 0);
    EXPECT_EQ(window.shownLabel(), "Home");
}

TEST(StudentShell, PageStorageWinsOnlyWithAWholeNumberOfZeroOrMore)
{
    const struct {
        const char* name;
        QVariant stored;
        int expected;
    } rows[] = {
        { "whole number", QVariant(6), 6 },
        { "negative", QVariant(-1), 3 },
        { "text", QVariant(QStringLiteral("4")), 3 },
        { "fraction", QVariant(2.5), 3 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ShellWindow window(kWide);
        window.click("Documents");
        // The router holds the shell inside its own route; a new shell there reads it.
        auto* route = new QWidget;
        // setProperty takes the name as a char pointer, so the key is turned into UTF-8 bytes
        // first.
        route->setProperty(StudentShell::pageStorageKey(kStudentEmail).toUtf8().constData(), row.stored);
        auto* shell = new StudentShell(kStudentEmail, route);
        window.harness.navigator().replaceAll(route);
        // At 1000 pixels the wide set applies, so the stored 6, Support, is a valid index.
        shell->resize(1000, 700);
        shell->refresh();
        EXPECT_EQ(shell->selectedIndex(), row.expected);
    }
}

TEST(StudentShell, MoreMenuPushesEachEntryUnderItsTitle)
{
    ShellWindow window(kNarrow);
    // There are five entries, and one caption differs from its page: Chat pushes a page titled
    // Private chat.
    const QList<QAction*> entries = window.shell->moreMenu()->actions();
    QStringList captions;
    for (QAction* a : entries)
        captions << a->text();
    EXPECT_EQ(captions, QStringList({ "Consultation booking", "Chat", "Community", "UK Life", "Support" }));

    const QStringList titles = { "Consultation booking", "Private chat", "Community", "UK Life", "Support" };
    for (int i = 0; i < entries.size(); ++i) {
        entries[i]->trigger();
        settle();
        auto* page = qobject_cast<ScreenPage*>(window.harness.navigator().top());
        ASSERT_NE(page, nullptr);
        // startsWith lets a title carry further text after the expected prefix.
        EXPECT_TRUE(page->title().startsWith(titles[i])) << page->title().toStdString();
        // Popping back to the shell means every entry is triggered from the same stack depth.
        window.harness.navigator().pop();
        settle();
    }
}

TEST(StudentShell, HomeConsultationActionOpensTheConsultTabWideAndPushesThePageNarrow)
{
    ShellWindow wide(kWide);
    auto* home = qobject_cast<StudentHomeTab*>(wide.shell->shownPage());
    ASSERT_NE(home, nullptr);
    // Task card 3 is the consultation action; in the wide layout it switches to Consult and pushes
    // nothing, so the depth stays 1.
    QTest::mouseClick(home->taskCards()[3], Qt::LeftButton);
    settle();
    EXPECT_EQ(wide.shownLabel(), "Consult");
    EXPECT_EQ(wide.harness.navigator().depth(), 1);

    ShellWindow narrow(kNarrow);
    home = qobject_cast<StudentHomeTab*>(narrow.shell->shownPage());
    ASSERT_NE(home, nullptr);
    QTest::mouseClick(home->taskCards()[3], Qt::LeftButton);
    settle();
    // The narrow set has no Consult tab, so the same card pushes a standalone route and Home stays
    // shown underneath.
    auto* route = qobject_cast<StudentStandaloneRoute*>(narrow.harness.navigator().top());
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->title(), "Consultation booking");
    EXPECT_EQ(narrow.shownLabel(), "Home");

    // Profile and documents alike in both layouts.
    narrow.harness.navigator().pop();
    settle();
    // Card 2 switches to Documents, which is in both tab sets.
    QTest::mouseClick(home->taskCards()[2], Qt::LeftButton);
    settle();
    EXPECT_EQ(narrow.shownLabel(), "Documents");
    QTest::mouseClick(narrow.shell->profileButton(), Qt::LeftButton);
    settle();
    EXPECT_NE(qobject_cast<StudentProfilePage*>(narrow.harness.navigator().top()), nullptr);
}

TEST(StudentShell, DrawingInsertsNoStudent)
{
    ShellHarness harness(nullptr, kWide);
    // No record exists for this address; building, showing and notifying must all leave the
    // student list empty.
    harness.navigator().replaceAll(new StudentShell(QStringLiteral("unknown@example.com")));
    settle();
    harness.store.notify();
    settle();
    EXPECT_EQ(harness.store.findStudent("unknown@example.com"), nullptr);
    EXPECT_TRUE(harness.store.students.isEmpty());
}

TEST(StudentShell, NoticesStandAboveTheNavigationBar)
{
    // At 420 pixels the narrow layout applies, with the navigation bar below the pages.
    ShellWindow window(QSize(420, 800));
    showNotice(window.shell, QStringLiteral("Saved."));
    const QWidget& notice = window.harness.app->notices();
    ASSERT_TRUE(notice.isVisible());
    const QWidget* bar = window.shell->navigationBar();
    // The bar's top is mapped into the notice's parent so both positions are measured in one
    // coordinate system.
    const int barTop = bar->mapTo(notice.parentWidget(), QPoint(0, 0)).y();
    EXPECT_LE(notice.geometry().bottom(), barTop);
}

TEST(StudentShellVerification, CardIsAbsentWithoutBackend)
{
    ShellWindow window(kWide);
    // With the plain harness and no second-factor backend, the card stays hidden.
    EXPECT_FALSE(window.shell->verificationCard()->isVisible());
}

struct UnverifiedShell {
    UnverifiedShell()
    {
        // The signed-in user's e-mail is the student's address and is not yet verified; the
        // session is marked ready with a student role so the shell shows the card.
        backend.auth->user = AuthUser { QStringLiteral("uid-amara"), kStudentEmail, QStringLiteral("Amara"), false };
        backend.store->currentRole = UserRole::student;
        backend.store->currentUserEmail = kStudentEmail;
        backend.store->sessionReady = true;
        addStudent(*backend.store);
        shell = new StudentShell(kStudentEmail);
        shell->setCatalogRequest([](VelmoraStore&) {});
        backend.navigator().replaceAll(shell);
        settle();
    }
    SecondFactorShell backend;
    StudentShell* shell = nullptr;
};

// Wide: the card heads the shown page's own scrolling body, on every tab, and scrolls
// away with it; narrow: it stands above the pages.
TEST(StudentShellVerification, OnWideWindowsTheCardScrollsWithThePage)
{
    UnverifiedShell window;
    EmailVerificationCard* card = window.shell->verificationCard();
    ASSERT_FALSE(window.shell->isNarrowLayout());
    // The scroll area that moves the card, when one does: the page's outermost one.
    const auto scroller = [&]() -> QScrollArea* {
        QScrollArea* found = nullptr;
        // Walking up to the shell and keeping the last match gives the outermost scroll area, not
        // one nested closer to the card.
        for (QWidget* up = card->parentWidget(); up && up != window.shell; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up))
                found = area;
        return found;
    };
    for (const QString& tab : window.shell->tabLabels()) {
        QTest::mouseClick(window.shell->navigationBar()->button(tab), Qt::LeftButton);
        settle();
        const std::string place = tab.toStdString();
        EXPECT_TRUE(window.shell->shownPage()->isAncestorOf(card)) << place;
        QScrollArea* area = scroller();
        ASSERT_NE(area, nullptr) << place;
        EXPECT_EQ(card->parentWidget(), area->widget()) << place << ": it sits in the page's scrolling column";
        // The card must lie within 40 pixels of the column's top, which leaves room for a margin
        // above it.
        EXPECT_LT(card->y(), 40) << place << ": at its head";
        EXPECT_TRUE(card->isVisible()) << place;
        // Only pages tall enough to scroll past the card's bottom edge are scrolled; shorter pages
        // cannot move it out of view.
        if (area->verticalScrollBar()->maximum() > card->y() + card->height()) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            settle();
            EXPECT_TRUE(card->visibleRegion().isEmpty()) << place << ": it scrolls away with the page";
        }
    }

    // At 600 pixels the layout is narrow, and no scroll area may lie between the card and the
    // shell.
    window.backend.resize(QSize(600, 900));
    settle();
    ASSERT_TRUE(window.shell->isNarrowLayout());
    EXPECT_EQ(scroller(), nullptr);
    EXPECT_TRUE(card->isVisible());
}

TEST(StudentShellVerification, ResendShowsItsNoticeOrItsFailure)
{
    UnverifiedShell window;
    EmailVerificationCard* card = window.shell->verificationCard();
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(card->textLabel()->text(), EmailVerificationCard::kText);

    QTest::mouseClick(card->resendButton(), Qt::LeftButton);
    ASSERT_TRUE(window.backend.waitFor([&] { return !window.backend.notice().isEmpty(); }));
    EXPECT_EQ(window.backend.notice(), "Verification email sent again. Check your inbox and spam.");
    // The button is enabled again once the notice arrives, so a second resend is possible.
    EXPECT_TRUE(card->resendButton()->isEnabled());

    // An account without an address cannot be sent one.
    window.backend.auth->user->email = QString();
    // The earlier notice is dismissed first; otherwise the wait below would pass at once on the
    // old text.
    window.backend.app->notices().dismiss();
    QTest::mouseClick(card->resendButton(), Qt::LeftButton);
    ASSERT_TRUE(window.backend.waitFor([&] { return !window.backend.notice().isEmpty(); }));
    EXPECT_EQ(window.backend.notice(),
        "Verification email could not be sent right now. No signed-in user email is available for verification.");
    EXPECT_TRUE(card->resendButton()->isEnabled());
    EXPECT_TRUE(card->isVisible());
}

TEST(StudentShellVerification, RefreshSaysWhetherVerifiedAndRemovesTheCard)
{
    UnverifiedShell window;
    EmailVerificationCard* card = window.shell->verificationCard();
    // Each action looks like a button: both are outlined.
    EXPECT_EQ(card->resendButton()->property("kind").toString(), "outlined");
    EXPECT_EQ(card->refreshButton()->property("kind").toString(), "outlined");
    QTest::mouseClick(card->refreshButton(), Qt::LeftButton);
    // Checked right after the click, before any waiting lets the reload finish.
    EXPECT_FALSE(card->refreshButton()->isEnabled()) << "disabled while the reload runs";
    ASSERT_TRUE(window.backend.waitFor([&] { return !window.backend.notice().isEmpty(); }));
    EXPECT_EQ(window.backend.notice(), "Still waiting for email verification.");
    EXPECT_TRUE(card->isVisible());

    // Once the user is marked verified, the next refresh reports success and the card hides.
    window.backend.auth->user->emailVerified = true;
    QTest::mouseClick(card->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(window.backend.waitFor([&] { return window.backend.notice() == "Your email is now verified."; }));
    // settle after the notice gives the card time to hide before its visibility is read.
    settle();
    EXPECT_FALSE(card->isVisible());
}

// Tab reads the workspace as it shows: the app bar, the verification card, the shown
// page, then the bottom bar, which was made before the page; Shift+Tab from the start
// goes the other way round, into the bottom bar first.
TEST(StudentShellKeys, TabReadsTheAppBarTheCardThePageAndThenTheBottomBar)
{
    UnverifiedShell window;
    // 1280 is wide and 600 narrow, so both focus orders are checked, and the trace names the
    // width.
    for (const QSize size : { QSize(1280, 560), QSize(600, 700) }) {
        SCOPED_TRACE(size.width());
        window.backend.resize(size);
        settle();
        StudentShell* shell = window.shell;
        EmailVerificationCard* card = shell->verificationCard();
        const QList<QToolButton*> destinations = shell->navigationBar()->buttons();
        ASSERT_FALSE(destinations.isEmpty());

        shell->setFocus(Qt::OtherFocusReason);
        // Shift+Tab from the shell lands on the bar's last destination, which shows that the bar
        // closes the chain.
        QTest::keyClick(shell, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), destinations.last());

        const QList<QWidget*> round = tabRound(shell);
        QList<QWidget*> expectedStart = { shell->notificationsButton(), shell->profileButton() };
        // The narrow layout puts the More button after the profile button and before the card's
        // two actions.
        if (shell->isNarrowLayout())
            expectedStart.append(shell->moreButton());
        expectedStart << card->resendButton() << card->refreshButton();
        // Strictly greater, so the page must give at least one control between the card and the
        // bar.
        ASSERT_GT(round.size(), expectedStart.size() + destinations.size());
        EXPECT_EQ(round.mid(0, expectedStart.size()), expectedStart);
        // Then the page, first to last, and the bar's destinations close the round.
        QWidget* page = shell->shownPage();
        EXPECT_TRUE(page->isAncestorOf(round[expectedStart.size()])) << "the page's first control follows the card";
        // The bar's buttons must fill the last destinations.size() places of the round, in their
        // own order.
        const qsizetype barStart = round.size() - destinations.size();
        EXPECT_EQ(round.mid(barStart), QList<QWidget*>(destinations.begin(), destinations.end()));
        // Every entry between the card's actions and the bar must lie inside the shown page.
        for (qsizetype i = expectedStart.size(); i < barStart; ++i)
            EXPECT_TRUE(page->isAncestorOf(round[i])) << i << ": " << round[i]->objectName().toStdString();
    }
}

} // namespace
} // namespace velmora::test
