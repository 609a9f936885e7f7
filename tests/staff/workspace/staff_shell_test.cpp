// The staff workspace shell: its tab sets by width and role, what a layout change keeps,
// when the catalogue is asked for, the bell and the settings menu.

#include "tests/staff/staff_harness.h"

#include "app/records/support_case.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/road/session_router.h"
#include "app/staff/workspace/staff_more_tab.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/staff/workspace/staff_top_bar.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Counts the shell's asks for the catalogue while it lives.
class CatalogueAsks {
public:
    // Installs a counting hook, and the destructor removes it. The tests declare this before the
    // harness, so the hook outlives the shell, because locals are destroyed in reverse order.
    CatalogueAsks()
    {
        StaffDashboard::setCatalogueRequest([this](VelmoraStore&) { ++count; });
    }
    ~CatalogueAsks() { StaffDashboard::setCatalogueRequest({}); }
    int count = 0;
};

// Clicks the bottom-bar choice with this label and settles. An ASSERT in this void helper returns
// only from the helper when the label is missing.
void choose(StaffShell* shell, const QString& label)
{
    StaffChoiceBar* bar = shell->navigationBar();
    const int index = int(bar->labels().indexOf(label));
    ASSERT_GE(index, 0) << label.toStdString();
    QTest::mouseClick(bar->button(index), Qt::LeftButton);
    settle();
}

QString shownLabel(StaffShell* shell)
{
    StaffChoiceBar* bar = shell->navigationBar();
    // value() returns an empty string when the highlighted index is outside the labels.
    return bar->labels().value(bar->highlighted());
}

// One shell case: the window width, the address that signs in and the bottom-bar labels expected.
struct TabSetCase {
    const char* name;
    int width;
    QString email;
    QStringList labels;
};

class StaffTabSets : public ::testing::TestWithParam<TabSetCase> { };

// Every layout opens on "Overview", and only the main administrator's pill carries the " · Main
// Admin" suffix.
TEST_P(StaffTabSets, FollowWidthAndRole)
{
    const TabSetCase& c = GetParam();
    StaffHarness harness(QSize(c.width, 800));
    StaffShell* shell = harness.openWorkspace(c.email);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->navigationBar()->labels(), c.labels);
    EXPECT_EQ(shownLabel(shell), "Overview");
    const auto pill = shell->topBar()->emailPill()->text();
    EXPECT_EQ(pill, c.email == kAdminAddress ? c.email + QStringLiteral(" · Main Admin") : c.email);
}

// The narrow set has four tabs ending in More. The wide set has six, and the administrator's adds
// Team, giving seven, so Catalogue sits at index 5 or 6.
const QStringList kNarrow { "Overview", "Students", "Support", "More" };
const QStringList kWide { "Overview", "Students", "Consults", "Support", "Ops", "Catalogue" };
const QStringList kWideAdmin { "Overview", "Students", "Consults", "Support", "Ops", "Team", "Catalogue" };

// Widths 759 and 760 fall on either side of the switch between the narrow and wide sets. An empty
// address gets the wide set without admin tabs.
INSTANTIATE_TEST_SUITE_P(Shell, StaffTabSets,
    ::testing::Values(TabSetCase { "NarrowStaff", 759, kStaffAddress, kNarrow },
        TabSetCase { "NarrowAdmin", 759, kAdminAddress, kNarrow },
        TabSetCase { "WideStaffCatalogueAtFive", 760, kStaffAddress, kWide },
        TabSetCase { "WideAdminCatalogueAtSix", 760, kAdminAddress, kWideAdmin },
        TabSetCase { "WideEmptyEmailHasNoAdminTabs", 1100, QString(), kWide }),
    [](const auto& info) { return std::string(info.param.name); });

