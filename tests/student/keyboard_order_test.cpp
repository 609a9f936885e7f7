// Tab follows what the student sees: on each page, controls that are built once the
// page is on show (slots, chosen courses and stays, group chips, result cards) come
// where they stand, not after everything else of the window.

#include "tests/student/discovery/discovery_harness.h"
#include "tests/student/workspace/workspace_harness.h"
#include "tests/support/tab_walk.h"

#include "app/student/discovery/accommodation_cards.h"
#include "app/student/discovery/accommodation_page.h"
#include "app/student/discovery/student_community_page.h"
#include "app/student/workspace/consultation_page.h"
#include "platform/core/clock.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

// Two slots on offer and one consultation booked.
ConsultationBooking twoSlotsOneBooked()
{
    // Each callback captures its own copy of the lists by value, so the booking can outlive this
    // function. consultationsFor ignores the email and always returns the one booked record.
    const QList<BookableConsultationSlot> offered
        = { BookableConsultationSlot::make("Monday, 10:00 AM"), BookableConsultationSlot::make("Tuesday, 2:00 PM") };
    ConsultationRecord booked;
    booked.id = QStringLiteral("consultation-1");
    booked.studentEmail = kStudentEmail;
    booked.topic = QStringLiteral("Visa guidance");
    booked.timeSlot = QStringLiteral("Friday, 4:00 PM");
    booked.status = QStringLiteral("Scheduled");
    ConsultationBooking booking;
    booking.consultationsFor = [booked](const QString&) { return QList<ConsultationRecord> { booked }; };
    booking.bookableSlots = [offered] { return offered; };
    booking.availableSlots = [offered] {
        QStringList labels;
        for (const BookableConsultationSlot& slot : offered)
            labels << slot.displayLabel;
        return labels;
    };
    // Returns the offered slot whose display label matches, or nullopt for any other label.
    booking.slotByDisplayLabel = [offered](const QString& label) -> std::optional<BookableConsultationSlot> {
        for (const BookableConsultationSlot& slot : offered)
            if (slot.displayLabel == label)
                return slot;
        return std::nullopt;
    };
    booking.guidanceNote = [] { return QString(); };
    return booking;
}

// The page between two controls that stand for the workspace's bars above and below it.
QWidget* onScreenPage(ShellHarness& shell, QWidget* page)
{
    // The two named buttons give the Tab walk a fixed start and end mark. Because the page sits
    // between them, its controls must be reached after pageStart and before pageEnd. The page is
    // returned unchanged, now inside the screen's layout.
    auto* screen = new ScreenPage();
    auto* above = new QPushButton(QStringLiteral("Above the page"));
    above->setObjectName(QStringLiteral("pageStart"));
    auto* below = new QPushButton(QStringLiteral("Below the page"));
    below->setObjectName(QStringLiteral("pageEnd"));
    screen->bodyLayout()->addWidget(above);
    screen->bodyLayout()->addWidget(page);
    screen->bodyLayout()->addWidget(below);
    shell.navigator().replaceAll(screen);
    settle();
    return page;
}

struct TabOrderRow {
    const char* name;
    // Lays the store out and opens the page; the page is drawn from the store afterwards.
    std::function<QWidget*(ShellHarness&)> open;
    // The controls Tab must reach from above the page, in this order (by the names of
    // tab_walk.h), ending below it.
    QStringList order;
};

