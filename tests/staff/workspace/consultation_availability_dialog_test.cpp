/*
 * Tests the staff dialog for weekly consultation slots: which calendar the signed-in user gets to
 * edit, how drafts are checked before saving, what the saved config reads back as, and the tab
 * order and screen-reader names of each slot's controls. Each test seeds calendars in both the
 * store and the database through setCalendars, signs a user in, then calls open(). open() keeps a
 * guarded pointer, so later checks can tell when the dialog has been deleted. The fixture's
 * destructor dismisses any dialog still open, so its pending opener completes before the harness
 * goes.
 */
#include "app/staff/workspace/consultation_availability_dialog.h"

#include "tests/staff/staff_tools_harness.h"
#include "tests/support/await.h"
#include "tests/support/tab_walk.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The signed-in user's own email, and the one config document whose staffCalendars the tests read
// back.
const QString kOwn = QStringLiteral("maya@velmora.test");
const QString kConfigPath = QStringLiteral("publicConfig/consultationAvailability");

// Makes one open slot per label, each id derived from its label. weeklySlots is cleared first, so
// the calendar holds only the given labels whatever a default calendar starts with.
StaffConsultationAvailability calendar(const QString& email, const QString& name, QStringList labels)
{
    StaffConsultationAvailability c;
    c.staffEmail = email;
    c.staffName = name;
    c.weeklySlots.clear();
    for (const QString& label : labels)
        c.weeklySlots.append({ consultationSlotIdFromLabel(label), label, true });
    return c;
}

class AvailabilityDialogTest : public ::testing::Test {
protected:
    // Stored and loaded alike, so the store's re-read before its write sees the same set-up.
    void setCalendars(QList<StaffConsultationAvailability> calendars)
    {
        h.store->consultationAvailability.staffCalendars = calendars;
        // The database copy is written from the same object's toMap(), so store and database agree
        // when a test starts.
        await(h.db->doc(kConfigPath).set(h.store->consultationAvailability.toMap()));
    }

    ConsultationAvailabilityDialog* open()
    {
        // The task returned by openDialog is kept in opened so it lives until the dialog answers;
        // processEvents lets the dialog show before the test touches its widgets.
        dialog = new ConsultationAvailabilityDialog(*h.store, 600);
        opened = openDialog(h.page(), dialog);
        QApplication::processEvents();
        return dialog;
    }

    // Reads every draft's field text in on-screen order, untrimmed, exactly as typed.
    QStringList labels() const
    {
        QStringList out;
        for (int i = 0; i < dialog->draftCount(); ++i)
            out << dialog->draftLabel(i)->text();
        return out;
    }

    // Answers an open dialog, so its opener completes before the window goes.
    ~AvailabilityDialogTest() override
    {
        // isFinished() skips a dialog that a save already closed, and the QPointer test skips one
        // already deleted.
        if (dialog && !dialog->isFinished())
            dialog->finish(DialogCard::kDismissed);
        settle();
    }

    StaffToolsHarness h;
    // Becomes null once the dialog is deleted; the waits check !dialog before calling
    // isFinished().
    QPointer<ConsultationAvailabilityDialog> dialog;
    QCoro::Task<int> opened;
};

// A staff user without a calendar of their own gets no chooser. They edit a new calendar under
// their own email and never see the colleague's slot. Saving stores theirs beside the colleague's,
// which keeps its single "Friday, 9:00 AM" slot, for two calendars in the document.
TEST_F(AvailabilityDialogTest, StaffWithOnlyAColleaguesCalendarEditTheirOwn)
{
    setCalendars({ calendar(kColleague, QStringLiteral("Rowan Hale"), { QStringLiteral("Friday, 9:00 AM") }) });
    h.signIn(kOwn);
    open();
    EXPECT_EQ(dialog->calendarChooser(), nullptr);
    EXPECT_EQ(dialog->selectedStaffEmail(), kOwn);
    EXPECT_EQ(dialog->ownerBox()->text(), QStringLiteral("Managing bookings for maya"));
    EXPECT_FALSE(labels().contains(QStringLiteral("Friday, 9:00 AM")));
    dialog->draftLabel(0)->setText(QStringLiteral("Tuesday, 8:00 AM"));
    dialog->saveButton()->click();
    // Either outcome ends the wait: the dialog deleted, or only finished.
    ASSERT_TRUE(waitUntil([&] { return !dialog || dialog->isFinished(); }));
    // Read from the database rather than the store, so the check covers what was actually written.
    const ConsultationAvailabilityConfig stored
        = ConsultationAvailabilityConfig::fromMap(await(h.db->doc(kConfigPath).get()).data);
    ASSERT_EQ(stored.staffCalendars.size(), 2);
    const auto colleague = std::find_if(stored.staffCalendars.begin(), stored.staffCalendars.end(),
        [](const auto& c) { return c.staffEmail == kColleague; });
    ASSERT_NE(colleague, stored.staffCalendars.end());
    ASSERT_EQ(colleague->weeklySlots.size(), 1);
    EXPECT_EQ(colleague->weeklySlots.first().label, QStringLiteral("Friday, 9:00 AM"));
}

