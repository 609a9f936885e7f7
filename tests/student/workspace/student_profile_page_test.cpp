// The student's profile page: workflow tasks, comparison cards, counsellor names,
// reminders, the planner, a form that keeps typed text, consultations, and the privacy
// and preference sections with their guarded actions; the backend-bound flows run on an
// embedded document database whose fault switches make writes fail or hold.

#include "tests/student/workspace/workspace_harness.h"

#include "app/records/deployment_settings.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/road/velmora_app.h"
#include "app/student/workspace/budget_planner_dialog.h"
#include "app/student/workspace/consultation_page.h"
#include "app/student/workspace/student_profile_page.h"
#include "platform/auth/embedded_authentication.h"
#include "platform/database/embedded_document_database.h"
#include "platform/push/embedded_push_messaging.h"
#include "tests/support/temp_dir.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/shell/kit/status_banner.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// A check box answers a click on its box or its text only.
void clickBox(QCheckBox* box)
{
    // A click at x = 8, halfway down, lands on the box, so the box takes it.
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Adds a search address and one course-guide host to the shell settings; a source on that host is
// not used as an official course page.
Settings profileSettings()
{
    Settings settings = shellSettings();
    settings.webSearchUrl = QStringLiteral("https://search.example/?q=");
    settings.courseGuideHosts = { QStringLiteral("guide.example") };
    return settings;
}

// Builds a case due `daysAhead` days from now, named after `id`; by default it belongs to
// university "a" with no course slug.
StudentApplicationCase applicationCaseDueIn(
    const QString& id, int daysAhead, const QString& universityId = "a", const QString& courseSlug = {})
{
    StudentApplicationCase c;
    c.id = id;
    c.universityId = universityId;
    c.universityName = QStringLiteral("University ") + id;
    c.courseSlug = courseSlug;
    c.courseName = QStringLiteral("Course ") + id;
    c.deadline = QDateTime::currentDateTimeUtc().addDays(daysAhead);
    return c;
}

// Returns the first shown dialog card that is not finished, or nullptr, which tests use to check
// that no dialog opened.
DialogCard* openDialogCard(QWidget* root)
{
    for (DialogCard* card : root->findChildren<DialogCard*>())
        if (!card->isFinished() && card->isVisible())
            return card;
    return nullptr;
}

// Finds a button in the card by its exact text; nullptr when none matches.
QPushButton* dialogButton(DialogCard* card, const QString& text)
{
    for (QPushButton* button : card->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// ---- Pure parts ------------------------------------------------------------------------

TEST(StudentProfileParts, WorkflowTasks)
{
    const auto item = [](const QString& status) {
        ApplicationChecklistItem i;
        i.label = QStringLiteral("Passport");
        i.status = status;
        return i;
    };
    // Rows with no titles check only which tasks are done. With no case, the tasks are "Create
    // your first application case" and arrival; with a case, they are the checklist, offer, CAS
    // and visa, and arrival tasks.
    const struct {
        const char* name;
        QList<StudentApplicationCase> cases;
        int ticked;
        QStringList titles;
        QList<bool> done;
    } rows[] = {
        { "no case", {}, 0, { "Create your first application case", "Prepare for arrival support" }, { false, false } },
        { "two ticks keep arrival open", {}, 2, { "Create your first application case", "Prepare for arrival support" },
            { false, false } },
        { "three ticks finish arrival", {}, 3, { "Create your first application case", "Prepare for arrival support" },
            { false, true } },
        { "a case with a requested document",
            [&] {
                StudentApplicationCase c = applicationCaseDueIn("x", 30);
                c.documentChecklist = { item("Received"), item("Requested") };
                return QList<StudentApplicationCase> { c };
            }(),
            0,
            { "Finish your application checklist", "Review offer progress", "Track CAS and visa progress",
                "Prepare for arrival support" },
            { false, false, false, false } },
        { "offer, CAS issued, checklist complete",
            [&] {
                StudentApplicationCase c = applicationCaseDueIn("x", 30);
                c.documentChecklist = { item("Accepted") };
                c.offerStatus = QStringLiteral("Offer received");
                c.casStatus = QStringLiteral("Issued");
                return QList<StudentApplicationCase> { c };
            }(),
            0, {}, { true, true, true, false } },
        { "comparisons are exact",
            [&] {
                StudentApplicationCase c = applicationCaseDueIn("x", 30);
                c.documentChecklist = { item("pending") };
                c.offerStatus = QStringLiteral("offer received");
                c.visaStatus = QStringLiteral("approved");
                return QList<StudentApplicationCase> { c };
            }(),
            0, {}, { true, false, false, false } },
        { "visa submitted",
            [&] {
                StudentApplicationCase c = applicationCaseDueIn("x", 30);
                c.visaStatus = QStringLiteral("Submitted");
                return QList<StudentApplicationCase> { c };
            }(),
            0, {}, { true, false, true, false } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StudentRecord student(QStringLiteral("Amara"), kStudentEmail, {}, {}, {});
        // Ticks the first `ticked` keys of the arrival checklist and clears the rest: with ticked
        // = 2 the first two become true and the third false.
        int left = row.ticked;
        // The keys are copied first so the loop below does not insert into the map it is walking.
        QStringList keys;
        for (const auto& [key, value] : student.arrivalChecklist)
            keys << key;
        for (const QString& key : keys)
            student.arrivalChecklist.insert(key, left-- > 0);
        // At least three keys must exist, or the three-tick row could not tick three.
        ASSERT_GE(student.arrivalChecklist.size(), 3);
        const QList<StudentSetupTask> tasks = buildStudentWorkflowTasks(student, row.cases);
        QStringList titles;
        QList<bool> done;
        for (const StudentSetupTask& task : tasks) {
            titles << task.title;
            done << task.isDone;
        }
        if (!row.titles.isEmpty()) {
            EXPECT_EQ(titles, row.titles);
        }
        EXPECT_EQ(done, row.done);
    }
}

TEST(StudentProfileParts, ComparisonCardLinksAndCaptions)
{
    ScopedDeploymentSettings settings(profileSettings());
    Course official;
    official.name = QStringLiteral("MSc Data");
    official.fee = QStringLiteral("GBP 20,000");
    official.duration = QStringLiteral("1 year");
    // The official source has spaces around it; the first row expects the link with them trimmed.
    official.sourceUrl = QStringLiteral(" https://www.alpha.ac.uk/msc-data ");
    Course guide = official;
    guide.name = QStringLiteral("MSc Guide");
    guide.sourceUrl = QStringLiteral("https://guide.example/msc");
    Course bare = official;
    bare.name = QStringLiteral("MSc Bare");
    bare.sourceUrl = QStringLiteral("   ");
    University alpha;
    alpha.id = QStringLiteral("a");
    alpha.name = QStringLiteral("Alpha University");
    alpha.city = QStringLiteral("Leeds");
    alpha.jobs = QStringLiteral("Strong placements");
    alpha.courses = { official, guide, bare };

    // A course on the guide host or with a blank source gets a search link built from the quoted
    // course and university names, with spaces written as + and quotes as %22. A missing course
    // gives a search for the university's website, and a missing university gives no link or
    // caption.
    const struct {
        const char* name;
        QString universityId;
        QString slug;
        QString caption;
        QString link;
    } rows[] = {
        { "official page", "a", official.slug(), "Open official course page", "https://www.alpha.ac.uk/msc-data" },
        { "guide site", "a", guide.slug(), "Find official course page",
            "https://search.example/?q=%22MSc+Guide%22+%22Alpha+University%22+official+course" },
        { "empty source", "a", bare.slug(), "Find official course page",
            "https://search.example/?q=%22MSc+Bare%22+%22Alpha+University%22+official+course" },
        { "course gone", "a", "gone", "Find official university website",
            "https://search.example/?q=%22Alpha+University%22+Leeds+official+university+website" },
        { "university gone", "zz", official.slug(), "", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ComparisonCard card
            = buildComparisonCard(applicationCaseDueIn("1", 10, row.universityId, row.slug), { alpha });
        EXPECT_EQ(card.linkCaption, row.caption);
        EXPECT_EQ(card.link, row.link);
        EXPECT_EQ(card.title, "University 1 · Course 1");
        ASSERT_EQ(card.lines.size(), 7);
        // The course counts as found when the caption is "Open official course page" or "Find
        // official course page"; only then is its fee shown.
        const bool courseFound = row.caption.startsWith("Open") || row.caption.startsWith("Find official course");
        EXPECT_EQ(card.lines[1], courseFound ? "Fee: GBP 20,000" : "Fee: Verify on official page");
        EXPECT_EQ(card.lines[4],
            row.universityId == "a" ? "Placement: Strong placements"
                                    : "Placement: Speak with Velmora for placement guidance");
        EXPECT_EQ(card.lines[5], "Accommodation: Ask staff for accommodation guidance");
    }
}

// ---- Page on a local store ---------------------------------------------------------------

class StudentProfilePageTest : public ::testing::Test {
protected:
    // Signs in one student on the local store; `student` refers to that student's record in the
    // store.
    StudentProfilePageTest()
        : student(addStudent(shell.store))
    {
        shell.store.sessionReady = true;
        shell.store.currentRole = UserRole::student;
        shell.store.currentUserEmail = kStudentEmail;
    }

    StudentProfilePage* open()
    {
        page = new StudentProfilePage(shell.store, kStudentEmail);
        shell.navigator().push(page);
        settle();
        return page;
    }
    // Unlike the inbox fixture, a missing stat returns an empty string.
    QString stat(const QString& label) const
    {
        for (const SummaryStat& s : page->hero()->stats())
            if (s.label == label)
                return s.value;
        return {};
    }
    // Only chips that the page shows are counted, so hidden chips left in the tree do not appear.
    QStringList chipLabels(QWidget* root) const
    {
        QStringList labels;
        for (InfoChip* chip : root->findChildren<InfoChip*>())
            if (chip->isVisibleTo(page))
                labels << chip->label();
        return labels;
    }

    // Declared before `shell`, so the settings are in place before the harness is built and
    // removed after it is destroyed.
    ScopedDeploymentSettings settings { profileSettings() };
    ShellHarness shell;
    StudentRecord& student;
    StudentProfilePage* page = nullptr;
};

// Only a stored counsellor address that matches an advisor in the directory is shown by name; an
// unknown address, a plain name and "Unassigned" all show "Unassigned".
TEST_F(StudentProfilePageTest, CounsellorNames)
{
    StaffAdvisor nadia;
    nadia.name = QStringLiteral("Nadia Khan");
    nadia.email = QStringLiteral("nadia@velmora.test");
    shell.store.staffAdvisors = { nadia };
    const struct {
        const char* name;
        QString stored;
        QString shown;
    } rows[] = {
        { "directory address", "nadia@velmora.test", "Nadia Khan" },
        { "address not in the directory", "gone@velmora.test", "Unassigned" },
        { "plain name", "Nadia Khan", "Unassigned" },
        { "unassigned", "Unassigned", "Unassigned" },
    };
    open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        student.assignedCounselor = row.stored;
        shell.store.notify();
        settle();
        EXPECT_EQ(stat("Counselor"), row.shown);
        EXPECT_TRUE(chipLabels(page->section("Application journey")).contains("Counselor: " + row.shown));
    }
}

// Every name a screen reader finds under `root`, walking its accessibility tree.
QStringList namesReadUnder(QAccessibleInterface* root)
{
    QStringList names;
    if (!root || root->state().invisible)
        return names;
    names << root->text(QAccessible::Name);
    for (int i = 0; i < root->childCount(); ++i)
        names += namesReadUnder(root->child(i));
    return names;
}

// The summary's tiles and the journey's chips are drawn, not made of labels: a screen
// reader still finds each of them, with what it shows now.
TEST_F(StudentProfilePageTest, TheSummaryAndTheJourneyChipsAreReadAsShown)
{
    student.applicationStage = QStringLiteral("Counselling");
    student.visaStatus = QStringLiteral("Documents requested");
    open();
    const QStringList read = namesReadUnder(QAccessible::queryAccessibleInterface(page));
    const QStringList expected { "Stage: Counselling", "Counselor: Unassigned", "Visa: Documents requested",
        "Completion: " + stat("Completion"), "Stage: Counselling" };
    for (const QString& name : expected)
        EXPECT_TRUE(read.contains(name)) << name.toStdString();
    // The stage is read twice, once from the summary's tile and once from the journey's chip, and
    // both follow a later store change.
    EXPECT_EQ(read.count("Stage: Counselling"), 2) << "the summary's tile and the journey's chip";

    student.applicationStage = QStringLiteral("Offer received");
    shell.store.notify();
    settle();
    EXPECT_EQ(namesReadUnder(QAccessible::queryAccessibleInterface(page)).count("Stage: Offer received"), 2);
}

// Six cases, due in one to six days, each with one Passport item with no status set, give the
// store at least twelve reminders; the page shows eight rows. With no planner amounts, every chip
// and the total read GBP 0.
TEST_F(StudentProfilePageTest, TwelveRemindersListEightAndAZeroPlannerReadsZero)
{
    for (int i = 0; i < 6; ++i) {
        StudentApplicationCase c = applicationCaseDueIn(QString::number(i), 1 + i);
        ApplicationChecklistItem pending;
        pending.label = QStringLiteral("Passport");
        c.documentChecklist = { pending };
        student.applicationCases.append(c);
    }
    ASSERT_GE(shell.store.automatedRemindersForStudent(kStudentEmail).size(), 12);
    open();
    int rows = 0;
    for (QWidget* w : page->section("Automated reminders")->findChildren<QWidget*>("reminderRow"))
        rows += w->isVisibleTo(page) ? 1 : 0;
    EXPECT_EQ(rows, 8);

    const QStringList chips = chipLabels(page->section("Scholarship and budget planner"));
    EXPECT_EQ(chips,
        QStringList(
            { "Tuition GBP 0", "Living GBP 0", "Deposit GBP 0", "Visa GBP 0", "Scholarship GBP 0", "Monthly GBP 0" }));
    EXPECT_EQ(page->findChild<QLabel*>("plannerTotal")->text(), "Estimated total: GBP 0 · Funding gap: GBP 0");
    // The first four cases by deadline are compared.
    EXPECT_EQ(
        page->section("Compare your university and course options")->findChildren<QFrame*>("comparisonCard").size(), 4);
}

TEST_F(StudentProfilePageTest, TypedTextSurvivesStoreChangesWhileUntouchedFieldsFollow)
{
    student.phone = QStringLiteral("+44 100");
    student.currentCity = QStringLiteral("Leeds");
    open();
    // In the form, field 2 is the phone and field 4 is the city.
    QLineEdit* phone = page->formFields()[2];
    QLineEdit* city = page->formFields()[4];
    EXPECT_EQ(phone->text(), "+44 100");
    phone->selectAll();
    QTest::keyClicks(phone, "+44 999");

    QCheckBox* tick = page->checklistBoxes().front();
    // Ticking an arrival box writes to the store; the wait makes sure that write has landed before
    // the store changes below.
    clickBox(tick);
    ASSERT_TRUE(waitUntil([&] { return student.arrivalChecklist.begin()->second; }));
    settle();
    // A staff change and a notification arrive.
    student.currentCity = QStringLiteral("York");
    StudentNotificationEntry n;
    n.id = QStringLiteral("notification-1");
    student.notifications.prepend(n);
    shell.store.notify();
    settle();
    // The typed phone, not yet saved, survives the store change, while the untouched city follows
    // the store to York.
    EXPECT_EQ(phone->text(), "+44 999");
    EXPECT_EQ(city->text(), "York");

    QTest::mouseClick(page->saveProfileButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.notice() == "Student profile updated."; }));
    EXPECT_EQ(student.phone, "+44 999");
    // Saved, the field follows the store again.
    student.phone = QStringLiteral("+44 555");
    shell.store.notify();
    settle();
    EXPECT_EQ(phone->text(), "+44 555");
}

// Return in a form field saves the form and leaves the focus in that field.
TEST_F(StudentProfilePageTest, ReturnInAFieldOfTheFormSavesIt)
{
    open();
    QLineEdit* city = page->formFields()[4];
    city->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(city, "Leeds");
    QTest::keyClick(city, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shell.notice() == "Student profile updated."; }));
    EXPECT_EQ(student.currentCity, "Leeds");
    EXPECT_EQ(QApplication::focusWidget(), city) << "the focus stays where the student typed";
}

