// The incident, lead and event editors: their starting values and fallbacks, the
// values they keep when staff do not touch a field, the refusals, and the date and
// time pickers.

#include "tests/staff/operations/editor_dialogs.h"
#include "tests/staff/staff_harness.h"
#include "tests/support/painted_rows.h"

#include "app/shell/kit/date_picker_dialog.h"
#include "app/shell/kit/time_picker_dialog.h"
#include "app/staff/operations/event_webinar_editor_dialog.h"
#include "app/staff/operations/incident_editor_dialog.h"
#include "app/staff/operations/lead_editor_dialog.h"
#include "app/staff/operations/operations_row_list.h"
#include "app/staff/operations/staff_operations_tab.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Seconds past the minute, so a value that keeps the time of day of opening shows it.
const QDateTime kOpenedMidMinute(QDate(2026, 3, 7), QTime(14, 30, 25));

// Reads the label named "dialogTitle". A dialog without one would crash here, because findChild's
// result is not checked.
QString titleOf(const DialogCard* dialog)
{
    return dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text();
}

void typeText(QTextEdit* field, const QString& text)
{
    // The field is focused and its text selected and deleted by key, so the new text replaces the
    // old one rather than going in at the cursor.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Presses "Save" and lets the save run; true when the dialog closed.
bool pressSave(StaffHarness& harness, DialogCard* dialog, QPushButton* save)
{
    // The mouse click goes through the real Save button, so a disabled button makes no save.
    QTest::mouseClick(save, Qt::LeftButton);
    settle();
    // A refused save keeps this dialog on show, so a different top dialog, or none, means it
    // closed.
    return harness.dialog() != dialog;
}

StaffAdvisor namedAdvisor(const QString& email, const QString& name)
{
    // Only the email and name are set; these are the two fields the editors match and show.
    StaffAdvisor entry;
    entry.email = email;
    entry.name = name;
    return entry;
}

// ---- Incident editor --------------------------------------------------------------------

IncidentEditorDialog* openIncidentEditor(StaffHarness& harness, std::optional<IncidentRecord> incident = std::nullopt)
{
    // Returns null when the editor did not become the top dialog, so each caller ASSERTs on it.
    return show(harness, new IncidentEditorDialog(harness.store, std::move(incident), harness.app));
}

// Each row leaves one required field as spaces only. The save stays open, stores nothing and shows
// no notice.
TEST(IncidentEditor, EachRequiredFieldLeftBlankSavesNothingAndSaysNothing)
{
    struct Row {
        const char* name;
        QString title;
        QString target;
        QString detail;
    };
    const Row rows[] = {
        { "blank title", "  ", "Community", "A post shares a phone number." },
        { "blank target area", "Phone number posted", "   ", "A post shares a phone number." },
        { "blank details", "Phone number posted", "Community", "    " },
    };
    for (const Row& row : rows) {
        // A fresh harness per row starts each save against an empty incident list.
        StaffHarness harness;
        harness.signIn(kStaffAddress);
        IncidentEditorDialog* dialog = openIncidentEditor(harness);
        ASSERT_NE(dialog, nullptr) << row.name;
        typeInto(dialog->titleField(), row.title);
        typeInto(dialog->targetAreaField(), row.target);
        typeText(dialog->detailField(), row.detail);
        EXPECT_FALSE(pressSave(harness, dialog, dialog->saveButton())) << row.name;
        EXPECT_TRUE(harness.store.incidents.isEmpty()) << row.name;
        EXPECT_EQ(harness.notice(), "") << row.name;
    }
}

// With no advisors in the directory, the only assignee offered is the administrator, and a new
// incident is assigned there.
TEST(IncidentEditor, ANewIncidentWithAnEmptyDirectoryGoesToTheAdministrator)
{
    FixedClock clock(kOpenedMidMinute);
    // While scoped is alive, the editor reads the fixed clock, so opening and saving times are
    // known exactly.
    ScopedClock scoped(clock);
    StaffHarness harness;
    harness.signIn(kStaffAddress);
    IncidentEditorDialog* dialog = openIncidentEditor(harness);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(titleOf(dialog), "Log incident");
    EXPECT_EQ(items(dialog->assigneeBox()), QStringList { kAdminName + "=" + kAdminAddress });
    EXPECT_EQ(dialog->typeBox()->currentText(), "Content");
    // The type box offers 7 choices and the status box 4, with Content and Open chosen first.
    EXPECT_EQ(items(dialog->typeBox()).size(), 7);
    EXPECT_EQ(dialog->statusBox()->currentText(), "Open");
    EXPECT_EQ(items(dialog->statusBox()).size(), 4);

    // The spaces around the title are trimmed when it is saved.
    typeInto(dialog->titleField(), QStringLiteral(" Phone number posted "));
    typeInto(dialog->targetAreaField(), QStringLiteral("Community"));
    typeText(dialog->detailField(), QStringLiteral("A post shares a phone number."));
    // The clock moves 1500 ms between opening and saving, so the id and createdAt show which of
    // the two moments they come from.
    clock.advanceMillis(1500);
    ASSERT_TRUE(pressSave(harness, dialog, dialog->saveButton()));
    ASSERT_EQ(harness.store.incidents.size(), 1);
    const IncidentRecord& saved = harness.store.incidents[0];
    // The id is "incident-" followed by digits, and those digits are at least the saving moment in
    // milliseconds since the epoch.
    const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("^incident-(\\d+)$")).match(saved.id);
    ASSERT_TRUE(id.hasMatch()) << saved.id.toStdString();
    EXPECT_GE(id.captured(1).toLongLong(), kOpenedMidMinute.toMSecsSinceEpoch() + 1500)
        << "made at the moment of saving";
    EXPECT_EQ(saved.title, "Phone number posted");
    EXPECT_EQ(saved.type, "Content");
    EXPECT_EQ(saved.status, "Open");
    EXPECT_EQ(saved.assignedToEmail, kAdminAddress);
    // With no directory entry, the name saved is the part of the address before "@".
    EXPECT_EQ(saved.assignedToName, "admin") << "the directory holds no entry for the fallback";
    // The reporter's name is taken the same way from the signed-in address, because the directory
    // has no entry for it.
    EXPECT_EQ(saved.reportedBy, "rowan") << "the signed-in address stands in for a name the directory lacks";
    EXPECT_EQ(saved.createdAt, kOpenedMidMinute.addMSecs(1500));
}

