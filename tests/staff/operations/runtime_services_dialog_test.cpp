/*
 * Tests the runtime services dialog: it reads the push switch, the staff MFA switch and the web
 * key from the store once when it opens, and enables the test button from the switch and the
 * trimmed key. Saving is allowed only for the main administrator; it writes the
 * publicConfig/runtimeServices document and the in-memory config, and a refusal or a failed write
 * leaves the dialog open with its buttons back. The push test looks up a student by trimmed,
 * lower-cased email and reports only what was queued. RuntimeDialogTest prepares the config before
 * each test opens the dialog, and its destructor answers a dialog still open. The two
 * parameterised suites reuse that fixture.
 */
#include "app/staff/operations/runtime_services_dialog.h"

#include "tests/staff/staff_tools_harness.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The test button's idle label; it goes back to this once a send has finished.
const QString kSendLabel = QStringLiteral("Send live push test");

class RuntimeDialogTest : public ::testing::Test {
protected:
    // Set before any dialog opens, because the dialog reads the config only when it opens.
    RuntimeDialogTest()
    {
        h.store->runtimeServiceConfig.pushDeliveryEnabled = true;
        h.store->runtimeServiceConfig.pushWebVapidKey = QStringLiteral("key-1");
    }

    // The task from openDialog is held in `opened` until the fixture goes, and processing events
    // once lets the dialog show before a test touches it.
    RuntimeServicesDialog* open()
    {
        dialog = new RuntimeServicesDialog(*h.store, 600);
        opened = openDialog(h.page(), dialog);
        QApplication::processEvents();
        return dialog;
    }

    // A student with push turned on and one device. A reference is returned so a test can change
    // the preferences or clear the devices before opening the dialog.
    StudentRecord& pushReadyStudent()
    {
        StudentRecord& student = h.store->ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} });
        student.notificationPreferences.pushEnabled = true;
        PushSubscriptionRecord device;
        device.token = QStringLiteral("token-1");
        student.pushSubscriptions = { device };
        return student;
    }

    // Counts the documents written to the outgoing push collection, which is the number of pushes
    // actually queued.
    std::size_t queuedPushes()
    {
        return await(h.db->collection(QStringLiteral("outboundPushNotifications")).get()).docs.size();
    }

    // Answers an open dialog, so its opener completes before the window goes.
    ~RuntimeDialogTest() override
    {
        // `dialog` becomes null if the dialog is deleted. The isFinished check skips a dialog that
        // a save has already closed.
        if (dialog && !dialog->isFinished())
            dialog->finish(DialogCard::kDismissed);
        settle();
    }

    StaffToolsHarness h;
    QPointer<RuntimeServicesDialog> dialog;
    QCoro::Task<int> opened;
};

// Store changes after opening are not reflected: MFA is turned off and notified, yet the switch
// stays on.
TEST_F(RuntimeDialogTest, ValuesAreTakenOnceWhenTheDialogOpens)
{
    h.store->runtimeServiceConfig.staffMfaRequired = true;
    open();
    EXPECT_TRUE(dialog->pushDeliverySwitch()->isChecked());
    EXPECT_TRUE(dialog->staffMfaSwitch()->isChecked());
    EXPECT_EQ(dialog->keyField()->text(), QStringLiteral("key-1"));
    h.store->runtimeServiceConfig.staffMfaRequired = false;
    h.store->notify();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->staffMfaSwitch()->isChecked());
}

// The key is judged trimmed: "   " disables the button and " k " enables it. With the push switch
// off the button is disabled whatever the key.
TEST_F(RuntimeDialogTest, TestButtonFollowsTheSwitchAndEveryKeystroke)
{
    open();
    EXPECT_TRUE(dialog->testButton()->isEnabled());
    dialog->keyField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(dialog->testButton()->isEnabled());
    dialog->keyField()->setText(QStringLiteral(" k "));
    EXPECT_TRUE(dialog->testButton()->isEnabled());
    dialog->pushDeliverySwitch()->setChecked(false);
    EXPECT_FALSE(dialog->testButton()->isEnabled());
    dialog->pushDeliverySwitch()->setChecked(true);
    EXPECT_TRUE(dialog->testButton()->isEnabled());
}

