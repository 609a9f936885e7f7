// The team tab: the live status rows and advisor cards, the counts, the routing mode
// that only the main administrator's choice changes, and the advisor editor.

#include "tests/staff/staff_harness.h"
#include "tests/staff/staff_records.h"

#include "app/records/support_case.h"
#include "app/shell/kit/action_item.h"
#include "app/shell/kit/hero_summary.h"
#include "app/staff/operations/advisor_admin_dialog.h"
#include "app/staff/workspace/staff_team_tab.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Builds a minimal case holding only the assignee and status that the team tab's open-case counts
// read. Its creation time, one day before the fixed clock, keeps it dated in the past.
SupportCase teamCase(const QString& id, const QString& assignee, const QString& status)
{
    SupportCase entry;
    entry.id = id;
    entry.studentEmail = QStringLiteral("student@example.com");
    entry.assignedStaffEmail = assignee;
    entry.status = status;
    entry.createdAt = kNow.addDays(-1);
    return entry;
}

class TeamTabTest : public ::testing::Test {
protected:
    // Signs in before the tab is built, so the tab is created under that member. It defaults to
    // the administrator, so only the refusal test passes another address. settle() lets queued
    // refreshes run before any assertion reads the widgets.
    StaffTeamTab* openTab(const QString& signedIn = kAdminAddress)
    {
        harness.signIn(signedIn);
        page = new ScreenPage(QStringLiteral("Team"));
        tab = new StaffTeamTab(harness.store);
        page->scrollColumn()->addWidget(tab);
        harness.navigator().push(page);
        settle();
        return tab;
    }
    // Looks a hero stat up by its label. Returning "missing" instead of failing makes a renamed or
    // absent stat show up as a readable mismatch in the EXPECT_EQ. It dereferences tab, so it may
    // only run after openTab.
    QString stat(const QString& label) const
    {
        for (const SummaryStat& s : tab->hero()->stats())
            if (s.label == label)
                return s.value;
        return QStringLiteral("missing");
    }

    // Members are built in declaration order, so the fixed clock is installed before the harness
    // exists. Relative labels such as "5m ago" are then measured from kNow.
    FixedClock clock { kNow };
    ScopedClock scopedClock { clock };
    StaffHarness harness;
    // Both stay null until openTab; the tab is put into the page's scroll column and the page is
    // pushed onto the harness navigator.
    ScreenPage* page = nullptr;
    StaffTeamTab* tab = nullptr;
};

// The fourth and fifth advisor arguments read as available and online, going by the expected card
// lines below. A true/true advisor shows "Available · Online", false/true shows "Unavailable ·
// Online", and true/false shows "Available · Offline". The last argument is the last activity, and
// std::nullopt renders as "Never active".
TEST_F(TeamTabTest, OnlineAdvisorsAreListedByAvailabilityAndEveryAdvisorHasACard)
{
    harness.store.staffAdvisors = {
        advisor("Ada Reyes", "ada@velmora.test", "Visa", true, true, kNow.addSecs(-5 * 60)),
        advisor("Ben Okoro", "ben@velmora.test", "Jobs", false, true, kNow.addSecs(-3 * 3600)),
        advisor("Cleo Marsh", "cleo@velmora.test", "Documents", true, false, std::nullopt),
    };
    // One open case for the first advisor gives the "1 open cases" and "Open cases: 1" texts; the
    // others count 0.
    harness.store.supportCases = { teamCase("c1", "ada@velmora.test", "Open") };
    openTab();

    EXPECT_EQ(tab->hero()->title(), "Advisor team management");
    EXPECT_EQ(stat("Total advisors"), "3");
    // Two of the three advisors have the online flag set, and the unavailable one still counts.
    EXPECT_EQ(stat("Online now"), "2") << "an online advisor counts whether available or not";
    // No mode is set on the store here, so this is the mode the store starts with.
    EXPECT_EQ(stat("Routing mode"), "Workload based");
    EXPECT_FALSE(tab->noneOnlineText()->isVisibleTo(tab));
    EXPECT_FALSE(tab->noAdvisorsText()->isVisibleTo(tab));

    struct StatusRow {
        QString name;
        QString subtitle;
        QString chip;
        bool available;
    };
    // Available and online gives the chip "Online", while online but unavailable gives "Busy
    // hold". The offsets trace to labels: -5 * 60 seconds gives "5m ago" and -3 * 3600 seconds
    // gives "3h ago".
    const StatusRow expectedRows[] = {
        { "Ada Reyes", "Visa · 1 open cases · 5m ago", "Online", true },
        { "Ben Okoro", "Jobs · 0 open cases · 3h ago", "Busy hold", false },
    };
    const QList<TeamStatusRow*> rows = tab->statusRows();
    ASSERT_EQ(rows.size(), 2) << "the offline advisor is not under live status";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i]->name(), expectedRows[i].name);
        EXPECT_EQ(rows[i]->subtitle(), expectedRows[i].subtitle);
        EXPECT_EQ(rows[i]->chip(), expectedRows[i].chip);
        EXPECT_EQ(rows[i]->showsAvailable(), expectedRows[i].available);
    }

    struct Card {
        QString name;
        QStringList lines;
    };
    // Cards cover every advisor in store order, including the offline one with no activity, which
    // reads "Never active".
    const Card expectedCards[] = {
        { "Ada Reyes", { "ada@velmora.test", "Visa · Available · Online", "Open cases: 1 · Last active: 5m ago" } },
        { "Ben Okoro", { "ben@velmora.test", "Jobs · Unavailable · Online", "Open cases: 0 · Last active: 3h ago" } },
        { "Cleo Marsh",
            { "cleo@velmora.test", "Documents · Available · Offline", "Open cases: 0 · Last active: Never active" } },
    };
    const QList<TeamAdvisorCard*> cards = tab->advisorCards();
    ASSERT_EQ(cards.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cards[i]->name(), expectedCards[i].name);
        EXPECT_EQ(cards[i]->lines(), expectedCards[i].lines);
        EXPECT_TRUE(cards[i]->isVisibleTo(tab));
    }

    QStringList rules;
    for (ActionItem* item : tab->routingRules())
        rules.append(item->title());
    // The routing rules are listed in a fixed order, the same order the mode drop-down walks in
    // the key-press tests.
    EXPECT_EQ(rules, (QStringList { "Specialty match first", "Round robin", "Workload based" }));
}

