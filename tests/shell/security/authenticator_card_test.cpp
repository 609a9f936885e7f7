// The staff second-factor card and its enrolment dialog on the test double of the
// authentication service.

#include "tests/shell/security/second_factor_shell.h"

#include "app/shell/kit/action_item.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/security/authenticator_card.h"
#include "app/shell/security/authenticator_enrolment_dialog.h"

#include "platform/auth/totp.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Tests the staff second-factor card and its enrolment dialog against SecondFactorShell, whose
// authentication double keeps a factor list, counts issued secrets and enrolments, records the
// last code it got, and has a gate that can hold calls, release them or fail the next call of a
// named operation. SetUp signs staff in; most tests then call open to push a page with a fresh
// card and wait for its first reload. Holding the gate lets a test see the card mid-call (disabled
// controls, "Working..." or "Opening...") before it releases the call and waits until the card is
// idle. Parameterised suites cover closing without a code, a code tried again, and how the refused
// message is laid out.
const QString kEnrolledNotice = QStringLiteral(
    "Authenticator MFA is enrolled. Sign out and sign back in to satisfy staff MFA enforcement on the next session.");

// A staff session with the card on a page of its own, its first reload finished.
class AuthenticatorCard : public ::testing::Test {
protected:
    // fullWidth is passed straight to the card, and false gives the narrow card the width test
    // checks. Waiting until loading ends means the first reload has finished, so the factor tests
    // see the list the double held before open was called.
    void open(bool fullWidth = true)
    {
        auto* page = new ScreenPage(QStringLiteral("Security"));
        card = new StaffMfaManagementCard(fullWidth);
        page->scrollColumn()->addWidget(card);
        shell.navigator().push(page);
        ASSERT_TRUE(shell.waitFor([this] { return !card->isLoading(); }));
    }

    void pressEnrol() { QTest::mouseClick(card->enrolButton(), Qt::LeftButton); }

    // The result of waitFor is ignored; the cast then gives nullptr when no dialog or a dialog of
    // another type is showing, and callers assert on that.
    StaffTotpEnrollmentDialog* waitForDialog()
    {
        shell.waitFor([this] { return shell.dialog() != nullptr; });
        return qobject_cast<StaffTotpEnrollmentDialog*>(shell.dialog());
    }

    // Both lookups need an open dialog, because shell.dialog() is dereferenced directly.
    QPushButton* dialogButton(const char* name) const { return shell.dialog()->findChild<QPushButton*>(name); }

    QString dialogText(const char* name) const { return shell.dialog()->findChild<QTextEdit*>(name)->toPlainText(); }

    // True only when every remove button and both the enrol and reload buttons are disabled; with
    // no factors the loop checks nothing.
    bool controlsDisabled() const
    {
        for (QPushButton* remove : card->removeButtons())
            if (remove->isEnabled())
                return false;
        return !card->enrolButton()->isEnabled() && !card->reloadButton()->isEnabled();
    }

    // Waits until the card has finished whatever the test started.
    void waitIdle()
    {
        // Busy covers enrolment and removal, loading covers a reload, so both must end before the
        // card is idle.
        ASSERT_TRUE(shell.waitFor([this] { return !card->isBusy() && !card->isLoading(); }));
    }

    SecondFactorShell shell;
    StaffMfaManagementCard* card = nullptr;

    // Signs in with the default arguments; the unverified-address test signs in again with its
    // own.
    void SetUp() override { shell.signInStaff(); }
};

TEST_F(AuthenticatorCard, FirstDrawShowsTheProgressBarUnderTheNotEnrolledStatus)
{
    // The gate is held before the page is pushed, so the first reload stays pending and its
    // loading state can be seen.
    shell.auth->gate.hold();
    auto* page = new ScreenPage(QStringLiteral("Security"));
    card = new StaffMfaManagementCard(true);
    page->scrollColumn()->addWidget(card);
    shell.navigator().push(page);
    settle();
    EXPECT_TRUE(card->isLoading());
    EXPECT_TRUE(card->findChild<QProgressBar*>("mfaProgress")->isVisible());
    EXPECT_EQ(card->statusItem()->title(), "Staff MFA is not enrolled yet");
    // The reload button stays disabled while a reload runs, so a second press cannot start a
    // reload twice.
    EXPECT_FALSE(card->reloadButton()->isEnabled()) << "the running reload is not started twice";
    shell.auth->gate.release();
    ASSERT_TRUE(shell.waitFor([this] { return !card->isLoading(); }));
    EXPECT_FALSE(card->findChild<QProgressBar*>("mfaProgress")->isVisible());
    EXPECT_TRUE(card->findChild<QLabel*>("noFactorsLine")->isVisible());
    EXPECT_EQ(card->findChild<QLabel*>("noFactorsLine")->text(),
        "No second-factor methods are enrolled on this staff account yet.");
}