// The key is saved trimmed, from "  key-2 " to "key-2", both in memory and in the stored document.
TEST_F(RuntimeDialogTest, AcceptedSaveStoresTheValuesAndCloses)
{
    h.signIn(kMainAdmin);
    open();
    dialog->staffMfaSwitch()->setChecked(true);
    dialog->keyField()->setText(QStringLiteral("  key-2 "));
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.notice() == QStringLiteral("Runtime service settings updated."); }));
    // A closed dialog may already be deleted, which the null QPointer covers.
    ASSERT_TRUE(waitUntil([&] { return !dialog || dialog->isFinished(); }));
    EXPECT_TRUE(h.store->runtimeServiceConfig.staffMfaRequired);
    EXPECT_EQ(h.store->runtimeServiceConfig.pushWebVapidKey, QStringLiteral("key-2"));
    const ValueMap stored = await(h.db->doc(QStringLiteral("publicConfig/runtimeServices")).get()).data;
    EXPECT_EQ(stored.value(QStringLiteral("staffMfaRequired")), Value(true));
}

// In a laptop window the whole dialog shows at once, its last switch included, with
// nothing scrolling inside it, and its guidance reads across the dialog.
TEST(RuntimeServicesDialogLayout, FitsALaptopWindowWithItsGuidanceAcrossTheDialog)
{
    // Two laptop sizes. At each, no scroll area inside the dialog may scroll, the MFA switch must
    // lie inside the dialog's rect, and the guidance must be no more than 24 pixels narrower than
    // the content width.
    for (const QSize size : { QSize(1280, 820), QSize(1440, 900) }) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        StaffToolsHarness h(size);
        QCoro::Task<> opened = openRuntimeServicesDialog(h.page(), *h.store);
        ASSERT_TRUE(waitUntil([&] { return h.app->topDialog() != nullptr; }));
        settle();
        auto* dialog = qobject_cast<RuntimeServicesDialog*>(h.app->topDialog());
        ASSERT_NE(dialog, nullptr);
        for (const QScrollArea* area : dialog->findChildren<QScrollArea*>())
            EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "a part of the dialog scrolls";
        const QRect mfa(dialog->staffMfaSwitch()->mapTo(dialog, QPoint()), dialog->staffMfaSwitch()->size());
        EXPECT_TRUE(dialog->rect().contains(mfa)) << "\"Require staff MFA\" is out of sight";
        const auto* guidance = dialog->findChild<QLabel*>(QStringLiteral("pushSetupGuidance"));
        ASSERT_NE(guidance, nullptr);
        EXPECT_GE(guidance->width(), dialog->contentWidth() - 24) << "the guidance stands in a narrow column";
        // Each pass dismisses its dialog before its harness goes out of scope.
        dialog->finish(DialogCard::kDismissed);
        settle();
    }
}

// `storedInMemory` is the in-memory MFA value expected after the attempt. A refusal leaves it off,
// while a failed write has already set it in memory.
struct SaveFailureCase {
    const char* name;
    QString signedIn;
    bool failWrite;
    bool storedInMemory;
};

class RuntimeSaveFailures : public RuntimeDialogTest, public ::testing::WithParamInterface<SaveFailureCase> { };

// A refused or failed save shows why, leaves the dialog open and hands the actions back.
TEST_P(RuntimeSaveFailures, FailureIsShownAndActionsComeBack)
{
    const SaveFailureCase& c = GetParam();
    h.signIn(c.signedIn);
    if (c.failWrite)
        h.db->faults().failWrites(QStringLiteral("publicConfig"));
    open();
    dialog->staffMfaSwitch()->setChecked(true);
    dialog->saveButton()->click();
    // A refusal comes before anything is awaited; a failed write is seen in flight.
    if (c.failWrite) {
        EXPECT_EQ(dialog->saveButton()->text(), QStringLiteral("Saving..."));
        EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    }
    ASSERT_TRUE(waitUntil([&] { return !h.notice().isEmpty(); }));
    EXPECT_NE(h.notice(), QStringLiteral("Runtime service settings updated."));
    if (!c.failWrite) {
        EXPECT_EQ(h.notice(), QStringLiteral("Only the main administrator can change the runtime service settings."));
    }
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isFinished());
    EXPECT_EQ(dialog->saveButton()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    // The refused case expects false, because nothing was applied. The failed-write case expects
    // true, because memory changed though the document was not written.
    EXPECT_EQ(h.store->runtimeServiceConfig.staffMfaRequired, c.storedInMemory);
}

