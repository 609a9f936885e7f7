// The task, success-story and advisor editors: their starting values, the values a
// drop-down keeps, the date picker and the refusals that keep the dialog open.

#include "tests/staff/operations/editor_dialogs.h"
#include "tests/staff/staff_harness.h"

#include "app/records/date_format.h"
#include "app/shell/kit/date_picker_dialog.h"
#include "app/staff/operations/advisor_admin_dialog.h"
#include "app/staff/operations/staff_task_editor_dialog.h"
#include "app/staff/operations/testimonial_editor_dialog.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// 7 Mar 2026 at 14:30. The default deadline is 72 hours later, 10 Mar 2026 at 14:30, which the
// button shows as "Due 10 Mar 2026".
const QDateTime kOpenedAt(QDate(2026, 3, 7), QTime(14, 30));

// Opens a task editor signed to kStaffAddress as creator. A null task means a new one. The two
// empty strings are the student's email and name, which the save test below fills in and finds on
// the saved task. `show` hands back null when no dialog appears, so callers assert on it.
StaffTaskEditorDialog* openTaskEditor(StaffHarness& harness, std::optional<StaffTaskEntry> task = std::nullopt)
{
    return show(harness,
        new StaffTaskEditorDialog(harness.store, kStaffAddress, std::move(task), QString(), QString(), harness.app));
}

// The scoped clock makes "now" kOpenedAt for everything the dialog reads, so the creation time and
// the deadline can be compared exactly.
TEST(StaffTaskEditor, NewTaskStartsFromTheDefaults)
{
    FixedClock clock(kOpenedAt);
    ScopedClock scoped(clock);
    StaffHarness harness;
    harness.signIn(kStaffAddress);
    StaffTaskEditorDialog* dialog = openTaskEditor(harness);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), "Add task");
    // Each item reads as name=address.
    EXPECT_EQ(items(dialog->assigneeBox()), QStringList { kAdminName + "=" + kAdminAddress })
        << "an empty directory offers the main administrator alone";
    EXPECT_EQ(dialog->statusBox()->currentText(), "Open");
    EXPECT_EQ(items(dialog->statusBox()).size(), 4);
    EXPECT_EQ(dialog->priorityBox()->currentText(), "Medium");
    EXPECT_EQ(dialog->deadline(), kOpenedAt.addSecs(72 * 3600));
    EXPECT_EQ(dialog->deadlineButton()->text(), "Due 10 Mar 2026");

    const StaffTaskEntry entry = dialog->taskToSave();
    EXPECT_EQ(entry.assignedToEmail, kAdminAddress);
    // The administrator has no directory entry, so the saved name comes from the address rather
    // than from a directory name, as "gone" does below.
    EXPECT_EQ(entry.assignedToName, "admin") << "the directory holds no entry for the fallback";
    EXPECT_EQ(entry.createdByEmail, kStaffAddress);
    EXPECT_EQ(entry.createdByName, "rowan");
    EXPECT_EQ(entry.createdAt, kOpenedAt);
}

