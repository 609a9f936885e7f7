/*
 * Drives a UniversityCard through the discovery harness. Each test fills a UniversityCardContent,
 * mounts the card on a ScreenPage that replaces the navigator stack, drains queued events, and
 * then reads child widgets by object name. The parameterised box suite checks which heading and
 * "+N more" line the course box shows for a given query, visible list and match count. The choice
 * suite seeds a student record before the card is shown, so the shortlist chip and choice text
 * come from it. The remaining tests cover the loading banner, button widths at several card
 * widths, the encoded website search link, and what View details hands to the detail page.
 */
#include "tests/student/discovery/discovery_harness.h"

#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/text_block.h"
#include "app/student/discovery/university_card.h"
#include "app/student/discovery/university_detail_page.h"

#include <QLabel>

namespace velmora::test {
namespace {

// Builds count courses named "MSc Data Science 1" to "MSc Data Science N". The box tests expect
// "MSc Data Science 1" in the course box, so the numbering starts at i + 1. A count of zero gives
// an empty list.
QList<Course> courses(int count)
{
    QList<Course> out;
    for (int i = 0; i < count; ++i)
        out.append(testCourse(QStringLiteral("MSc Data Science %1").arg(i + 1)));
    return out;
}

// One row of the course box table. visible becomes content.visibleCourses through
// courses(visible), and the other fields feed the matching content flags. title and more hold the
// expected texts.
struct BoxRow {
    const char* name;
    QString query;
    // How many courses the card is handed as visible. The NoVisibleCourse row shows that zero
    // leaves no box, even with matches counted.
    int visible;
    // Sets the number in the "+" line, which is matched minus one and independent of visible. For
    // example, 7 matched with 4 visible gives "+6 more matching courses", 3 gives "+2", and 1
    // gives no line.
    int matched;
    bool show;
    bool direct;
    QString title; // empty: no box
    QString more; // empty: no "+" line
};

class UniversityCardBox : public DiscoveryTest, public testing::WithParamInterface<BoxRow> { };

// Mounts the card like showCard does but never calls refresh(), so this checks the state the card
// builds from its content alone.
TEST_P(UniversityCardBox, ShowsTheFirstCourseAndCountsTheOthers)
{
    const BoxRow& row = GetParam();
    UniversityCardContent content;
    // The university always carries eight courses and only visibleCourses changes per row. This
    // shows the box follows the visible list, not the full course list.
    content.university = testUniversity("a", "Alpha University", "Leeds", courses(8));
    content.visibleCourses = courses(row.visible);
    content.query = row.query;
    content.matchedCourseCount = row.matched;
    content.showMatchedCourses = row.show;
    content.isDirectCourseMatch = row.direct;
    auto* page = new ScreenPage();
    auto* card = new UniversityCard(QString::fromLatin1(kEmail), content);
    page->bodyLayout()->addWidget(card);
    shell->navigator().replaceAll(page);
    runQueuedEvents();

    // isVisibleTo(card) depends only on the card's own children being shown or hidden, not on
    // whether the top-level window is mapped.
    const bool boxShown = child<QWidget>(card, "courseBox")->isVisibleTo(card);
    EXPECT_EQ(boxShown, !row.title.isEmpty());
    // With no box there is no title, course or "+" line to check. The EmptyQuery, TextOnlyHit and
    // NoVisibleCourse rows end here.
    if (!boxShown)
        return;
    EXPECT_EQ(child<QLabel>(card, "courseBoxTitle")->text(), row.title);
    EXPECT_EQ(child<Paragraph>(card, "courseBoxCourse")->text(), QStringLiteral("MSc Data Science 1"));
    QLabel* more = child<QLabel>(card, "courseBoxMore");
    // The "+" label exists inside a shown box even when hidden, so its visibility is compared with
    // whether a text is expected.
    EXPECT_EQ(more->isVisibleTo(card), !row.more.isEmpty());
    if (!row.more.isEmpty()) {
        EXPECT_EQ(more->text(), row.more);
    }
}

// The lambda turns each row's name into the test name, e.g. Rows/UniversityCardBox.EmptyQuery. The
// EmptyQuery row shows that a whitespace-only query hides the box even with show and direct set.
// TextOnlyHit uses the city as query with no course matches.
INSTANTIATE_TEST_SUITE_P(Rows, UniversityCardBox,
    testing::Values(BoxRow { "SevenDirect", "data", 4, 7, true, true, "Matched course", "+6 more matching courses" },
        BoxRow { "OneDirect", "data", 1, 1, true, true, "Matched course", "" },
        BoxRow { "ThreeSimilar", "data law", 3, 3, true, false, "Similar course", "+2 more similar courses" },
        BoxRow { "EmptyQuery", "  ", 4, 7, true, true, "", "" },
        BoxRow { "TextOnlyHit", "leeds", 3, 0, false, false, "", "" },
        BoxRow { "NoVisibleCourse", "data", 0, 2, true, true, "", "" }),
    [](const auto& info) { return std::string(info.param.name); });

// Fixture for the non-parameterised card tests. Its helpers build the single-course Alpha
// University content and seed the student record the card reads.
class UniversityCardTest : public DiscoveryTest {
protected:
    // Replaces the stack with a fresh page holding the card and drains queued events. It then
    // calls refresh() so the card rereads store state seeded before it was built. The layout
    // parents the card to the page.
    UniversityCard* showCard(UniversityCardContent content)
    {
        auto* page = new ScreenPage();
        auto* card = new UniversityCard(QString::fromLatin1(kEmail), std::move(content));
        page->bodyLayout()->addWidget(card);
        shell->navigator().replaceAll(page);
        runQueuedEvents();
        card->refresh();
        return card;
    }