// A stored assignee who is no longer in the directory shows as an extra entry under the stored
// name. Type, status, reporter and creation time come back as stored.
TEST(IncidentEditor, AManagedIncidentKeepsWhatItsListsDoNotOfferAfterATitleEdit)
{
    StaffHarness harness;
    harness.signIn(kStaffAddress);
    harness.store.staffAdvisors = { namedAdvisor(QStringLiteral("lena@velmora.test"), QStringLiteral("Lena Hart")),
        namedAdvisor(QStringLiteral("rowan@velmora.test"), QStringLiteral("Rowan Blake")) };
    IncidentRecord stored;
    stored.id = QStringLiteral("incident-1");
    stored.title = QStringLiteral("Old title");
    stored.type = QStringLiteral("Spam");
    stored.status = QStringLiteral("Escalated");
    stored.targetArea = QStringLiteral("Community");
    stored.detail = QStringLiteral("Reported twice.");
    stored.reportedBy = QStringLiteral("Someone Earlier");
    // The mixed case is kept on save, and the name saved becomes the part before "@", not the
    // stored full name.
    stored.assignedToEmail = QStringLiteral("Gone@Velmora.test");
    stored.assignedToName = QStringLiteral("Gone Person");
    stored.createdAt = kOpenedMidMinute.addDays(-3);
    IncidentEditorDialog* dialog = openIncidentEditor(harness, stored);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(titleOf(dialog), "Manage incident");
    EXPECT_EQ(dialog->typeBox()->currentText(), "Spam");
    EXPECT_EQ(dialog->statusBox()->currentText(), "Escalated");
    EXPECT_EQ(dialog->assigneeBox()->currentText(), "Gone Person") << "an extra entry, not the first advisor";

    typeInto(dialog->titleField(), QStringLiteral("New title"));
    ASSERT_TRUE(pressSave(harness, dialog, dialog->saveButton()));
    ASSERT_EQ(harness.store.incidents.size(), 1);
    const IncidentRecord& saved = harness.store.incidents[0];
    EXPECT_EQ(saved.id, "incident-1");
    EXPECT_EQ(saved.title, "New title");
    EXPECT_EQ(saved.type, "Spam");
    EXPECT_EQ(saved.status, "Escalated");
    EXPECT_EQ(saved.assignedToEmail, "Gone@Velmora.test") << "saved as stored";
    EXPECT_EQ(saved.assignedToName, "Gone");
    EXPECT_EQ(saved.reportedBy, "Someone Earlier");
    EXPECT_EQ(saved.createdAt, kOpenedMidMinute.addDays(-3));
}

