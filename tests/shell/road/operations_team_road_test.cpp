// The operations and team screens on the whole road against the embedded services:
// staff change only the title of a stored webinar that has no places left, and a
// member's specialty and availability reach the main administrator's team tab.

#include "tests/shell/road/road_journey.h"
#include "tests/support/painted_rows.h"

#include "app/records/event_webinar_record.h"
#include "app/staff/operations/event_webinar_editor_dialog.h"
#include "app/staff/operations/operations_row_list.h"
#include "app/staff/operations/staff_operations_tab.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_team_tab.h"
#include "platform/database/document_database.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The fixture adds helpers on top of RoadJourney to reach a staff workspace tab and its Events
// list. Each helper reports a miss through an EXPECT and answers nullptr, so the caller's
// ASSERT_NE ends the test there.
class OperationsTeamRoad : public RoadJourney {
protected:
    // Signs a staff account in and waits for its workspace with the directory loaded.
    StaffShell* signInStaff(const QString& email)
    {
        LoginPage* login = openSignIn(UserRole::staff);
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        signIn(login, email, QString::fromUtf8(kRoadPassword));
        auto* dashboard = arriveAt<StaffDashboard>();
        EXPECT_NE(dashboard, nullptr);
        if (!dashboard)
            return nullptr;
        auto* shell = dashboard->findChild<StaffShell*>();
        // Waits until the navigation bar exists and holds at least one button. A null shell makes
        // the short-circuit fail the EXPECT and is still returned, so the caller's ASSERT_NE stops
        // the test.
        EXPECT_TRUE(shell && runUntil([&] { return shell->navigationBar() && shell->navigationBar()->count() > 0; }));
        return shell;
    }

    // Looks the tab up by its button label, not by its position. After the click it settles the
    // launch and casts the current tab; the cast answers nullptr when the shown tab is not a Tab,
    // which callers assert against.
    template <typename Tab> Tab* openTab(StaffShell* shell, const QString& label)
    {
        StaffChoiceBar* bar = shell->navigationBar();
        // indexOf answers -1 for a label that is not on the bar, and that ends the helper before
        // any click.
        const int index = int(bar->labels().indexOf(label));
        EXPECT_GE(index, 0) << label.toStdString();
        if (index < 0)
            return nullptr;
        QTest::mouseClick(bar->button(index), Qt::LeftButton);
        window.settleLaunch();
        return qobject_cast<Tab*>(shell->currentTab());
    }

    // Clicks the Events segment and settles pending work before asking for that segment's row
    // list, so the list is looked up only after the switch has run.
    OperationsRowList* showEvents(StaffOperationsTab* tab)
    {
        QTest::mouseClick(tab->segmentButton(QStringLiteral("Events")), Qt::LeftButton);
        settle();
        return tab->rowList(QStringLiteral("Events"));
    }
};