TEST_F(TeamTabTest, AnEmptyDirectoryShowsBothEmptyTextsAndAShrunkDirectoryHidesItsCards)
{
    harness.store.staffAdvisors = { advisor("Ada Reyes", "ada@velmora.test", "Visa", true, true, kNow),
        advisor("Ben Okoro", "ben@velmora.test", "Jobs", true, true, kNow) };
    openTab();
    ASSERT_EQ(tab->advisorCards().size(), 2);
    // Clearing the store alone changes nothing on screen; notifyAndSettle raises the change and
    // lets the tab rebuild.
    harness.store.staffAdvisors.clear();
    harness.notifyAndSettle();
    EXPECT_TRUE(tab->advisorCards().isEmpty());
    EXPECT_TRUE(tab->statusRows().isEmpty());
    EXPECT_TRUE(tab->noneOnlineText()->isVisibleTo(tab));
    EXPECT_EQ(tab->noneOnlineText()->text(), "No staff are marked online right now.");
    EXPECT_TRUE(tab->noAdvisorsText()->isVisibleTo(tab));
    EXPECT_EQ(tab->noAdvisorsText()->text(), "No advisors found in the Velmora database's staff records yet.");
    EXPECT_EQ(stat("Total advisors"), "0");
    // findChildren also reaches cards that advisorCards no longer lists, so this checks that any
    // leftover card widget is at least hidden.
    for (TeamAdvisorCard* card : tab->findChildren<TeamAdvisorCard*>())
        EXPECT_FALSE(card->isVisibleTo(tab));
}

TEST_F(TeamTabTest, OpenCaseCountsIgnoreCaseAndBlanksAndLeaveOutClosedCases)
{
    harness.store.staffAdvisors = { advisor("Ada Reyes", "ada@velmora.test", "Visa", true, true, kNow) };
    // The assignee is matched after trimming and ignoring letter case, so c1 and c2 count.
    // Resolved, completed and closed statuses drop out in any letter case, and c6 belongs to
    // someone else, which leaves 2.
    harness.store.supportCases = {
        teamCase("c1", " ADA@Velmora.test ", "Open"),
        teamCase("c2", "ada@velmora.test", "In progress"),
        teamCase("c3", "ada@velmora.test", "Resolved"),
        teamCase("c4", "ada@velmora.test", "completed"),
        teamCase("c5", "Ada@velmora.test", "CLOSED"),
        teamCase("c6", "ben@velmora.test", "Open"),
    };
    openTab();
    ASSERT_EQ(tab->advisorCards().size(), 1);
    // lines()[2] is the third card line; a last activity equal to kNow reads "Active now" rather
    // than "0m ago".
    EXPECT_EQ(tab->advisorCards()[0]->lines()[2], "Open cases: 2 · Last active: Active now");
    EXPECT_EQ(tab->statusRows()[0]->subtitle(), "Visa · 2 open cases · Active now");
}

