// The success wall: published stories only, featured first and then newest, the empty
// state, and the separators of a story's bullets.

#include "tests/staff/staff_harness.h"
#include "tests/staff/staff_records.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/section_card.h"
#include "app/staff/operations/operations_row_list.h"
#include "app/staff/operations/staff_operations_tab.h"
#include "app/staff/operations/success_stories_page.h"

#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Tests for the success wall page, which shows published testimonials as cards under a hero with a
// "Published" count. wallStory builds an entry whose labels all come from its id, with createdAt
// set that many days before kNow. openWall pushes a fresh page onto the harness navigator and
// settles it before anything is read. The tests check which stories show and in what order, the
// empty state, how bullets read when fields are blank, that the operations tab's preview opens the
// wall, and the layout in a narrow window.
TestimonialEntry wallStory(const QString& id, int daysAgo, bool featured, bool published)
{
    TestimonialEntry entry;
    entry.id = id;
    entry.studentLabel = QStringLiteral("Student ") + id;
    entry.outcomeTitle = QStringLiteral("Outcome ") + id;
    entry.story = QStringLiteral("Story of ") + id;
    entry.universityName = QStringLiteral("Northgate University");
    entry.courseName = QStringLiteral("MSc Data Science");
    entry.country = QStringLiteral("Sri Lanka");
    entry.intake = QStringLiteral("September 2026");
    entry.createdAt = kNow.addDays(-daysAgo);
    entry.featured = featured;
    entry.isPublished = published;
    return entry;
}

// Settling after the push lets the page build its hero and cards, so callers can read them
// straight away.
SuccessStoriesPage* openWall(StaffHarness& harness)
{
    auto* page = new SuccessStoriesPage;
    harness.navigator().push(page);
    settle();
    return page;
}

// Returns "missing" when no stat has the label "Published", so a lost tile fails the comparison
// instead of matching some value.
QString publishedTile(const SuccessStoriesPage* page)
{
    for (const SummaryStat& stat : page->hero()->stats())
        if (stat.label == "Published")
            return stat.value;
    return QStringLiteral("missing");
}

// Collects the outcome of each card, in the order the page holds its cards.
QStringList outcomes(const SuccessStoriesPage* page)
{
    QStringList out;
    for (SuccessStoryCard* card : page->cards())
        out.append(card->outcome());
    return out;
}

// Six entries: four published and two drafts. The drafts are the newest (0 days ago), and one of
// them is featured, so a correct wall must leave them out on the published flag alone. Featured
// stories are ordered newest first (10 days, then 40), and the plain ones follow the same rule (1
// day, then 30).
TEST(SuccessWall, FeaturedStoriesComeFirstThenNewestAndDraftsNeverShow)
{
    StaffHarness harness;
    harness.store.testimonials = {
        wallStory("old-plain", 30, false, true),
        wallStory("new-plain", 1, false, true),
        wallStory("old-featured", 40, true, true),
        wallStory("new-featured", 10, true, true),
        wallStory("featured-draft", 0, true, false),
        wallStory("plain-draft", 0, false, false),
    };
    SuccessStoriesPage* page = openWall(harness);
    EXPECT_EQ(page->title(), "Velmora Success Wall");
    EXPECT_EQ(page->hero()->title(), "Real student outcomes");
    EXPECT_EQ(publishedTile(page), "4");
    EXPECT_FALSE(page->comingSoon()->isVisibleTo(page));
    EXPECT_EQ(outcomes(page),
        (QStringList { "Outcome new-featured", "Outcome old-featured", "Outcome new-plain", "Outcome old-plain" }));
    const QList<SuccessStoryCard*> cards = page->cards();
    EXPECT_TRUE(cards[0]->showsBadge());
    EXPECT_TRUE(cards[1]->showsBadge());
    EXPECT_FALSE(cards[2]->showsBadge());
    // The first bullet joins the student label, country and intake with " · ". The second joins
    // the university and the course.
    EXPECT_EQ(cards[0]->bullets(),
        (QStringList {
            "Student new-featured · Sri Lanka · September 2026", "Northgate University · MSc Data Science" }));
    // No card may be wider than the fixed card width, whatever its text.
    for (SuccessStoryCard* card : cards)
        EXPECT_LE(card->width(), SuccessStoryCard::kWidth);

    // A story published later joins the wall on the next refresh, in its place.
    harness.store.testimonials[5].isPublished = true;
    harness.notifyAndSettle();
    EXPECT_EQ(publishedTile(page), "5");
    EXPECT_EQ(outcomes(page),
        (QStringList { "Outcome new-featured", "Outcome old-featured", "Outcome plain-draft", "Outcome new-plain",
            "Outcome old-plain" }));
}