TEST(IncidentEditor, AnAssigneeMatchedTrimmedAndLowerCasedShowsTheAdvisorAndAPickReplacesIt)
{
    StaffHarness harness;
    harness.signIn(kStaffAddress);
    harness.store.staffAdvisors = { namedAdvisor(QStringLiteral("lena@velmora.test"), QStringLiteral("Lena Hart")),
        namedAdvisor(QStringLiteral("rowan@velmora.test"), QStringLiteral("Rowan Blake")) };
    IncidentRecord stored;
    stored.id = QStringLiteral("incident-2");
    stored.title = QStringLiteral("Takedown");
    stored.targetArea = QStringLiteral("Course page");
    stored.detail = QStringLiteral("A copied course text.");
    stored.assignedToEmail = QStringLiteral(" ROWAN@velmora.test ");
    IncidentEditorDialog* dialog = openIncidentEditor(harness, stored);
    ASSERT_NE(dialog, nullptr);
    // The stored address has spaces and capitals, yet it matches a directory entry once trimmed
    // and lower-cased. The box then offers only the two advisors and no extra entry.
    EXPECT_EQ(dialog->assigneeBox()->count(), 2) << "no extra entry for an address the directory holds";
    EXPECT_EQ(dialog->assigneeBox()->currentText(), "Rowan Blake");
    // incidentToSave shows what Save would write without saving.
    EXPECT_EQ(dialog->incidentToSave().assignedToName, "Rowan Blake");
    // The stored reporter is empty, and a managed incident does not fill it in.
    EXPECT_EQ(dialog->incidentToSave().reportedBy, "") << "a managed incident keeps its reporter";

    dialog->assigneeBox()->setFocus();
    // Key_Up moves from the matched advisor to the one above it in the list, and the assignee
    // email and name both follow the pick.
    QTest::keyClick(dialog->assigneeBox(), Qt::Key_Up);
    EXPECT_EQ(dialog->incidentToSave().assignedToEmail, "lena@velmora.test");
    EXPECT_EQ(dialog->incidentToSave().assignedToName, "Lena Hart");
}

// When the signed-in address is in the directory, a new incident is reported under that directory
// name.
TEST(IncidentEditor, ANewIncidentIsReportedUnderTheDirectoryName)
{
    StaffHarness harness;
    harness.signIn(kStaffAddress);
    harness.store.staffAdvisors = { namedAdvisor(kStaffAddress, QStringLiteral("Rowan Blake")) };
    IncidentEditorDialog* dialog = openIncidentEditor(harness);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->incidentToSave().reportedBy, "Rowan Blake");
    // The default assignee is still the administrator, who is not in the directory, so the box
    // shows the administrator's name.
    EXPECT_EQ(dialog->assigneeBox()->currentText(), kAdminName) << "the administrator outside the directory";
    EXPECT_EQ(dialog->incidentToSave().assignedToEmail, kAdminAddress);
}

// ---- Lead editor ---------------------------------------------------------------------------

LeadEditorDialog* openLeadEditor(StaffHarness& harness, std::optional<LeadRecord> lead = std::nullopt)
{
    return show(harness, new LeadEditorDialog(harness.store, std::move(lead), harness.app));
}

// An address is trimmed and lower-cased, and one that is not a single well-formed address is
// refused with a notice. A blank name or a blank address refuses without one.
TEST(LeadEditor, TheAddressIsSavedTrimmedAndLowerCasedOrRefused)
{
    struct Row {
        QString name;
        QString email;
        // Empty when nothing is saved.
        QString saved;
        QString notice;
    };
    // This is the one notice for every malformed address.
    const QString refused = QStringLiteral("Enter the lead's email as one address, like name@example.com.");
    const Row rows[] = {
        { "Ann", " Ann@X.COM ", "ann@x.com", "" },
        { "Ann", "ann@mail.example.org", "ann@mail.example.org", "" },
        { "Ann", "ann@", "", refused },
        { "Ann", "ann@x", "", refused },
        { "Ann", "ann@x.", "", refused },
        { "Ann", "@x.com", "", refused },
        { "Ann", "ann@@x.com", "", refused },
        { "Ann", "ann b@x.com", "", refused },
        { "Ann", "ann@x.com, bo@y.com", "", refused },
        { "Ann", "   ", "", "" },
        { "  ", "ann@x.com", "", "" },
    };
    for (const Row& row : rows) {
        StaffHarness harness;
        harness.signIn(kStaffAddress);
        LeadEditorDialog* dialog = openLeadEditor(harness);
        ASSERT_NE(dialog, nullptr) << row.email.toStdString();
        typeInto(dialog->nameField(), row.name);
        typeInto(dialog->emailField(), row.email);
        // The phone number has spaces at both ends, and they are trimmed on save.
        typeInto(dialog->phoneField(), QStringLiteral(" +44 7700 900123 "));
        const bool closed = pressSave(harness, dialog, dialog->saveButton());
        // The dialog closes exactly when a lead is saved.
        EXPECT_EQ(closed, !row.saved.isEmpty()) << row.email.toStdString();
        EXPECT_EQ(harness.notice(), row.notice) << row.email.toStdString();
        if (row.saved.isEmpty()) {
            EXPECT_TRUE(harness.store.leads.isEmpty()) << row.email.toStdString();
            continue;
        }
        ASSERT_EQ(harness.store.leads.size(), 1);
        EXPECT_EQ(harness.store.leads[0].email, row.saved);
        EXPECT_EQ(harness.store.leads[0].phone, "+44 7700 900123");
    }
}

