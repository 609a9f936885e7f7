// Pictures of the explorer for a person to look at: set VELMORA_SCREENSHOTS to a folder
// and run this suite (under xvfb-run for real fonts); without it the tests skip.

#include "tests/student/discovery/discovery_harness.h"
#include "tests/support/pictures.h"

#include "app/records/seed_catalogue.h"

#include <QDir>
#include <QLineEdit>

namespace velmora::test {
namespace {

// One picture run per window size given in the instantiation below.
class ExplorePictures : public DiscoveryTest, public testing::WithParamInterface<QSize> { };

TEST_P(ExplorePictures, ResultsSelectedCoursesAndAStaffPick)
{
    // Without a picture folder the test is skipped rather than failed.
    if (shotDir().isEmpty())
        GTEST_SKIP() << "VELMORA_SCREENSHOTS is not set";
    const QSize size = GetParam();
    openExplorer(size);
    // Sets up a student who has shortlisted the first seed university with its first course and
    // already sent its request. The student has also chosen the second course at the second
    // university and has a staff pick on the fourth. The seed catalogue therefore needs at least
    // four universities, and the second needs at least two courses.
    StudentRecord& student = addStudent();
    const QList<University>& seed = universityRepository();
    const University& first = seed[0];
    const University& second = seed[1];
    student.shortlistedUniversityIds.insert(first.id);
    student.selectedCourseByUniversity.insert(first.id, first.courses[0].slug());
    student.applicationRequestUniversityIds.insert(first.id);
    student.shortlistedUniversityIds.insert(second.id);
    student.selectedCourseByUniversity.insert(second.id, second.courses[1].slug());
    StaffCourseRecommendation pick;
    pick.universityId = seed[3].id;
    pick.courseSlug = seed[3].courses[0].slug();
    pick.recommendedByName = QStringLiteral("Grace Advisor");
    pick.note = QStringLiteral("Strong fit for your data background; the September intake still has places.");
    student.staffCourseRecommendations = { pick };
    student.applicationStage = QStringLiteral("Application planning");
    shell->store.notify();
    settleExplorer();

    auto* search = explorer->findChild<QLineEdit*>(QStringLiteral("exploreSearch"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("computer science"));
    // Runs the event loop for a while so the typed search takes effect before the cards are waited
    // for.
    processEventsFor(400);
    settleExplorer();

    // For example, a size of 1280 by 860 gives the suffix "1280x860".
    const QString suffix = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    processEventsFor(300);
    // The scope grab shows what is on screen; the body grab below captures the whole explorer
    // body, including parts scrolled out of view.
    ASSERT_TRUE(shell->scope->grab().save(QDir(shotDir()).filePath(QStringLiteral("explore-top-") + suffix + ".png")));
    QWidget* body = explorer->findChild<QWidget*>(QStringLiteral("exploreBody"));
    ASSERT_TRUE(body->grab().save(QDir(shotDir()).filePath(QStringLiteral("explore-full-") + suffix + ".png")));
}

// Test names are width x height, such as 1280x860.
INSTANTIATE_TEST_SUITE_P(Sizes, ExplorePictures, testing::Values(QSize(1280, 860), QSize(600, 900)),
    [](const auto& info) { return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height()); });

} // namespace
} // namespace velmora::test