// One validation row: labels typed into fresh drafts in order, and the error expected after Save.
struct ValidationCase {
    const char* name;
    QStringList labels;
    QString error; // empty: saved
};

class AvailabilityValidation : public AvailabilityDialogTest, public ::testing::WithParamInterface<ValidationCase> { };

// Drafts are checked in order and the first bad one picks the message. In "duplicateBeforeBlank"
// the second label repeats the first, ignoring case, before the blank third is reached, so the
// duplicate message wins; "blankBeforeDuplicate" is the mirror case. A refused save keeps the
// dialog open and the drafts exactly as typed.
TEST_P(AvailabilityValidation, FirstOffendingDraftDecides)
{
    const ValidationCase& c = GetParam();
    // The placeholder slot is removed at once, so draft i is always the row's label i.
    setCalendars({ calendar(kOwn, QStringLiteral("Maya"), { QStringLiteral("placeholder") }) });
    h.signIn(kOwn);
    open();
    dialog->draftRemoveButton(0)->click();
    for (int i = 0; i < c.labels.size(); ++i) {
        dialog->addSlotButton()->click();
        dialog->draftLabel(i)->setText(c.labels.at(i));
    }
    dialog->saveButton()->click();
    if (!c.error.isEmpty()) {
        EXPECT_EQ(dialog->errorText(), c.error);
        EXPECT_FALSE(dialog->isFinished());
        EXPECT_EQ(labels(), c.labels);
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return !dialog || dialog->isFinished(); }));
    // A calendar saved without slots reads back with the built-in ones.
    if (c.labels.isEmpty())
        return;
    // Labels are saved trimmed: in the "distinct" row, " Monday, 10:00 AM " reads back as "Monday,
    // 10:00 AM".
    const StaffConsultationAvailability saved = h.store->consultationCalendarForStaff(kOwn, QStringLiteral("Maya"));
    QStringList savedLabels;
    for (const auto& slot : saved.weeklySlots)
        savedLabels << slot.label;
    QStringList trimmed;
    for (const QString& label : c.labels)
        trimmed << label.trimmed();
    EXPECT_EQ(savedLabels, trimmed);
}

const QString kBlank = QStringLiteral("Every consultation slot needs a clear day and time label.");
const QString kSame = QStringLiteral("Two consultation slots cannot use the same label.");

// "sameLabelOtherCase" shows that case and a trailing space do not make labels distinct: "monday,
// 10:00 am " clashes with "Monday, 10:00 AM".
INSTANTIATE_TEST_SUITE_P(Staff, AvailabilityValidation,
    ::testing::Values(ValidationCase { "blank", { QStringLiteral("Monday, 10:00 AM"), QStringLiteral("   ") }, kBlank },
        ValidationCase {
            "sameLabelOtherCase", { QStringLiteral("Monday, 10:00 AM"), QStringLiteral("monday, 10:00 am ") }, kSame },
        ValidationCase {
            "duplicateBeforeBlank", { QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("") }, kSame },
        ValidationCase {
            "blankBeforeDuplicate", { QStringLiteral("A"), QStringLiteral(" "), QStringLiteral("a") }, kBlank },
        ValidationCase { "allRemoved", {}, QString() },
        ValidationCase {
            "distinct", { QStringLiteral(" Monday, 10:00 AM "), QStringLiteral("Tuesday, 10:00 AM") }, QString() }),
    [](const auto& info) { return std::string(info.param.name); });

