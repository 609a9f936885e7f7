/*
 * Builds and runs the runtime services dialog: two switches and a key field seeded from the
 * store's runtimeServiceConfig, a recipient field, and buttons for a live push test, the push
 * service console, Save and Cancel. Save, the test and the console each start a coroutine whose
 * ownership passes to the store's detach(). applySettings() writes the on-screen values over the
 * stored config and syncs them. Both save() and sendLivePushTest() go through it, so running a
 * test also stores whatever is on screen. updateTestButton() keeps the test button's label and
 * enabled state in line with sendingTest_, the push switch and the key.
 */
#include "app/staff/operations/runtime_services_dialog.h"

#include "app/records/deployment_settings.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/store/live_push_test.h"
#include "app/store/velmora_store.h"
#include "platform/core/service_registry.h"
#include "platform/os/url_launcher.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Kept as a constant because updateTestButton() switches back to this label once a test ends.
const QString kSendTestLabel = QStringLiteral("Send live push test");
const QString kTestDetail = QStringLiteral("This is a live push delivery test from Runtime services. If you are "
                                           "seeing this, browser push is working on this device.");

// Sets the check box's text to the title and puts the subtitle beneath it, indented 28 pixels. The
// row has no margins of its own, so it lines up with the fields around it.
QWidget* serviceSwitchRow(QCheckBox* box, const QString& title, const QString& subtitle)
{
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    box->setText(title);
    layout->addWidget(box);
    auto* sub = theme::label(subtitle, theme::TextRole::BodySmall);
    sub->setContentsMargins(28, 0, 0, 0);
    layout->addWidget(sub);
    return row;
}

} // namespace

RuntimeServicesDialog::RuntimeServicesDialog(VelmoraStore& store, int contentWidth, QWidget* parent)
    : DialogCard(QStringLiteral("Runtime services"), parent)
    , store_(store)
    , pushDelivery_(new QCheckBox)
    , staffMfa_(new QCheckBox)
    , key_(new QLineEdit)
    , recipient_(new QLineEdit)
    , test_(theme::filledButton(kSendTestLabel))
    , console_(theme::outlinedButton(QStringLiteral("Open push service setup")))
{
    setObjectName(QStringLiteral("runtimeServicesDialog"));
    setContentWidth(contentWidth);
    // Only these three stored settings are seeded; the recipient field always starts empty.
    const RuntimeServiceConfig& config = store_.runtimeServiceConfig;
    pushDelivery_->setChecked(config.pushDeliveryEnabled);
    staffMfa_->setChecked(config.staffMfaRequired);
    key_->setText(config.pushWebVapidKey);

    // The card's own body scrolls when the window is too short for it: a second scroll
    // area inside would hide the last switches below a fold of their own.
    QVBoxLayout* column = body();
    column->setSpacing(12);
    column->addWidget(new StatusBanner(
        QStringLiteral("Use these live settings to control push delivery and enforced staff MFA without another code "
                       "change. Web push needs the push service's Web Push certificate key before browser registrations "
                       "can complete."),
        theme::color(0xFFF7F1E4), Icon::InfoOutline));

    // The guidance reads across the dialog under its button, not squeezed beside it.
    console_->setObjectName(QStringLiteral("messagingConsoleButton"));
    console_->setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::kSeed)));
    column->addWidget(console_, 0, Qt::AlignLeft);
    auto* guidance = theme::label(QStringLiteral("Generate the Web Push certificate key in the push service, paste it "
                                                 "below, then test a live push against a student account."),
        theme::TextRole::BodySmall);
    guidance->setObjectName(QStringLiteral("pushSetupGuidance"));
    column->addWidget(guidance);

    pushDelivery_->setObjectName(QStringLiteral("pushDeliverySwitch"));
    column->addWidget(serviceSwitchRow(pushDelivery_, QStringLiteral("Enable push delivery"),
        QStringLiteral("Turns on the live push queue for students who register this device.")));

    key_->setObjectName(QStringLiteral("vapidKeyField"));
    key_->setPlaceholderText(QStringLiteral("Paste the Web Push certificate key from the push service."));
    column->addWidget(theme::labelledField(QStringLiteral("Web Push certificate key (VAPID)"), key_));

    recipient_->setObjectName(QStringLiteral("testRecipientField"));
    recipient_->setPlaceholderText(QStringLiteral("student@example.com"));
    column->addWidget(theme::labelledField(QStringLiteral("Student email for live push test"), recipient_));

    test_->setObjectName(QStringLiteral("livePushTestButton"));
    test_->setIcon(makeIcon(Icon::Sparkle, Qt::white));
    column->addWidget(test_, 0, Qt::AlignLeft);

    staffMfa_->setObjectName(QStringLiteral("staffMfaSwitch"));
    column->addWidget(serviceSwitchRow(staffMfa_, QStringLiteral("Require staff MFA"),
        QStringLiteral("Blocks staff workspace access until the Velmora sign-in service reports a valid second "
                       "factor on the active sign-in session.")));


    cancel_ = addAction(QStringLiteral("Cancel"), Cancel);
    save_ = addAction(QStringLiteral("Save"), Saved, true);
    save_->setObjectName(QStringLiteral("runtimeSaveButton"));
    // Save closes the dialog only once the store accepted the settings.
    disconnect(save_, &QPushButton::clicked, this, nullptr);
    // The coroutine goes to detach() so it keeps running after the click handler returns; save()
    // itself closes the dialog through finish(Saved).
    connect(save_, &QPushButton::clicked, this,
        [this] { store_.detach(save(), QStringLiteral("RuntimeServicesDialog"), QStringLiteral("Save")); });
    connect(test_, &QPushButton::clicked, this, [this] {
        store_.detach(sendLivePushTest(), QStringLiteral("RuntimeServicesDialog"), QStringLiteral("Live push test"));
    });
    connect(console_, &QPushButton::clicked, this, [this] {
        store_.detach(
            openMessagingConsole(), QStringLiteral("RuntimeServicesDialog"), QStringLiteral("Messaging console"));
    });
    // Either change can enable or disable the test, which needs push delivery on and a non-blank
    // key.
    connect(pushDelivery_, &QCheckBox::toggled, this, [this] { updateTestButton(); });
    connect(key_, &QLineEdit::textChanged, this, [this] { updateTestButton(); });
    // Sets the starting state from the seeded values: a stored key with delivery off, for example,
    // leaves the test disabled.
    updateTestButton();
}

