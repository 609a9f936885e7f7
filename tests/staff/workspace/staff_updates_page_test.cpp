// The staff notification page: which cases and tasks wait for the signed-in member, in
// what order, and the private chat a case opens.

#include "tests/staff/hero_stat.h"
#include "tests/staff/staff_harness.h"

#include "app/records/staff_advisor.h"
#include "app/records/staff_task.h"
#include "app/records/support_case.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/shared/direct_chat_page.h"
#include "app/staff/workspace/staff_tabs.h"
#include "app/staff/workspace/staff_updates_page.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The page reads the real clock, so the records are dated from when the program started.
const QDateTime kProgramStart = QDateTime::currentDateTimeUtc();

// Defaults describe an open Visa case created one hour before program start. The student email,
// name and summary are all derived from the id, so rows can be told apart by the id alone.
SupportCase updateCase(const QString& id, const QString& assigned, const QString& category = QStringLiteral("Visa"),
    const QString& status = QStringLiteral("Open"), int hoursAgo = 1)
{
    SupportCase c;
    c.id = id;
    c.studentEmail = id + QStringLiteral("@student.test");
    c.studentName = QStringLiteral("Student ") + id;
    c.category = category;
    c.summary = QStringLiteral("Summary of ") + id;
    c.assignedStaffEmail = assigned;
    c.status = status;
    // hoursAgo is counted back from program start, so a larger value means an older case: 3 gives
    // 10800 seconds earlier.
    c.createdAt = kProgramStart.addSecs(-3600 * hoursAgo);
    return c;
}

// Every task is assigned to the staff address the page signs in with; its deadline is dueInDays
// after program start.
StaffTaskEntry taskDueIn(const QString& id, const QString& status, int dueInDays = 1)
{
    StaffTaskEntry t;
    t.id = id;
    t.title = QStringLiteral("Task ") + id;
    t.detail = QStringLiteral("Detail");
    t.assignedToEmail = kStaffAddress;
    t.status = status;
    t.deadline = kProgramStart.addDays(dueInDays);
    return t;
}

// Reads the named dynamic property, such as "caseId" or "taskId", off each row widget in order. A
// row without that property contributes an empty string.
QStringList ids(const QList<QWidget*>& rows, const char* property)
{
    QStringList out;
    for (QWidget* row : rows)
        out << row->property(property).toString();
    return out;
}

// The harness is a member built before the page, and the signed-in email and the page's email are
// the same. Records set after construction only show once notifyAndSettle runs.
struct UpdatesPage {
    StaffHarness harness;
    StaffUpdatesPage* page = nullptr;

    explicit UpdatesPage(const QString& email = kStaffAddress)
    {
        harness.signIn(email);
        page = new StaffUpdatesPage(email);
        harness.navigator().push(page);
        settle();
    }
};

struct CaseListRow {
    const char* name;
    QList<SupportCase> cases;
    QStringList expected; // ids, in order
};

class StaffUpdateCaseList : public ::testing::TestWithParam<CaseListRow> { };

// Calls the filtering function directly with no widgets, so only the selection and order of cases
// are checked.
TEST_P(StaffUpdateCaseList, OwnOpenCasesAndUnclaimedSharedRequests)
{
    const CaseListRow& row = GetParam();
    QStringList got;
    for (const SupportCase& c : staffUpdateCases(row.cases, kStaffAddress))
        got << c.id;
    EXPECT_EQ(got, row.expected);
}

// Takes the case by value and returns the copy with an update time, which the ordering prefers
// over the creation time.
SupportCase updated(SupportCase c, int hoursAgo)
{
    c.updatedAt = kProgramStart.addSecs(-3600 * hoursAgo);
    return c;
}