// With no record at first the form is empty; a record added later and announced by notify fills
// both the form and the hero title.
TEST_F(StudentProfilePageTest, RecordArrivingLaterFillsTheForm)
{
    shell.store.students.clear();
    open();
    EXPECT_EQ(page->formFields()[0]->text(), "");
    addStudent(shell.store, kStudentEmail, QStringLiteral("Late Arrival"));
    shell.store.notify();
    settle();
    EXPECT_EQ(page->formFields()[0]->text(), "Late Arrival");
    EXPECT_EQ(page->hero()->title(), "Late Arrival");
}

// Only the scheduled consultation, not the cancelled one, shows a change button. "&&" in the
// button text is Qt's escape for a single "&".
TEST_F(StudentProfilePageTest, ConsultationButtonsAndARefusedReschedule)
{
    QStringList offered = shell.store.availableConsultationSlots();
    ASSERT_GE(offered.size(), 2);
    ConsultationRecord scheduled;
    scheduled.id = QStringLiteral("consultation-1");
    scheduled.studentEmail = kStudentEmail;
    scheduled.topic = QStringLiteral("Visa guidance");
    scheduled.timeSlot = offered[0];
    ConsultationRecord cancelled = scheduled;
    cancelled.id = QStringLiteral("consultation-2");
    cancelled.status = QStringLiteral("Cancelled");
    shell.store.consultations = { scheduled, cancelled };
    open();
    const QList<QPushButton*> changes = page->findChildren<QPushButton*>("changeConsultationButton");
    int visible = 0;
    for (QPushButton* b : changes)
        visible += b->isVisibleTo(page) ? 1 : 0;
    EXPECT_EQ(visible, 1) << "only the scheduled one";

    // The chosen slot goes before the student confirms.
    QTest::mouseClick(buttonWithText<QPushButton>(page, "Change date && time"), Qt::LeftButton);
    settle();
    DialogCard* dialog = openDialogCard(shell.scope.get());
    ASSERT_NE(dialog, nullptr);
    auto* chooser = dialog->findChild<QComboBox*>();
    chooser->setCurrentIndex(chooser->findText(offered[1]));
    // Clearing the weekly slots after the choice but before the save makes the chosen slot
    // unavailable when the save runs.
    shell.store.consultationAvailability.weeklySlots.clear();
    ASSERT_FALSE(shell.store.availableConsultationSlots().contains(offered[1]));
    QPushButton* save = nullptr;
    // The save button is the last button in the dialog whose text is not "Cancel".
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() != "Cancel")
            save = b;
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return shell.notice() == "That consultation time is no longer available. Please choose another slot.";
    }));
    EXPECT_EQ(shell.store.consultations.front().timeSlot, offered[0]);
}

