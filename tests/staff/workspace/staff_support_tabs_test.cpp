// The staff consultations and support tabs: the inbox and its status buttons, guarded
// changes, the privacy chips, moderation order and actions, the community load, and
// the member's booking calendar.

#include "tests/staff/hero_stat.h"
#include "tests/staff/staff_casework_harness.h"
#include "tests/staff/staff_harness.h"

#include "app/records/support_case.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/shared/direct_chat_page.h"
#include "app/staff/workspace/consultation_availability_dialog.h"
#include "app/staff/workspace/staff_chip.h"
#include "app/staff/workspace/staff_consultations_tab.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_support_cards.h"
#include "app/staff/workspace/staff_support_tab.h"
#include "platform/core/clock.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// An assignee other than the member, for cases that count as someone else's.
const QString kOther = QStringLiteral("kai@velmora.test");
// A category that the tab handles on its own terms: a longer button set and a target-date chip.
const QString kPrivacy = QStringLiteral("Privacy & data rights");

// Builds an open case for the same student. A staff name is set only when an assignee is given.
// The creation time is two days before Clock::current(), so it follows any fixed clock installed
// beforehand.
SupportCase amaraCase(const char* id, const QString& assignee, const QString& category = QStringLiteral("Visa"),
    const QString& status = QStringLiteral("Open"))
{
    SupportCase c;
    c.id = QString::fromLatin1(id);
    c.studentEmail = QStringLiteral("amara@example.com");
    c.studentName = QStringLiteral("Amara Perera");
    c.category = category;
    c.summary = QStringLiteral("Needs help with ") + category;
    c.assignedStaffEmail = assignee;
    c.assignedStaffName = assignee.isEmpty() ? QString() : QStringLiteral("Rowan");
    c.status = status;
    c.createdAt = Clock::current().now().addDays(-2);
    return c;
}

QStringList caseIds(const QList<SupportCase>& cases)
{
    QStringList ids;
    for (const SupportCase& c : cases)
        ids.append(c.id);
    return ids;
}

// Opens the workspace as email and clicks the navigation button with the given label. Returns the
// current tab, or null if the workspace does not open.
QWidget* openTab(StaffHarness& harness, const QString& email, const QString& label)
{
    StaffShell* shell = harness.openWorkspace(email);
    if (!shell)
        return nullptr;
    StaffChoiceBar* bar = shell->navigationBar();
    QTest::mouseClick(bar->button(int(bar->labels().indexOf(label))), Qt::LeftButton);
    settle();
    return shell->currentTab();
}

StaffSupportTab* openSupport(StaffHarness& harness, const QString& email = kStaffAddress)
{
    return qobject_cast<StaffSupportTab*>(openTab(harness, email, QStringLiteral("Support")));
}

StaffConsultationsTab* openConsults(StaffHarness& harness, const QString& email = kStaffAddress)
{
    return qobject_cast<StaffConsultationsTab*>(openTab(harness, email, QStringLiteral("Consults")));
}