    // With show false the content is a plain listing with no matched courses and no direct match.
    // With show true it claims one direct match, which the View details test needs for the query
    // to be passed on.
    UniversityCardContent alpha(const QString& query = QString(), bool show = false)
    {
        UniversityCardContent content;
        content.university = testUniversity("a", "Alpha University", "Leeds", { testCourse("MSc Data Science") });
        content.visibleCourses = content.university.courses;
        content.query = query;
        content.matchedCourseCount = show ? 1 : 0;
        content.showMatchedCourses = show;
        content.isDirectCourseMatch = show;
        return content;
    }

    // Adds a student record and always selects "msc-data-science" for university "a", so every
    // choice row has a chosen course. shortlisted and sent only add the shortlist and
    // application-request entries.
    void chooseAlpha(bool shortlisted, bool sent)
    {
        StudentRecord& student = addStudent();
        if (shortlisted)
            student.shortlistedUniversityIds.insert(QStringLiteral("a"));
        student.selectedCourseByUniversity.insert(QStringLiteral("a"), QStringLiteral("msc-data-science"));
        if (sent)
            student.applicationRequestUniversityIds.insert(QStringLiteral("a"));
    }
};

// chip is the expected shortlist chip label and choice the expected choiceText. The rows show that
// a sent request turns "Selected:" into "Locked with staff:", and that a chosen course that is not
// shortlisted shows no chip.
struct ChoiceRow {
    const char* name;
    bool shortlisted;
    bool sent;
    QString chip; // empty: none
    QString choice;
};

class UniversityCardChoice : public UniversityCardTest, public testing::WithParamInterface<ChoiceRow> { };

TEST_P(UniversityCardChoice, ReadsTheShortlistLockAndChosenCourse)
{
    const ChoiceRow& row = GetParam();
    // The catalogue is set before the card is shown, so the selected slug has a course whose name
    // can appear in choiceText.
    setCatalogue({ alpha().university });
    chooseAlpha(row.shortlisted, row.sent);
    UniversityCard* card = showCard(alpha());
    auto* chip = child<InfoChip>(card, "shortlistChip");
    EXPECT_EQ(chip->isVisibleTo(card), !row.chip.isEmpty());
    if (!row.chip.isEmpty()) {
        EXPECT_EQ(chip->label(), row.chip);
    }
    EXPECT_TRUE(child<QWidget>(card, "choiceBox")->isVisibleTo(card));
    EXPECT_EQ(child<Paragraph>(card, "choiceText")->text(), row.choice);
}

INSTANTIATE_TEST_SUITE_P(Rows, UniversityCardChoice,
    testing::Values(ChoiceRow { "Saved", true, false, "Saved", "Selected: MSc Data Science" },
        ChoiceRow { "SentToStaff", true, true, "Sent to staff", "Locked with staff: MSc Data Science" },
        ChoiceRow { "ChosenNotShortlisted", false, false, "", "Selected: MSc Data Science" }),
    [](const auto& info) { return std::string(info.param.name); });

// With no courses and no student record, neither the choice box nor the chip appears. The loading
// banner stays hidden until store.catalogLoading is set and refresh() rereads it. The last check
// confirms that showing the card created no student record.
TEST_F(UniversityCardTest, NoChoiceNoBoxAndCoursesStillLoadingShowTheBanner)
{
    UniversityCardContent bare = alpha();
    bare.university.courses.clear();
    setCatalogue({ bare.university });
    UniversityCard* card = showCard(bare);
    EXPECT_FALSE(child<QWidget>(card, "choiceBox")->isVisibleTo(card));
    EXPECT_FALSE(child<QWidget>(card, "shortlistChip")->isVisibleTo(card));
    EXPECT_FALSE(child<QWidget>(card, "courseLoadingBanner")->isVisibleTo(card));
    shell->store.catalogLoading = true;
    card->refresh();
    EXPECT_TRUE(child<QWidget>(card, "courseLoadingBanner")->isVisibleTo(card));
    EXPECT_TRUE(shell->store.students.isEmpty());
}

// Side by side only when both labels fit their halves; otherwise one above the other.
TEST_F(UniversityCardTest, NeitherActionIsCutAtAnyCardWidth)
{
    // A new card is shown for each width. setFixedWidth plus a drained queue lets the layout
    // settle before the buttons are measured.
    for (const int width : { 300, 380, 400, 420, 520, 700 }) {
        SCOPED_TRACE(width);
        UniversityCard* card = showCard(alpha());
        card->setFixedWidth(width);
        runQueuedEvents();
        for (const char* name : { "viewDetailsButton", "officialWebsiteButton" }) {
            auto* button = child<QPushButton>(card, QString::fromLatin1(name));
            // A button narrower than its size hint would clip its label, so both buttons must
            // reach their hint at every width.
            EXPECT_GE(button->width(), button->sizeHint().width()) << name;
        }
    }
}

// The name holds "+" and double quotes so the test shows them percent-encoded (%2B, %22) inside
// the quoted name. Spaces become "+", and the city and "UK official university website" follow the
// name.
TEST_F(UniversityCardTest, OfficialWebsiteReachesTheLauncherEncoded)
{
    UniversityCardContent content = alpha();
    content.university.name = QStringLiteral("C++ \"Institute\"");
    UniversityCard* card = showCard(content);
    QTest::mouseClick(child<QPushButton>(card, "officialWebsiteButton"), Qt::LeftButton);
    // The launcher is reached only after the click is processed, so the test waits for an entry
    // instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return !shell->launcher.opened().empty(); }));
    EXPECT_EQ(shell->launcher.opened().front().toString(QUrl::FullyEncoded),
        QStringLiteral("https://search.example/?q=%22C%2B%2B+%22Institute%22%22+Leeds+UK+official+university+website"));
}

// Runs once with a direct course match and once without. Only the match hands "data science" to
// the detail page as its initial course query. University id, email and title are passed in both
// runs.
TEST_F(UniversityCardTest, ViewDetailsPassesTheQueryOnlyForACourseMatch)
{
    for (const bool matched : { true, false }) {
        SCOPED_TRACE(matched ? "course match" : "text-only hit");
        UniversityCard* card = showCard(alpha(QStringLiteral("data science"), matched));
        QTest::mouseClick(child<QPushButton>(card, "viewDetailsButton"), Qt::LeftButton);
        runQueuedEvents();
        auto* detail = dynamic_cast<UniversityDetailPage*>(shell->navigator().top());
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->university().id, QStringLiteral("a"));
        EXPECT_EQ(detail->email(), QString::fromLatin1(kEmail));
        EXPECT_EQ(detail->initialCourseQuery(), matched ? QStringLiteral("data science") : QString());
        EXPECT_EQ(detail->title(), QStringLiteral("Alpha University"));
    }
}

} // namespace
} // namespace velmora::test
