// The student workspace on the whole road against the embedded services: a new student
// registers, lands on Home, books consultations from the wide "Consult" tab and from the
// narrow More menu, searches the catalogue for a course in a city and opens the
// university's details with that query; after signing out and in again the bookings
// are still there.

#include "tests/shell/road/road_journey.h"

#include "app/shell/machinery/screen_page.h"
#include "app/student/discovery/explore_grid.h"
#include "app/student/discovery/student_explore_page.h"
#include "app/student/discovery/university_card.h"
#include "app/student/discovery/university_detail_page.h"
#include "app/student/workspace/consultation_page.h"
#include "app/student/workspace/home_tab.h"
#include "app/student/workspace/verification_card.h"
#include "app/student/workspace/workspace_cards.h"

#include <QComboBox>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The same road with the documents in the data folder and on the shared backend: the
// application works unchanged over either.
class StudentWorkspaceRoad : public ::testing::WithParamInterface<RoadWindow::Documents>, public RoadJourney {
protected:
    StudentWorkspaceRoad()
        : RoadJourney(GetParam())
    {
    }

    StudentShell* shell() const { return qobject_cast<StudentShell*>(window.router()->currentChild()); }

    QString nextConsultation(StudentShell* shell)
    {
        auto* home = qobject_cast<StudentHomeTab*>(shell->shownPage());
        EXPECT_NE(home, nullptr);
        if (!home)
            return {};
        for (HomeWorkspaceMetricCard* card : home->metricCards())
            if (card->label() == "Next consultation")
                return card->value();
        return {};
    }
};

TEST_P(StudentWorkspaceRoad, RegisterBookSearchAndFindItAllAfterSigningInAgain)
{
    seedCatalogue(window);
    registerStudent("Nadia Fernando", kNadia, kStudentPassword);
    StudentShell* student = arriveAt<StudentShell>();
    ASSERT_NE(student, nullptr);
    EXPECT_EQ(student->tabLabels().first(), "Home");
    ASSERT_NE(qobject_cast<StudentHomeTab*>(student->shownPage()), nullptr);
    EXPECT_TRUE(student->verificationCard()->isVisibleTo(student)) << "a new account has not verified its address yet";
    const QString before = nextConsultation(student);

    // Wide: the "Consult" tab.
    openTab(student, "Consult");
    auto* consult = shownPage<ConsultationPage>(student);
    ASSERT_NE(consult, nullptr);
    book(consult, "Visa guidance", "Which documents do I need?");
    ASSERT_FALSE(HasFatalFailure());
    openTab(student, "Home");
    EXPECT_NE(nextConsultation(student), before) << "Home names the booked consultation";

    // Narrow: the More menu's consultation page, pushed over the shell.
    window.view->resize(600, 800);
    ASSERT_TRUE(runUntil([&] { return student->isNarrowLayout(); }));
    student->openMoreAction(StudentMoreAction::consultation);
    settle();
    auto* pushed = window.top()->findChild<ConsultationPage*>();
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->historyRows().size(), 1) << "the wide booking is in the history";
    book(pushed, "Accommodation & living support", "");
    ASSERT_FALSE(HasFatalFailure());
    window.navigator().pop();
    window.view->resize(1000, 800);
    ASSERT_TRUE(runUntil([&] { return !student->isNarrowLayout(); }));

    // The catalogue: a course in a city area, found on its university's card.
    openTab(student, "Explore");
    auto* explorer = shownPage<StudentExplorePage>(student);
    ASSERT_NE(explorer, nullptr);
    auto* grid = explorer->findChild<ColumnGrid*>(QStringLiteral("areaGrid"));
    ASSERT_TRUE(runUntil([&] { return !grid->tiles().isEmpty(); })) << "the catalogue never arrived";
    auto* area = explorer->findChild<QComboBox*>(QStringLiteral("areaMenu"));
    ASSERT_GE(area->findText("Manchester"), 0);
    area->setCurrentIndex(area->findText("Manchester"));
    typeInto(explorer->findChild<QLineEdit*>(QStringLiteral("exploreSearch")), "computer science");
    UniversityCard* manchester = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            manchester = nullptr;
            for (QWidget* tile : grid->tiles()) {
                auto* card = static_cast<UniversityCard*>(tile);
                if (card->content().university.id == "uom" && card->content().isDirectCourseMatch)
                    manchester = card;
            }
            return manchester != nullptr;
        }));
    EXPECT_EQ(manchester->content().visibleCourses.value(0).name, "BSc Computer Science");
    auto* details = manchester->findChild<QPushButton*>(QStringLiteral("viewDetailsButton"));
    ASSERT_NE(details, nullptr);
    QTest::mouseClick(details, Qt::LeftButton);
    settle();
    auto* detail = qobject_cast<UniversityDetailPage*>(window.top());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->university().id, "uom");
    EXPECT_EQ(detail->initialCourseQuery(), "computer science");
    window.navigator().pop();
    window.settleLaunch();

    signOut();
    ASSERT_FALSE(HasFatalFailure());
    LoginPage* login = openSignIn(UserRole::student);
    ASSERT_NE(login, nullptr);
    signIn(login, kNadia, kStudentPassword);
    student = arriveAt<StudentShell>();
    ASSERT_NE(student, nullptr);
    openTab(student, "Consult");
    consult = shownPage<ConsultationPage>(student);
    ASSERT_NE(consult, nullptr);
    EXPECT_TRUE(runUntil([&] { return consult->historyRows().size() == 2; }))
        << "both bookings are kept across sessions";
}

INSTANTIATE_TEST_SUITE_P(Embedded, StudentWorkspaceRoad, ::testing::Values(RoadWindow::Documents::Embedded));
INSTANTIATE_TEST_SUITE_P(Remote, StudentWorkspaceRoad, ::testing::Values(RoadWindow::Documents::Remote));

} // namespace
} // namespace velmora::test