// The assignee is missing from the directory, and the status and priority are outside the
// drop-downs' lists. All three are still shown selected and saved unchanged, except the assignee's
// name.
TEST(StaffTaskEditor, KeepsADepartedAssigneeAndAStatusTheListLacks)
{
    StaffHarness harness;
    StaffAdvisor lena;
    lena.email = QStringLiteral("lena@velmora.test");
    lena.name = QStringLiteral("Lena Hart");
    harness.store.staffAdvisors = { lena };
    StaffTaskEntry task;
    task.id = QStringLiteral("task-1");
    task.title = QStringLiteral("Chase CAS");
    task.assignedToEmail = QStringLiteral("gone@velmora.test");
    task.assignedToName = QStringLiteral("Gone Person");
    task.status = QStringLiteral("Blocked");
    task.priority = QStringLiteral("Urgent");
    task.deadline = kOpenedAt;
    task.createdByEmail = QStringLiteral("lena@velmora.test");
    task.createdByName = QStringLiteral("Lena Hart");
    StaffTaskEditorDialog* dialog = openTaskEditor(harness, task);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), "Manage task");
    EXPECT_EQ(dialog->assigneeBox()->currentText(), "Gone Person") << "shown as an extra, selected entry";
    EXPECT_EQ(dialog->statusBox()->currentText(), "Blocked");
    EXPECT_EQ(dialog->priorityBox()->currentText(), "Urgent");
    const StaffTaskEntry entry = dialog->taskToSave();
    EXPECT_EQ(entry.id, "task-1");
    EXPECT_EQ(entry.assignedToEmail, "gone@velmora.test");
    // The box shows the stored "Gone Person", yet the save writes the name taken from the address,
    // not the stored one.
    EXPECT_EQ(entry.assignedToName, "gone");
    EXPECT_EQ(entry.status, "Blocked");
    EXPECT_EQ(entry.priority, "Urgent");
    EXPECT_EQ(entry.createdByName, "Lena Hart");
    EXPECT_EQ(entry.deadline, kOpenedAt);

    // Lena, the directory's only entry, sits at index 0, so the extra entry for the departed
    // assignee comes after her. Picking her saves her directory name.
    dialog->assigneeBox()->setCurrentIndex(0);
    EXPECT_EQ(dialog->taskToSave().assignedToName, "Lena Hart");
}

// Leaving the picker with Escape or with Cancel must keep the deadline, though a new day was
// selected inside. Each pass opens the picker on the current deadline's day, within 1 Jan 2025 to
// 1 Jan 2030.
TEST(StaffTaskEditor, APickedDayIsDueAtItsStartAndACancelledPickChangesNothing)
{
    FixedClock clock(kOpenedAt);
    ScopedClock scoped(clock);
    StaffHarness harness;
    StaffTaskEditorDialog* dialog = openTaskEditor(harness);
    ASSERT_NE(dialog, nullptr);
    const QDateTime before = dialog->deadline();

    for (const char* way : { "escape", "cancel" }) {
        QTest::mouseClick(dialog->deadlineButton(), Qt::LeftButton);
        auto* picker = openedDialog<DatePickerDialog>(harness);
        ASSERT_NE(picker, nullptr) << way;
        EXPECT_EQ(picker->calendar()->selectedDate(), before.date());
        EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2025, 1, 1));
        EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2030, 1, 1));
        picker->calendar()->setSelectedDate(QDate(2026, 4, 2));
        if (QString(way) == "escape")
            QTest::keyClick(picker->calendar()->focusWidget() ? picker->calendar()->focusWidget() : picker->calendar(),
                Qt::Key_Escape);
        else
            QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        // Waits until the task editor is the top dialog again, meaning the picker has closed.
        ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == dialog; })) << way;
        settle();
        EXPECT_EQ(dialog->deadline(), before) << way;
    }

    QTest::mouseClick(dialog->deadlineButton(), Qt::LeftButton);
    auto* picker = openedDialog<DatePickerDialog>(harness);
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(QDate(2026, 4, 2));
    QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return dialog->deadline() != before; }));
    // OK on 2 Apr 2026 gives midnight of that day. The 14:30 time of day from the old deadline is
    // dropped.
    EXPECT_EQ(dialog->deadline(), QDateTime(QDate(2026, 4, 2), QTime(0, 0)));
    EXPECT_EQ(dialog->deadlineButton()->text(), "Due 2 Apr 2026");
}

// A starting day of 1 May 2031 lies past the maximum, so the picker starts on the maximum, 1 Jan
// 2030.
TEST(DatePicker, KeepsTheFirstDayWithinItsRange)
{
    StaffHarness harness;
    DatePickerDialog dialog(QDate(2031, 5, 1), QDate(2025, 1, 1), QDate(2030, 1, 1), harness.app);
    EXPECT_EQ(dialog.selectedDate(), QDate(2030, 1, 1));
}

