// Every place of the staff workspace opens: each tab, each segment of More, the bell and
// the settings menu's page, for a member and the main administrator, narrow and wide,
// with no Qt warning, no newly captured error and no notice.

#include "tests/staff/staff_harness.h"
#include "tests/support/qt_warning_recorder.h"

#include "app/staff/workspace/staff_more_tab.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_top_bar.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// One walk through the workspace: the instance name, the address that signs in and the window
// size.
struct Walk {
    const char* name;
    QString email;
    QSize size;
};

class StaffReachability : public ::testing::TestWithParam<Walk> { };

TEST_P(StaffReachability, EveryTabSegmentAndMenuPageOpensCleanly)
{
    const Walk& walk = GetParam();
    // The catalogue request is replaced with a no-op for the walk so that visiting the catalogue
    // places loads nothing, and it is cleared again at the end.
    StaffDashboard::setCatalogueRequest([](VelmoraStore&) {});
    QtWarningRecorder warnings;
    {
        StaffHarness harness(walk.size);
        StaffShell* shell = harness.openWorkspace(walk.email);
        ASSERT_NE(shell, nullptr);
        // Errors are counted only from this point on, so anything captured while the workspace
        // opened is not charged to any place.
        const qsizetype errorsBefore = harness.store.appErrors.size();
        // Settles, then checks for no recorded Qt warning, no new error and no notice, and tags
        // every failure with the place being checked.
        auto expectClean = [&](const QString& place) {
            settle();
            EXPECT_TRUE(warnings.messages().isEmpty())
                << place.toStdString() << ": " << warnings.messages().join(u'\n').toStdString();
            EXPECT_EQ(harness.store.appErrors.size(), errorsBefore) << place.toStdString();
            EXPECT_TRUE(harness.notice().isEmpty()) << place.toStdString() << ": " << harness.notice().toStdString();
        };

        StaffChoiceBar* bar = shell->navigationBar();
        // Every button of the bottom bar is clicked in turn, so the set walked is whatever the
        // width and role produce.
        for (int i = 0; i < bar->labels().size(); ++i) {
            const QString label = bar->labels().at(i);
            QTest::mouseClick(bar->button(i), Qt::LeftButton);
            settle();
            ASSERT_NE(shell->currentTab(), nullptr) << label.toStdString();
            EXPECT_NE(shell->currentTab()->objectName(), QStringLiteral("emptyStaffTab")) << label.toStdString();
            expectClean(QStringLiteral("tab ") + label);
            // Only the More tab has segments; each one is clicked and must become the shown
            // segment.
            if (auto* more = qobject_cast<StaffMoreTab*>(shell->currentTab())) {
                StaffChoiceBar* segments = more->segments();
                for (int s = 0; s < segments->labels().size(); ++s) {
                    QTest::mouseClick(segments->button(s), Qt::LeftButton);
                    settle();
                    EXPECT_EQ(more->shownSegment(), s);
                    expectClean(QStringLiteral("More segment ") + segments->labels().at(s));
                }
            }
        }

        // The top page is remembered so the test can check that the bell and the settings entry
        // each push a page, and that popping brings back this page.
        QWidget* top = harness.navigator().top();
        QTest::mouseClick(shell->topBar()->bell(), Qt::LeftButton);
        settle();
        EXPECT_NE(harness.navigator().top(), top) << "the bell pushed nothing";
        expectClean(QStringLiteral("bell"));
        harness.navigator().pop();
        settle();

        auto* settings = shell->topBar()->findChild<QAction*>(QStringLiteral("settings"));
        ASSERT_NE(settings, nullptr);
        settings->trigger();
        settle();
        EXPECT_NE(harness.navigator().top(), top) << "the settings entry pushed nothing";
        expectClean(QStringLiteral("settings"));
        harness.navigator().pop();
        settle();
        EXPECT_EQ(harness.navigator().top(), top);
    }
    StaffDashboard::setCatalogueRequest({});
}

INSTANTIATE_TEST_SUITE_P(Walks, StaffReachability,
    ::testing::Values(Walk { "StaffNarrow", kStaffAddress, QSize(700, 900) },
        Walk { "StaffWide", kStaffAddress, QSize(1280, 900) }, Walk { "AdminNarrow", kAdminAddress, QSize(700, 900) },
        Walk { "AdminWide", kAdminAddress, QSize(1280, 900) }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
