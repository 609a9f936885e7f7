// The student's inbox: what it lists and counts, the presses that change entries by id,
// drawing that changes nothing, and the shell's badge following the presses.

#include "tests/student/workspace/workspace_harness.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/section_card.h"
#include "app/student/workspace/student_notifications_page.h"
#include "app/student/workspace/student_shell.h"

#include <QAccessible>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Taken once, so every entry built below is timed from the same instant and the order between
// entries does not depend on when each helper runs.
const QDateTime kNow = QDateTime::currentDateTimeUtc();

// Builds an update `minutesAgo` minutes before kNow, so a larger value is an older entry; the
// title and detail carry the id so tiles can be told apart.
StudentUpdateEntry update(int minutesAgo, bool read, const QString& id)
{
    StudentUpdateEntry entry;
    entry.id = id;
    entry.title = QStringLiteral("Update ") + id;
    entry.detail = QStringLiteral("Detail of ") + id;
    entry.timestamp = kNow.addSecs(-60 * minutesAgo);
    entry.isRead = read;
    return entry;
}

// Every notification is made one minute before kNow; the kind defaults to "General".
StudentNotificationEntry notification(const QString& id, bool read, const QString& kind = QStringLiteral("General"))
{
    StudentNotificationEntry entry;
    entry.id = id;
    entry.title = QStringLiteral("Notice ") + id;
    entry.detail = QStringLiteral("About ") + id;
    entry.createdAt = kNow.addSecs(-60);
    entry.kind = kind;
    entry.isRead = read;
    return entry;
}

// Builds a broadcast `hoursAgo` hours before kNow, titled by `title`.
BroadcastMessage broadcast(const QString& title, int hoursAgo, bool pinned)
{
    BroadcastMessage message;
    message.title = title;
    message.detail = QStringLiteral("Announcement ") + title;
    message.createdAt = kNow.addSecs(-3600 * hoursAgo);
    message.pinned = pinned;
    return message;
}

// The fixture adds one student to the harness's store and signs that student in; `student` refers
// to the record inside the store, so edits made through it are what the page reads.
class StudentNotificationsPageTest : public ::testing::Test {
protected:
    StudentNotificationsPageTest()
        : student(addStudent(shell.store))
    {
        shell.store.sessionReady = true;
        shell.store.currentRole = UserRole::student;
        shell.store.currentUserEmail = kStudentEmail;
    }

    // Pushes a new page onto the harness and settles; `page` is kept so stat() and the tests can
    // reach the page just shown.
    StudentNotificationsPage* open()
    {
        page = new StudentNotificationsPage(shell.store, kStudentEmail);
        shell.navigator().push(page);
        settle();
        return page;
    }

    QString stat(const QString& label) const
    {
        for (const SummaryStat& s : page->hero()->stats())
            if (s.label == label)
                return s.value;
        return QStringLiteral("<none>");
    }

    QStringList notificationIds() const
    {
        QStringList ids;
        for (const StudentNotificationEntry& n : student.notifications)
            ids << n.id;
        return ids;
    }

