// Support on the whole road against the embedded services: a student's accommodation
// request reaches the staff support inbox and its new status reaches the student; a
// student's community post is hidden by staff and leaves the student's feed.

#include "tests/shell/road/road_journey.h"
#include "tests/support/people.h"

#include "app/records/seed_catalogue.h"
#include "app/shell/legal/legal_links.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/login_page.h"
#include "app/shell/road/student_register_page.h"
#include "app/staff/workspace/staff_chip.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_support_cards.h"
#include "app/staff/workspace/staff_support_tab.h"
#include "app/student/discovery/student_community_page.h"
#include "app/student/workspace/standalone_route.h"
#include "app/student/workspace/student_shell.h"
#include "app/student/workspace/student_support_hub.h"
#include "platform/database/document_database.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Signs a student and a staff member in and out of one window in turn, so each check sees only
// what the services kept between sessions.
class SupportJourney : public RoadJourney {
protected:
    // The student registers through the real page. The password set here is the one signInStudent
    // uses later.
    StudentShell* registerStudent()
    {
        LoginPage* login = openSignIn(UserRole::student);
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        QTest::mouseClick(login->createAccountButton(), Qt::LeftButton);
        auto* registration = qobject_cast<StudentRegisterPage*>(window.top());
        EXPECT_NE(registration, nullptr);
        if (!registration)
            return nullptr;
        typeInto(registration->nameField()->edit(), "Nadia Fernando");
        typeInto(registration->emailField()->edit(), kNadia);
        typeInto(registration->phoneField()->edit(), "+94 77 123 4567");
        typeInto(registration->countryField()->edit(), "Sri Lanka");
        typeInto(registration->passwordField()->edit(), "first steps 1");
        QTest::mouseClick(registration->termsCard()->checkBox(), Qt::LeftButton);
        QTest::mouseClick(registration->createButton(), Qt::LeftButton);
        return arriveAt<StudentShell>();
    }

    StudentShell* signInStudent()
    {
        LoginPage* login = openSignIn(UserRole::student);
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        signIn(login, kNadia, "first steps 1");
        return arriveAt<StudentShell>();
    }

    // The admin account is added on every call. The Support button is clicked by its label's
    // position once the navigation bar has buttons, and nullptr comes back if the current tab is
    // not the support tab.
    StaffSupportTab* openStaffSupport()
    {
        window.addAccount(kAdmin);
        LoginPage* login = openSignIn(UserRole::staff);
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        signIn(login, kAdmin, QString::fromUtf8(kRoadPassword));
        auto* dashboard = arriveAt<StaffDashboard>();
        EXPECT_NE(dashboard, nullptr);
        if (!dashboard)
            return nullptr;
        auto* shell = dashboard->findChild<StaffShell*>();
        EXPECT_TRUE(runUntil([&] { return shell->navigationBar() && shell->navigationBar()->count() > 0; }));
        StaffChoiceBar* bar = shell->navigationBar();
        QTest::mouseClick(bar->button(int(bar->labels().indexOf("Support"))), Qt::LeftButton);
        window.settleLaunch();
        return qobject_cast<StaffSupportTab*>(shell->currentTab());
    }

    // The wide "Support" tab's way into the community.
    StudentCommunityPage* openCommunity(StudentShell* shell)
    {
        // The wide strip's Support tab is found by its object name.
        QTest::mouseClick(shell->findChild<QToolButton*>(QStringLiteral("tab-Support")), Qt::LeftButton);
        window.settleLaunch();
        auto* hub = qobject_cast<StudentSupportHub*>(shell->shownPage());
        EXPECT_NE(hub, nullptr);
        if (!hub)
            return nullptr;
        QTest::mouseClick(hub->findChild<QPushButton*>(QStringLiteral("openCommunity")), Qt::LeftButton);
        // The community opens as a standalone route pushed over the shell, and the page is taken
        // from that route.
        auto* route = qobject_cast<StudentStandaloneRoute*>(window.top());
        EXPECT_NE(route, nullptr);
        settle();
        return route ? qobject_cast<StudentCommunityPage*>(route->page()) : nullptr;
    }

    // The student's document is read straight from the database, without the store's cached
    // record.
    ValueMap storedStudent()
    {
        DocumentDatabase& database = window.services.get<DocumentDatabase>();
        return await(database.doc(QStringLiteral("students/") + kNadia).get()).data;
    }
};

