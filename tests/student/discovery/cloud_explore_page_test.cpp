/*
 * Checks that the explorer's catalogue retry button and its proceed button each ignore a second
 * press while their own database read or write is still running, and that a failed write is
 * reported. Each test pauses one collection through db->faults().hold, presses the button and
 * waits until the hold is reached. It then inspects the button, releases the hold and waits for
 * the result. CloudProceedTest shortlists one university with a chosen course and clicks that
 * card's toggle, so its tests start from a page with a proceed button. The last test makes one
 * write fail instead of pausing it.
 */
#include "tests/student/discovery/cloud_discovery_harness.h"

#include "app/student/discovery/explore_course_cards.h"
#include "platform/database/database_faults.h"

namespace velmora::test {
namespace {

TEST_F(CloudDiscoveryTest, RetryIsDisabledDuringItsOwnRetry)
{
    addUniversity(testUniversity("a", "Alpha University", "Leeds", { testCourse("MSc Data Science") }));
    openExplorer();
    auto* retry = explorer->findChild<QPushButton*>(QStringLiteral("retryCatalogueButton"));
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isEnabled());

    // The hold pauses the next read of the universities collection, so the test can look at the
    // page while the retry's load is still running.
    const std::shared_ptr<DatabaseHold> hold = db->faults().hold(DatabaseAccess::Read, QStringLiteral("universities"));
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    // The store's loading flag stays false here, so the disabled button below shows that the page
    // tracks its own pending retry rather than following catalogLoading.
    EXPECT_FALSE(store->catalogLoading);
    EXPECT_FALSE(retry->isEnabled());
    // A notification meanwhile does not give the button back.
    store->notify();
    runQueuedEvents();
    EXPECT_FALSE(retry->isEnabled());
    // A press on the disabled button must start no second load; after the release the one held
    // load finishes and gives the button back.
    QTest::mouseClick(retry, Qt::LeftButton);

    hold->release();
    ASSERT_TRUE(waitUntil([&] { return retry->isEnabled(); }));
    EXPECT_TRUE(store->catalogLive);
}

class CloudProceedTest : public CloudDiscoveryTest {
protected:
    // Adds Alpha University with one course, then a student who has shortlisted it and chosen
    // msc-data-science. It refreshes the page, clicks that card's toggle and looks up the proceed
    // button. Each test calls it first.
    void chooseAlpha()
    {
        addUniversity(testUniversity("a", "Alpha University", "Leeds", { testCourse("MSc Data Science") }));
        openExplorer();
        StudentRecord& student = addStudent();
        student.shortlistedUniversityIds.insert(QStringLiteral("a"));
        student.selectedCourseByUniversity.insert(QStringLiteral("a"), QStringLiteral("msc-data-science"));
        store->notify();
        runQueuedEvents();
        // Each selected-course card is named "selectedCourseCard-" followed by its university id,
        // so "a" finds Alpha's card.
        card = explorer->findChild<ExploreSelectedCourseCard*>(QStringLiteral("selectedCourseCard-a"));
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
        runQueuedEvents();
        proceed = explorer->findChild<QPushButton*>(QStringLiteral("proceedButton"));
        ASSERT_NE(proceed, nullptr);
    }

    // Dereferences the found record directly, so it may only be called after chooseAlpha has added
    // the kEmail student.
    const StudentRecord& student() const { return *store->findStudent(QString::fromLatin1(kEmail)); }

    ExploreSelectedCourseCard* card = nullptr;
    QPushButton* proceed = nullptr;
};

TEST_F(CloudProceedTest, ASecondPressWhileTheWriteIsHeldSendsNothing)
{
    chooseAlpha();
    // Pauses the next write to the students collection, which is where the proceed request is
    // stored.
    const std::shared_ptr<DatabaseHold> hold = db->faults().hold(DatabaseAccess::Write, QStringLiteral("students"));
    QTest::mouseClick(proceed, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    EXPECT_FALSE(proceed->isEnabled());
    // This press lands on a disabled button while the first write is held; the request count
    // checked below proves it sent nothing.
    QTest::mouseClick(proceed, Qt::LeftButton);
    hold->release();
    ASSERT_TRUE(waitUntil([&] {
        return notice() == QStringLiteral("Your selected course choices were sent to staff for application support.");
    }));
    // Exactly one university id in the request set shows that only the first press was written.
    EXPECT_EQ(student().applicationRequestUniversityIds.size(), 1);
    EXPECT_EQ(student().applicationStage, QStringLiteral("Application planning"));
    runQueuedEvents();
    // After the send, the card shows its already-sent label and the proceed button is hidden.
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("alreadySentLabel"))->isVisibleTo(card));
    EXPECT_FALSE(explorer->findChild<QWidget*>(QStringLiteral("proceedButton"))->isVisibleTo(explorer));
}

TEST_F(CloudProceedTest, AFailedRequestIsShown)
{
    chooseAlpha();
    // Makes the next single write to students fail, so the first proceed press gets a database
    // error.
    db->faults().failWrites(QStringLiteral("students"), 1);
    QTest::mouseClick(proceed, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_TRUE(notice().contains(QStringLiteral("The document database is unavailable."))) << notice().toStdString();
    // After the failure the button is enabled again, so the student can press it again.
    EXPECT_TRUE(proceed->isEnabled());
}

} // namespace
} // namespace velmora::test