    // The assertion only leaves this helper, not the test, so a test that needs to stop on a
    // missing button checks for it itself.
    void press(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    ShellHarness shell;
    StudentRecord& student;
    StudentNotificationsPage* page = nullptr;
};

// Each row gives a number of updates, of which the `unreadOldest` oldest are unread, and a number
// of broadcasts, and states the tiles, hero stats and sections expected.
TEST_F(StudentNotificationsPageTest, ListsCountsAndSections)
{
    const struct {
        const char* name;
        int updates;
        int unreadOldest;
        int broadcasts;
        int expectedTiles;
        QString unread;
        QString broadcastStat;
        bool announcements;
    } rows[] = {
        { "ten updates, the two oldest unread", 10, 2, 0, 8, "2", "0", false },
        { "no broadcast: no announcements section", 1, 0, 0, 1, "0", "0", false },
        { "seven broadcasts: six rows", 0, 0, 7, 0, "0", "7", true },
    };
    // Each row clears both lists, opens a new page and pops it at the end, so no row sees the page
    // or entries of the row before.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        student.liveUpdates.clear();
        shell.store.broadcasts.clear();
        for (int i = 0; i < row.updates; ++i)
            student.liveUpdates.append(update(i, i < row.updates - row.unreadOldest, QStringLiteral("u%1").arg(i)));
        for (int i = 0; i < row.broadcasts; ++i)
            shell.store.broadcasts.append(broadcast(QStringLiteral("B%1").arg(i), i, i == 3 || i == 5));
        open();

        EXPECT_EQ(page->updateTiles().size(), row.expectedTiles);
        for (StudentInboxTile* tile : page->updateTiles())
            EXPECT_FALSE(tile->isUnread()) << "only the newest eight are listed";
        EXPECT_EQ(stat("Unread"), row.unread);
        EXPECT_EQ(stat("Updates"), QString::number(row.updates));
        EXPECT_EQ(stat("Broadcasts"), row.broadcastStat);
        // The "Mark all read" button shows only when some update is unread.
        EXPECT_EQ(page->markAllUpdatesButton()->isVisibleTo(page), row.unreadOldest > 0);
        EXPECT_EQ(page->broadcastsSection()->isVisibleTo(page), row.announcements);
        if (row.announcements) {
            EXPECT_EQ(page->broadcastTitles(), QStringList({ "B3", "B5", "B0", "B1", "B2", "B4" }));
        }
        shell.navigator().pop();
        settle();
    }
}

// u8 and u9 are unread but not listed; pressing "Mark all read" must still clear them, as the
// store's own count of 0 shows, and the button must then hide.
TEST_F(StudentNotificationsPageTest, MarkAllReadReachesUnlistedUpdates)
{
    for (int i = 0; i < 10; ++i)
        student.liveUpdates.append(update(i, i < 8, QStringLiteral("u%1").arg(i)));
    open();
    EXPECT_EQ(stat("Unread"), "2");
    press(page->markAllUpdatesButton());
    EXPECT_EQ(shell.store.unreadLiveUpdateCount(kStudentEmail), 0);
    EXPECT_EQ(stat("Unread"), "0");
    EXPECT_FALSE(page->markAllUpdatesButton()->isVisibleTo(page));
}

// The two "Mark all read" buttons read the same on screen; a screen reader tells them
// apart by the section each clears.
TEST_F(StudentNotificationsPageTest, EachMarkAllReadIsNamedForItsSection)
{
    student.liveUpdates.append(update(0, false, QStringLiteral("u0")));
    student.notifications = { notification("n1", false) };
    open();
    // Reads the name a screen reader gets, which can differ from the text shown on the button.
    const auto nameOf = [](QWidget* button) {
        return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    };
    ASSERT_TRUE(page->markAllUpdatesButton()->isVisibleTo(page));
    ASSERT_TRUE(page->markAllNotificationsButton()->isVisibleTo(page));
    EXPECT_EQ(page->markAllUpdatesButton()->text(), "Mark all read");
    EXPECT_EQ(nameOf(page->markAllUpdatesButton()), "Mark all read: Recent activity");
    EXPECT_EQ(nameOf(page->markAllNotificationsButton()), "Mark all read: Notifications");
}

// Each notification's id is its kind, so notificationTile(kind) finds it. A kind must match
// exactly to get its own icon: lowercase "support" falls back to the bell, like "General".
TEST_F(StudentNotificationsPageTest, IconsFollowTheExactKind)
{
    const struct {
        QString kind;
        AnyIcon icon;
    } rows[] = {
        { "Application", WorkspaceIcon::Assignment },
        { "Documents", Icon::Folder },
        { "Consultation", Icon::Calendar },
        { "Support", Icon::SupportAgent },
        { "Broadcast", WorkspaceIcon::Campaign },
        { "General", WorkspaceIcon::Bell },
        { "support", WorkspaceIcon::Bell },
    };
    for (const auto& row : rows)
        student.notifications.append(notification(row.kind, false, row.kind));
    open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind.toStdString());
        StudentInboxTile* tile = page->notificationTile(row.kind);
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(tile->icon() == row.icon);
    }
}