// Being featured does not put a draft on the wall. With no published story, the count reads "0",
// no card is built, and the "Coming soon" section shows instead.
TEST(SuccessWall, OnlyDraftsShowComingSoonAndAPublishedCountOfZero)
{
    StaffHarness harness;
    harness.store.testimonials = { wallStory("draft", 1, true, false) };
    SuccessStoriesPage* page = openWall(harness);
    EXPECT_EQ(publishedTile(page), "0");
    EXPECT_TRUE(page->comingSoon()->isVisibleTo(page));
    EXPECT_EQ(page->comingSoon()->title(), "Coming soon");
    EXPECT_TRUE(page->cards().isEmpty());
}

// Blank fields still get their separators. A blank country and intake leave "Student bare ·  · ",
// and a blank university leaves the course bullet starting with " · ".
TEST(SuccessWall, AnEmptyCountryAndIntakeKeepBothSeparators)
{
    StaffHarness harness;
    TestimonialEntry bare = wallStory("bare", 1, false, true);
    bare.country.clear();
    bare.intake.clear();
    bare.universityName.clear();
    harness.store.testimonials = { bare };
    SuccessStoriesPage* page = openWall(harness);
    ASSERT_EQ(page->cards().size(), 1);
    EXPECT_EQ(page->cards()[0]->bullets(), (QStringList { "Student bare ·  · ", " · MSc Data Science" }));
}

// Signs in a staff user and shows the operations tab on its own page. After the tab switches to
// its "Stories" segment, its preview button must be enabled, and pressing it must put a
// SuccessStoriesPage on top of the navigator. That page shows the store's one published story.
TEST(SuccessWall, PreviewPageOfTheStoriesSegmentPushesTheWall)
{
    StaffHarness harness;
    harness.signIn(kStaffAddress);
    harness.store.testimonials = { wallStory("a", 1, false, true) };
    auto* page = new ScreenPage(QStringLiteral("Operations"));
    auto* tab = new StaffOperationsTab(harness.store, kStaffAddress, false);
    page->scrollColumn()->addWidget(tab);
    harness.navigator().push(page);
    settle();
    QTest::mouseClick(tab->segmentButton(QStringLiteral("Stories")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(tab->previewButton()->isEnabled());
    QTest::mouseClick(tab->previewButton(), Qt::LeftButton);
    settle();
    auto* wall = qobject_cast<SuccessStoriesPage*>(harness.navigator().top());
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(outcomes(wall), QStringList { "Outcome a" });
}

// In a 600×900 window, the hero and the card area (found by the object name "successWall") must
// each be as tall as their heightForWidth at their current width, so neither is squeezed. The
// cards must also start at or below the hero's bottom edge.
TEST(SuccessWall, ANarrowWindowGivesTheHeroAndTheWallTheirWholeHeight)
{
    StaffHarness harness(QSize(600, 900));
    harness.store.testimonials
        = { wallStory("a", 1, true, true), wallStory("b", 2, false, true), wallStory("c", 3, false, true) };
    SuccessStoriesPage* page = openWall(harness);
    settle();
    QWidget* hero = page->hero();
    EXPECT_EQ(hero->height(), hero->heightForWidth(hero->width()));
    auto* wall = page->findChild<QWidget*>(QStringLiteral("successWall"));
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->height(), wall->heightForWidth(wall->width()));
    EXPECT_GE(wall->y(), hero->geometry().bottom()) << "the cards start below the hero";
}

} // namespace
} // namespace velmora::test