TEST_F(SupportJourney, AnAccommodationRequestIsMovedOnByStaffAndTheStudentIsTold)
{
    ASSERT_NE(registerStudent(), nullptr);
    // The accommodation request as the accommodation search sends it.
    const AccommodationListing listing = accommodationRepository().first();
    await(window.store().toggleAccommodationSelectionAndSync(listing, kNadia));
    records::OrderedSet<QString> ids;
    ids.insert(listing.id);
    await(window.store().submitAccommodationRequestsAndSync(ids, kNadia));
    signOut();

    StaffSupportTab* tab = openStaffSupport();
    ASSERT_NE(tab, nullptr);
    // Only one request was sent, so the first inbox card is expected to be Nadia's.
    ASSERT_TRUE(runUntil([&] { return !tab->inboxCards().isEmpty(); }));
    SupportInboxCard* card = tab->inboxCards().first();
    EXPECT_EQ(card->heading(), "Nadia Fernando · Accommodation");
    QTest::mouseClick(card->button("markInProgress"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return card->statusChip()->text() == "In progress"; }));
    // The resolve button is enabled only after the status change has arrived.
    ASSERT_TRUE(runUntil([&] { return card->button("resolveCase")->isEnabled(); }));
    signOut();

    // What the student's next session reads.
    const QString expected = QStringLiteral("Accommodation support is now marked as In progress with ");
    bool told = false;
    const ValueMap stored = storedStudent();
    const Value notifications = stored.value(QStringLiteral("notifications"));
    ASSERT_TRUE(notifications.isList());
    // told is true if any stored notification starts with the expected text, whatever its
    // position.
    for (const Value& entry : notifications.toList())
        told = told || entry.toMap().value(QStringLiteral("detail")).toText().startsWith(expected);
    EXPECT_TRUE(told);
    ASSERT_NE(signInStudent(), nullptr);
    const StudentRecord* nadia = window.store().findStudent(kNadia);
    ASSERT_NE(nadia, nullptr);
    ASSERT_FALSE(nadia->notifications.isEmpty());
    // The store's record is expected to list the status notice first.
    EXPECT_TRUE(nadia->notifications.first().detail.startsWith(expected));
}

TEST_F(SupportJourney, StaffHideAStudentsPostAndItLeavesTheFeed)
{
    StudentShell* shell = registerStudent();
    ASSERT_NE(shell, nullptr);
    StudentCommunityPage* page = openCommunity(shell);
    ASSERT_NE(page, nullptr);
    // The suggested nickname is the first word of the registered name.
    EXPECT_EQ(page->nicknameField()->text(), "Nadia");
    QTest::mouseClick(page->consentBox(), Qt::LeftButton);
    QTest::mouseClick(page->joinButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return page->memberView()->isVisible(); })) << window.notice().toStdString();
    ASSERT_TRUE(runUntil([&] { return page->postField()->isVisible(); }));
    page->postField()->setPlainText(QStringLiteral("Anyone arriving in Leeds in September?"));
    QTest::mouseClick(page->postButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return page->feedPostIds().size() == 1; }));
    const QString postId = page->feedPostIds().first();

    // A student's session cannot moderate, whatever a screen shows.
    EXPECT_THROW(await(window.store().moderateCommunityPostAndSync(postId, true)), std::runtime_error);
    window.navigator().pop();
    window.settleLaunch();
    signOut();

    StaffSupportTab* tab = openStaffSupport();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(runUntil([&] { return tab->postCard(postId) != nullptr; }));
    ModerationPostCard* card = tab->postCard(postId);
    // The heading pairs a group name, matching the country given at registration, with the
    // nickname.
    EXPECT_EQ(card->heading(), "Sri Lanka students · Nadia");
    QTest::mouseClick(card->visibilityButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return card->showsHiddenChip(); }));
    signOut();

    DocumentDatabase& database = window.services.get<DocumentDatabase>();
    const ValueMap stored = await(database.doc(QStringLiteral("communityPosts/") + postId).get()).data;
    // The hidden flag is read from the post's stored document after the staff session has ended.
    EXPECT_EQ(stored.value(QStringLiteral("isHidden")), Value(true));

    shell = signInStudent();
    ASSERT_NE(shell, nullptr);
    page = openCommunity(shell);
    ASSERT_NE(page, nullptr);
    // The feed is checked only after the store reports the community loaded and the window has
    // settled, so an empty feed means the post is hidden, not still loading.
    ASSERT_TRUE(runUntil([&] { return window.store().communityLoaded; }));
    settle();
    EXPECT_TRUE(page->memberView()->isVisible());
    EXPECT_TRUE(page->feedPostIds().isEmpty());
    EXPECT_TRUE(page->noPostsText()->isVisible());
}

} // namespace
} // namespace velmora::test