// The administrator's More adds Team between Ops and Catalogue.
TEST(StaffShell, MoreSegmentsFollowTheRole)
{
    auto labels = [](bool admin) {
        QStringList out;
        for (const StaffTabEntry& entry : staffMoreSegmentsFor(admin))
            out.append(entry.label);
        return out;
    };
    EXPECT_EQ(labels(true), (QStringList { "Consults", "Ops", "Team", "Catalogue" }));
    EXPECT_EQ(labels(false), (QStringList { "Consults", "Ops", "Catalogue" }));
}

TEST(StaffShell, NoticesStandAboveTheNavigationBar)
{
    CatalogueAsks asks;
    StaffHarness harness(QSize(420, 800));
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    ASSERT_NE(shell, nullptr);
    showNotice(shell, QStringLiteral("Saved."));
    const QWidget& notice = harness.app->notices();
    ASSERT_TRUE(notice.isVisible());
    const QWidget* bar = shell->navigationBar();
    ASSERT_TRUE(bar->isVisible());
    // Both rectangles are mapped into the notice's parent, so the notice's bottom edge must lie at
    // or above the bar's top edge.
    EXPECT_LE(notice.geometry().bottom(), bar->mapTo(notice.parentWidget(), QPoint(0, 0)).y());
}

// Opening wide as the administrator, Catalogue is index 6. The narrow set has only four tabs, so
// index 6 shows Overview but stays stored, and widening shows Catalogue again without a second
// catalogue ask. Consults is index 2, which in the narrow set is Support.
TEST(StaffShell, LayoutChangeKeepsTheIndexNotTheTabAndAsksForNothing)
{
    CatalogueAsks asks;
    StaffHarness harness(QSize(1100, 800));
    StaffShell* shell = harness.openWorkspace(kAdminAddress);
    choose(shell, "Catalogue");
    ASSERT_EQ(shell->tabIndex(), 6);
    EXPECT_EQ(asks.count, 1) << "choosing the catalogue tab asks once";

    harness.resize(QSize(700, 800));
    EXPECT_EQ(shownLabel(shell), "Overview") << "index 6 is past the narrow set";
    EXPECT_EQ(shell->tabIndex(), 6) << "the stored index is kept";
    harness.resize(QSize(1100, 800));
    EXPECT_EQ(shownLabel(shell), "Catalogue");
    EXPECT_EQ(asks.count, 1) << "a resize never asks for the catalogue";

    choose(shell, "Consults");
    harness.resize(QSize(700, 800));
    EXPECT_EQ(shownLabel(shell), "Support") << "index 2 is another tab in the narrow set";
}

// In a narrow window, opening the workspace asks nothing. More opens on segment 0, Consults, and
// asks once. Catalogue, at segment 2, asks again within the click itself, since no settle comes
// before the count is checked. Ops, at segment 1, asks nothing.
TEST(StaffShell, MoreAsksWhateverItsSegmentAndCatalogueAsksAgain)
{
    CatalogueAsks asks;
    StaffHarness harness(QSize(700, 800));
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    settle();
    EXPECT_EQ(asks.count, 0) << "the first pass on Overview loads nothing";

    choose(shell, "More");
    auto* more = qobject_cast<StaffMoreTab*>(shell->currentTab());
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->shownSegment(), 0);
    EXPECT_EQ(asks.count, 1) << "More asks while Consults is shown";

    const int catalogue = int(more->segments()->labels().indexOf("Catalogue"));
    ASSERT_EQ(catalogue, 2);
    QTest::mouseClick(more->segments()->button(catalogue), Qt::LeftButton);
    EXPECT_EQ(asks.count, 2) << "the Catalogue segment asks at once";
    QTest::mouseClick(more->segments()->button(1), Qt::LeftButton);
    EXPECT_EQ(asks.count, 2);
}