// A function-local static, so the rows and their std::function members exist by the time
// INSTANTIATE_TEST_SUITE_P reads them through ValuesIn.
const std::vector<TabOrderRow>& tabOrderRows()
{
    static const std::vector<TabOrderRow> rows = {
        { "ConsultationSlotsBeforeBookingAndHistoryAfter",
            [](ShellHarness& shell) {
                addStudent(shell.store);
                auto* page = new ConsultationPage(kStudentEmail, std::nullopt, std::nullopt, twoSlotsOneBooked());
                onScreenPage(shell, page);
                // Held inside another page, it is drawn once the store says so.
                shell.scope->subscribe(page);
                // Notifying after subscribing makes the page build its slots and history while
                // already on screen. That late build is the case the expected order must hold for.
                shell.store.notify();
                settle();
                return static_cast<QWidget*>(page);
            },
            { "Post-arrival support", "Monday, 10:00 AM", "Tuesday, 2:00 PM", "consultationNotes",
                "Book consultation", "Change date & time", "pageEnd" } },
        { "ExploreChosenCourseBeforeUniversityCards",
            [](ShellHarness& shell) {
                StudentRecord& student = addStudent(shell.store);
                // The page goes on screen before any university exists. The catalogue then arrives
                // with a bumped catalogRevision, and a later notify adds a chosen course, so both
                // the choice control and the cards are built after showing.
                QWidget* page = onScreenPage(shell, new StudentExplorePage(kStudentEmail));
                shell.store.universities
                    = { testUniversity("a", "Alpha University", "Leeds", { testCourse("MSc Data Science") }),
                          testUniversity("b", "Beta University", "York", { testCourse("LLM Law") }) };
                ++shell.store.catalogRevision;
                shell.store.notify();
                settle();
                // "llm-law" is the slug of Beta's only course, so the selection names a course
                // that exists.
                student.selectedCourseByUniversity.insert(QStringLiteral("b"), QStringLiteral("llm-law"));
                shell.store.notify();
                settle();
                return page;
            },
            { "Select for proceed", "exploreSearch", "viewDetailsButton", "pageEnd" } },
        { "StayChoicesBeforeProceedAndResultsAfter",
            [](ShellHarness& shell) {
                // No partner feed here: the page shows its built-in listings.
                StudentRecord& student = addStudent(shell.store);
                QWidget* page = onScreenPage(shell, new AccommodationPage(kStudentEmail));
                const auto* stay = static_cast<AccommodationPage*>(page);
                // The built-in listings appear after loading, so the test waits for result cards
                // before choosing the first one's id.
                EXPECT_TRUE(waitUntil([&] { return !stay->resultCards().isEmpty(); }));
                student.selectedAccommodationIds.insert(stay->resultCards().first()->listing().id);
                shell.store.notify();
                settle();
                return page;
            },
            { "Remove", "Proceed with Selected", "Selected to proceed", "Select this accommodation", "pageEnd" } },
        { "CommunityChipsBeforeLeavingAndPostsAfter",
            [](ShellHarness& shell) {
                StudentRecord& student = addStudent(shell.store);
                // Origin and opt-in place the student in a group, whose chip is expected first.
                // The post's groupId names that origin group, so its report control is expected
                // after the leave button.
                student.countryOfOrigin = QStringLiteral("Ghana");
                student.communityOptIn = true;
                CommunityPost post;
                post.id = QStringLiteral("post-1");
                post.groupId = QStringLiteral("origin-ghana");
                post.authorLabel = QStringLiteral("Kofi");
                post.text = QStringLiteral("Who else lands in Leeds on the 20th?");
                post.createdAt = Clock::current().now();
                shell.store.communityPosts = { post };
                shell.store.communityLoaded = true;
                return onScreenPage(shell, new StudentCommunityPage(kStudentEmail));
            },
            { "groupChip", "postField", "Post", "Leave Community", "reportPost", "pageEnd" } },
    };
    return rows;
}

// gtest calls PrintTo to describe a parameter. Printing only the name keeps failure output short
// instead of dumping the function and the list.
void PrintTo(const TabOrderRow& row, std::ostream* out)
{
    *out << row.name;
}

class StudentTabOrder : public ::testing::TestWithParam<TabOrderRow> { };

TEST_P(StudentTabOrder, TabReachesTheControlsInTheOrderTheyShow)
{
    const TabOrderRow& row = GetParam();
    // Each instance builds its own shell at 1280 by 860 with scoped deployment settings, so rows
    // share no store state.
    ShellHarness shell(nullptr, QSize(1280, 860));
    ScopedDeploymentSettings settings(discoverySettings());
    QWidget* page = row.open(shell);
    ASSERT_NE(page, nullptr);
    // pageStart is a sibling of the page inside the screen, so it is found from the page's parent.
    auto* start = page->parentWidget()->findChild<QPushButton*>(QStringLiteral("pageStart"));
    ASSERT_NE(start, nullptr);
    // The Tab round starts at pageStart. Both sides are compared as joined strings, so a mismatch
    // prints the two chains side by side.
    const QList<QWidget*> round = tabRound(start);
    EXPECT_EQ(reachedInOrder(round, row.order).join(QStringLiteral(" > ")).toStdString(),
        row.order.join(QStringLiteral(" > ")).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Pages, StudentTabOrder, ::testing::ValuesIn(tabOrderRows()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