TEST_F(AuthenticatorCard, FactorRowsNameEachFactorAndTheStatusFollowsTheSession)
{
    const Timestamp enrolled = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 7), QTime(12, 0)));
    // Shows the naming: a named factor keeps its name, an unnamed totp factor shows "Authenticator
    // app", any other unnamed factor shows "Second factor", and the subtitle is the upper-cased
    // factor type followed by the enrolment date.
    shell.auth->factors = {
        { "f-named", "Velmora Authenticator", "totp", enrolled },
        { "f-totp", "", "totp", enrolled },
        { "f-other", "", "phone", enrolled },
    };
    open();
    const auto titles = card->findChildren<QLabel*>("factorTitle");
    const auto subtitles = card->findChildren<QLabel*>("factorSubtitle");
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(titles[0]->text(), "Velmora Authenticator");
    EXPECT_EQ(titles[1]->text(), "Authenticator app");
    EXPECT_EQ(titles[2]->text(), "Second factor");
    EXPECT_EQ(subtitles[1]->text(), "TOTP · enrolled 7 Mar 2026");
    EXPECT_EQ(subtitles[2]->text(), "PHONE · enrolled 7 Mar 2026");
    EXPECT_EQ(card->removeButtons().size(), 3);
    // Factors exist but the store does not mark the session as satisfied, so the status reads
    // enrolled but not verified.
    EXPECT_EQ(card->statusItem()->title(), "Staff MFA is enrolled but this session is not verified");

    // Flipping the store flag and notifying redraws the status without any call to the service.
    shell.store->mfaSatisfied = true;
    shell.store->notify();
    settle();
    EXPECT_EQ(card->statusItem()->title(), "Current staff session is MFA verified");
    EXPECT_EQ(card->statusItem()->body(), "This sign-in session already includes a valid second factor.");
}

TEST_F(AuthenticatorCard, FactorsOfTheSameNameAndDayAreToldApartByTheEndOfTheirId)
{
    const Timestamp enrolled = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 7), QTime(12, 0)));
    // The two "Phone" factors share a name and a day, so each subtitle ends with the last four
    // characters of its id, for example "factor-a1b2" gives "a1b2"; "Tablet" is unique and gets no
    // suffix.
    shell.auth->factors = {
        { "factor-a1b2", "Phone", "totp", enrolled },
        { "factor-c3d4", "Phone", "totp", enrolled },
        { "factor-e5f6", "Tablet", "totp", enrolled },
    };
    open();
    const auto subtitles = card->findChildren<QLabel*>("factorSubtitle");
    ASSERT_EQ(subtitles.size(), 3);
    EXPECT_EQ(subtitles[0]->text(), "TOTP · enrolled 7 Mar 2026 · ID ends a1b2");
    EXPECT_EQ(subtitles[1]->text(), "TOTP · enrolled 7 Mar 2026 · ID ends c3d4");
    EXPECT_EQ(subtitles[2]->text(), "TOTP · enrolled 7 Mar 2026");
}

