// Every place of the student workspace opens: each tab, each More entry and the app-bar
// buttons, narrow and wide, with no Qt warning, no newly captured error and no notice.

#include "tests/shell/shell_harness.h"
#include "tests/student/workspace/student_places.h"
#include "tests/student/workspace/workspace_harness.h"
#include "tests/support/qt_warning_recorder.h"

#include "app/shell/machinery/screen_page.h"
#include "app/student/workspace/student_shell.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Runs one walk of the student workspace for each window size. A fresh StudentShell becomes the
// only route, and the test waits until it shows a page and records the app-error count as a
// baseline. walkStudentPlaces then visits each place. After each visit the callback checks three
// things: the place pushed something, a tab place shows that tab, and no Qt warning, new app error
// or notice appeared.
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
    // A catalogue request that does nothing means opening a catalogue tab during the walk starts
    // no store work.
    shell->setCatalogRequest([](VelmoraStore&) {});
    harness.navigator().replaceAll(shell);
    ASSERT_TRUE(waitUntil([&] { return shell->shownPage() != nullptr; }));
    settle();
    // Errors captured while the shell was being built are excluded, so only errors added during
    // the walk fail the check.
    const qsizetype errorsBefore = harness.store.appErrors.size();

    auto expectClean = [&](const QString& place) {
        EXPECT_TRUE(warnings.messages().isEmpty())
            << place.toStdString() << ": " << warnings.messages().join(u'\n').toStdString();
        EXPECT_EQ(harness.store.appErrors.size(), errorsBefore) << place.toStdString();
        EXPECT_TRUE(harness.notice().isEmpty()) << place.toStdString() << ": " << harness.notice().toStdString();
    };
    walkStudentPlaces(harness, shell, clickButton, [&](const StudentPlace& place) {
        EXPECT_TRUE(place.opened) << place.name.toStdString() << " pushed nothing";
        // Only tab places carry a label; More entries and app-bar buttons leave it empty and are
        // checked just for opening cleanly.
        if (!place.tab.isEmpty()) {
            ASSERT_NE(shell->shownPage(), nullptr);
            EXPECT_EQ(shell->shownPage()->property("tabLabel").toString(), place.tab);
        }
        expectClean(place.name);
    });
}

// 600 lies below and 1280 above the 760-pixel width where the shell swaps tab sets, and each name
// becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Sizes, StudentReachability,
    ::testing::Values(Walk { "Narrow", QSize(600, 800) }, Walk { "Wide", QSize(1280, 860) }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