void RuntimeServicesDialog::updateTestButton()
{
    test_->setText(sendingTest_ ? QStringLiteral("Sending test...") : kSendTestLabel);
    // A key of only spaces counts as blank here, matching the trimmed value that applySettings()
    // stores.
    test_->setEnabled(!sendingTest_ && pushDelivery_->isChecked() && !key_->text().trimmed().isEmpty());
}

QCoro::Task<> RuntimeServicesDialog::applySettings()
{
    // Starts from the store's current config, so any fields this dialog does not set keep their
    // stored values.
    RuntimeServiceConfig config = store_.runtimeServiceConfig;
    config.pushDeliveryEnabled = pushDelivery_->isChecked();
    config.pushWebVapidKey = key_->text().trimmed();
    config.staffMfaRequired = staffMfa_->isChecked();
    co_await store_.updateRuntimeServiceConfigAndSync(config);
}

QCoro::Task<> RuntimeServicesDialog::save()
{
    // Kept so the label can be put back after the attempt, whether it saved or not.
    const QString savedLabel = save_->text();
    save_->setText(QStringLiteral("Saving..."));
    // The guard is given Save and Cancel. Its run() yields whether applySettings() went through,
    // and screenGone() tells whether the dialog closed meanwhile.
    ActionGuard guard(this, { save_, cancel_ });
    const bool saved = co_await guard.run(applySettings());
    // Once the dialog is gone no widget may be touched, so even the label is left as it is.
    if (guard.screenGone())
        co_return;
    save_->setText(savedLabel);
    // On failure the dialog stays open with the same values, so they can be corrected and saved
    // again.
    if (!saved)
        co_return;
    showNotice(this, QStringLiteral("Runtime service settings updated."));
    finish(Saved);
}

QCoro::Task<> RuntimeServicesDialog::sendLivePushTest()
{
    const QString email = recipient_->text().trimmed().toLower();
    if (email.isEmpty()) {
        showNotice(this, QStringLiteral("Enter a student email first."));
        co_return;
    }
    // Both checks return before the button changes, so a missing or unknown address causes neither
    // a save nor a send.
    if (!store_.findStudent(email)) {
        showNotice(this, QStringLiteral("That email does not match a student account in Velmora."));
        co_return;
    }
    // Lets the code after the awaits tell whether the dialog was destroyed meanwhile.
    QPointer<RuntimeServicesDialog> self(this);
    sendingTest_ = true;
    updateTestButton();
    {
        ActionGuard guard(this, { test_ });
        // The on-screen settings are saved first, so the test uses the key and switch as shown. If
        // that save fails, no test is sent and no outcome notice appears.
        if (co_await guard.run(applySettings())) {
            const std::optional<LivePushTestOutcome> outcome = co_await guard.run(sendLivePushTestAndSync(
                store_, kTestDetail, QStringLiteral("Support"), email, QStringLiteral("Velmora push test")));
            // An empty outcome means the send did not go through; no notice is shown for it here.
            if (outcome) {
                switch (*outcome) {
                case LivePushTestOutcome::Queued:
                    showNotice(this, QStringLiteral("Queued a live push test for ") + email + QStringLiteral("."));
                    break;
                case LivePushTestOutcome::RefusedByPreferences:
                    showNotice(this,
                        QStringLiteral("That student has turned off Support notifications, so no test "
                                       "was sent."));
                    break;
                case LivePushTestOutcome::PortalOnly:
                    showNotice(this,
                        QStringLiteral("The test reached the student's portal, but no push could be "
                                       "queued for this student."));
                    break;
                }
            }
        }
    }
    // Checks both that the object still exists and that its screen has not closed before touching
    // any member.
    if (!self || isScreenGone(this))
        co_return;
    // Reached after every outcome, including a failed save, so the button always returns to its
    // normal label.
    sendingTest_ = false;
    updateTestButton();
}

QCoro::Task<> RuntimeServicesDialog::openMessagingConsole()
{
    // Taken before the await, so the failure notice is shown only if the dialog outlives the
    // launch.
    QPointer<RuntimeServicesDialog> self(this);
    // The launcher comes from the services of the scope that holds this dialog.
    UrlLauncher& launcher = VelmoraScope::servicesOf(this).get<UrlLauncher>();
    const bool opened = co_await launcher.launch(
        parseLaunchAddress(DeploymentSettings::current().messagingConsoleLink), LaunchPurpose::Link);
    if (!opened && self && !isScreenGone(self.data()))
        showNotice(self.data(), QStringLiteral("Could not open the push service right now."));
}

QCoro::Task<> openRuntimeServicesDialog(QWidget* from, VelmoraStore& store)
{
    // 720 is the width asked of responsiveDialogWidth for the window holding from; its result
    // becomes the card's content width.
    auto* dialog = new RuntimeServicesDialog(store, int(responsiveDialogWidth(from, 720)));
    co_await openDialog(from, dialog);
}

} // namespace velmora