// Three new slots must still be saved under three different ids; if two shared an id, one slot
// could overwrite another.
TEST_F(AvailabilityDialogTest, SlotsAddedInOneMillisecondAreSavedUnderTheirOwnIds)
{
    // The harness clock stands still, so every new slot is made in the same millisecond.
    setCalendars({ calendar(kOwn, QStringLiteral("Maya"), { QStringLiteral("placeholder") }) });
    h.signIn(kOwn);
    open();
    dialog->draftRemoveButton(0)->click();
    const QStringList added { QStringLiteral("Monday, 10:00 AM"), QStringLiteral("Tuesday, 10:00 AM"),
        QStringLiteral("Wednesday, 10:00 AM") };
    for (int i = 0; i < added.size(); ++i) {
        dialog->addSlotButton()->click();
        dialog->draftLabel(i)->setText(added.at(i));
    }
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog || dialog->isFinished(); }));
    const StaffConsultationAvailability saved = h.store->consultationCalendarForStaff(kOwn, QStringLiteral("Maya"));
    QStringList ids;
    for (const auto& slot : saved.weeklySlots)
        ids << slot.id;
    ASSERT_EQ(ids.size(), added.size());
    // removeDuplicates shrinks the list when any ids match, so the size check fails and prints
    // them.
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), added.size()) << ids.join(u' ').toStdString();
}

// An administrator with two calendars gets the chooser, opening on the first one, the user's own.
// Switching to the colleague's and back reloads the stored slots and drops the edited label, while
// the note keeps what was typed.
TEST_F(AvailabilityDialogTest, SwitchingCalendarsAndBackDiscardsEditsAndKeepsTheNote)
{
    setCalendars({ calendar(kOwn, QStringLiteral("Maya"), { QStringLiteral("Monday, 10:00 AM") }),
        calendar(kColleague, QStringLiteral("Rowan Hale"), { QStringLiteral("Friday, 9:00 AM") }) });
    h.signIn(kMainAdmin);
    open();
    ASSERT_NE(dialog->calendarChooser(), nullptr);
    EXPECT_EQ(dialog->selectedStaffEmail(), kOwn);
    EXPECT_EQ(dialog->calendarChooser()->count(), 2);
    dialog->draftLabel(0)->setText(QStringLiteral("Edited"));
    dialog->noteField()->setPlainText(QStringLiteral("Bring your passport."));
    dialog->calendarChooser()->setCurrentIndex(1);
    // activated is emitted only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself to reach the dialog's handler.
    emit dialog->calendarChooser()->activated(1);
    EXPECT_EQ(dialog->selectedStaffEmail(), kColleague);
    EXPECT_EQ(labels(), QStringList { QStringLiteral("Friday, 9:00 AM") });
    dialog->calendarChooser()->setCurrentIndex(0);
    emit dialog->calendarChooser()->activated(0);
    EXPECT_EQ(labels(), QStringList { QStringLiteral("Monday, 10:00 AM") });
    EXPECT_EQ(dialog->noteField()->toPlainText(), QStringLiteral("Bring your passport."));
}