TEST_F(AuthenticatorCard, StoreNotificationsRedrawButNeverReload)
{
    open();
    const int secrets = shell.auth->secretsIssued;
    // The factor is added after the first load, so it only shows up if the card asks the service
    // again.
    shell.auth->factors.push_back({ "f-late", "", "totp", Timestamp::fromMillis(0) });
    for (int i = 0; i < 3; ++i)
        shell.store->notify();
    settle();
    // Three notifications leave the list empty and issue no secret, which shows that a
    // notification redraws from what the card already holds.
    EXPECT_TRUE(card->factors().empty()) << "a notification only redraws";
    EXPECT_EQ(shell.auth->secretsIssued, secrets);

    QTest::mouseClick(card->reloadButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(card->factors().size(), 1u) << "the button reloads";
}

TEST_F(AuthenticatorCard, EnrolmentKeepsTheControlsDisabledFromPressToReloadAndListsTheNewFactor)
{
    shell.auth->factors = { { "f-old", "Old phone", "totp", Timestamp::fromMillis(0) } };
    open();
    // The gate is held at two points: while the secret is issued and while the code is checked,
    // and the controls must stay disabled at both.
    shell.auth->gate.hold();
    pressEnrol();
    settle();
    EXPECT_TRUE(controlsDisabled()) << "while the secret is generated";
    EXPECT_EQ(card->enrolButton()->text(), "Working...");
    shell.auth->gate.release();

    StaffTotpEnrollmentDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(controlsDisabled()) << "while the dialog is open";
    EXPECT_EQ(dialogText("accountText"), "Staff account: " + kStaffEmail);
    // The key is cut out from after the "Secret key: " prefix and checked against the double's
    // key; the expected setup link is built from that same key with the staff email and the issuer
    // name the test passes.
    const QString shownKey = dialogText("secretKeyText").mid(QStringLiteral("Secret key: ").size());
    EXPECT_EQ(shownKey, ScriptedAuthentication::kSecretKey);
    const TotpSecret shown { shownKey, {}, {} };
    EXPECT_EQ(dialogText("setupLinkText"), "Setup link: " + shown.provisioningLink(kStaffEmail, "Velmora"));
    EXPECT_EQ(dialog->initialFocus(), dialog->codeField()) << "the code field takes the focus when the dialog opens";
    // A screen reader reads each line by its name and its words as written.
    for (const auto& [line, name] : { std::pair { "accountText", "Staff account" }, std::pair { "secretKeyText", "Secret key" },
             std::pair { "setupLinkText", "Setup link" } }) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(dialog->findChild<QTextEdit*>(line));
        EXPECT_EQ(reader->text(QAccessible::Name), QString::fromUtf8(name));
        EXPECT_EQ(reader->text(QAccessible::Value), dialogText(line));
        EXPECT_FALSE(reader->text(QAccessible::Value).contains(QChar(0x200B)));
    }

    // The code is computed from the decoded shown key for the current time step, then typed with a
    // space on each side, so lastCode later shows that the card trims it.
    const QString code
        = totp::codeForStep(*totp::base32Decode(shownKey), totp::stepAt(QDateTime::currentMSecsSinceEpoch()));
    QTest::keyClicks(dialog->codeField(), " " + code + " ");
    shell.auth->gate.hold();
    QTest::mouseClick(dialogButton("verifyButton"), Qt::LeftButton);
    settle();
    // The dialog closes at once on verify, while the enrolment is still held at the gate.
    EXPECT_EQ(shell.dialog(), nullptr);
    EXPECT_TRUE(controlsDisabled()) << "while the enrolment completes";
    shell.auth->gate.release();

    waitIdle();
    EXPECT_EQ(shell.auth->lastCode, code) << "the code is trimmed before it is checked";
    EXPECT_EQ(shell.notice(), kEnrolledNotice);
    ASSERT_EQ(card->factors().size(), 2u);
    // The new factor is listed last, after the reload that follows enrolment.
    EXPECT_EQ(card->factors().back().displayName, "Velmora Authenticator");
    EXPECT_EQ(card->findChildren<QLabel*>("factorTitle").size(), 2);
    EXPECT_EQ(card->statusItem()->title(), "Staff MFA is enrolled but this session is not verified");
    EXPECT_TRUE(card->enrolButton()->isEnabled());
    EXPECT_EQ(card->enrolButton()->text(), "Set up authenticator");
    // No recorded app error may carry the secret key in its detail.
    for (const AppErrorRecord& error : shell.store->appErrors)
        EXPECT_FALSE(error.detail.contains(ScriptedAuthentication::kSecretKey));
}