INSTANTIATE_TEST_SUITE_P(Staff, RuntimeSaveFailures,
    ::testing::Values(SaveFailureCase { "refusedToStaff", kColleague, false, false },
        SaveFailureCase { "failedWrite", kMainAdmin, true, true }),
    [](const auto& info) { return std::string(info.param.name); });

// `notice` is the expected message, and `queued` is how many pushes should be in the outgoing
// collection afterwards.
struct PushTestCase {
    const char* name;
    bool supportAlerts;
    bool device;
    bool failQueue;
    QString notice;
    std::size_t queued;
};

class RuntimePushTests : public RuntimeDialogTest, public ::testing::WithParamInterface<PushTestCase> { };

// The notice says what the store reports was written, never merely what was tried.
TEST_P(RuntimePushTests, NoticeFollowsWhatWasQueued)
{
    const PushTestCase& c = GetParam();
    h.signIn(kMainAdmin);
    StudentRecord& student = pushReadyStudent();
    student.notificationPreferences.supportReplyAlerts = c.supportAlerts;
    if (!c.device)
        student.pushSubscriptions.clear();
    if (c.failQueue)
        h.db->faults().failWrites(QStringLiteral("outboundPushNotifications"));
    open();
    // Spaces and capitals must still find the student, and the notice names the address trimmed
    // and lower-cased.
    dialog->recipientField()->setText(QStringLiteral("  ANA@Example.com "));
    dialog->testButton()->click();
    // Right after the click, before any waiting, the button shows that it is busy and cannot be
    // pressed again.
    EXPECT_EQ(dialog->testButton()->text(), QStringLiteral("Sending test..."));
    EXPECT_FALSE(dialog->testButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !h.notice().isEmpty(); }));
    EXPECT_EQ(h.notice(), c.notice);
    ASSERT_TRUE(waitUntil([&] { return dialog->testButton()->text() == kSendLabel; }));
    EXPECT_TRUE(dialog->testButton()->isEnabled());
    // The count is read only where queue writes are allowed.
    if (!c.failQueue) {
        EXPECT_EQ(queuedPushes(), c.queued);
    }
}

// Only "queued" writes a push. A missing device and a failed queue write give the same notice, so
// no push is claimed when none was written.
INSTANTIATE_TEST_SUITE_P(Staff, RuntimePushTests,
    ::testing::Values(
        PushTestCase { "queued", true, true, false, QStringLiteral("Queued a live push test for ana@example.com."), 1 },
        PushTestCase { "refusedByPreferences", false, true, false,
            QStringLiteral("That student has turned off Support notifications, so no test was sent."), 0 },
        PushTestCase { "noDevice", true, false, false,
            QStringLiteral("The test reached the student's portal, but no push could be queued for this "
                           "student."),
            0 },
        PushTestCase { "queueWriteFailed", true, true, true,
            QStringLiteral("The test reached the student's portal, but no push could be queued for this "
                           "student."),
            0 }),
    [](const auto& info) { return std::string(info.param.name); });

// Both refusals come inside the click, with no wait: first an empty recipient, then an address
// with no student. Neither touches the config's updatedAt, and the button keeps its idle label.
TEST_F(RuntimeDialogTest, RecipientMustBeALoadedStudent)
{
    h.signIn(kMainAdmin);
    open();
    dialog->testButton()->click();
    EXPECT_EQ(h.notice(), QStringLiteral("Enter a student email first."));
    dialog->recipientField()->setText(QStringLiteral("nobody@example.com"));
    dialog->testButton()->click();
    EXPECT_EQ(h.notice(), QStringLiteral("That email does not match a student account in Velmora."));
    EXPECT_FALSE(h.store->runtimeServiceConfig.updatedAt.has_value());
    EXPECT_EQ(dialog->testButton()->text(), kSendLabel);
}

TEST_F(RuntimeDialogTest, ConsoleLinkThatDoesNotOpenSaysSo)
{
    open();
    // The launcher is made to fail, so opening the console link must produce the failure notice.
    h.launcher.setSystemFails(true);
    dialog->consoleButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !h.notice().isEmpty(); }));
    EXPECT_EQ(h.notice(), QStringLiteral("Could not open the push service right now."));
}

} // namespace
} // namespace velmora::test