TEST_F(OperationsTeamRoad, ATitleEditKeepsAStoredWebinarWithNoPlacesAsItWas)
{
    // The webinar is written straight into the events collection under its id, so the editor opens
    // a record that it did not create itself.
    EventWebinarRecord webinar;
    webinar.id = QStringLiteral("event-100");
    webinar.title = QStringLiteral("Visa questions");
    webinar.summary = QStringLiteral("Ask the visa desk anything.");
    webinar.category = QStringLiteral("Webinar");
    webinar.startsAt = QDateTime(QDate(2026, 4, 10), QTime(17, 0), QTimeZone::utc());
    webinar.location = QStringLiteral("Online");
    // Zero places is the case under test: the stored capacity has to come through the title edit
    // unchanged.
    webinar.capacity = 0;
    webinar.createdAt = QDateTime(QDate(2026, 2, 1), QTime(9, 0), QTimeZone::utc());
    webinar.hostLabel = QStringLiteral("Visa desk");
    DocumentDatabase& database = window.services.get<DocumentDatabase>();
    const ValueMap stored = webinar.toMap();
    await(database.collection(QStringLiteral("events")).doc(webinar.id).set(stored));

    // The account takes the road password that signInStaff types.
    window.addAccount("admin@velmora.test");
    StaffShell* shell = signInStaff("admin@velmora.test");
    ASSERT_NE(shell, nullptr);
    auto* tab = openTab<StaffOperationsTab>(shell, "Ops");
    ASSERT_NE(tab, nullptr);
    OperationsRowList* events = showEvents(tab);
    ASSERT_NE(events, nullptr);
    // Exactly one row, because the stored webinar is the only event.
    ASSERT_TRUE(runUntil([&] { return events->shownRows().size() == 1; }));
    clickRowAction(events, 0, OperationsRowAction::manage);
    ASSERT_TRUE(runUntil([&] { return qobject_cast<EventWebinarEditorDialog*>(window.frame().topDialog()); }));
    auto* editor = qobject_cast<EventWebinarEditorDialog*>(window.frame().topDialog());
    // The form shows the stored zero as it is before anything is typed.
    EXPECT_EQ(editor->capacityField()->text(), "0");
    typeInto(editor->titleField(), "Visa questions answered");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The dialog closing marks the save as done; if the wait fails, the current notice is printed
    // to show why.
    ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() == nullptr; })) << window.notice().toStdString();
    // The second look comes through a new sign-in and a newly opened tab, not through the tab that
    // made the edit.
    signOut();

    shell = signInStaff("admin@velmora.test");
    ASSERT_NE(shell, nullptr);
    tab = openTab<StaffOperationsTab>(shell, "Ops");
    ASSERT_NE(tab, nullptr);
    events = showEvents(tab);
    ASSERT_TRUE(runUntil([&] { return events->shownRows().size() == 1; }));
    const OperationsRow row = events->shownRows()[0];
    EXPECT_EQ(row.title, "Visa questions answered");
    // The detail is checked only by prefix and substring: the category comes first, and a booked
    // count of 0 against a capacity of 0 appears in it.
    EXPECT_TRUE(row.detail.startsWith("Webinar · ")) << row.detail.toStdString();
    EXPECT_TRUE(row.detail.contains("0/0 booked")) << row.detail.toStdString();

    // Reads the document back past the UI, to see that the title changed while category, capacity
    // and host label kept their stored values.
    const DocumentSnapshot saved = await(database.doc(QStringLiteral("events/event-100")).get());
    ASSERT_TRUE(saved.exists);
    EXPECT_EQ(saved["title"].toText(), "Visa questions answered");
    EXPECT_EQ(saved["category"].toText(), "Webinar");
    // Capacity is compared as a 64-bit integer Value, so a stored text "0" would not pass.
    EXPECT_EQ(saved["capacity"], Value(qint64(0)));
    EXPECT_EQ(saved["hostLabel"].toText(), "Visa desk");
}

TEST_F(OperationsTeamRoad, AMembersSpecialtyAndAvailabilityReachTheAdministratorsTeamTab)
{
    // Both accounts exist before either one signs in.
    window.addAccount("rowan@velmora.test");
    window.addAccount("admin@velmora.test");
    StaffShell* shell = signInStaff("rowan@velmora.test");
    ASSERT_NE(shell, nullptr);
    // The member's own settings page saves through this operation.
    VelmoraStore& store = window.store();
    // The call is wrapped in a coroutine lambda so await() can drive it to completion before the
    // member signs out.
    auto saveOwnProfile = [&]() -> QCoro::Task<> {
        co_await store.updateStaffProfileAndSync(
            QStringLiteral("rowan@velmora.test"), false, QStringLiteral("Rowan Blake"), QStringLiteral("Visa"));
    };
    await(saveOwnProfile());
    signOut();

    shell = signInStaff("admin@velmora.test");
    ASSERT_NE(shell, nullptr);
    auto* team = openTab<StaffTeamTab>(shell, "Team");
    ASSERT_NE(team, nullptr);
    TeamAdvisorCard* rowan = nullptr;
    // Cards may fill in after the tab opens, so the search over the cards repeats inside runUntil
    // until one carries the member's email.
    ASSERT_TRUE(runUntil(
        [&] {
            for (TeamAdvisorCard* card : team->advisorCards())
                if (card->email() == "rowan@velmora.test")
                    rowan = card;
            return rowan != nullptr;
        }));
    EXPECT_EQ(rowan->name(), "Rowan Blake");
    // The second line joins specialty, availability and presence with " · "; the false passed in
    // the profile save shows here as Unavailable, and the member is signed out at this point.
    EXPECT_EQ(rowan->lines()[1], "Visa · Unavailable · Offline");
}

} // namespace
} // namespace velmora::test