// Picking the slot already held saves nothing: after 200 ms there is no notice and no new live
// update. With no slots at all, the change button opens no dialog and the slot stays as it was.
TEST_F(StudentProfilePageTest, SameSlotOrNoSlotsMovesNothing)
{
    const QStringList offered = shell.store.availableConsultationSlots();
    ASSERT_FALSE(offered.isEmpty());
    ConsultationRecord scheduled;
    scheduled.id = QStringLiteral("consultation-1");
    scheduled.studentEmail = kStudentEmail;
    scheduled.topic = QStringLiteral("Visa guidance");
    scheduled.timeSlot = offered[0];
    shell.store.consultations = { scheduled };
    open();
    const std::size_t changes = shell.store.liveUpdatesForStudent(kStudentEmail).size();

    QTest::mouseClick(buttonWithText<QPushButton>(page, "Change date && time"), Qt::LeftButton);
    settle();
    DialogCard* dialog = openDialogCard(shell.scope.get());
    ASSERT_NE(dialog, nullptr);
    auto* chooser = dialog->findChild<QComboBox*>();
    chooser->setCurrentIndex(chooser->findText(offered[0]));
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() != "Cancel")
            QTest::mouseClick(b, Qt::LeftButton);
    processEventsFor(200);
    EXPECT_EQ(shell.notice(), "");
    EXPECT_EQ(shell.store.liveUpdatesForStudent(kStudentEmail).size(), changes);

    shell.store.consultationAvailability.weeklySlots.clear();
    ASSERT_TRUE(shell.store.availableConsultationSlots().isEmpty());
    QTest::mouseClick(buttonWithText<QPushButton>(page, "Change date && time"), Qt::LeftButton);
    settle();
    EXPECT_EQ(openDialogCard(shell.scope.get()), nullptr);
    EXPECT_EQ(shell.store.consultations.front().timeSlot, offered[0]);
}