// A new lead starts with Website as its source (5 offered), New as its status (6 offered) and the
// administrator as owner.
TEST(LeadEditor, ANewLeadStartsFromTheDefaults)
{
    FixedClock clock(kOpenedMidMinute);
    ScopedClock scoped(clock);
    StaffHarness harness;
    harness.signIn(kStaffAddress);
    LeadEditorDialog* dialog = openLeadEditor(harness);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(titleOf(dialog), "Add lead");
    EXPECT_EQ(dialog->sourceBox()->currentText(), "Website");
    EXPECT_EQ(items(dialog->sourceBox()).size(), 5);
    EXPECT_EQ(dialog->statusBox()->currentText(), "New");
    EXPECT_EQ(items(dialog->statusBox()).size(), 6);
    EXPECT_EQ(items(dialog->ownerBox()), QStringList { kAdminName + "=" + kAdminAddress });
    // The follow-up is 48 hours after opening, at the same time of day, seconds included. The
    // button shows only the day.
    EXPECT_EQ(dialog->followUpDate(), kOpenedMidMinute.addSecs(48 * 3600)) << "keeps the time of day of opening";
    EXPECT_EQ(dialog->followUpButton()->text(), "Follow-up 9 Mar 2026");

    const LeadRecord lead = dialog->leadToSave();
    EXPECT_EQ(lead.counselorOwnerEmail, kAdminAddress);
    // The owner's name is the part of the administrator's address before "@", as for incidents.
    EXPECT_EQ(lead.counselorOwnerName, "admin");
    EXPECT_EQ(lead.createdAt, kOpenedMidMinute);
}

// A managed lead keeps its stored source, status and departed owner, each shown as an entry the
// lists would not otherwise offer.
TEST(LeadEditor, AManagedLeadKeepsItsStatusAndDepartedOwnerAfterANameEdit)
{
    StaffHarness harness;
    harness.signIn(kStaffAddress);
    harness.store.staffAdvisors = { namedAdvisor(QStringLiteral("lena@velmora.test"), QStringLiteral("Lena Hart")) };
    LeadRecord stored;
    stored.id = QStringLiteral("lead-7");
    stored.name = QStringLiteral("Ann Perera");
    stored.email = QStringLiteral("ann@example.com");
    stored.source = QStringLiteral("Referral fair");
    stored.status = QStringLiteral("Cold");
    stored.counselorOwnerEmail = QStringLiteral("gone@velmora.test");
    stored.counselorOwnerName = QStringLiteral("Gone Person");
    stored.followUpDate = kOpenedMidMinute;
    stored.createdAt = kOpenedMidMinute.addDays(-10);
    LeadEditorDialog* dialog = openLeadEditor(harness, stored);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(titleOf(dialog), "Manage lead");
    EXPECT_EQ(dialog->ownerBox()->currentText(), "Gone Person");
    EXPECT_EQ(dialog->statusBox()->currentText(), "Cold");
    EXPECT_EQ(dialog->sourceBox()->currentText(), "Referral fair");

    typeInto(dialog->nameField(), QStringLiteral("Ann P. Perera"));
    ASSERT_TRUE(pressSave(harness, dialog, dialog->saveButton()));
    ASSERT_EQ(harness.store.leads.size(), 1);
    const LeadRecord& saved = harness.store.leads[0];
    EXPECT_EQ(saved.id, "lead-7");
    EXPECT_EQ(saved.name, "Ann P. Perera");
    EXPECT_EQ(saved.status, "Cold");
    EXPECT_EQ(saved.source, "Referral fair");
    EXPECT_EQ(saved.counselorOwnerEmail, "gone@velmora.test");
    // The saved owner name is rebuilt from the stored address as the part before "@", not kept
    // from the stored full name.
    EXPECT_EQ(saved.counselorOwnerName, "gone");
    EXPECT_EQ(saved.followUpDate, kOpenedMidMinute);
    EXPECT_EQ(saved.createdAt, kOpenedMidMinute.addDays(-10));
}