// Fails with the button's object name when it is missing or disabled, and settles after the click
// so the outcome can be checked.
void click(QPushButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

// ---- Inbox -----------------------------------------------------------------------------

struct InboxCase {
    // name is the test suffix, staffEmail is the member viewing, and expected is the inbox order.
    const char* name;
    QString staffEmail;
    QStringList expected;
};

class SupportInbox : public ::testing::TestWithParam<InboxCase> { };

// "Resolved", "closed" and "COMPLETED" are closed statuses in mixed capitals; every other case is
// open. "capitals" is assigned with spaces and other capitals.
TEST_P(SupportInbox, OwnThenSharedThenOthersOnlyWithoutOwn)
{
    const QList<SupportCase> cases { amaraCase("other-open", kOther), amaraCase("own-open", kStaffAddress),
        amaraCase("shared-chat", QString(), QStringLiteral("Staff chat")),
        amaraCase("own-resolved", kStaffAddress, QStringLiteral("Visa"), QStringLiteral("Resolved")),
        amaraCase("capitals", QStringLiteral(" Rowan@Velmora.TEST "), QStringLiteral("Housing")),
        amaraCase("shared-closed", QString(), QStringLiteral("Staff chat"), QStringLiteral("closed")),
        amaraCase("other-done", kOther, QStringLiteral("Visa"), QStringLiteral("COMPLETED")),
        amaraCase(
            "lone-closed", QStringLiteral("lone@velmora.test"), QStringLiteral("Visa"), QStringLiteral("Resolved")) };
    // inbox is static, so the order is tested without a widget.
    EXPECT_EQ(caseIds(StaffSupportTab::inbox(cases, GetParam().staffEmail)), GetParam().expected);
}

// The member's own open cases come first in input order, then shared ones (unassigned "Staff
// chat"). Other members' open cases appear only when the member has no open case, and a member
// whose own cases are all closed counts as having none.
INSTANTIATE_TEST_SUITE_P(StaffSupportTab, SupportInbox,
    ::testing::Values(
        // A case assigned in other capitals is the member's own, as the bell counts it.
        InboxCase {
            "OwnCasesInAnyCapitalsThenSharedNoOthers", kStaffAddress, { "own-open", "capitals", "shared-chat" } },
        InboxCase { "WithoutOwnSharedThenEveryOtherOpenCase", QStringLiteral("nobody@velmora.test"),
            { "shared-chat", "other-open", "own-open", "capitals" } },
        InboxCase { "OnlyClosedOwnCasesCountAsNone", QStringLiteral("lone@velmora.test"),
            { "shared-chat", "other-open", "own-open", "capitals" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StaffSupportTab, HeroCountsAndTheEmptyInbox)
{
    StaffHarness harness;
    harness.store.supportCases = { amaraCase("a", QStringLiteral("ROWAN@velmora.test")), amaraCase("b", kOther),
        amaraCase("c", kOther, QStringLiteral("Visa"), QStringLiteral("Resolved")) };
    harness.store.supportAssignmentMode = SupportAssignmentMode::roundRobin;
    StaffSupportTab* tab = openSupport(harness);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(heroStat(tab->hero(), "Open cases"), "2");
    EXPECT_EQ(heroStat(tab->hero(), "Assigned to you"), "1");
    EXPECT_EQ(heroStat(tab->hero(), "Routing mode"), "Round robin");
    EXPECT_FALSE(tab->inboxEmpty()->isVisibleTo(tab));

    // Emptying the store and refreshing shows the empty line and removes every card.
    harness.store.supportCases.clear();
    harness.notifyAndSettle();
    EXPECT_TRUE(tab->inboxEmpty()->isVisibleTo(tab));
    EXPECT_TRUE(tab->inboxCards().isEmpty());
}

// ---- Status buttons ------------------------------------------------------------------------

TEST(StaffSupportTab, ButtonsFollowTheCategory)
{
    StaffHarness harness;
    harness.store.supportCases = { amaraCase("privacy", kStaffAddress, kPrivacy), amaraCase("visa", kStaffAddress) };
    StaffSupportTab* tab = openSupport(harness);
    ASSERT_NE(tab, nullptr);
    // Collects the object names of the buttons a card shows, in the order shownButtons() gives
    // them.
    const auto names = [](SupportInboxCard* card) {
        QStringList out;
        for (QPushButton* button : card->shownButtons())
            out.append(button->objectName());
        return out;
    };
    // A privacy case shows six buttons and any other category three. With no directory entry, the
    // assignee line falls back to the team text, and a non-privacy card hides its target chip.
    EXPECT_EQ(names(tab->inboxCard("privacy")),
        (QStringList {
            "markInReview", "markExportReady", "openChat", "markInProgress", "completeRequest", "closeCase" }));
    EXPECT_EQ(names(tab->inboxCard("visa")), (QStringList { "openChat", "markInProgress", "resolveCase" }));
    EXPECT_EQ(tab->inboxCard("visa")->heading(), "Amara Perera · Visa");
    EXPECT_EQ(tab->inboxCard("visa")->assigneeLine()->text(), "Assigned to our team")
        << "an address outside the directory falls back";
    EXPECT_FALSE(tab->inboxCard("visa")->targetChip()->isVisibleTo(tab));
}

// button is the object name to click, status is the value expected in the store, and leaves says
// whether the card should drop out of the inbox.
struct StatusCase {
    const char* name;
    bool privacy;
    const char* button;
    const char* status;
    bool leaves;
};

class StatusButton : public ::testing::TestWithParam<StatusCase> { };

// Waits on the stored status itself, then checks whether the card stayed and no notice was shown.
TEST_P(StatusButton, SetsItsStatusAndAClosedCaseLeavesTheInbox)
{
    const StatusCase& c = GetParam();
    StaffHarness harness;
    harness.store.supportCases = { amaraCase("case", kStaffAddress, c.privacy ? kPrivacy : QStringLiteral("Visa")) };
    StaffSupportTab* tab = openSupport(harness);
    ASSERT_NE(tab, nullptr);
    click(tab->inboxCard("case")->button(QString::fromLatin1(c.button)));
    ASSERT_TRUE(harness.waitFor([&] { return harness.store.supportCases[0].status == c.status; }));
    settle();
    EXPECT_EQ(tab->inboxCard("case") == nullptr, c.leaves);
    if (!c.leaves) {
        EXPECT_EQ(tab->inboxCard("case")->statusChip()->text(), c.status);
    }
    EXPECT_EQ(harness.notice(), QString());
}

// "Completed", "Closed" and "Resolved" close the case, so its card leaves; the other statuses keep
// it.
INSTANTIATE_TEST_SUITE_P(StaffSupportTab, StatusButton,
    ::testing::Values(StatusCase { "PrivacyInReview", true, "markInReview", "In review", false },
        StatusCase { "PrivacyExportReady", true, "markExportReady", "Export prepared", false },
        StatusCase { "PrivacyInProgress", true, "markInProgress", "In progress", false },
        StatusCase { "PrivacyComplete", true, "completeRequest", "Completed", true },
        StatusCase { "PrivacyClose", true, "closeCase", "Closed", true },
        StatusCase { "OtherInProgress", false, "markInProgress", "In progress", false },
        StatusCase { "OtherResolve", false, "resolveCase", "Resolved", true }),
    [](const auto& info) { return std::string(info.param.name); });

// The directory names the member, so the message's sender name comes from there.
TEST(StaffSupportTab, OpenChatPushesThePrivateChatAsStaff)
{
    StaffHarness harness;
    StaffAdvisor advisor;
    advisor.email = kStaffAddress;
    advisor.name = QStringLiteral("Rowan Hale");
    harness.store.staffAdvisors = { advisor };
    harness.store.supportCases = { amaraCase("case", kStaffAddress) };
    StaffSupportTab* tab = openSupport(harness);
    ASSERT_NE(tab, nullptr);
    click(tab->inboxCard("case")->button("openChat"));
    auto* chat = qobject_cast<DirectChatPage*>(harness.navigator().top());
    ASSERT_NE(chat, nullptr);
    // The student record is added after the chat opens but before sending, and the message must
    // land on it.
    harness.addStudent(QStringLiteral("Amara Perera"), QStringLiteral("amara@example.com"));
    typeInto(chat->messageField(), QStringLiteral("We are on it"));
    click(chat->sendButton());
    const StudentRecord* student = harness.store.findStudent(QStringLiteral("amara@example.com"));
    ASSERT_TRUE(harness.waitFor([&] { return !student->directMessages.isEmpty(); }));
    const DirectMessage& sent = student->directMessages.last();
    EXPECT_TRUE(sent.fromStaff);
    EXPECT_EQ(sent.senderEmail, kStaffAddress);
    EXPECT_EQ(sent.senderName, "Rowan Hale");
}

// A change that waits on the backend, and one that fails, in a staff session on the
// embedded database.
class StaffSupportGuard : public ::testing::Test {
protected:
    // Signs in, puts two cases assigned to the member in the store, and writes the same cases to
    // the database, so status writes have stored documents to change. The tab is built directly on
    // the store and added to the page.
    StaffSupportGuard()
    {
        harness.signIn(QStringLiteral("rowan@velmora.test"));
        harness.store->supportCases = { amaraCase("case", QStringLiteral("rowan@velmora.test"), kPrivacy),
            amaraCase("other", QStringLiteral("rowan@velmora.test")) };
        // A status change writes onto the stored case only.
        for (const SupportCase& stored : harness.store->supportCases)
            await(harness.db->doc(QStringLiteral("supportCases/") + stored.id).set(stored.toMap()));
        tab = new StaffSupportTab(*harness.store, QStringLiteral("rowan@velmora.test"));
        harness.page->scrollColumn()->addWidget(tab);
        settle();
    }

    StaffCaseworkHarness harness;
    StaffSupportTab* tab = nullptr;
};

// Holds writes to support cases so the change stays in flight. Only that card's status buttons
// turn off: its chat button and the other card stay usable.
TEST_F(StaffSupportGuard, AHeldChangeDisablesItsCardOnly)
{
    const auto hold = harness.db->faults().hold(DatabaseAccess::Write, QStringLiteral("supportCases"));
    click(tab->inboxCard("case")->button("markInReview"));
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    for (const char* name : { "markInReview", "markExportReady", "markInProgress", "completeRequest", "closeCase" })
        EXPECT_FALSE(tab->inboxCard("case")->button(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_TRUE(tab->inboxCard("case")->button("openChat")->isEnabled());
    EXPECT_TRUE(tab->inboxCard("other")->button("markInProgress")->isEnabled());
    // Refreshes while it runs keep the card disabled.
    harness.store->notify();
    settle();
    EXPECT_FALSE(tab->inboxCard("case")->button("markExportReady")->isEnabled());

    // Once the write is released, the buttons come back, the new status is in the store, and there
    // is no notice.
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return tab->inboxCard("case")->button("markExportReady")->isEnabled(); }));
    EXPECT_EQ(harness.store->supportCases[0].status, "In review");
    EXPECT_EQ(harness.notice(), QString());
}

// A failed write shows the database's text, and the card's buttons come back afterwards.
TEST_F(StaffSupportGuard, AFailingOrRefusedChangeShowsItsText)
{
    harness.db->faults().failWrites(QStringLiteral("supportCases"));
    click(tab->inboxCard("other")->button("markInProgress"));
    ASSERT_TRUE(waitUntil([&] { return !harness.notice().isEmpty(); }));
    EXPECT_EQ(harness.notice(), "The document database is unavailable.");
    ASSERT_TRUE(waitUntil([&] { return tab->inboxCard("other")->button("resolveCase")->isEnabled(); }));

    // Hiding the tab is no access check: a session that is not staff is refused.
    harness.store->currentRole = UserRole::student;
    click(tab->inboxCard("other")->button("resolveCase"));
    ASSERT_TRUE(waitUntil([&] { return harness.notice().startsWith("Only Velmora staff"); }));
    EXPECT_EQ(harness.notice(), "Only Velmora staff can change the status of a support case.");
    EXPECT_NE(harness.store->supportCases[1].status, "Resolved");
}

// ---- Privacy chips -----------------------------------------------------------------------

TEST(StaffSupportTab, PrivacyChipWarnsOnlyWhileOpenPastItsTarget)
{
    FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    ScopedClock scoped(clock);
    StaffHarness harness;
    SupportCase late = amaraCase("late", kStaffAddress, kPrivacy);
    late.targetResponseAt = clock.now().addDays(-3);
    late.updatedAt = clock.now().addSecs(-2 * 3600);
    SupportCase due = amaraCase("due", kStaffAddress, kPrivacy);
    due.targetResponseAt = clock.now().addDays(10);
    harness.store.supportCases = { late, due };
    StaffSupportTab* tab = openSupport(harness);
    ASSERT_NE(tab, nullptr);

    EXPECT_EQ(tab->inboxCard("late")->targetChip()->glyph(), ChipGlyph::warning);
    EXPECT_TRUE(tab->inboxCard("late")->targetChip()->text().startsWith("Target response date passed on "));
    EXPECT_EQ(tab->inboxCard("late")->updatedChip()->text(), "Last updated 2h ago");
    EXPECT_EQ(tab->inboxCard("late")->updatedChip()->glyph(), ChipGlyph::update);
    EXPECT_EQ(tab->inboxCard("due")->targetChip()->glyph(), ChipGlyph::clock);
    // With no update time, the chip counts from creation, two days back.
    EXPECT_EQ(tab->inboxCard("due")->updatedChip()->text(), "Last updated 2d ago") << "created, never updated";

    // Closed: still listed for another reason, it keeps the clock and says "was".
    SupportInboxCard card(QStringLiteral("late"));
    late.status = QStringLiteral("Closed");
    card.refresh(late, QStringLiteral("Rowan"));
    EXPECT_EQ(card.targetChip()->glyph(), ChipGlyph::clock);
    EXPECT_TRUE(card.targetChip()->text().startsWith("Target response date was "))
        << card.targetChip()->text().toStdString();
}

// ---- Moderation ---------------------------------------------------------------------------

CommunityPost groupPost(const char* id, int minutesAgo, bool hidden = false, int reports = 0, bool pinned = false)
{
    // Every post is in the same group with the same author; minutesAgo sets how old it is on the
    // current clock.
    CommunityPost p;
    p.id = QString::fromLatin1(id);
    p.groupId = QStringLiteral("origin-ghana");
    p.groupLabel = QStringLiteral("Ghana students");
    p.authorLabel = QStringLiteral("Kofi");
    p.text = QStringLiteral("Post ") + p.id;
    p.createdAt = Clock::current().now().addSecs(-60 * minutesAgo);
    p.isHidden = hidden;
    p.isPinned = pinned;
    p.reportCount = reports;
    return p;
}

QStringList postIds(const QList<CommunityPost>& posts)
{
    QStringList ids;
    for (const CommunityPost& p : posts)
        ids.append(p.id);
    return ids;
}

// posts go in as listed; expected is the moderation order by id.
struct OrderCase {
    const char* name;
    QList<CommunityPost> posts;
    QStringList expected;
};

class ModerationOrder : public ::testing::TestWithParam<OrderCase> { };

// moderationOrder is static, so the ordering is checked on plain data.
TEST_P(ModerationOrder, HiddenThenReportsThenPinnedThenNewest)
{
    EXPECT_EQ(postIds(StaffSupportTab::moderationOrder(GetParam().posts)), GetParam().expected);
}

// Hidden ranks above any report count. Among visible posts, more reports come first. When hidden
// state and reports tie, a pinned post comes first even if it is oldest, then the rest go newest
// first (1 min before 20 min).
INSTANTIATE_TEST_SUITE_P(StaffSupportTab, ModerationOrder,
    ::testing::Values(
        OrderCase { "HiddenWithoutReportsBeforeVisibleWithFive",
            { groupPost("visible-5", 1, false, 5), groupPost("hidden-0", 9, true, 0) }, { "hidden-0", "visible-5" } },
        OrderCase { "MoreReportsFirst", { groupPost("one", 1, false, 1), groupPost("three", 5, false, 3) },
            { "three", "one" } },
        OrderCase { "PinnedFirstOnTies",
            { groupPost("new", 1), groupPost("pinned-old", 50, false, 0, true), groupPost("old", 20) },
            { "pinned-old", "new", "old" } }),
    [](const auto& info) { return std::string(info.param.name); });

// Post p_i is i minutes old, so newest first is p0 to p29, and only the first 24 (p0 to p23) get
// cards.
TEST(StaffSupportTab, ThirtyPostsShowTwentyFour)
{
    StaffHarness harness;
    for (int i = 0; i < 30; ++i)
        harness.store.communityPosts.append(groupPost(QByteArray("p" + QByteArray::number(i)).constData(), i));
    // Marked as loaded, so the tab lists the posts already in the store.
    harness.store.communityLoaded = true;
    StaffSupportTab* tab = openSupport(harness);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->postCards().size(), 24);
    EXPECT_EQ(tab->postCards().first()->postId(), "p0");
    EXPECT_EQ(tab->postCards().last()->postId(), "p23");
    EXPECT_FALSE(tab->communityEmptyLine()->isVisibleTo(tab));
}

// A post 90 minutes old reads "1h ago". It starts neither hidden nor pinned.
TEST(StaffSupportTab, HideRestorePinUnpin)
{
    StaffHarness harness;
    harness.store.communityPosts = { groupPost("p", 90) };
    harness.store.communityLoaded = true;
    StaffSupportTab* tab = openSupport(harness);
    ASSERT_NE(tab, nullptr);
    ModerationPostCard* card = tab->postCard("p");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->heading(), "Ghana students · Kofi");
    EXPECT_EQ(card->reportLine(), "Reports: 0 · 1h ago");
    EXPECT_FALSE(card->showsHiddenChip());
    EXPECT_FALSE(card->showsPinnedChip());

    // Each step names the getter for the button to press, its label before the click, and the
    // hidden and pinned states expected after it.
    struct Step {
        QPushButton* (ModerationPostCard::*button)() const;
        const char* before;
        bool hidden;
        bool pinned;
    };
    // Hide, pin, restore, unpin: each label reflects the current state, so the visibility button
    // reads "Restore post" while the post is hidden.
    const Step steps[] = { { &ModerationPostCard::visibilityButton, "Hide post", true, false },
        { &ModerationPostCard::pinButton, "Pin post", true, true },
        { &ModerationPostCard::visibilityButton, "Restore post", false, true },
        { &ModerationPostCard::pinButton, "Unpin", false, false } };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.before);
        QPushButton* button = (card->*step.button)();
        EXPECT_EQ(button->text(), step.before);
        click(button);
        EXPECT_EQ(harness.store.communityPosts[0].isHidden, step.hidden);
        EXPECT_EQ(harness.store.communityPosts[0].isPinned, step.pinned);
        EXPECT_EQ(card->showsHiddenChip(), step.hidden);
        EXPECT_EQ(card->showsPinnedChip(), step.pinned);
    }
}