// One way of closing the dialog without submitting the code typed into it.
struct NoCodeCase {
    const char* name;
    QString typed;
    const char* press; // a button of the dialog, or nothing for Escape
};

// Mixing WithParamInterface into the fixture keeps its helpers for each parameter.
class EnrolmentWithoutCode : public AuthenticatorCard, public ::testing::WithParamInterface<NoCodeCase> { };

TEST_P(EnrolmentWithoutCode, EnrolsNothingAndShowsNoNotice)
{
    open();
    pressEnrol();
    StaffTotpEnrollmentDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    // A six-digit code is typed but never submitted, so Cancel and Escape must both leave
    // enrolments at 0 and show no notice.
    QTest::keyClicks(dialog->codeField(), GetParam().typed);
    if (GetParam().press)
        QTest::mouseClick(dialogButton(GetParam().press), Qt::LeftButton);
    else
        QTest::keyClick(dialog->codeField(), Qt::Key_Escape);
    waitIdle();
    EXPECT_EQ(shell.dialog(), nullptr);
    EXPECT_EQ(shell.auth->enrolments, 0);
    EXPECT_EQ(shell.notice(), "");
    EXPECT_TRUE(card->enrolButton()->isEnabled());
    EXPECT_TRUE(card->factors().empty());
}

const NoCodeCase kNoCodeCases[] = {
    { "Cancel", "123456", "cancelButton" },
    { "Escape", "123456", nullptr },
};
// The name generator uses param.name, so the cases run as Dialog/EnrolmentWithoutCode/Cancel and
// .../Escape.
INSTANTIATE_TEST_SUITE_P(Dialog, EnrolmentWithoutCode, ::testing::ValuesIn(kNoCodeCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthenticatorCard, ScrimClickLeavesTheDialogOpen)
{
    open();
    pressEnrol();
    ASSERT_NE(waitForDialog(), nullptr);
    // The scrim is the dialog's parent widget; the click lands near its top-left corner.
    QWidget* scrim = shell.dialog()->parentWidget();
    QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    EXPECT_NE(shell.dialog(), nullptr);
    QTest::mouseClick(dialogButton("cancelButton"), Qt::LeftButton);
    waitIdle();
}

TEST_F(AuthenticatorCard, UnverifiedAddressGetsItsMessageAndNoDialog)
{
    // Signing in again with false as the second argument gives the address state whose message the
    // test expects.
    shell.signInStaff(kStaffEmail, false);
    open();
    pressEnrol();
    waitIdle();
    EXPECT_EQ(shell.notice(), "Verify the staff email address before enrolling multi-factor authentication.");
    EXPECT_EQ(shell.dialog(), nullptr);
    // No secret is issued, so the check happens before the service is asked for one.
    EXPECT_EQ(shell.auth->secretsIssued, 0);
    EXPECT_TRUE(card->enrolButton()->isEnabled());
}

// What the code field held when "Verify and enable" was pressed, and the line the
// dialog shows when it opens again with the same secret.
struct CodeAgainCase {
    // Names the case.
    const char* name;
    const char* typed;
    bool refused; // the service refuses the code
    // The line the reopened dialog shows under the code field.
    const char* problem;
};

class EnrolmentCodeAgain : public AuthenticatorCard, public ::testing::WithParamInterface<CodeAgainCase> { };

TEST_P(EnrolmentCodeAgain, OpensTheDialogAgainWithTheSameSecretAndAMessage)
{
    const CodeAgainCase& c = GetParam();
    open();
    // Only the refused case makes the next enrolTotp call fail; the empty and blank cases never
    // reach the service.
    if (c.refused)
        shell.auth->gate.failNext(QStringLiteral("invalid-verification-code"),
            QStringLiteral("The authenticator code is not valid."), QStringLiteral("enrollTotp"));
    pressEnrol();
    StaffTotpEnrollmentDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    const QString firstKey = dialogText("secretKeyText");
    QTest::keyClicks(dialog->codeField(), QString::fromUtf8(c.typed));
    QTest::mouseClick(dialogButton("verifyButton"), Qt::LeftButton);

    // Waits for a new dialog object, not merely for a dialog, since the first one is closed and
    // replaced.
    ASSERT_TRUE(shell.waitFor([&] { return shell.dialog() && shell.dialog() != dialog; }));
    dialog = qobject_cast<StaffTotpEnrollmentDialog*>(shell.dialog());
    ASSERT_NE(dialog, nullptr);
    // Only one secret is ever issued across both dialogs, so the authenticator entry made from the
    // first key stays valid.
    EXPECT_EQ(dialogText("secretKeyText"), firstKey) << "the entry already added to the app stays good";
    EXPECT_EQ(shell.auth->secretsIssued, 1);
    EXPECT_TRUE(dialog->problemLabel()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->problemLabel()->text(), QString::fromUtf8(c.problem));
    EXPECT_EQ(shell.notice(), "");
    // The controls stay disabled while the reopened dialog is shown.
    EXPECT_TRUE(controlsDisabled());

    // The retry goes through: failNext affected only one call, so this verify enrols once.
    QTest::keyClicks(dialog->codeField(), "123456");
    QTest::mouseClick(dialogButton("verifyButton"), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(shell.auth->enrolments, 1);
    EXPECT_EQ(shell.notice(), kEnrolledNotice);
}

// Empty and all-blank input give the same local message, because the blank input trims to empty;
// only the refused code shows the service's own message.
const CodeAgainCase kCodeAgainCases[] = {
    { "EmptyField", "", false, "Enter the 6-digit code your authenticator app shows for Velmora." },
    { "BlankField", "   ", false, "Enter the 6-digit code your authenticator app shows for Velmora." },
    { "RefusedCode", "000000", true, "The authenticator code is not valid." },
};
INSTANTIATE_TEST_SUITE_P(Dialog, EnrolmentCodeAgain, ::testing::ValuesIn(kCodeAgainCases),
    [](const auto& info) { return std::string(info.param.name); });

// In a low narrow window the explanation pane scrolls and gives up its height, so the
// code field keeps its place just above "Verify and enable".
TEST_F(AuthenticatorCard, InALowNarrowWindowTheCodeFieldStaysInViewWithItsButton)
{
    open();
    // The window is made low and narrow before enrolling, so the dialog opens at that size.
    shell.resize(QSize(420, 560));
    pressEnrol();
    StaffTotpEnrollmentDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    settle();
    // The dialog's own rectangle in its own coordinates; inCard maps each widget's top-left corner
    // into those coordinates so all the rectangles can be compared.
    const QRect card(QPoint(0, 0), dialog->size());
    const auto inCard
        = [dialog](QWidget* widget) { return QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size()); };
    const QRect field = inCard(dialog->codeField());
    const QRect verify = inCard(dialogButton("verifyButton"));
    EXPECT_TRUE(card.contains(field)) << "the field is cut off";
    EXPECT_TRUE(card.contains(verify));
    // The field's bottom must be above the button's top.
    EXPECT_LT(field.bottom(), verify.top()) << "the field sits just above its button";
    EXPECT_FALSE(dialog->codeField()->visibleRegion().isEmpty());
    QTest::mouseClick(dialogButton("cancelButton"), Qt::LeftButton);
    waitIdle();
}

// With VELMORA_SHOT_DIR set, a picture of the window is saved there for a look.
void savePictureIfAsked(QWidget* window, const char* name, QSize size)
{
    // Without the variable nothing is saved; with it, the folder is created if needed and the file
    // is named from the name and size, for example enrolment-wrong-code-600x500.png.
    const QString dir = qEnvironmentVariable("VELMORA_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(
        QStringLiteral("%1/%2-%3x%4.png").arg(dir, QString::fromLatin1(name)).arg(size.width()).arg(size.height())));
}

