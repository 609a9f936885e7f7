// Every place of the student workspace opens: each tab, each More entry and the app-bar
// buttons, narrow and wide, with no Qt warning, no newly captured error and no notice.

#include "tests/shell/shell_harness.h"
#include "tests/student/workspace/workspace_harness.h"
#include "tests/support/qt_warning_recorder.h"

#include "app/shell/machinery/screen_page.h"
#include "app/student/workspace/student_shell.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

struct Walk {
    const char* name;
    QSize size;
};

class StudentReachability : public ::testing::TestWithParam<Walk> { };

TEST_P(StudentReachability, EveryTabEntryAndButtonOpensCleanly)
{
    QtWarningRecorder warnings;
    ShellHarness harness(nullptr, GetParam().size);
    addStudent(harness.store, kStudentEmail);
    auto* shell = new StudentShell(kStudentEmail);
    shell->setCatalogRequest([](VelmoraStore&) {});
    harness.navigator().replaceAll(shell);
    ASSERT_TRUE(waitUntil([&] { return shell->shownPage() != nullptr; }));
    settle();
    const qsizetype errorsBefore = harness.store.appErrors.size();

    auto expectClean = [&](const QString& place) {
        EXPECT_TRUE(warnings.messages().isEmpty())
            << place.toStdString() << ": " << warnings.messages().join(u'\n').toStdString();
        EXPECT_EQ(harness.store.appErrors.size(), errorsBefore) << place.toStdString();
        EXPECT_TRUE(harness.notice().isEmpty()) << place.toStdString() << ": " << harness.notice().toStdString();
    };
    auto popBackTo = [&](QWidget* top, const QString& place) {
        EXPECT_NE(harness.navigator().top(), top) << place.toStdString() << " pushed nothing";
        settle();
        expectClean(place);
        harness.navigator().pop();
        settle();
        EXPECT_EQ(harness.navigator().top(), top);
    };

    for (const QString& tab : shell->tabLabels()) {
        QToolButton* button = shell->navigationBar()->button(tab);
        ASSERT_NE(button, nullptr) << tab.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        ASSERT_NE(shell->shownPage(), nullptr);
        EXPECT_EQ(shell->shownPage()->property("tabLabel").toString(), tab);
        expectClean(QStringLiteral("tab ") + tab);
    }

    QWidget* top = harness.navigator().top();
    QTest::mouseClick(shell->notificationsButton(), Qt::LeftButton);
    popBackTo(top, QStringLiteral("notifications"));
    QTest::mouseClick(shell->profileButton(), Qt::LeftButton);
    popBackTo(top, QStringLiteral("profile"));

    for (QAction* entry : shell->moreMenu()->actions()) {
        entry->trigger();
        popBackTo(top, QStringLiteral("More entry ") + entry->text());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StudentReachability,
    ::testing::Values(Walk { "Narrow", QSize(600, 800) }, Walk { "Wide", QSize(1280, 860) }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