// With delivery off, the switch reads "Push alerts" and pressing it saves only the account
// preference, with no device token stored.
TEST_F(StudentProfilePageTest, PushWithDeliveryOffSavesOnlyThePreference)
{
    open();
    EXPECT_EQ(page->pushSwitch()->text(), "Push alerts");
    clickBox(page->pushSwitch());
    ASSERT_TRUE(waitUntil([&] { return shell.notice() == "Push preference saved for this account."; }));
    EXPECT_TRUE(student.notificationPreferences.pushEnabled);
    EXPECT_TRUE(page->pushSwitch()->isChecked());
    EXPECT_FALSE(shell.store.currentPushToken.has_value());
}

// The banner's colour changes while delivery is on and returns to the first colour when it is
// turned off.
TEST_F(StudentProfilePageTest, ThePushSetUpBannerLosesItsWaitingTintOnceDeliveryIsOn)
{
    open();
    auto* banner = page->findChild<StatusBanner*>(QStringLiteral("pushSetupBanner"));
    ASSERT_NE(banner, nullptr);
    const QColor waiting = banner->color();
    shell.store.runtimeServiceConfig.pushDeliveryEnabled = true;
    shell.store.notify();
    settle();
    EXPECT_NE(banner->color(), waiting);
    EXPECT_TRUE(banner->message().startsWith(u"Portal alerts, scheduled emails, and device push are live"));
    shell.store.runtimeServiceConfig.pushDeliveryEnabled = false;
    shell.store.notify();
    settle();
    EXPECT_EQ(banner->color(), waiting);
}