// The stored follow-up falls beyond the last day the date picker offers. Cancelling the picker
// keeps it as stored, and picking a day sets it to that day at midnight.
TEST(LeadEditor, APickedFollowUpIsAtMidnightAndAFollowUpOutsideTheRangeStaysUnlessADayIsPicked)
{
    StaffHarness harness;
    LeadRecord stored;
    stored.id = QStringLiteral("lead-8");
    stored.name = QStringLiteral("Ann");
    stored.email = QStringLiteral("ann@example.com");
    stored.followUpDate = QDateTime(QDate(2035, 6, 1), QTime(10, 0));
    LeadEditorDialog* dialog = openLeadEditor(harness, stored);
    ASSERT_NE(dialog, nullptr);

    QTest::mouseClick(dialog->followUpButton(), Qt::LeftButton);
    auto* picker = openedDialog<DatePickerDialog>(harness);
    ASSERT_NE(picker, nullptr);
    // Since the stored day is outside the calendar's range, the picker opens on its last offered
    // day.
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2030, 1, 1)) << "opens at the nearest day offered";
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2025, 1, 1));
    QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    // The editor must be the top dialog again before its value is read.
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == dialog; }));
    settle();
    EXPECT_EQ(dialog->followUpDate(), QDateTime(QDate(2035, 6, 1), QTime(10, 0)));

    QTest::mouseClick(dialog->followUpButton(), Qt::LeftButton);
    picker = openedDialog<DatePickerDialog>(harness);
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(QDate(2026, 5, 20));
    QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    // The wait lasts until the picked day reaches the editor, since the picker hands it back
    // asynchronously.
    ASSERT_TRUE(harness.waitFor([&] { return dialog->followUpDate().date() == QDate(2026, 5, 20); }));
    // The picked day starts at midnight instead of keeping the stored time of day.
    EXPECT_EQ(dialog->followUpDate(), QDateTime(QDate(2026, 5, 20), QTime(0, 0)));
    EXPECT_EQ(dialog->followUpButton()->text(), "Follow-up 20 May 2026");
}

// ---- Event editor --------------------------------------------------------------------------

EventWebinarEditorDialog* openEventEditor(StaffHarness& harness, std::optional<EventWebinarRecord> event = std::nullopt)
{
    return show(harness, new EventWebinarEditorDialog(harness.store, std::move(event), harness.app));
}

// Values that differ from every default a new event gets: a webinar category, capacity 0,
// unpublished, its own host, and a start and creation time in the past. A save that fell back to
// defaults would show here.
EventWebinarRecord storedWebinar()
{
    EventWebinarRecord event;
    event.id = QStringLiteral("event-5");
    event.title = QStringLiteral("Visa questions");
    event.summary = QStringLiteral("Ask us anything about the visa.");
    event.category = QStringLiteral("Webinar");
    event.startsAt = QDateTime(QDate(2026, 4, 10), QTime(17, 0));
    event.location = QStringLiteral("Online");
    event.capacity = 0;
    event.createdAt = kOpenedMidMinute.addDays(-20);
    event.hostLabel = QStringLiteral("Visa desk");
    event.isPublished = false;
    event.meetingUrl = QStringLiteral("https://meet.example.com/visa");
    event.notes = QStringLiteral("Mention the new rules.");
    return event;
}

// At each window size, the location, capacity and host fields must end no further right than the
// full-width title field.
TEST(EventEditor, NoFieldRunsPastTheRightEdgeOfTheFullWidthFields)
{
    for (const QSize size : { QSize(1366, 700), QSize(1280, 560), QSize(800, 700), QSize(600, 900) }) {
        StaffHarness harness(size);
        EventWebinarEditorDialog* dialog = openEventEditor(harness, storedWebinar());
        ASSERT_NE(dialog, nullptr);
        settle();
        auto* title = dialog->findChild<QLineEdit*>(QStringLiteral("eventTitle"));
        ASSERT_NE(title, nullptr);
        // The title's right edge, mapped into the dialog's coordinates, is the line no other field
        // may cross.
        const int rightEdge = title->mapTo(dialog, QPoint(title->width(), 0)).x();
        for (const char* name : { "eventLocation", "eventCapacity", "eventHost" }) {
            auto* field = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
            ASSERT_NE(field, nullptr) << name;
            EXPECT_LE(field->mapTo(dialog, QPoint(field->width(), 0)).x(), rightEdge)
                << name << " at " << size.width() << "x" << size.height();
        }
    }
}

// capacityFromText trims the text, then reads a whole number. Blank or non-numeric text, "12.5"
// included, gives 50, and 0 or a negative number is raised to 1.
TEST(EventEditor, TypedCapacityReadsAsAWholeNumberOfAtLeastOne)
{
    struct Row {
        QString typed;
        qint64 saved;
    };
    // The rows are checked first against capacityFromText, then against the editor's own reading
    // of the typed field.
    const Row rows[] = { { "", 50 }, { "abc", 50 }, { "0", 1 }, { "-5", 1 }, { " 12 ", 12 }, { "12.5", 50 } };
    for (const Row& row : rows)
        EXPECT_EQ(capacityFromText(row.typed), row.saved) << row.typed.toStdString();

    for (const Row& row : rows) {
        StaffHarness harness;
        EventWebinarEditorDialog* dialog = openEventEditor(harness, storedWebinar());
        ASSERT_NE(dialog, nullptr);
        // The stored capacity of 0 shows as "0". It survives only while the field is left alone,
        // because retyping "0" reads as 1.
        EXPECT_EQ(dialog->capacityField()->text(), "0");
        typeInto(dialog->capacityField(), row.typed);
        EXPECT_EQ(dialog->eventToSave().capacity, row.saved) << row.typed.toStdString();
    }
}