// A title of three spaces counts as empty. The save is refused without a notice, and the dialog
// stays open with nothing stored.
TEST(StaffTaskEditor, ABlankTitleSavesNothing)
{
    StaffHarness harness;
    StaffTaskEditorDialog* dialog = openTaskEditor(harness);
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog->titleField(), QStringLiteral("   "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.dialog(), dialog) << "the dialog stays open";
    EXPECT_TRUE(harness.store.staffTasks.isEmpty());
    EXPECT_EQ(harness.notice(), "");
}

TestimonialEditorDialog* openStoryEditor(StaffHarness& harness, std::optional<TestimonialEntry> story = std::nullopt)
{
    return show(harness, new TestimonialEditorDialog(harness.store, std::move(story), harness.app));
}

// A new story starts published and not featured. An outcome without a story text is refused and
// keeps the dialog open.
TEST(TestimonialEditor, StartsPublishedAndSavesNothingWithoutOutcomeOrStory)
{
    StaffHarness harness;
    TestimonialEditorDialog* dialog = openStoryEditor(harness);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->publishedSwitch()->isChecked());
    EXPECT_FALSE(dialog->featuredSwitch()->isChecked());
    typeInto(dialog->outcomeField(), QStringLiteral("Offer from Northgate"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.dialog(), dialog);
    EXPECT_TRUE(harness.store.testimonials.isEmpty());
}

AdvisorAdminDialog* openAdvisorEditor(StaffHarness& harness, std::optional<StaffAdvisor> advisor = std::nullopt)
{
    return show(harness, new AdvisorAdminDialog(harness.store, std::move(advisor), harness.app));
}

// The placeholder and the notice both name the staff domain. An address in any other domain is
// refused, and the directory stays empty.
TEST(AdvisorEditor, AnotherDomainGivesTheDomainNotice)
{
    StaffHarness harness;
    harness.signIn(kAdminAddress);
    AdvisorAdminDialog* dialog = openAdvisorEditor(harness);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->emailField()->placeholderText(), "name@velmora.test");
    typeInto(dialog->emailField(), QStringLiteral("ana@gmail.com"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.notice(), "Advisor email must use the @velmora.test domain.");
    EXPECT_EQ(harness.dialog(), dialog);
    EXPECT_TRUE(harness.store.staffAdvisors.isEmpty());
}

TEST(AdvisorEditor, AddingAnAddressAlreadyInTheDirectoryIsRefused)
{
    StaffHarness harness;
    harness.signIn(kAdminAddress);
    StaffAdvisor lena;
    lena.email = QStringLiteral("lena@velmora.test");
    lena.name = QStringLiteral("Lena Hart");
    lena.specialty = QStringLiteral("Visa");
    harness.store.staffAdvisors = { lena };
    AdvisorAdminDialog* dialog = openAdvisorEditor(harness);
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog->nameField(), QStringLiteral("Someone Else"));
    typeInto(dialog->emailField(), QStringLiteral(" LENA@velmora.test"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.notice(), "An advisor with this e-mail already exists.");
    EXPECT_EQ(harness.dialog(), dialog);
    ASSERT_EQ(harness.store.staffAdvisors.size(), 1);
    EXPECT_EQ(harness.store.staffAdvisors[0].name, "Lena Hart");
}

// For an existing advisor, the address can be read but not edited. A specialty outside the list
// stays selected. The presence line shows "Never active" when no last-active time is set.
TEST(AdvisorEditor, ManagingShowsTheAddressReadOnlyAndThePresence)
{
    StaffHarness harness;
    StaffAdvisor lena;
    lena.email = QStringLiteral("lena@velmora.test");
    lena.name = QStringLiteral("Lena Hart");
    lena.specialty = QStringLiteral("Scholarships");
    lena.isOnline = true;
    AdvisorAdminDialog* dialog = openAdvisorEditor(harness, lena);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), "Manage Advisor");
    EXPECT_EQ(dialog->emailField()->text(), "lena@velmora.test");
    EXPECT_TRUE(dialog->emailField()->isReadOnly());
    EXPECT_EQ(dialog->specialtyBox()->currentText(), "Scholarships") << "a specialty the list lacks is kept";
    ASSERT_NE(dialog->presenceLine(), nullptr);
    EXPECT_EQ(dialog->presenceLine()->text(), "Presence: Online · Last active Never active");
}