// A refused code opens the dialog again with its message under the code field: the
// whole message is on show in the dialog's body, however low the window.
class RefusedCodeMessage : public AuthenticatorCard, public ::testing::WithParamInterface<QSize> { };

// The resize comes before enrol, and the refusal comes from the service, so the reopened dialog
// lays out the message at the parameter's size.
TEST_P(RefusedCodeMessage, IsWhollyInViewWhenTheDialogOpensAgain)
{
    const QString refused = QStringLiteral("The authenticator code is not valid. Enter the current code and try again.");
    open();
    shell.resize(GetParam());
    shell.auth->gate.failNext(QStringLiteral("invalid-verification-code"), refused, QStringLiteral("enrollTotp"));
    pressEnrol();
    StaffTotpEnrollmentDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->codeField(), "000000");
    QTest::mouseClick(dialogButton("verifyButton"), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([&] { return shell.dialog() && shell.dialog() != dialog; }));
    dialog = qobject_cast<StaffTotpEnrollmentDialog*>(shell.dialog());
    ASSERT_NE(dialog, nullptr);
    settle();

    QLabel* message = dialog->problemLabel();
    ASSERT_EQ(message->text(), refused);
    const QWidget* view = dialog->bodyScroll()->viewport();
    // The message's rectangle is mapped into the body viewport's coordinates and must fit inside
    // it.
    const QRect shown(message->mapTo(view, QPoint(0, 0)), message->size());
    EXPECT_TRUE(view->rect().contains(shown))
        << "the message stands at " << shown.y() << ".." << shown.bottom() << " of a body " << view->height() << " high";
    // A label shorter than its heightForWidth at its current width would have its wrapped text
    // clipped.
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the message is cut";
    const QRect field(dialog->codeField()->mapTo(view, QPoint(0, 0)), dialog->codeField()->size());
    EXPECT_TRUE(view->rect().contains(field)) << "the field the message is about went out of view";
    // After the reopen, focus returns to the code field so a new code can be typed at once.
    EXPECT_EQ(dialog->window()->focusWidget(), dialog->codeField());
    savePictureIfAsked(shell.scope.get(), "enrolment-wrong-code", GetParam());

    // "Copy secret" shows its notice clear of the dialog: Cancel and Verify stay in sight,
    // and where they were.
    const QRect before = dialog->geometry();
    QTest::mouseClick(dialogButton("copySecretButton"), Qt::LeftButton);
    settle();
    ASSERT_EQ(shell.notice(), "Secret key copied.");
    EXPECT_EQ(dialog->geometry(), before) << "the dialog moved when the notice came";
    const QRect notice = shell.app->notices().geometry();
    // The dialog's rectangle is mapped into the application's coordinates, the same ones the
    // notice geometry is read in.
    EXPECT_FALSE(QRect(dialog->mapTo(shell.app, QPoint(0, 0)), dialog->size()).intersects(notice))
        << "the notice covers the dialog";
    savePictureIfAsked(shell.scope.get(), "enrolment-copied-notice", GetParam());
    QTest::mouseClick(dialogButton("cancelButton"), Qt::LeftButton);
    waitIdle();
}

