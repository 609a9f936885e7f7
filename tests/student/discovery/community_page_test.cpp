// The student community page: joining with a checked nickname, the prefill, the
// suggestions, the member's groups and feed, posting and reporting, and the one load
// per visit with its retry.

#include "app/records/seed_catalogue.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/student/discovery/student_community_page.h"
#include "platform/core/clock.h"
#include "tests/student/cloud_student_window.h"
#include "tests/student/workspace/workspace_harness.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <QScrollBar>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The one refusal notice used by every contact-detail nickname case: e-mail, web link, phone
// number and messaging app.
const QString kNicknameBlocked
    = QStringLiteral("Choose a nickname without contact details: phone numbers, e-mail and web addresses or messaging "
                     "apps cannot be shared in the community.");

// Clears the field with select-all and Backspace, then types each character as a key event. Every
// edit therefore reaches the page as a user's would, which the join button's enabled state relies
// on.
void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// On a null button the ASSERT returns from this helper only, not from the calling test.
void clickAndSettle(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

// Builds a post in the given group whose createdAt lies minutesAgo before the clock's now; for
// example, minutesAgo 5 gives addSecs(-300). The text is "Hello from " plus the id, and pinned
// defaults to false.
CommunityPost groupPost(const char* id, const QString& groupId, int minutesAgo, bool pinned = false)
{
    CommunityPost p;
    p.id = QString::fromLatin1(id);
    p.groupId = groupId;
    p.groupLabel = QStringLiteral("Group");
    p.authorLabel = QStringLiteral("Kofi");
    p.text = QStringLiteral("Hello from ") + p.id;
    p.createdAt = Clock::current().now().addSecs(-60 * minutesAgo);
    p.isPinned = pinned;
    return p;
}

// A shell harness holding one student under kStudentEmail and the seed catalogue. The page opens
// in the harness's navigator.
struct CommunityWindow {
    explicit CommunityWindow(const QString& name = QStringLiteral("Amara Perera"))
        : student(addStudent(harness.store, kStudentEmail, name))
    {
        harness.store.universities = universityRepository();
    }

    StudentCommunityPage* open()
    {
        // The navigator takes the page; the QPointer below becomes null if the page is deleted.
        page = new StudentCommunityPage(kStudentEmail);
        harness.navigator().push(page);
        settle();
        return page;
    }

    // Joins in the store, as an earlier visit would have.
    void member(const QString& country = QStringLiteral("Ghana"))
    {
        // The country of origin gives the member an origin group, such as origin-ghana; an empty
        // country gives none.
        student.countryOfOrigin = country;
        student.communityOptIn = true;
    }

    // Declared before student, because the constructor initialises the student reference from
    // harness.store and members are built in declaration order.
    ShellHarness harness;
    StudentRecord& student;
    QPointer<StudentCommunityPage> page;
};

// ---- Joining -------------------------------------------------------------------------------

struct NicknameCase {
    const char* name;
    QString nickname;
    bool consent;
    // The expected state of the join button after typing the nickname and setting consent.
    bool enabled;
    // The expected notice when the press is refused.
    QString refusal; // empty: the student joins
};

class CommunityNickname : public ::testing::TestWithParam<NicknameCase> { };

// Types the nickname, ticks consent if the case asks for it, and checks the button. If the button
// is enabled, the test presses it and checks either the join or the refusal.
TEST_P(CommunityNickname, JoinsOnlyWithACheckedNicknameAndConsent)
{
    const NicknameCase& c = GetParam();
    CommunityWindow window;
    StudentCommunityPage* page = window.open();
    typeInto(page->nicknameField(), c.nickname);
    if (c.consent)
        clickAndSettle(page->consentBox());
    // Checked right after typing, with no settle after the last key, so the button must follow
    // each edit at once.
    EXPECT_EQ(page->joinButton()->isEnabled(), c.enabled) << "the button follows every edit";
    if (!c.enabled)
        return;
    clickAndSettle(page->joinButton());
    if (c.refusal.isEmpty()) {
        EXPECT_TRUE(window.student.communityOptIn);
        // The stored nickname is trimmed: " Mara " is kept as "Mara".
        EXPECT_EQ(window.student.communityNickname, c.nickname.trimmed());
        EXPECT_EQ(window.harness.notice(),
            "You joined the optional Velmora community. Group-only posting is on, staff can review posts, and private "
            "contact sharing stays blocked.");
        EXPECT_TRUE(page->memberView()->isVisibleTo(page));
    } else {
        EXPECT_EQ(window.harness.notice(), c.refusal);
        EXPECT_FALSE(window.student.communityOptIn);
        // A refused nickname leaves the store untouched, with opt-in still false and the nickname
        // empty.
        EXPECT_EQ(window.student.communityNickname, QString()) << "nothing stored";
        EXPECT_TRUE(page->joinButton()->isEnabled()) << "the refusal gives the button back";
        EXPECT_EQ(page->nicknameField()->text(), c.nickname) << "the text stays for editing";
    }
}

// The limit is 40 characters: the 40-character case joins and the 41-character case gets this
// notice.
const QString kTooLong = QStringLiteral("Choose a shorter nickname: at most 40 characters are shown in the community.");

// Each case's name field becomes its test name, for example
// StudentCommunityPage/CommunityNickname.EmailRefused/...
INSTANTIATE_TEST_SUITE_P(StudentCommunityPage, CommunityNickname,
    ::testing::Values(NicknameCase { "PlainNameJoins", QStringLiteral(" Mara "), true, true, QString() },
        NicknameCase { "FortyCharactersJoin", QString(40, u'm'), true, true, QString() },
        NicknameCase { "BlanksKeepTheButtonOff", QStringLiteral("    "), true, false, QString() },
        NicknameCase { "NoConsentKeepsTheButtonOff", QStringLiteral("Mara"), false, false, QString() },
        NicknameCase { "EmailRefused", QStringLiteral("mara@example.com"), true, true, kNicknameBlocked },
        NicknameCase { "WebLinkRefused", QStringLiteral("www.mara.dev"), true, true, kNicknameBlocked },
        NicknameCase { "PhoneNumberRefused", QStringLiteral("Mara 07700 900123"), true, true, kNicknameBlocked },
        NicknameCase { "MessagingAppRefused", QStringLiteral("mara on telegram"), true, true, kNicknameBlocked },
        NicknameCase { "FortyOneCharactersRefused", QString(41, u'm'), true, true, kTooLong }),
    [](const auto& info) { return std::string(info.param.name); });

// The field starts prefilled with the first name, so ticking consent alone enables join. Blanks
// then turn it off without any settle.
TEST(StudentCommunityPage, EmptyingTheNicknameTurnsJoinOffAtOnce)
{
    CommunityWindow window;
    StudentCommunityPage* page = window.open();
    clickAndSettle(page->consentBox());
    EXPECT_TRUE(page->joinButton()->isEnabled()) << "the prefilled first name";
    typeInto(page->nicknameField(), QStringLiteral("  "));
    EXPECT_FALSE(page->joinButton()->isEnabled());
}

// A stored nickname that the check would refuse is not offered; the field falls back to the first
// name, "Amara" from "Amara Perera". Typed text survives a refresh. A cleared field is refilled
// from a stored nickname that passes.
TEST(StudentCommunityPage, PrefillRefillsOnlyAnEmptyFieldAndSkipsARefusedNickname)
{
    CommunityWindow window;
    window.student.communityNickname = QStringLiteral("amara@example.com");
    StudentCommunityPage* page = window.open();
    EXPECT_EQ(page->nicknameField()->text(), "Amara") << "a stored e-mail nickname is not offered";

    typeInto(page->nicknameField(), QStringLiteral("Mara"));
    window.harness.store.notify();
    settle();
    EXPECT_EQ(page->nicknameField()->text(), "Mara") << "typed text stays";

    page->nicknameField()->clear();
    window.student.communityNickname = QStringLiteral("Ama P");
    window.harness.store.notify();
    settle();
    EXPECT_EQ(page->nicknameField()->text(), "Ama P");
}

// The Ghana origin group plus five shortlisted universities make six suggestions, but only four
// chips show. These are the origin group, then the first three shortlisted universities in
// catalogue order. The catalogue must hold at least five universities.
TEST(StudentCommunityPage, SixSuggestionsShowFourChips)
{
    CommunityWindow window;
    window.student.countryOfOrigin = QStringLiteral("Ghana");
    const QList<University>& catalogue = universityRepository();
    ASSERT_GE(catalogue.size(), 5);
    for (int i = 0; i < 5; ++i)
        window.student.shortlistedUniversityIds.insert(catalogue[i].id);
    StudentCommunityPage* page = window.open();
    EXPECT_EQ(heroStat(page, "Suggested"), "6");
    EXPECT_EQ(heroStat(page, "Posts"), "0");
    EXPECT_EQ(page->suggestionChipLabels(),
        (QStringList { "Ghana students", catalogue[0].name, catalogue[1].name, catalogue[2].name }));
}

// ---- Member view ---------------------------------------------------------------------------

TEST(StudentCommunityPage, AMemberWithoutGroupsSeesOnlyTheHint)
{
    CommunityWindow window;
    // An empty country and no shortlist leave the member with no groups, so only the hint shows:
    // no leave button, no feed, and a Groups count of 0.
    window.member(QString());
    StudentCommunityPage* page = window.open();
    EXPECT_TRUE(page->noGroupsText()->isVisibleTo(page));
    EXPECT_FALSE(page->leaveButton()->isVisibleTo(page));
    EXPECT_FALSE(page->feedCard()->isVisibleTo(page));
    EXPECT_EQ(heroStat(page, "Groups"), "0");
}

// The first group chip, the origin group, is chosen by default. A choice of another group survives
// refreshes while that group exists. When the shortlist is emptied, the university group
// disappears and the choice falls back to the first group.
TEST(StudentCommunityPage, TheChosenGroupSurvivesRefreshesAndFallsBackToTheFirst)
{
    CommunityWindow window;
    window.member();
    const QString uni = universityRepository()[0].id;
    window.student.shortlistedUniversityIds.insert(uni);
    window.harness.store.communityPosts
        = { groupPost("ghana-1", "origin-ghana", 5), groupPost("uni-1", "university-" + uni, 5),
              groupPost("uni-2", "university-" + uni, 1, true), groupPost("uni-hidden", "university-" + uni, 0) };
    // Index 3 is uni-hidden; a hidden post is never shown or counted.
    window.harness.store.communityPosts[3].isHidden = true;
    // The page is given these posts as already loaded.
    window.harness.store.communityLoaded = true;
    StudentCommunityPage* page = window.open();
    EXPECT_EQ(page->currentGroupId(), "origin-ghana");
    EXPECT_EQ(page->feedCard()->title(), "Ghana students feed");
    // The Posts figure counts the visible posts of the current group only: one Ghana post here.
    EXPECT_EQ(heroStat(page, "Posts"), "1");

    ASSERT_EQ(page->groupChips().size(), 2);
    // Chip 1 is the university group, because chips follow the group order with the origin group
    // first.
    clickAndSettle(page->groupChips()[1]);
    EXPECT_EQ(page->currentGroupId(), "university-" + uni);
    // uni-2 is pinned and comes first even though it is newer; uni-hidden is left out.
    EXPECT_EQ(page->feedPostIds(), (QStringList { "uni-2", "uni-1" })) << "pinned first, hidden never";
    EXPECT_EQ(heroStat(page, "Posts"), "2");
    window.harness.store.notify();
    settle();
    EXPECT_EQ(page->currentGroupId(), "university-" + uni);

    window.student.shortlistedUniversityIds.clear();
    window.harness.store.notify();
    settle();
    EXPECT_EQ(page->currentGroupId(), "origin-ghana");
}

// The post field starts one line tall, grows with the message up to three lines and
// does not repeat its label inside.
TEST(StudentCommunityPage, ThePostFieldGrowsFromOneLineToThree)
{
    CommunityWindow window;
    window.member();
    window.harness.store.communityLoaded = true;
    StudentCommunityPage* page = window.open();
    // Heights are compared against the same field: empty, then three lines, then six lines.
    QPlainTextEdit* field = page->postField();
    EXPECT_TRUE(field->placeholderText().isEmpty());
    const int empty = field->height();
    EXPECT_FALSE(field->verticalScrollBar()->isVisible()) << "empty";
    page->postField()->setPlainText(QStringLiteral("one\ntwo\nthree"));
    settle();
    const int three = field->height();
    EXPECT_GT(three, empty);
    EXPECT_FALSE(field->verticalScrollBar()->isVisible()) << "three lines";
    page->postField()->setPlainText(QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix"));
    settle();
    // Past three lines the height stops growing and the scroll bar takes over.
    EXPECT_EQ(field->height(), three) << "beyond three lines it scrolls";
    EXPECT_TRUE(field->verticalScrollBar()->isVisible());
    const int line = field->fontMetrics().lineSpacing();
    EXPECT_GE(field->viewport()->height(), 3 * line);
    // An empty field stays below two line spacings plus 30 pixels, so it starts about one line
    // tall.
    EXPECT_LT(empty, 2 * line + 30);
}

TEST(StudentCommunityPage, PostingBlocksContactDetailsAndClearsAnAcceptedPost)
{
    CommunityWindow window;
    window.member();
    window.harness.store.communityLoaded = true;
    StudentCommunityPage* page = window.open();
    // A post with an e-mail address is blocked. The text stays in the field for editing and
    // nothing is stored.
    page->postField()->setPlainText(QStringLiteral("Write to me at amara@example.com"));
    clickAndSettle(page->postButton());
    EXPECT_EQ(
        window.harness.notice(), "Post blocked. Community is group-only and personal contact details are not allowed.");
    EXPECT_EQ(page->postField()->toPlainText(), "Write to me at amara@example.com");
    EXPECT_TRUE(window.harness.store.communityPosts.isEmpty());

    // The surrounding spaces do not block an otherwise plain post. An accepted post empties the
    // field, is stored, and appears alone in the feed under its generated id.
    page->postField()->setPlainText(QStringLiteral("  Who else arrives in September?  "));
    clickAndSettle(page->postButton());
    EXPECT_EQ(page->postField()->toPlainText(), QString());
    ASSERT_EQ(window.harness.store.communityPosts.size(), 1);
    EXPECT_EQ(page->feedPostIds(), QStringList { window.harness.store.communityPosts[0].id });

    // Each report raises the stored reportCount by one and shows the staff-review notice.
    clickAndSettle(page->reportButton(window.harness.store.communityPosts[0].id));
    EXPECT_EQ(window.harness.store.communityPosts[0].reportCount, 1);
    EXPECT_EQ(window.harness.notice(), "Reported to Velmora staff for review.");
}

// Joining by keys: the join view with its button gives way to the member view, and the
// focus moves on to the field where the first post is written.
TEST(StudentCommunityPage, JoiningMovesTheFocusToThePostField)
{
    CommunityWindow window;
    window.student.countryOfOrigin = QStringLiteral("Ghana");
    StudentCommunityPage* page = window.open();
    // Space on a focused checkbox toggles it, and Space on a focused button presses it, so joining
    // here uses only keys.
    page->consentBox()->setFocus();
    QTest::keyClick(page->consentBox(), Qt::Key_Space);
    ASSERT_TRUE(page->joinButton()->isEnabled());
    page->joinButton()->setFocus();
    QTest::keyClick(page->joinButton(), Qt::Key_Space);
    // The test waits for the opt-in instead of reading it at once after the key press.
    ASSERT_TRUE(waitUntil([&] { return window.student.communityOptIn; }));
    settle();

    ASSERT_TRUE(page->memberView()->isVisibleTo(page));
    QWidget* focus = page->window()->focusWidget();
    EXPECT_EQ(focus, page->postField()) << (focus ? focus->metaObject()->className() : "no focus");
}

TEST(StudentCommunityPage, LeavingKeepsTheStoredNickname)
{
    CommunityWindow window;
    window.member();
    // A nickname that the current check would refuse. The field shows the first name instead, and
    // leaving must keep the stored value unchanged.
    window.student.communityNickname = QStringLiteral("call me 07700 900123"); // stored before the check
    StudentCommunityPage* page = window.open();
    EXPECT_EQ(page->nicknameField()->text(), "Amara");
    clickAndSettle(page->leaveButton());
    EXPECT_EQ(window.harness.notice(), "You left the student community.");
    EXPECT_FALSE(window.student.communityOptIn);
    EXPECT_EQ(window.student.communityNickname, "call me 07700 900123");
    EXPECT_TRUE(page->joinView()->isVisibleTo(page));
}

// ---- On the embedded database ----------------------------------------------------------------

class CloudCommunityPage : public ::testing::Test {
protected:
    // Each test starts with a Ghana member in the cloud window's store, before the page is opened.
    CloudCommunityPage()
    {
        StudentRecord& student = addStudent(*window.store);
        student.countryOfOrigin = QStringLiteral("Ghana");
        student.communityOptIn = true;
    }

    StudentCommunityPage* open()
    {
        page = new StudentCommunityPage(kStudentEmail);
        window.open(page);
        return page;
    }

    // Built before the constructor body runs, so the store that addStudent uses already exists.
    CloudStudentWindow window { kStudentEmail };
    QPointer<StudentCommunityPage> page;
};

TEST_F(CloudCommunityPage, OpeningLoadsOnceAndAFailureWaitsForRetry)
{
    // One post is written to the embedded database first, so a successful load has something to
    // show.
    CommunityPost stored = groupPost("stored", "origin-ghana", 3);
    await(window.db->doc(QStringLiteral("communityPosts/stored")).set(stored.toMap()));
    // Reads of communityPosts fail, so the load started by opening the page ends in the failure
    // state.
    window.db->faults().failReads(QStringLiteral("communityPosts"));
    open();
    ASSERT_TRUE(waitUntil([&] { return window.store->communityLoadFailed && !window.store->communityLoading; }));
    settle();
    EXPECT_TRUE(page->loadFailure()->isVisibleTo(page));
    EXPECT_FALSE(page->loadingBanner()->isVisibleTo(page));

    // Any further read of communityPosts would stop at this hold, so hold->reached() tells whether
    // a load started.
    const auto hold = window.db->faults().hold(DatabaseAccess::Read, QStringLiteral("communityPosts"));
    // Twenty refreshes must start no new load after a failure; only the retry button does.
    for (int i = 0; i < 20; ++i) {
        window.store->notify();
        settle();
    }
    settle();
    EXPECT_FALSE(hold->reached()) << "refreshes start no load";

    clickAndSettle(page->retryButton());
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    // While the retried load is held, the retry button is disabled, so it cannot start a second
    // load.
    EXPECT_FALSE(page->retryButton()->isEnabled());
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return window.store->communityLoaded; }));
    settle();
    EXPECT_FALSE(page->loadFailure()->isVisibleTo(page));
    EXPECT_EQ(page->feedPostIds(), QStringList { "stored" });
}

TEST_F(CloudCommunityPage, ADoublePressPostsOnce)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return window.store->communityLoaded; }));
    settle();
    // Posting is held at its database write. The two clicks below come before the write is
    // reached, and only one post may result.
    const auto hold = window.db->faults().hold(DatabaseAccess::Write, QStringLiteral("communityPosts"));
    page->postField()->setPlainText(QStringLiteral("Anyone flying from Accra?"));
    QTest::mouseClick(page->postButton(), Qt::LeftButton);
    QTest::mouseClick(page->postButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    // The post button stays disabled while its write is held.
    EXPECT_FALSE(page->postButton()->isEnabled());
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return page->postButton()->isEnabled(); }));
    settle();
    EXPECT_EQ(window.store->communityPosts.size(), 1);
    // The field is cleared once the single accepted post is stored.
    EXPECT_EQ(page->postField()->toPlainText(), QString());
}

} // namespace
} // namespace velmora::test