// The window is 560 pixels tall, so each page scrolls. Along Overview→Ops, Ops→Team and
// Team→Overview, the test scrolls to the bottom, re-chooses the shown tab, which must keep the
// position, then chooses the next tab, which must start at 0.
TEST(StaffShell, ANewlyChosenTabOpensAtItsTopAndTheShownOneKeepsItsPlace)
{
    StaffHarness harness(QSize(1280, 560));
    StaffShell* shell = harness.openWorkspace(kAdminAddress);
    auto* scroll = shell->findChild<QScrollArea*>(QStringLiteral("staffWorkspaceScroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    const QStringList road { "Overview", "Ops", "Team", "Overview" };
    for (qsizetype i = 1; i < road.size(); ++i) {
        settle();
        // Without a settle first, the maximum could still reflect the page before the last choice.
        ASSERT_GT(bar->maximum(), 0) << road[i - 1].toStdString() << " is taller than the window";
        bar->setValue(bar->maximum());
        choose(shell, road[i - 1]);
        EXPECT_EQ(bar->value(), bar->maximum()) << "choosing the shown " << road[i - 1].toStdString() << " again";
        choose(shell, road[i]);
        EXPECT_EQ(bar->value(), 0) << road[i - 1].toStdString() << " to " << road[i].toStdString();
    }
}

// A choice of the bottom bar or of More's segments reached by Tab shows where the focus
// is, whether it is the chosen one or not.
TEST(StaffChoiceBar, AChoiceWithTheFocusDrawsItsRing)
{
    StaffHarness harness(QSize(700, 800));
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    choose(shell, "More");
    auto* more = qobject_cast<StaffMoreTab*>(shell->currentTab());
    ASSERT_NE(more, nullptr);
    // For the first two choices of the bottom bar and of More's segments: the test moves the focus
    // elsewhere, grabs an image, gives the choice the focus by Tab, and compares the pixels. Focus
    // reached by Tab must change what the choice looks like.
    for (StaffChoiceBar* bar : { shell->navigationBar(), more->segments() }) {
        for (int index = 0; index < 2; ++index) {
            QToolButton* button = bar->button(index);
            ASSERT_NE(button, nullptr);
            shell->topBar()->settingsButton()->setFocus(Qt::OtherFocusReason);
            settle();
            const QImage without = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_TRUE(button->hasFocus()) << bar->objectName().toStdString() << " " << index;
            EXPECT_NE(button->grab().toImage(), without)
                << bar->objectName().toStdString() << " choice " << index << " looks the same with the focus";
        }
    }
}

// A click moves the focus to the clicked choice, so no ring stays on the tab that was
// left; a ring shows for focus that came by the keys only.
TEST(StaffChoiceBar, TheRingFollowsAClickAndShowsOnlyForTheKeys)
{
    StaffHarness harness(QSize(1280, 860));
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    StaffChoiceBar* bar = shell->navigationBar();
    QToolButton* overview = bar->button(0);
    QToolButton* other = bar->button(1);
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(other, nullptr);
    QWidget* elsewhere = shell->topBar()->settingsButton();
    // How `button` looks with the focus somewhere else, as it stands now.
    const auto unfocused = [&](QToolButton* button) {
        elsewhere->setFocus(Qt::OtherFocusReason);
        settle();
        return button->grab().toImage();
    };

    overview->setFocus(Qt::TabFocusReason);
    settle();
    // Both images are grabbed before calling the lambda, because the lambda moves the focus away
    // as a side effect.
    const QImage ringed = overview->grab().toImage();
    EXPECT_NE(ringed, unfocused(overview)) << "the keys' focus shows no ring";

    // The focus is put back on Overview by keys, since the lambda call just moved it away.
    overview->setFocus(Qt::TabFocusReason);
    settle();
    QTest::mouseClick(other, Qt::LeftButton);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), other) << "the clicked tab did not take the focus";
    // Both images are taken right after the click, before the lambda moves the focus elsewhere.
    const QImage overviewAfter = overview->grab().toImage();
    const QImage otherAfter = other->grab().toImage();
    EXPECT_EQ(overviewAfter, unfocused(overview)) << "the ring stayed on the tab that was left";
    EXPECT_EQ(otherAfter, unfocused(other)) << "a click drew a ring";

    // Focus that arrives by Shift+Tab counts as key focus too and must draw the ring.
    other->setFocus(Qt::BacktabFocusReason);
    settle();
    const QImage otherRinged = other->grab().toImage();
    EXPECT_NE(otherRinged, unfocused(other)) << "the keys' focus shows no ring";
}