// First row: an assignee with spaces and capitals still matches the staff address. Second row:
// "Resolved" and " closed " are dropped regardless of spacing and case. Third row: an unassigned
// case whose category is staff chat in any spacing or case stays listed until someone else claims
// it, and a plain unassigned case is left out. Fourth row: the sort key is the update time, else
// the creation time, newest first, so 0h, 3h, 5h.
INSTANTIATE_TEST_SUITE_P(Rows, StaffUpdateCaseList,
    ::testing::Values(CaseListRow { "AddressMatchedTrimmedAndLowerCased",
                          { updateCase("a", QStringLiteral("  ROWAN@Velmora.test ")),
                              updateCase("b", QStringLiteral("x@velmora.test")) },
                          { "a" } },
        CaseListRow { "ClosedStatusesLeft",
            { updateCase("a", kStaffAddress, "Visa", "Resolved"), updateCase("b", kStaffAddress, "Visa", " closed "),
                updateCase("c", kStaffAddress, "Visa", "In progress") },
            { "c" } },
        CaseListRow { "SharedRequestUntilClaimed",
            { updateCase("shared", QString(), " staff CHAT "), updateCase("claimed", "x@velmora.test", "Staff chat"),
                updateCase("mine", kStaffAddress, "Staff chat"), updateCase("plain", QString(), "Visa") },
            { "mine", "shared" } },
        CaseListRow { "NewestActivityFirstWithCreationAsFallback",
            { updated(updateCase("old-updated-now", kStaffAddress, "Visa", "Open", 50), 0),
                updateCase("created-3h", kStaffAddress, "Visa", "Open", 3),
                updated(updateCase("updated-5h", QString(), "Staff chat", "Open", 6), 5) },
            { "old-updated-now", "created-3h", "updated-5h" } }),
    [](const auto& info) { return std::string(info.param.name); });

// Case i is created i + 1 hours ago, so case "0" is the newest. The page lists eight rows while
// the hero still counts all nine.
TEST(StaffUpdatesPage, NineOpenCasesShowEightRowsAndCountNine)
{
    UpdatesPage window;
    for (int i = 0; i < 9; ++i)
        window.harness.store.supportCases.append(updateCase(QString::number(i), kStaffAddress, "Visa", "Open", i + 1));
    window.harness.notifyAndSettle();
    EXPECT_EQ(window.page->caseRows().size(), 8);
    EXPECT_EQ(heroStat(window.page->hero(), "Open cases"), "9");
    EXPECT_EQ(ids(window.page->caseRows(), "caseId").first(), "0") << "newest first";
    EXPECT_EQ(heroStat(window.page->hero(), "Access"), "Staff");
}

TEST(StaffUpdatesPage, CaseWithoutUpdateIsLabelledByItsCreation)
{
    UpdatesPage window;
    window.harness.store.supportCases = { updateCase("a", kStaffAddress, "Visa", "Open", 3) };
    window.harness.notifyAndSettle();
    ASSERT_EQ(window.page->caseRows().size(), 1);
    // Without an update time the activity label falls back to the creation time, 3 hours back. The
    // subtitle is the summary, a newline, then the status.
    EXPECT_EQ(window.page->caseRows().first()->findChild<QLabel*>("rowActivity")->text(), "3h ago");
    EXPECT_EQ(window.page->caseRows().first()->findChild<Paragraph*>("rowSubtitle")->text(), "Summary of a\nStatus: Open");
}

TEST(StaffUpdatesPage, CompletedTasksAreNeitherListedNorCounted)
{
    UpdatesPage window;
    window.harness.store.staffTasks
        = { taskDueIn("open", "Open", 3), taskDueIn("done", "Completed", 1), taskDueIn("doing", "In progress", 2),
              taskDueIn("waiting", "Waiting", 4), taskDueIn("done2", " completed ", 1) };
    window.harness.notifyAndSettle();
    // Both completed tasks drop out, including the one with spaces and lower case. The rest come
    // out by deadline, soonest first: due in 2, 3 and 4 days.
    EXPECT_EQ(ids(window.page->taskRows(), "taskId"), QStringList({ "doing", "open", "waiting" }));
    EXPECT_EQ(heroStat(window.page->hero(), "Open tasks"), "3");
}

TEST(StaffUpdatesPage, EmptyListsSayNothingWaits)
{
    UpdatesPage window(kAdminAddress);
    EXPECT_TRUE(window.page->caseRows().isEmpty());
    // isVisible, unlike isVisibleTo, is true only while the page itself is shown, which pushing it
    // through the navigator provides.
    EXPECT_TRUE(window.page->findChild<QLabel*>("emptyCases")->isVisible());
    EXPECT_TRUE(window.page->findChild<QLabel*>("emptyTasks")->isVisible());
    EXPECT_EQ(heroStat(window.page->hero(), "Access"), "Admin");
    EXPECT_EQ(window.page->title(), "Staff notifications");
}