// With delivery on, the switch reads "Enable device push alerts"; a refusal shows its message and
// leaves both the switch and the stored preference off.
TEST_F(StudentProfilePageTest, RefusedPushShowsTheMessageAndTheStoredValue)
{
    // Delivery on, but this store has no student session on a device.
    shell.store.runtimeServiceConfig.pushDeliveryEnabled = true;
    open();
    EXPECT_EQ(page->pushSwitch()->text(), "Enable device push alerts");
    clickBox(page->pushSwitch());
    ASSERT_TRUE(
        waitUntil([&] { return shell.notice() == "Push alerts are only available to signed-in students right now."; }));
    settle();
    EXPECT_FALSE(page->pushSwitch()->isChecked());
    EXPECT_FALSE(student.notificationPreferences.pushEnabled);
}

// Switches set from a store change start no save. Two presses before settling both land, because
// the second save reads the first one's change from the store.
TEST_F(StudentProfilePageTest, StoreChangeSetsSwitchesWithoutSavingAndTwoPressesBothLand)
{
    open();
    student.notificationPreferences.documentAlerts = false;
    student.marketingOptIn = true;
    shell.store.notify();
    settle();
    EXPECT_FALSE(page->alertSwitches()[1]->isChecked());
    EXPECT_TRUE(page->marketingSwitch()->isChecked());
    EXPECT_EQ(shell.notice(), "") << "setting a switch starts no save";

    // Two switches in one turn: the second reads the first's change from the store.
    clickBox(page->alertSwitches()[0]);
    clickBox(page->emailSwitch());
    settle();
    EXPECT_FALSE(student.notificationPreferences.consultationAlerts);
    EXPECT_FALSE(student.notificationPreferences.emailEnabled);
    EXPECT_FALSE(student.notificationPreferences.documentAlerts);
}