// Editing only the title saves every other stored value as it was, including the capacity of 0 and
// the unpublished flag.
TEST(EventEditor, AWebinarWithNoPlacesKeepsItsCategoryAndCapacityAfterATitleEdit)
{
    StaffHarness harness;
    EventWebinarEditorDialog* dialog = openEventEditor(harness, storedWebinar());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(titleOf(dialog), "Manage event");
    EXPECT_EQ(dialog->categoryBox()->currentText(), "Webinar");
    EXPECT_FALSE(dialog->publishedSwitch()->isChecked());
    typeInto(dialog->titleField(), QStringLiteral("Visa questions answered"));
    ASSERT_TRUE(pressSave(harness, dialog, dialog->saveButton()));
    ASSERT_EQ(harness.store.events.size(), 1);
    const EventWebinarRecord& saved = harness.store.events[0];
    const EventWebinarRecord before = storedWebinar();
    EXPECT_EQ(saved.id, before.id);
    EXPECT_EQ(saved.title, "Visa questions answered");
    EXPECT_EQ(saved.category, "Webinar");
    EXPECT_EQ(saved.capacity, 0);
    EXPECT_EQ(saved.startsAt, before.startsAt);
    EXPECT_EQ(saved.createdAt, before.createdAt);
    EXPECT_EQ(saved.hostLabel, "Visa desk");
    EXPECT_FALSE(saved.isPublished);
    EXPECT_EQ(saved.meetingUrl, before.meetingUrl);
    EXPECT_EQ(saved.notes, before.notes);
}

// A new event starts as an Open day (5 categories offered), Online, with the default host, 50
// places, published, and starting 7 days after opening at the same time of day.
TEST(EventEditor, ANewEventStartsFromTheDefaultsAndBlanksFallBack)
{
    FixedClock clock(kOpenedMidMinute);
    ScopedClock scoped(clock);
    StaffHarness harness;
    EventWebinarEditorDialog* dialog = openEventEditor(harness);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(titleOf(dialog), "Add event");
    EXPECT_EQ(dialog->categoryBox()->currentText(), "Open day");
    EXPECT_EQ(items(dialog->categoryBox()).size(), 5);
    EXPECT_EQ(dialog->locationField()->text(), "Online");
    EXPECT_EQ(dialog->hostField()->text(), "Velmora Team");
    EXPECT_EQ(dialog->capacityField()->text(), "50");
    EXPECT_TRUE(dialog->publishedSwitch()->isChecked());
    EXPECT_EQ(dialog->startsAt(), kOpenedMidMinute.addDays(7));
    // The button shows the day, a middle dot, then a 12-hour time. For example, 14:30 shows as
    // 2:30 PM.
    EXPECT_EQ(dialog->startButton()->text(), "14 Mar 2026 · 2:30 PM");
    // The button's accessible name puts "Event start:" before the same text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->startButton())->text(QAccessible::Name),
        "Event start: 14 Mar 2026 · 2:30 PM")
        << "a date alone does not say what it is the date of";

    typeInto(dialog->titleField(), QStringLiteral("Open day"));
    typeText(dialog->summaryField(), QStringLiteral("Meet the team."));
    // A location or host made only of spaces falls back to its default on save.
    typeInto(dialog->locationField(), QStringLiteral("  "));
    typeInto(dialog->hostField(), QStringLiteral(" "));
    ASSERT_TRUE(pressSave(harness, dialog, dialog->saveButton()));
    ASSERT_EQ(harness.store.events.size(), 1);
    const EventWebinarRecord& saved = harness.store.events[0];
    // A new event's id is "event-" followed by digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^event-\\d+$")).match(saved.id).hasMatch());
    EXPECT_EQ(saved.location, "Online");
    EXPECT_EQ(saved.hostLabel, "Velmora Team");
    EXPECT_EQ(saved.capacity, 50);
    EXPECT_EQ(saved.category, "Open day");
    EXPECT_EQ(saved.createdAt, kOpenedMidMinute);
}