TEST(StaffUpdatesPage, ACaseClosedByTheStoreLeavesTheOpenPage)
{
    UpdatesPage window;
    window.harness.store.supportCases = { updateCase("a", kStaffAddress), updateCase("b", QString(), "Staff chat") };
    window.harness.notifyAndSettle();
    ASSERT_EQ(window.page->caseRows().size(), 2);
    // One case closes and the shared request is claimed by another member; after the refresh
    // neither may stay listed.
    window.harness.store.supportCases[0].status = QStringLiteral("Resolved");
    window.harness.store.supportCases[1].assignedStaffEmail = QStringLiteral("other@velmora.test");
    window.harness.notifyAndSettle();
    EXPECT_TRUE(window.page->caseRows().isEmpty());
    EXPECT_EQ(heroStat(window.page->hero(), "Open cases"), "0");
}

struct ChatSenderRow {
    const char* name;
    bool inDirectory;
    const char* expectedSender;
};

class StaffUpdateChat : public ::testing::TestWithParam<ChatSenderRow> { };

// The sent message's sender name comes from the directory entry whose email matches the signed-in
// member, or from the fallback name when there is none.
TEST_P(StaffUpdateChat, ATapOpensThePrivateChatAsStaff)
{
    const ChatSenderRow& row = GetParam();
    UpdatesPage window;
    if (row.inDirectory) {
        StaffAdvisor me;
        me.email = kStaffAddress;
        me.name = QStringLiteral("Rowan Hale");
        window.harness.store.staffAdvisors = { me };
    }
    window.harness.addStudent(QStringLiteral("Ana"), QStringLiteral("ana@student.test"));
    SupportCase c = updateCase("ana", kStaffAddress);
    c.studentEmail = QStringLiteral("ana@student.test");
    window.harness.store.supportCases = { c };
    window.harness.notifyAndSettle();
    ASSERT_EQ(window.page->caseRows().size(), 1);
    QWidget* caseRow = window.page->caseRows().first();
    // Clicks the middle of the row so the press lands on the row itself rather than at its corner.
    QTest::mouseClick(caseRow, Qt::LeftButton, {}, caseRow->rect().center());
    settle();
    auto* chat = qobject_cast<DirectChatPage*>(window.harness.navigator().top());
    ASSERT_NE(chat, nullptr);
    typeInto(chat->messageField(), QStringLiteral("Hello Ana"));
    QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
    const StudentRecord* ana = window.harness.store.findStudent(QStringLiteral("ana@student.test"));
    // Waits for the sent message to reach the student's record in the store before reading its
    // sender fields.
    ASSERT_TRUE(window.harness.waitFor([&] { return !ana->directMessages.isEmpty(); }));
    EXPECT_EQ(ana->directMessages.last().senderName, row.expectedSender);
    EXPECT_EQ(ana->directMessages.last().senderEmail, kStaffAddress);
    EXPECT_TRUE(ana->directMessages.last().fromStaff);
}

INSTANTIATE_TEST_SUITE_P(Rows, StaffUpdateChat,
    ::testing::Values(ChatSenderRow { "DirectoryName", true, "Rowan Hale" },
        ChatSenderRow { "FallbackName", false, "Velmora Staff" }),
    [](const auto& info) { return std::string(info.param.name); });

// Opens the full workspace rather than a single page, so the bell is found by its object name in
// the whole app.
TEST(StaffUpdatesPage, TheBellOpensIt)
{
    StaffHarness harness;
    harness.openWorkspace(kStaffAddress);
    auto* bell = harness.app->findChild<QAbstractButton*>(QStringLiteral("staffBell"));
    ASSERT_NE(bell, nullptr);
    QTest::mouseClick(bell, Qt::LeftButton);
    settle();
    EXPECT_NE(qobject_cast<StaffUpdatesPage*>(harness.navigator().top()), nullptr);
}

} // namespace
} // namespace velmora::test