// A read notification's tile has no mark-read button. Marking n2, the last unread one, hides "Mark
// all read" and removes n2's own button.
TEST_F(StudentNotificationsPageTest, MarkingTheLastUnreadNotificationRemovesMarkAll)
{
    student.notifications = { notification("n1", true), notification("n2", false) };
    open();
    EXPECT_TRUE(page->markAllNotificationsButton()->isVisibleTo(page));
    EXPECT_EQ(page->notificationTile("n1")->markReadButton(), nullptr);
    press(page->notificationTile("n2")->markReadButton());
    EXPECT_TRUE(student.notifications[1].isRead);
    EXPECT_FALSE(page->markAllNotificationsButton()->isVisibleTo(page));
    EXPECT_EQ(page->notificationTile("n2")->markReadButton(), nullptr);
}

// Deleting the tile at index 1 twice takes n1, n2, n3 to n1, n3 and then to n1, so each press
// removes the entry shown there by id rather than by a fixed place. The same two presses on the
// updates leave only u1.
TEST_F(StudentNotificationsPageTest, DeletingTheSecondOfThreeTwiceRemovesThoseIds)
{
    student.notifications = { notification("n1", false), notification("n2", false), notification("n3", true) };
    student.liveUpdates = { update(1, false, "u1"), update(2, true, "u2"), update(3, false, "u3") };
    open();
    press(page->notificationTiles().at(1)->deleteButton());
    EXPECT_EQ(notificationIds(), QStringList({ "n1", "n3" }));
    press(page->notificationTiles().at(1)->deleteButton());
    EXPECT_EQ(notificationIds(), QStringList({ "n1" }));

    press(page->updateTiles().at(1)->deleteButton());
    press(page->updateTiles().at(1)->deleteButton());
    ASSERT_EQ(student.liveUpdates.size(), 1);
    EXPECT_EQ(student.liveUpdates.front().id, "u1");
    EXPECT_EQ(page->updateTiles().size(), 1);
}

// Pushing the page, a store notify and a refresh must not mark anything read.
TEST_F(StudentNotificationsPageTest, OpeningAndRedrawingChangeNothing)
{
    student.notifications = { notification("n1", false) };
    student.liveUpdates = { update(1, false, "u1") };
    const qsizetype students = shell.store.students.size();
    open();
    shell.store.notify();
    settle();
    page->refresh();
    EXPECT_FALSE(student.notifications.front().isRead);
    EXPECT_FALSE(student.liveUpdates.front().isRead);

    // An address the store has not loaded draws as an empty inbox and stays unknown.
    auto* stranger = new StudentNotificationsPage(shell.store, QStringLiteral("Nobody@Example.com "));
    shell.navigator().push(stranger);
    settle();
    stranger->refresh();
    EXPECT_EQ(shell.store.students.size(), students);
    EXPECT_EQ(shell.store.findStudent(QStringLiteral("nobody@example.com")), nullptr);
    EXPECT_TRUE(stranger->notificationTiles().isEmpty());
}

// The badge counts unread notifications and unread updates together: 2 + 1 = 3. Marking all
// notifications leaves 1, and marking the one update hides the badge.
TEST_F(StudentNotificationsPageTest, ShellBadgeFollowsThePresses)
{
    student.notifications = { notification("n1", false), notification("n2", false) };
    student.liveUpdates = { update(1, false, "u1") };
    auto* shellPage = new StudentShell(kStudentEmail);
    shellPage->setCatalogRequest([](VelmoraStore&) {});
    shell.navigator().replaceAll(shellPage);
    ASSERT_TRUE(waitUntil([&] { return shellPage->badge()->isVisible(); }));
    EXPECT_EQ(shellPage->badge()->text(), "3");

    press(shellPage->notificationsButton());
    // qobject_cast gives null when the top page is not a notifications page, which the next
    // assertion catches.
    page = qobject_cast<StudentNotificationsPage*>(shell.navigator().top());
    ASSERT_NE(page, nullptr);
    press(page->markAllNotificationsButton());
    EXPECT_EQ(shellPage->badge()->text(), "1");
    press(page->updateTile("u1")->markReadButton());
    EXPECT_FALSE(shellPage->badge()->isVisibleTo(shellPage));
}

} // namespace
} // namespace velmora::test