// After the title, every other value is left at its default; the title is saved trimmed. The
// student's email and name come from the constructor, and the new id begins "task-".
TEST(StaffTaskEditor, SaveWritesTheWholeTaskOnceAndCloses)
{
    FixedClock clock(kOpenedAt);
    ScopedClock scoped(clock);
    StaffHarness harness;
    StaffTaskEditorDialog* dialog = show(harness,
        new StaffTaskEditorDialog(harness.store, kStaffAddress, std::nullopt, QStringLiteral("amara@example.com"),
            QStringLiteral("Amara Obi"), harness.app));
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog->titleField(), QStringLiteral("  Check the passport scan "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // The save completes over later turns, so the test waits for the dialog to go before reading
    // the store.
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
    ASSERT_EQ(harness.store.staffTasks.size(), 1);
    const StaffTaskEntry& task = harness.store.staffTasks[0];
    EXPECT_TRUE(task.id.startsWith("task-"));
    EXPECT_EQ(task.title, "Check the passport scan");
    EXPECT_EQ(task.assignedToEmail, kAdminAddress);
    EXPECT_EQ(task.status, "Open");
    EXPECT_EQ(task.priority, "Medium");
    EXPECT_EQ(task.deadline, kOpenedAt.addSecs(72 * 3600));
    EXPECT_EQ(task.studentEmail, "amara@example.com");
    EXPECT_EQ(task.studentName, "Amara Obi");
    EXPECT_FALSE(task.automated);
}

// A blank student label is saved as "Velmora Student", and the outcome is saved trimmed.
TEST(TestimonialEditor, ABlankStudentLabelIsSavedAsVelmoraStudent)
{
    StaffHarness harness;
    TestimonialEditorDialog* dialog = openStoryEditor(harness);
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog->outcomeField(), QStringLiteral(" Offer from Northgate "));
    // The story is a multi-line text edit, so keys are typed into it once it has the focus.
    dialog->storyField()->setFocus();
    QTest::keyClicks(dialog->storyField(), QStringLiteral("Nadia chose her course with us."));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
    ASSERT_EQ(harness.store.testimonials.size(), 1);
    EXPECT_EQ(harness.store.testimonials[0].studentLabel, "Velmora Student");
    EXPECT_EQ(harness.store.testimonials[0].outcomeTitle, "Offer from Northgate");
    EXPECT_TRUE(harness.store.testimonials[0].isPublished);
}

// The staff domain here is velmora.co.uk, so the domain check follows the deployment settings, not
// a fixed domain. The address is saved trimmed and lower-cased, a blank name becomes the address's
// local part, and the specialty defaults to "Admissions".
TEST(AdvisorEditor, AnAddressInTheStaffDomainIsSavedTrimmedAndLowerCased)
{
    StaffHarness harness;
    Settings settings = staffSettings();
    settings.staffEmailDomain = QStringLiteral("velmora.co.uk");
    ScopedDeploymentSettings domain(settings);
    AdvisorAdminDialog* dialog = openAdvisorEditor(harness);
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog->emailField(), QStringLiteral(" Ana@VELMORA.co.uk"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
    EXPECT_EQ(harness.notice(), "Advisor added to the team.");
    ASSERT_EQ(harness.store.staffAdvisors.size(), 1);
    EXPECT_EQ(harness.store.staffAdvisors[0].email, "ana@velmora.co.uk");
    EXPECT_EQ(harness.store.staffAdvisors[0].name, "ana") << "a blank name falls back to the local part";
    EXPECT_EQ(harness.store.staffAdvisors[0].specialty, "Admissions");
}

} // namespace
} // namespace velmora::test