TEST_F(TeamTabTest, AChosenModeSavesOnceWithItsNoticeAndARefreshStartsNone)
{
    openTab();
    // The spy is attached after openTab, so the notifications from opening the tab are not
    // counted.
    QSignalSpy notifications(&harness.store, &VelmoraStore::changed);
    EXPECT_EQ(tab->modeBox()->currentText(), "Workload based");
    tab->modeBox()->setFocus();
    // With "Workload based" last in the list, Key_Up selects the entry before it, "Round robin".
    QTest::keyClick(tab->modeBox(), Qt::Key_Up);
    // Polling until a notice appears, and asserting on it, stops the test rather than comparing
    // against an empty notice.
    ASSERT_TRUE(harness.waitFor([&] { return !harness.notice().isEmpty(); }));
    EXPECT_EQ(harness.notice(), "Support routing updated to Round robin.");
    EXPECT_EQ(harness.store.supportAssignmentMode, SupportAssignmentMode::roundRobin);
    settle();
    // Exactly one change after settling means the tab's own refresh, which sets the drop-down back
    // in sync, did not save a second time.
    EXPECT_EQ(notifications.count(), 1);
    EXPECT_EQ(stat("Routing mode"), "Round robin");
    EXPECT_TRUE(tab->modeBox()->isEnabled());

    // The store's mode changing elsewhere moves the drop-down and saves nothing.
    harness.store.supportAssignmentMode = SupportAssignmentMode::workloadBased;
    harness.notifyAndSettle();
    EXPECT_EQ(tab->modeBox()->currentText(), "Workload based");
    // notifyAndSettle emits the store's changed signal itself, which is the second count; a save
    // from the drop-down would make it three.
    EXPECT_EQ(notifications.count(), 2) << "only the notification of this test";
    EXPECT_EQ(harness.store.supportAssignmentMode, SupportAssignmentMode::workloadBased);
}

TEST_F(TeamTabTest, AStaffMemberWhoIsNotTheAdministratorSeesTheRefusalAndTheModeStays)
{
    // Signed in as a staff member who is not the main administrator, the same key press must be
    // refused.
    openTab(kStaffAddress);
    tab->modeBox()->setFocus();
    QTest::keyClick(tab->modeBox(), Qt::Key_Up);
    ASSERT_TRUE(harness.waitFor([&] { return !harness.notice().isEmpty(); }));
    EXPECT_EQ(harness.notice(), "Only the main administrator can change how support cases are routed.");
    EXPECT_EQ(harness.store.supportAssignmentMode, SupportAssignmentMode::workloadBased);
    // After the refusal the drop-down is reset to the store's mode and stays enabled for another
    // try.
    EXPECT_EQ(tab->modeBox()->currentText(), "Workload based") << "the drop-down shows the store's mode again";
    EXPECT_TRUE(tab->modeBox()->isEnabled());
}

TEST_F(TeamTabTest, AddAndManageOpenTheAdvisorEditorOnceHoweverOftenPressed)
{
    harness.store.staffAdvisors = { advisor("Ada Reyes", "ada@velmora.test", "Visa", true, false, std::nullopt) };
    openTab();
    // Two quick presses; the test then proves only one editor ever opens.
    QTest::mouseClick(tab->addAdvisorButton(), Qt::LeftButton);
    QTest::mouseClick(tab->addAdvisorButton(), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return qobject_cast<AdvisorAdminDialog*>(harness.dialog()) != nullptr; }));
    DialogCard* first = harness.dialog();
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), "Add Advisor");
    // The add button stays disabled while its editor is shown.
    EXPECT_FALSE(tab->addAdvisorButton()->isEnabled());
    QTest::keyClick(first, Qt::Key_Escape);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
    // After Escape closes the editor, settling gives any queued second open the chance to appear
    // before the check below.
    settle();
    EXPECT_EQ(harness.dialog(), nullptr) << "the second press opened no second editor";
    EXPECT_TRUE(tab->addAdvisorButton()->isEnabled());

    // Manage on a card opens the editor in edit mode, pre-filled with that card's advisor email.
    QTest::mouseClick(tab->advisorCards()[0]->manageButton(), Qt::LeftButton);
    QTest::mouseClick(tab->advisorCards()[0]->manageButton(), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return qobject_cast<AdvisorAdminDialog*>(harness.dialog()) != nullptr; }));
    auto* editor = qobject_cast<AdvisorAdminDialog*>(harness.dialog());
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), "Manage Advisor");
    EXPECT_EQ(editor->emailField()->text(), "ada@velmora.test");
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
    settle();
    EXPECT_EQ(harness.dialog(), nullptr);
}

} // namespace
} // namespace velmora::test