// The name generator gives names such as W600H500 and W1280H800.
INSTANTIATE_TEST_SUITE_P(Dialog, RefusedCodeMessage, ::testing::Values(QSize(600, 500), QSize(1280, 800)),
    [](const auto& info) { return QStringLiteral("W%1H%2").arg(info.param.width()).arg(info.param.height()).toStdString(); });

// The message shown in a tall window stays whole and in view when the window is made
// lower while it shows, at once or in steps: the body scrolls rather than cut it at its
// bottom edge or leave it below.
TEST_F(AuthenticatorCard, ARefusedCodeMessageStaysWholeWhenTheWindowShrinks)
{
    const QString refused
        = QStringLiteral("The authenticator code is not valid. Enter the current code and try again.");
    // Three ways down from a tall window: one step to 1280x560, one step to 600x500, and both
    // steps in turn.
    const std::vector<std::vector<QSize>> shrinks { { QSize(1280, 560) }, { QSize(600, 500) },
        { QSize(1280, 560), QSize(600, 500) } };
    for (const std::vector<QSize>& steps : shrinks) {
        // The trace shows the target width for a one-step case and 0 for the two-step case.
        SCOPED_TRACE(steps.size() == 1 ? steps[0].width() : 0);
        // Each round calls open again, which pushes a fresh page and replaces the card pointer,
        // and each round ends by cancelling and waiting until the card is idle.
        open();
        shell.resize(QSize(1280, 860));
        shell.auth->gate.failNext(QStringLiteral("invalid-verification-code"), refused, QStringLiteral("enrollTotp"));
        pressEnrol();
        StaffTotpEnrollmentDialog* dialog = waitForDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->codeField(), "000000");
        // Return submits here, the same path the Return test checks.
        QTest::keyClick(dialog->codeField(), Qt::Key_Return);
        ASSERT_TRUE(shell.waitFor([&] { return shell.dialog() && shell.dialog() != dialog; }));
        dialog = qobject_cast<StaffTotpEnrollmentDialog*>(shell.dialog());
        ASSERT_NE(dialog, nullptr);
        settle();
        QLabel* message = dialog->problemLabel();
        ASSERT_EQ(message->text(), refused);

        for (const QSize lower : steps) {
            shell.resize(lower);
            settle();
        }
        const QWidget* view = dialog->bodyScroll()->viewport();
        const QRect shown(message->mapTo(view, QPoint(0, 0)), message->size());
        EXPECT_TRUE(view->rect().contains(shown)) << "the message stands at " << shown.y() << ".." << shown.bottom()
                                                  << " of a body " << view->height() << " high";
        QTest::mouseClick(dialogButton("cancelButton"), Qt::LeftButton);
        waitIdle();
    }
}

