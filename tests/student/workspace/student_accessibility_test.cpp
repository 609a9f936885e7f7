// The student workspace as a screen reader finds it: on every tab, More entry, the
// notifications and the profile page, every enabled control that takes a click has a
// name and a pressable role, and no two controls on one page share a name (two events
// with a link each give two "Book" and two "Open link" that name their event).

#include "tests/shell/shell_harness.h"
#include "tests/student/workspace/student_places.h"
#include "tests/student/workspace/workspace_harness.h"
#include "tests/support/accessibility_walk.h"

#include "app/student/workspace/student_shell.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class StudentAccessibility : public ::testing::TestWithParam<QSize> { };

TEST_P(StudentAccessibility, EveryControlOfEveryPlaceIsNamedPressableAndNamedOnce)
{
    ShellHarness harness(nullptr, GetParam());
    addStudent(harness.store, kStudentEmail);
    for (const char* title : { "Visa briefing for September", "Pre-departure evening" }) {
        EventWebinarRecord event;
        event.id = QStringLiteral("event-") + QString::fromLatin1(title).left(4);
        event.title = QString::fromLatin1(title);
        event.startsAt = QDateTime::currentDateTimeUtc().addDays(10);
        event.meetingUrl = QStringLiteral("https://meet.example.com/") + event.id;
        harness.store.events.append(event);
    }
    auto* shell = new StudentShell(kStudentEmail);
    shell->setCatalogRequest([](VelmoraStore&) {});
    harness.navigator().replaceAll(shell);
    ASSERT_TRUE(waitUntil([&] { return shell->shownPage() != nullptr; }));
    QStringList faults;

    // Tabs are pressed with Space, the app bar's buttons with Return.
    const auto pressByKey = [](QAbstractButton* button, bool isTab) {
        QTest::keyClick(button, isTab ? Qt::Key_Space : Qt::Key_Return);
    };
    walkStudentPlaces(harness, shell, pressByKey, [&](const StudentPlace& place) {
        if (!place.opened) {
            faults.append(place.name + QStringLiteral(": opened nothing"));
            return;
        }
        faults += accessibilityFaults(harness.scope.get(), place.name);
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sizes, StudentAccessibility, ::testing::Values(QSize(600, 800), QSize(1280, 860)),
    [](const auto& info) { return std::to_string(info.param.width()); });

} // namespace
} // namespace velmora::test