TEST(EventEditor, RequiredFieldsAndTheMeetingLinkDecideWhetherItSaves)
{
    struct Row {
        const char* name;
        QString title;
        QString summary;
        QString link;
        bool saves;
        QString notice;
        QString savedLink;
    };
    const QString refused = QStringLiteral("Enter a meeting link that starts with http:// or https://.");
    // Each row opens a new event, so only the title, summary and link differ from the defaults.
    const Row rows[] = {
        { "blank title", " ", "Meet the team.", "", false, "", "" },
        { "blank summary", "Open day", "  ", "", false, "", "" },
        { "no link", "Open day", "Meet the team.", "", true, "", "" },
        { "https link trimmed", "Open day", "Meet the team.", " https://meet.example.com/a ", true, "",
            "https://meet.example.com/a" },
        { "http link", "Open day", "Meet the team.", "http://example.com", true, "", "http://example.com" },
        { "ftp link", "Open day", "Meet the team.", "ftp://files.example.com/a", false, refused, "" },
        { "script link", "Open day", "Meet the team.", "javascript:alert(1)", false, refused, "" },
        { "no scheme", "Open day", "Meet the team.", "meet.example.com", false, refused, "" },
    };
    for (const Row& row : rows) {
        StaffHarness harness;
        EventWebinarEditorDialog* dialog = openEventEditor(harness);
        ASSERT_NE(dialog, nullptr) << row.name;
        typeInto(dialog->titleField(), row.title);
        typeText(dialog->summaryField(), row.summary);
        typeInto(dialog->meetingLinkField(), row.link);
        EXPECT_EQ(pressSave(harness, dialog, dialog->saveButton()), row.saves) << row.name;
        EXPECT_EQ(harness.notice(), row.notice) << row.name;
        EXPECT_EQ(harness.store.events.size(), row.saves ? 1 : 0) << row.name;
        if (row.saves && !harness.store.events.isEmpty()) {
            EXPECT_EQ(harness.store.events[0].meetingUrl, row.savedLink) << row.name;
        }
    }
}