TEST_F(AuthenticatorCard, ReturnInTheCodeFieldVerifies)
{
    open();
    pressEnrol();
    StaffTotpEnrollmentDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->codeField(), "123456");
    QTest::keyClick(dialog->codeField(), Qt::Key_Return);
    waitIdle();
    EXPECT_EQ(shell.auth->enrolments, 1);
    EXPECT_EQ(shell.auth->lastCode, "123456");
}

TEST_F(AuthenticatorCard, ReloadFailureShowsTheBannerAndHidesTheOldListUntilAReloadSucceeds)
{
    shell.auth->factors = { { "f-1", "Velmora Authenticator", "totp", Timestamp::fromMillis(0) } };
    open();
    ASSERT_TRUE(card->findChild<QWidget*>("factorList")->isVisible());

    // The detail begins with "Exception: ", and the banner is expected to show the text after that
    // prefix.
    shell.auth->gate.failNext(QStringLiteral("unavailable"),
        QStringLiteral("Exception: The accounts store cannot be read."), QStringLiteral("enrolledFactors"));
    QTest::mouseClick(card->reloadButton(), Qt::LeftButton);
    waitIdle();
    auto* banner = card->findChild<StatusBanner*>("mfaErrorBanner");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message(), "The accounts store cannot be read.");
    EXPECT_FALSE(card->findChild<QWidget*>("factorList")->isVisible());
    // The old list stays in the card, only out of view.
    EXPECT_EQ(card->factors().size(), 1u) << "the list keeps its old value out of view";
    EXPECT_EQ(shell.notice(), "") << "a reload failure stays on the card";

    // failNext affected only the one call, so this reload succeeds and the banner goes away.
    QTest::mouseClick(card->reloadButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(card->findChild<QWidget*>("factorList")->isVisible());
}

TEST_F(AuthenticatorCard, RemovalAsksFirstAndNamesTheRemovedFactor)
{
    shell.auth->factors = { { "f-1", "", "totp", Timestamp::fromMillis(0) } };
    open();
    QTest::mouseClick(card->removeButtons().front(), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([this] { return shell.dialog() != nullptr; }));
    // Controls are disabled from the press on, while the question is still open.
    EXPECT_TRUE(controlsDisabled()) << "the removal holds the controls from the press on";
    QTest::keyClick(shell.dialog(), Qt::Key_Escape);
    waitIdle();
    EXPECT_EQ(shell.auth->factors.size(), 1u) << "a question closed without an answer removes nothing";
    EXPECT_EQ(shell.notice(), "");

    QTest::mouseClick(card->removeButtons().front(), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([this] { return shell.dialog() != nullptr; }));
    auto buttons = shell.dialog()->findChildren<QPushButton*>();
    // The confirm button is found by its text "Remove" among all of the question's buttons.
    auto confirm = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->text() == "Remove"; });
    ASSERT_NE(confirm, buttons.end());
    QTest::mouseClick(*confirm, Qt::LeftButton);
    waitIdle();
    EXPECT_TRUE(shell.auth->factors.empty());
    EXPECT_TRUE(card->factors().empty());
    EXPECT_EQ(shell.notice(), "Authenticator factor has been removed.");
    EXPECT_TRUE(card->findChild<QLabel*>("noFactorsLine")->isVisible());
}