// ---- Community load ------------------------------------------------------------------------

TEST(StaffSupportCommunity, OpeningLoadsOnceAFailureWaitsForRetry)
{
    StaffCaseworkHarness harness;
    harness.signIn(QStringLiteral("rowan@velmora.test"));
    CommunityPost stored = groupPost("stored", 5);
    await(harness.db->doc(QStringLiteral("communityPosts/stored")).set(stored.toMap()));
    harness.db->faults().failReads(QStringLiteral("communityPosts"));

    auto* tab = new StaffSupportTab(*harness.store, QStringLiteral("rowan@velmora.test"));
    harness.page->scrollColumn()->addWidget(tab);
    ASSERT_TRUE(waitUntil([&] { return harness.store->communityLoadFailed && !harness.store->communityLoading; }));
    settle();
    EXPECT_TRUE(tab->communityFailure()->isVisibleTo(tab));
    EXPECT_FALSE(tab->communityEmptyLine()->isVisibleTo(tab)) << "a failure is not an empty feed";

    // Reads are now held, and twenty refreshes must not reach the hold, so only the retry starts a
    // new load.
    const auto hold = harness.db->faults().hold(DatabaseAccess::Read, QStringLiteral("communityPosts"));
    for (int i = 0; i < 20; ++i) {
        harness.store->notify();
        settle();
    }
    settle();
    EXPECT_FALSE(hold->reached()) << "refreshes start no load";

    click(tab->retryButton());
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return harness.store->communityLoaded; }));
    settle();
    EXPECT_FALSE(tab->communityFailure()->isVisibleTo(tab));
    ASSERT_EQ(tab->postCards().size(), 1);
    EXPECT_EQ(tab->postCards()[0]->postId(), "stored");
}