// A target passed three days ago is marked overdue only while the request is open: "In review" is
// overdue and "Resolved" is not.
TEST_F(StudentProfilePageTest, TrackerWarnsOnlyWhenOverdueAndOpen)
{
    const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-3);
    const struct {
        const char* name;
        QString status;
        bool overdue;
    } rows[] = { { "in review", "In review", true }, { "resolved", "Resolved", false } };
    open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SupportCase request;
        request.id = QStringLiteral("privacy-1");
        request.studentEmail = kStudentEmail;
        request.category = QStringLiteral("Privacy & data rights");
        request.summary = QStringLiteral("Data copy");
        request.status = row.status;
        request.createdAt = past.addDays(-30);
        request.targetResponseAt = past;
        shell.store.supportCases = { request };
        shell.store.notify();
        settle();
        InfoChip* target = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (InfoChip* chip : page->section("Privacy request tracker")->findChildren<InfoChip*>("targetChip"))
                if (chip->isVisibleTo(page) && chip->parentWidget()->parentWidget()->property("status") == row.status)
                    target = chip;
            return target != nullptr;
        }));
        EXPECT_EQ(target->property("overdue").toBool(), row.overdue);
    }
}

// ---- Page on an embedded backend ---------------------------------------------------------

class CloudProfileTest : public ::testing::Test {
protected:
    static constexpr const char* kEmail = "student@example.com";

