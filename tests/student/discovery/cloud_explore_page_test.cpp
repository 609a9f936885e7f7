#include "tests/student/discovery/cloud_discovery_harness.h"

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

    const std::shared_ptr<DatabaseHold> hold = db->faults().hold(DatabaseAccess::Read, QStringLiteral("universities"));
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    EXPECT_FALSE(store->catalogLoading);
    EXPECT_FALSE(retry->isEnabled());
    // A notification meanwhile does not give the button back.
    store->notify();
    settle();
    EXPECT_FALSE(retry->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);

    hold->release();
    ASSERT_TRUE(waitUntil([&] { return retry->isEnabled(); }));
    EXPECT_TRUE(store->catalogLive);
}

} // namespace
} // namespace velmora::test