// ---- Consultations tab ---------------------------------------------------------------------

ConsultationRecord consultation(const char* id, const char* topic, const char* status = "Scheduled")
{
    // Every consultation has the same student and time slot; only id, topic and status vary.
    ConsultationRecord c;
    c.id = QString::fromLatin1(id);
    c.studentEmail = QStringLiteral("amara@example.com");
    c.studentName = QStringLiteral("Amara Perera");
    c.topic = QString::fromUtf8(topic);
    c.timeSlot = QStringLiteral("Monday, 10:00 AM");
    c.status = QString::fromLatin1(status);
    return c;
}

// The "Scheduled" figure counts all four, including the cancelled one. "Course calls" matches only
// c2 and "Visa calls" c1 and c3. Rows keep store order.
TEST(StaffConsultationsTab, CountsEveryConsultationAndListsThemInStoreOrder)
{
    StaffHarness harness;
    harness.store.consultations
        = { consultation("c1", "Visa guidance"), consultation("c2", "University & course guidance", "Cancelled"),
              consultation("c3", "Visa guidance"), consultation("c4", "Accommodation") };
    harness.store.consultationAvailability.guidanceNote = QStringLiteral("   ");
    StaffConsultationsTab* tab = openConsults(harness);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(heroStat(tab->hero(), "Scheduled"), "4") << "cancelled ones count too";
    EXPECT_EQ(heroStat(tab->hero(), "Course calls"), "1");
    EXPECT_EQ(heroStat(tab->hero(), "Visa calls"), "2");
    ASSERT_EQ(tab->rows().size(), 4);
    EXPECT_EQ(tab->rows()[1].subtitle->text(), "University & course guidance | Monday, 10:00 AM");
    EXPECT_EQ(tab->rows()[1].status->text(), "Cancelled");
    EXPECT_EQ(tab->bookingNote()->text(), "   ") << "a note of blanks is shown as it is";

    // An empty note falls back to the default text, and removing c1 leaves three rows.
    harness.store.consultationAvailability.guidanceNote.clear();
    harness.store.consultations.removeFirst();
    harness.notifyAndSettle();
    EXPECT_EQ(tab->rows().size(), 3);
    EXPECT_TRUE(tab->bookingNote()->text().startsWith("Students now book from each staff calendar directly."));
}