    // Registers an embedded database, a recording URL launcher, embedded push and embedded
    // authentication, all in one temporary folder, and opens the database before the store is
    // built. The profile page sits inside an app inside a scope, shown at 1100 × 900.
    CloudProfileTest()
    {
        auto database = std::make_unique<EmbeddedDocumentDatabase>(dataDir.path());
        // The pointer is kept before ownership moves to the registry, so tests can reach the
        // database's fault switches.
        db = database.get();
        services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
        services.add<UrlLauncher>(QStringLiteral("url-launcher"), std::make_unique<RecordingUrlLauncher>());
        // add returns the registered service as its base type, so it is cast back to reach
        // setPermissionAnswer.
        push = &static_cast<EmbeddedPushMessaging&>(services.add<PushMessaging>(
            QStringLiteral("PushMessagingPlugin"), std::make_unique<EmbeddedPushMessaging>(dataDir.path())));
        services.add<Authentication>(QStringLiteral("AuthenticationPlugin"),
            std::make_unique<EmbeddedAuthentication>(profileSettings(), dataDir.path()));
        await(db->open());
        store = std::make_unique<VelmoraStore>(true, &services);
        store->currentRole = UserRole::student;
        store->currentUserEmail = QString::fromLatin1(kEmail);
        store->sessionReady = true;
        auto record = std::make_shared<StudentRecord>(
            QStringLiteral("Amina Test"), QString::fromLatin1(kEmail), QString(), QString(), QString());
        // The student's record goes first in the list before the page is built, so the page finds
        // this student from the start.
        store->students.prepend(record);
        page = new StudentProfilePage(*store, QString::fromLatin1(kEmail));
        app = new VelmoraApp(page);
        scope = std::make_unique<VelmoraScope>(*store, services);
        scope->setChild(app);
        scope->resize(1100, 900);
        scope->show();
        settle();
    }

    // Faults are cleared first so held or failing writes can finish. The scope, which takes the
    // store, is destroyed and its deferred deletions flushed before the store itself is reset.
    ~CloudProfileTest() override
    {
        db->faults().clear();
        settle();
        scope.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
        settle();
    }

    QString notice() const { return app->notices().currentText(); }

    // Opens the request dialog of the first kind and sends it with the details.
    void sendRequest(const QString& details)
    {
        QTest::mouseClick(page->privacyRequestButtons().front(), Qt::LeftButton);
        settle();
        DialogCard* dialog = openDialogCard(scope.get());
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QPlainTextEdit*>(), details);
        QTest::mouseClick(dialogButton(dialog, "Send request"), Qt::LeftButton);
    }

    ScopedDeploymentSettings settings { profileSettings() };
    TempDataDir dataDir;
    ServiceRegistry services;
    EmbeddedDocumentDatabase* db = nullptr;
    EmbeddedPushMessaging* push = nullptr;
    std::unique_ptr<VelmoraStore> store;
    std::unique_ptr<VelmoraScope> scope;
    VelmoraApp* app = nullptr;
    StudentProfilePage* page = nullptr;
};

TEST_F(CloudProfileTest, RefusedPermissionShowsItsMessageAndTheSwitchOff)
{
    store->runtimeServiceConfig.pushDeliveryEnabled = true;
    // Delivery is on but the device denies permission, so the switch must end off yet stay enabled
    // for another try.
    push->setPermissionAnswer(PushPermission::Denied);
    store->notify();
    settle();
    EXPECT_EQ(page->pushSwitch()->text(), "Enable device push alerts");
    clickBox(page->pushSwitch());
    ASSERT_TRUE(waitUntil([&] { return notice() == "Push permission was not granted on this device."; }))
        << notice().toStdString();
    settle();
    EXPECT_FALSE(page->pushSwitch()->isChecked());
    EXPECT_TRUE(page->pushSwitch()->isEnabled());
    EXPECT_FALSE(store->findStudent(QString::fromLatin1(kEmail))->notificationPreferences.pushEnabled);
}