// Start is set in two steps: a day picker, then a time picker. Cancelling either step leaves the
// start unchanged.
TEST(EventEditor, TheStartIsADayThenATimeAndEitherCancelChangesNothing)
{
    StaffHarness harness;
    EventWebinarEditorDialog* dialog = openEventEditor(harness, storedWebinar());
    ASSERT_NE(dialog, nullptr);
    const QDateTime before = dialog->startsAt();
    EXPECT_EQ(dialog->startButton()->text(), "10 Apr 2026 · 5:00 PM");

    // The day picker cancelled.
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    auto* days = openedDialog<DatePickerDialog>(harness);
    ASSERT_NE(days, nullptr);
    // The day picker opens on the current start's day.
    EXPECT_EQ(days->calendar()->selectedDate(), before.date());
    EXPECT_EQ(days->calendar()->maximumDate(), QDate(2032, 1, 1));
    days->calendar()->setSelectedDate(QDate(2026, 6, 2));
    QTest::mouseClick(days->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == dialog; }));
    settle();
    // After the day is cancelled, the editor is the top dialog again and no time picker opened.
    EXPECT_EQ(harness.dialog(), dialog) << "no time picker after a cancelled day";
    EXPECT_EQ(dialog->startsAt(), before);

    // A day, then the time picker cancelled with Escape.
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    days = openedDialog<DatePickerDialog>(harness);
    ASSERT_NE(days, nullptr);
    days->calendar()->setSelectedDate(QDate(2026, 6, 2));
    QTest::mouseClick(days->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    auto* times = openedDialog<TimePickerDialog>(harness);
    ASSERT_NE(times, nullptr);
    // The time picker opens on the current start's hour and minute.
    EXPECT_EQ(times->selectedTime(), QTime(17, 0)) << "opens at the current start's hour and minute";
    // Escape on the hour box cancels the whole time picker, and the day already picked is dropped
    // with it.
    QTest::keyClick(times->hourBox(), Qt::Key_Escape);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == dialog; }));
    settle();
    EXPECT_EQ(dialog->startsAt(), before);

    // A day and a time.
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    days = openedDialog<DatePickerDialog>(harness);
    ASSERT_NE(days, nullptr);
    days->calendar()->setSelectedDate(QDate(2026, 6, 2));
    QTest::mouseClick(days->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    times = openedDialog<TimePickerDialog>(harness);
    ASSERT_NE(times, nullptr);
    // The hour list starts at 12, so index 9 is 9; the minute index is the minute; and period
    // index 0 is AM. The start becomes 9:45 in the morning on the picked day.
    times->hourBox()->setCurrentIndex(9);
    times->minuteBox()->setCurrentIndex(45);
    times->periodBox()->setCurrentIndex(0);
    QTest::mouseClick(times->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    // The new start reaches the editor asynchronously once the time picker closes.
    ASSERT_TRUE(harness.waitFor([&] { return dialog->startsAt() != before; }));
    EXPECT_EQ(dialog->startsAt(), QDateTime(QDate(2026, 6, 2), QTime(9, 45)));
    EXPECT_EQ(dialog->startButton()->text(), "2 Jun 2026 · 9:45 AM");
}

// Times map to a 12-hour clock: 0:05 shows as 12 AM, 12:30 as 12 PM and 17:00 as 5 PM. The seconds
// are dropped when the time is read back.
TEST(TimePicker, ShowsTheTwelveHourClockAndReadsItBackToTheMinute)
{
    StaffHarness harness;
    struct Row {
        QTime shown;
        QString hour;
        QString minute;
        QString period;
    };
    const Row rows[] = {
        { QTime(0, 5, 59), "12", "05", "AM" },
        { QTime(9, 45, 30), "9", "45", "AM" },
        { QTime(12, 30), "12", "30", "PM" },
        { QTime(17, 0), "5", "00", "PM" },
        { QTime(23, 59), "11", "59", "PM" },
    };
    for (const Row& row : rows) {
        TimePickerDialog picker(row.shown, harness.app);
        EXPECT_EQ(picker.hourBox()->currentText(), row.hour) << row.shown.toString().toStdString();
        EXPECT_EQ(picker.minuteBox()->currentText(), row.minute);
        EXPECT_EQ(picker.periodBox()->currentText(), row.period);
        EXPECT_EQ(picker.selectedTime(), QTime(row.shown.hour(), row.shown.minute())) << "seconds zero";
    }
    TimePickerDialog picker(QTime(8, 0), harness.app);
    // Period index 1 is PM, so 8 becomes 20:00.
    picker.periodBox()->setCurrentIndex(1);
    EXPECT_EQ(picker.selectedTime(), QTime(20, 0));
    // Hour index 0 is "12", and 12 with PM reads back as noon, not midnight.
    picker.hourBox()->setCurrentIndex(0);
    EXPECT_EQ(picker.selectedTime(), QTime(12, 0)) << "12 PM is noon";
}

// ---- Opened from the operations tab ---------------------------------------------------------

TEST(OperationsEditors, TheOperationsTabOpensEachEditorEmptyOrWithItsRow)
{
    // The operations tab is given one lead, one event and one incident, so each segment has a row
    // 0 to manage.
    StaffHarness harness;
    harness.signIn(kStaffAddress);
    LeadRecord lead;
    lead.id = QStringLiteral("lead-1");
    lead.name = QStringLiteral("Ann Perera");
    lead.email = QStringLiteral("ann@example.com");
    harness.store.leads = { lead };
    harness.store.events = { storedWebinar() };
    IncidentRecord incident;
    incident.id = QStringLiteral("incident-1");
    incident.title = QStringLiteral("Phone number posted");
    harness.store.incidents = { incident };
    auto* page = new ScreenPage(QStringLiteral("Operations"));
    auto* tab = new StaffOperationsTab(harness.store, kStaffAddress, false);
    page->scrollColumn()->addWidget(tab);
    harness.navigator().push(page);
    settle();

    struct Row {
        QString segment;
        QString addedTitle;
        QString managedTitle;
        QString field;
        QString managedText;
    };
    const Row rows[] = {
        { "Leads", "Add lead", "Manage lead", "leadName", "Ann Perera" },
        { "Events", "Add event", "Manage event", "eventTitle", "Visa questions" },
        { "Incidents", "Log incident", "Manage incident", "incidentTitle", "Phone number posted" },
    };
    for (const Row& row : rows) {
        // The segment is chosen first, so that the add button and row list used next belong to it.
        QTest::mouseClick(tab->segmentButton(row.segment), Qt::LeftButton);
        settle();
        QTest::mouseClick(tab->addButton(row.segment), Qt::LeftButton);
        ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; })) << row.segment.toStdString();
        EXPECT_EQ(titleOf(harness.dialog()), row.addedTitle);
        // Escape closes the editor without saving, and the wait lets it leave before the next
        // editor opens.
        QTest::keyClick(harness.dialog(), Qt::Key_Escape);
        ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));

        // The manage action on row 0 opens that record's editor with its values filled in. Each
        // editor's main field is found by its object name.
        clickRowAction(tab->rowList(row.segment), 0, OperationsRowAction::manage);
        ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; })) << row.segment.toStdString();
        EXPECT_EQ(titleOf(harness.dialog()), row.managedTitle);
        auto* field = harness.dialog()->findChild<QLineEdit*>(row.field);
        ASSERT_NE(field, nullptr) << row.segment.toStdString();
        EXPECT_EQ(field->text(), row.managedText);
        QTest::keyClick(harness.dialog(), Qt::Key_Escape);
        ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
    }
}

} // namespace
} // namespace velmora::test