struct CalendarCase {
    // button is the expected label of the manage button; calendarCount says whether the
    // staff-calendar count chip is shown.
    const char* name;
    QString email;
    const char* button;
    bool calendarCount;
};

class MemberCalendar : public ::testing::TestWithParam<CalendarCase> { };

// The member's calendar has two open slots and one closed, shown in order with a check glyph for
// open. A copy under another address is added so the tab must pick the member's own calendar.
TEST_P(MemberCalendar, SlotChipsCountsAndTheManageLabel)
{
    const CalendarCase& c = GetParam();
    StaffHarness harness;
    StaffConsultationAvailability own;
    own.staffEmail = c.email;
    own.staffName = QStringLiteral("Member");
    own.weeklySlots = { { QStringLiteral("a"), QStringLiteral("Monday, 10:00 AM"), true },
        { QStringLiteral("b"), QStringLiteral("Tuesday, 2:00 PM"), false },
        { QStringLiteral("c"), QStringLiteral("Friday, 9:00 AM"), true } };
    StaffConsultationAvailability someoneElse = own;
    someoneElse.staffEmail = QStringLiteral("zed@velmora.test");
    harness.store.consultationAvailability.staffCalendars = { own, someoneElse };
    StaffConsultationsTab* tab = openConsults(harness, c.email);
    ASSERT_NE(tab, nullptr);

    QStringList chips;
    for (StaffChip* chip : tab->slotChips())
        chips.append((chip->glyph() == ChipGlyph::check ? "open " : "closed ") + chip->text());
    EXPECT_EQ(chips, (QStringList { "open Monday, 10:00 AM", "closed Tuesday, 2:00 PM", "open Friday, 9:00 AM" }));
    EXPECT_EQ(tab->openCountChip()->text(), "2 open in your calendar");
    EXPECT_EQ(tab->closedCountChip()->text(), "1 closed for now");
    EXPECT_EQ(tab->calendarCountChip()->isVisibleTo(tab), c.calendarCount);
    if (c.calendarCount) {
        // The expected number is read from the store, so the test does not fix the count.
        EXPECT_EQ(tab->calendarCountChip()->text(),
            QString::number(harness.store.consultationStaffCalendars().size()) + " staff calendars");
    }
    EXPECT_EQ(tab->manageButton()->text(), c.button);

    // The manage button opens the availability dialog.
    click(tab->manageButton());
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
    EXPECT_NE(qobject_cast<ConsultationAvailabilityDialog*>(harness.dialog()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(StaffConsultationsTab, MemberCalendar,
    ::testing::Values(CalendarCase { "MainAdministrator", kAdminAddress, "Manage booking slots", true },
        CalendarCase { "Member", kStaffAddress, "Manage my booking slots", false }),
    [](const auto& info) { return std::string(info.param.name); });

// A member with no stored calendar gets one chip for each default slot.
TEST(StaffConsultationsTab, AMemberWithoutACalendarSeesTheDefaultSlots)
{
    StaffHarness harness;
    StaffConsultationsTab* tab = openConsults(harness);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->slotChips().size(), defaultConsultationSlots().size());
}

// The empty line shows while nothing is booked and hides once the refresh brings in one row.
TEST(StaffConsultationsTab, SaysSoWhenNothingIsBookedAndDropsTheLineOnceSomethingIs)
{
    StaffHarness harness;
    StaffConsultationsTab* tab = openConsults(harness);
    ASSERT_NE(tab, nullptr);
    auto* empty = tab->findChild<QLabel*>(QStringLiteral("noConsultations"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisibleTo(tab));
    EXPECT_EQ(empty->text(), "No consultations booked yet.");
    harness.store.consultations = { consultation("c1", "Visa guidance") };
    harness.store.notify();
    ASSERT_TRUE(harness.waitFor([&] { return tab->rows().size() == 1; }));
    EXPECT_FALSE(empty->isVisibleTo(tab));
}

} // namespace
} // namespace velmora::test