TEST(StaffShell, TheStoresSharedLoadRunsWhenMoreIsChosen)
{
    StaffHarness harness(QSize(700, 800));
    // The catalogue is emptied first, so the catalogue becoming non-empty later shows that the
    // load ran.
    harness.store.universities.clear();
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    choose(shell, "More");
    // Without backend the load publishes the built-in catalogue.
    EXPECT_TRUE(harness.waitFor([&] { return !harness.store.universities.isEmpty(); }));
}

// Only the tab on show exists. Refreshes and resizes that keep it must keep the same widget, but
// leaving the tab deletes it, so its typed search does not come back.
TEST(StaffShell, OnlyTheShownTabExistsAndItsViewStateGoesWithIt)
{
    StaffHarness harness;
    harness.addStudent(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"));
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    choose(shell, "Students");
    auto* tab = qobject_cast<StaffStudentsTab*>(shell->currentTab());
    ASSERT_NE(tab, nullptr);
    typeInto(tab->searchField(), QStringLiteral("amara"));
    // The QPointer becomes null once the widget is deleted, which is what the later check relies
    // on.
    QPointer<QWidget> first = tab;

    harness.notifyAndSettle();
    harness.resize(QSize(1200, 800));
    EXPECT_EQ(shell->currentTab(), first.data()) << "a refresh or resize keeping the tab keeps its widget";
    EXPECT_EQ(tab->searchField()->text(), "amara");

    choose(shell, "Overview");
    EXPECT_TRUE(first.isNull()) << "the tab left is deleted";
    EXPECT_EQ(shell->findChildren<StaffStudentsTab*>().size(), 0);
    choose(shell, "Students");
    auto* again = qobject_cast<StaffStudentsTab*>(shell->currentTab());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->searchField()->text(), "") << "a tab shown again starts afresh";
}

// With the second factor required, the gate factory's label stands in for the workspace, and no
// top bar or tab exists until the store reports the factor satisfied and is refreshed. The factory
// is cleared again at the end.
TEST(StaffShell, NothingOfTheWorkspaceIsBuiltBehindTheGate)
{
    StaffHarness harness;
    harness.store.runtimeServiceConfig.staffMfaRequired = true;
    StaffDashboard::setSecondFactorGate([](const QString&, bool) { return new QLabel(QStringLiteral("gate")); });
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    EXPECT_TRUE(shell->showsGate());
    EXPECT_EQ(shell->topBar(), nullptr);
    EXPECT_EQ(shell->currentTab(), nullptr);
    harness.store.mfaSatisfied = true;
    harness.notifyAndSettle();
    EXPECT_FALSE(shell->showsGate());
    EXPECT_NE(shell->topBar(), nullptr);
    StaffDashboard::setSecondFactorGate({});
}

// The id is hashed from the assignee and status, so tasks that differ in either one get different
// ids, such as the padded addresses in the badge test.
StaffTaskEntry taskFor(const QString& assignee, const QString& status)
{
    StaffTaskEntry entry;
    entry.id = QStringLiteral("task-") + QString::number(qHash(assignee + status));
    entry.title = QStringLiteral("Call back");
    entry.assignedToEmail = assignee;
    entry.status = status;
    entry.deadline = QDateTime::currentDateTime();
    return entry;
}