TEST_F(AuthenticatorCard, NarrowCardKeepsItsBodyWidthInAWideWindow)
{
    open(false);
    settle();
    // Compares the narrow card's body with kNarrowBodyWidth while the card's parent is wider than
    // 800, so the limit comes from the card and not from the window.
    EXPECT_LE(card->body()->width(), StaffMfaManagementCard::kNarrowBodyWidth);
    EXPECT_GT(card->parentWidget()->width(), 800);
}

TEST_F(AuthenticatorCard, DialogCopiesOpensAndLeavesNoSecretOnTheClipboard)
{
    open();
    pressEnrol();
    ASSERT_NE(waitForDialog(), nullptr);
    const TotpSecret issued { ScriptedAuthentication::kSecretKey, {}, {} };
    // Built the same way as the dialog builds its link, so the clipboard and the launcher can be
    // checked against it.
    const QString link = issued.provisioningLink(kStaffEmail, "Velmora");

    QTest::mouseClick(dialogButton("copySecretButton"), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([this] { return shell.notice() == "Secret key copied."; }));
    EXPECT_EQ(shell.clipboard->current(), ScriptedAuthentication::kSecretKey);
    QTest::mouseClick(dialogButton("copySetupLinkButton"), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([this] { return shell.notice() == "Setup link copied."; }));
    EXPECT_EQ(shell.clipboard->current(), link);

    QPushButton* openApp = dialogButton("openAuthenticatorButton");
    // Holding the launcher's gate keeps the open pending, so the "Opening..." label and the
    // disabled button can be seen.
    shell.launcher->gate().hold();
    QTest::mouseClick(openApp, Qt::LeftButton);
    settle();
    EXPECT_EQ(openApp->text(), "Opening...");
    EXPECT_FALSE(openApp->isEnabled());
    shell.launcher->gate().release();
    ASSERT_TRUE(shell.waitFor([openApp] { return openApp->isEnabled(); }));
    ASSERT_EQ(shell.launcher->calls().size(), 1u);
    EXPECT_EQ(shell.launcher->calls()[0].url.toString(), link);
    EXPECT_EQ(shell.launcher->calls()[0].purpose, LaunchPurpose::AuthenticatorSetup);
    EXPECT_TRUE(shell.launcher->calls()[0].opened);

    // The second open is recorded as a call but fails, which brings the fallback notice and puts
    // the button back to its normal label.
    shell.launcher->setSystemFails(true);
    QTest::mouseClick(openApp, Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([this] { return shell.launcher->calls().size() == 2; }));
    ASSERT_TRUE(shell.waitFor([openApp] { return openApp->isEnabled(); }));
    EXPECT_EQ(shell.notice(),
        "Could not open an authenticator app automatically. Copy the setup link or secret key instead.");
    EXPECT_NE(shell.dialog(), nullptr) << "the dialog stays open with its copy buttons";
    EXPECT_EQ(openApp->text(), "Open authenticator app");

    QTest::mouseClick(dialogButton("cancelButton"), Qt::LeftButton);
    waitIdle();
    // Closing the dialog clears the clipboard when it still holds what the dialog copied.
    EXPECT_EQ(shell.clipboard->current(), "") << "the link copied last is cleared when the dialog closes";
}

TEST_F(AuthenticatorCard, ClosingTheDialogLeavesWhatAnotherApplicationCopiedSince)
{
    open();
    pressEnrol();
    ASSERT_NE(waitForDialog(), nullptr);
    QTest::mouseClick(dialogButton("copySecretButton"), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([this] { return shell.notice() == "Secret key copied."; }));
    // Stands for another application copying after the dialog did; closing the dialog must leave
    // that text alone.
    shell.clipboard->replaceFromOutside(QStringLiteral("meeting notes"));
    QTest::mouseClick(dialogButton("cancelButton"), Qt::LeftButton);
    waitIdle();
    settle();
    EXPECT_EQ(shell.clipboard->current(), "meeting notes");
}

} // namespace
} // namespace velmora::test
