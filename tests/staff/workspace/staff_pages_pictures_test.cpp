// Pictures of the staff notification and settings pages for a person to look at: set
// VELMORA_SCREENSHOTS to a folder and run under xvfb-run; without it the tests skip.

#include "tests/staff/staff_harness.h"
#include "tests/support/pictures.h"

#include "app/records/staff_advisor.h"
#include "app/records/staff_task.h"
#include "app/records/support_case.h"
#include "app/staff/workspace/staff_profile_page.h"
#include "app/staff/workspace/staff_updates_page.h"

#include <QDir>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Fills the store for the pictures with ten support cases, four staff tasks and a single directory
// entry for the signed-in staff address, so that both pages have content to draw.
void populateProfileAndUpdates(StaffHarness& harness)
{
    // Every time is taken relative to one reading of the current UTC moment, so each run places
    // the entries at the same distances from now.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList names = { "Amara Perera", "Rohan Sharma", "Mei Chen", "Aisha Khan", "Kwame Mensah", "Sofia Rossi",
        "Priya Nair", "Lucas Silva", "Dmitri Ivanov", "Tomás García" };
    const QStringList categories = { "Visa", "Staff chat", "Privacy & data rights", "Accommodation", "Admissions" };
    for (int i = 0; i < names.size(); ++i) {
        SupportCase c;
        c.id = QStringLiteral("case-%1").arg(i);
        c.studentName = names[i];
        c.studentEmail = QStringLiteral("student%1@example.com").arg(i);
        c.category = categories[i % categories.size()];
        // Categories cycle through five values, so cases 1 and 6 fall in "Staff chat" and are left
        // with no assigned staff, while every other case goes to the staff address.
        c.assignedStaffEmail = c.category == QLatin1String("Staff chat") ? QString() : kStaffAddress;
        c.summary = QStringLiteral("Needs help with the next step of the %1 process before the intake deadline.")
                        .arg(c.category.toLower());
        // A nonzero remainder gives "Open", so cases 0, 3, 6 and 9 are "In progress".
        c.status = i % 3 ? QStringLiteral("Open") : QStringLiteral("In progress");
        // Cases step back 5400 seconds each: case 0 was created 1.5 hours ago and case 9 fifteen
        // hours ago.
        c.createdAt = now.addSecs(-5400 * (i + 1));
        harness.store.supportCases.append(c);
    }
    const QStringList priorities = { "High", "Medium", "Low" };
    // Four tasks, all assigned to the staff address: priorities run High, Medium, Low, High, only
    // task 1 is "In progress", and deadlines fall one to four days ahead.
    for (int i = 0; i < 4; ++i) {
        StaffTaskEntry t;
        t.id = QStringLiteral("task-%1").arg(i);
        t.title = QStringLiteral("Review documents for %1").arg(names[i]);
        t.detail = QStringLiteral("Check the passport scan and the bank statement before the visa appointment.");
        t.assignedToEmail = kStaffAddress;
        t.priority = priorities[i % priorities.size()];
        t.status = i == 1 ? QStringLiteral("In progress") : QStringLiteral("Open");
        t.deadline = now.addDays(i + 1);
        harness.store.staffTasks.append(t);
    }
    StaffAdvisor rowan;
    rowan.email = kStaffAddress;
    rowan.name = QStringLiteral("Rowan Hughes");
    rowan.specialty = QStringLiteral("Visa");
    // The directory is replaced rather than appended to, so the address has exactly one entry.
    harness.store.staffAdvisors = { rowan };
}

class StaffPagesPictures : public testing::TestWithParam<QSize> { };

TEST_P(StaffPagesPictures, UpdatesAndSettings)
{
    // With no folder configured the test skips instead of failing.
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    const QSize size = GetParam();
    // A width of 1280 gives the suffix "-1280.png", so each size writes its own files.
    const QString suffix = QStringLiteral("-%1.png").arg(size.width());
    StaffHarness harness(size);
    harness.signIn(kStaffAddress);
    // The store is filled after signing in and before any page is built, so each page is
    // constructed from the filled store.
    populateProfileAndUpdates(harness);

    auto* updates = new StaffUpdatesPage(kStaffAddress);
    harness.navigator().push(updates);
    savePicture(harness.scope.get(), "staff-updates" + suffix);
    // The first picture is the visible window; the second grabs the scroll area's inner widget,
    // which covers the whole page and not just the part that fits.
    savePicture(updates->scrollArea()->widget(), "staff-updates-full" + suffix);

    auto* settings = new StaffProfilePage(kStaffAddress);
    // The settings page is pushed on top of the updates page without popping it.
    harness.navigator().push(settings);
    savePicture(harness.scope.get(), "staff-settings" + suffix);
}

// One wide and one narrow window; each instance is named by its width.
INSTANTIATE_TEST_SUITE_P(Sizes, StaffPagesPictures, testing::Values(QSize(1280, 860), QSize(600, 900)),
    [](const auto& info) { return std::to_string(info.param.width()); });

} // namespace
} // namespace velmora::test