// Every case built here shares the id "case"; the bell tests count by assignee and status only.
SupportCase caseAssignedTo(const QString& assignee, const QString& status)
{
    SupportCase entry;
    entry.id = QStringLiteral("case");
    entry.assignedStaffEmail = assignee;
    entry.status = status;
    return entry;
}

// Matching ignores surrounding spaces and letter case in both the address and the status. One task
// counts, the open one for the padded address, since both completed spellings and the admin's task
// are excluded. One case counts, the open one for the upper-case address, since closed, resolved,
// completed, the admin's and the unassigned case are excluded. That gives 2.
TEST(StaffBell, CountsOpenTasksAndOwnOpenCases)
{
    StaffHarness harness;
    VelmoraStore& store = harness.store;
    EXPECT_EQ(staffBellCount(store, kStaffAddress), 0);
    store.staffTasks = { taskFor(QStringLiteral(" Rowan@Velmora.test "), QStringLiteral("Open")),
        taskFor(kStaffAddress, QStringLiteral("Completed")), taskFor(kStaffAddress, QStringLiteral(" completed ")),
        taskFor(kAdminAddress, QStringLiteral("Open")) };
    store.supportCases = { caseAssignedTo(QStringLiteral("ROWAN@velmora.test"), QStringLiteral("Open")),
        caseAssignedTo(kStaffAddress, QStringLiteral(" closed ")),
        caseAssignedTo(kStaffAddress, QStringLiteral("Resolved")),
        caseAssignedTo(kStaffAddress, QStringLiteral("Completed")),
        caseAssignedTo(kAdminAddress, QStringLiteral("Open")), caseAssignedTo(QString(), QStringLiteral("Open")) };
    EXPECT_EQ(staffBellCount(store, QStringLiteral(" rowan@VELMORA.test")), 2);
    // An empty address does not match the unassigned case, even though its assignee is also empty.
    EXPECT_EQ(staffBellCount(store, QString()), 0) << "unclaimed requests count for nobody";
}

TEST(StaffBell, BadgeShowsNothingAtZeroAndNinePlusFromTen)
{
    StaffHarness harness;
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    StaffBellButton* bell = shell->topBar()->bell();
    EXPECT_EQ(bell->badgeText(), "");
    // Trailing spaces from 0 to 8 make nine distinct assignee spellings of one address, and hence
    // nine ids, all of which still count.
    for (int i = 0; i < 9; ++i)
        harness.store.staffTasks.append(taskFor(kStaffAddress + QString(i, QLatin1Char(' ')), QStringLiteral("Open")));
    harness.notifyAndSettle();
    EXPECT_EQ(bell->badgeText(), "9");
    // An "In progress" case counts as open, so the total becomes 10 and the badge caps its text at
    // "9+".
    harness.store.supportCases.append(caseAssignedTo(kStaffAddress, QStringLiteral("In progress")));
    harness.notifyAndSettle();
    EXPECT_EQ(bell->badgeText(), "9+");
}

// The settings button opens a menu whose "settings" action pushes one page. The bell likewise
// pushes one page from the same starting depth.
TEST(StaffMenu, SettingsEntryOpensTheSettingsPage)
{
    StaffHarness harness;
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    const int depth = harness.navigator().depth();
    QTest::mouseClick(shell->topBar()->settingsButton(), Qt::LeftButton);
    QMenu* menu = shell->topBar()->settingsMenu();
    // The menu is waited for because the click that opens it may return before the menu is shown.
    ASSERT_TRUE(harness.waitFor([menu] { return menu->isVisible(); }));
    QAction* settings = menu->findChild<QAction*>(QStringLiteral("settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->text(), "Open staff settings");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(settings).center());
    settle();
    EXPECT_EQ(harness.navigator().depth(), depth + 1);

    harness.navigator().pop();
    settle();
    QTest::mouseClick(shell->topBar()->bell(), Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.navigator().depth(), depth + 1) << "the bell pushes the updates page";
}

} // namespace
} // namespace velmora::test