// Cancel files no request, shows no notice and leaves the button enabled. Details of only spaces
// still send, and the summary names the request kind and the student.
TEST_F(CloudProfileTest, EmptyDetailsStillSendAndCancelSendsNothing)
{
    QTest::mouseClick(page->privacyRequestButtons().front(), Qt::LeftButton);
    settle();
    DialogCard* dialog = openDialogCard(scope.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "dataRightsRequestDialog");
    QTest::mouseClick(dialogButton(dialog, "Cancel"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(store->privacyRequestsForStudent(QString::fromLatin1(kEmail)).isEmpty());
    EXPECT_EQ(notice(), "");
    EXPECT_TRUE(page->privacyRequestButtons().front()->isEnabled());

    sendRequest("   ");
    ASSERT_TRUE(waitUntil([&] { return notice() == "Your Record correction request has been sent to Velmora."; }))
        << notice().toStdString();
    const QList<SupportCase> requests = store->privacyRequestsForStudent(QString::fromLatin1(kEmail));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.front().summary, "Record correction request submitted by Amina Test.");
}

// With writes to supportCases failing, the database's error is shown instead of the sent notice,
// and the button becomes usable again.
TEST_F(CloudProfileTest, FailingSubmitShowsItsTextAndNoSentNotice)
{
    db->faults().failWrites(QStringLiteral("supportCases"));
    sendRequest("Please correct my surname");
    ASSERT_TRUE(waitUntil([&] { return notice() == "The document database is unavailable."; }))
        << notice().toStdString();
    settle();
    EXPECT_NE(notice(), "Your Record correction request has been sent to Velmora.");
    EXPECT_TRUE(page->privacyRequestButtons().front()->isEnabled());
}

// While the write is held, the request button is disabled and a click on it opens no dialog, so
// one submit gives exactly one case after the hold is released.
TEST_F(CloudProfileTest, HeldSubmitPressedTwiceOpensOneCase)
{
    std::shared_ptr<DatabaseHold> hold = db->faults().hold(DatabaseAccess::Write, QStringLiteral("supportCases"));
    sendRequest("Export please");
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    EXPECT_FALSE(page->privacyRequestButtons().front()->isEnabled());
    QTest::mouseClick(page->privacyRequestButtons().front(), Qt::LeftButton);
    settle();
    EXPECT_EQ(openDialogCard(scope.get()), nullptr);
    hold->release();
    ASSERT_TRUE(
        waitUntil([&] { return notice() == "Your Record correction request has been sent to Velmora."; }));
    EXPECT_EQ(store->privacyRequestsForStudent(QString::fromLatin1(kEmail)).size(), 1);
}

// The city save is held at the database; the interests are typed and sent during that hold. After
// release, both fields reach the stored document, so the second save ran after the first instead
// of being lost.
TEST_F(CloudProfileTest, ReturnInAFieldDuringASlowSaveSavesItAfterThatSave)
{
    const QString path = QStringLiteral("students/") + QString::fromLatin1(kEmail);
    QLineEdit* city = page->formFields()[4];
    QLineEdit* interests = page->formFields()[5];
    std::shared_ptr<DatabaseHold> hold = db->faults().hold(DatabaseAccess::Write, QStringLiteral("students"));
    city->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(city, "Leeds");
    QTest::keyClick(city, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    interests->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(interests, "Data science");
    QTest::keyClick(interests, Qt::Key_Return);
    hold->release();

    ASSERT_TRUE(waitUntil([&] {
        // Polls the stored document until the later save's interests appear.
        return await(db->doc(path).get())[QStringLiteral("studyInterest")] == Value(QStringLiteral("Data science"));
    })) << notice().toStdString();
    EXPECT_EQ(await(db->doc(path).get())[QStringLiteral("currentCity")], Value(QStringLiteral("Leeds")));
    EXPECT_EQ(interests->text(), "Data science");
}

// After a failed planner save, the dialog leaves its saving state and its save and cancel buttons
// are enabled again, so the student can try once more.
TEST_F(CloudProfileTest, FailingPlannerSaveLeavesTheDialogUsable)
{
    QTest::mouseClick(page->plannerButton(), Qt::LeftButton);
    settle();
    auto* dialog = scope->findChild<BudgetPlannerDialog*>();
    ASSERT_NE(dialog, nullptr);
    db->faults().failWrites(QStringLiteral("students"));
    dialog->amountFields().front()->setText(QStringLiteral("12,500"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return notice() == "The document database is unavailable."; }))
        << notice().toStdString();
    settle();
    EXPECT_FALSE(dialog->isSaving());
    EXPECT_NE(dialog->saveButton()->text(), "Saving...");
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    // A second try that the store accepts closes it.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return notice() == "Budget planner updated."; }));
}

} // namespace
} // namespace velmora::test