// The slots are drawn after the dialog's buttons, and one more with each "Add another
// time slot": Tab still takes them where they stand, between the calendar and the button.
TEST_F(AvailabilityDialogTest, TabTakesTheSlotsWhereTheyStandAddedOnesToo)
{
    // A second slot is added first, so the check covers one drawn at open time and one added
    // later.
    setCalendars({ calendar(kOwn, QStringLiteral("Maya"), { QStringLiteral("Monday, 10:00 AM") }),
        calendar(kColleague, QStringLiteral("Rowan Hale"), { QStringLiteral("Friday, 9:00 AM") }) });
    h.signIn(kMainAdmin);
    open();
    QTest::mouseClick(dialog->addSlotButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(dialog->draftCount(), 2);
    const QList<QWidget*> order { dialog->draftLabel(0), dialog->draftRemoveButton(0), dialog->draftSwitch(0),
        dialog->draftLabel(1), dialog->draftRemoveButton(1), dialog->draftSwitch(1), dialog->addSlotButton(),
        dialog->noteField(), dialog->saveButton() };
    QList<QWidget*> reached;
    // Keeps only the widgets in order from the Tab round that starts at the chooser, so other
    // stops in between do not affect the comparison.
    for (QWidget* widget : tabRound(dialog->calendarChooser()))
        if (order.contains(widget))
            reached.append(widget);
    EXPECT_EQ(reached, order);
}

// An administrator whose only calendar is a colleague's gets the owner text instead of a chooser.
// The chips count open and closed slots and update as soon as a switch is turned off: 1 and 0
// become 0 and 1.
TEST_F(AvailabilityDialogTest, AdministratorWithOneCalendarGetsNoChooser)
{
    setCalendars({ calendar(kColleague, QStringLiteral("Rowan Hale"), { QStringLiteral("Friday, 9:00 AM") }) });
    h.signIn(kMainAdmin);
    open();
    EXPECT_EQ(dialog->calendarChooser(), nullptr);
    ASSERT_NE(dialog->ownerBox(), nullptr);
    EXPECT_TRUE(dialog->ownerBox()->text().startsWith(QStringLiteral("Managing bookings for ")));
    EXPECT_EQ(dialog->openChip()->text(), QStringLiteral("1 open"));
    EXPECT_EQ(dialog->closedChip()->text(), QStringLiteral("0 closed"));
    dialog->draftSwitch(0)->setChecked(false);
    EXPECT_EQ(dialog->openChip()->text(), QStringLiteral("0 open"));
    EXPECT_EQ(dialog->closedChip()->text(), QStringLiteral("1 closed"));
}

// Each slot's field, remove button and switch name the slot they act on, for a screen
// reader, while they show the same words on every slot.
TEST_F(AvailabilityDialogTest, EachSlotsControlsNameTheirSlot)
{
    // Names carry the slot's label, or "slot N" while the label is empty. The switch's name says
    // whether students can book, and row 1 takes the "cannot" wording once its switch is turned
    // off.
    setCalendars({ calendar(kColleague, QStringLiteral("Rowan Hale"),
        { QStringLiteral("Friday, 9:00 AM"), QStringLiteral("Monday, 2:00 PM") }) });
    h.signIn(kMainAdmin);
    open();
    QTest::mouseClick(dialog->addSlotButton(), Qt::LeftButton);
    ASSERT_EQ(dialog->draftCount(), 3);
    dialog->draftSwitch(1)->setChecked(false);
    const auto nameOf = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    const struct {
        int draft;
        QString field;
        QString remove;
        QString open;
    } rows[] = {
        { 0, "Slot label: slot 1", "Remove slot: Friday, 9:00 AM", "Students can book this time: Friday, 9:00 AM" },
        { 1, "Slot label: slot 2", "Remove slot: Monday, 2:00 PM", "Students cannot book this time: Monday, 2:00 PM" },
        { 2, "Slot label: slot 3", "Remove slot: slot 3", "Students can book this time: slot 3" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.draft);
        EXPECT_EQ(nameOf(dialog->draftLabel(row.draft)), row.field);
        EXPECT_EQ(nameOf(dialog->draftRemoveButton(row.draft)), row.remove);
        EXPECT_EQ(nameOf(dialog->draftSwitch(row.draft)), row.open);
    }
    // Typing into the empty third draft renames its remove button at once.
    QTest::keyClicks(dialog->draftLabel(2), QStringLiteral("Tuesday, 11:00 AM"));
    EXPECT_EQ(nameOf(dialog->draftRemoveButton(2)), "Remove slot: Tuesday, 11:00 AM");
    QTest::mouseClick(dialog->draftRemoveButton(0), Qt::LeftButton);
    EXPECT_EQ(nameOf(dialog->draftLabel(0)), "Slot label: slot 1") << "the numbers follow a removal";
    EXPECT_EQ(dialog->draftRemoveButton(0)->text(), QString()) << "an icon button shows no words";
}

// Writes under "publicConfig" fail from before the dialog opens, so the save fails. The dialog
// stays open with the edited draft and Save enabled for another try.
TEST_F(AvailabilityDialogTest, FailedSaveKeepsTheDraftsAndBringsSaveBack)
{
    setCalendars({ calendar(kOwn, QStringLiteral("Maya"), { QStringLiteral("Monday, 10:00 AM") }) });
    h.signIn(kOwn);
    h.db->faults().failWrites(QStringLiteral("publicConfig"));
    open();
    dialog->draftLabel(0)->setText(QStringLiteral("Wednesday, 2:00 PM"));
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !h.notice().isEmpty(); }));
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isFinished());
    EXPECT_EQ(labels(), QStringList { QStringLiteral("Wednesday, 2:00 PM") });
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
}

} // namespace
} // namespace velmora::test
