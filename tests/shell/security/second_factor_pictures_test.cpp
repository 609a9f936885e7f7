// The gate and the enrolment dialog drawn in a window of the usual desktop size: the
// dialog fits the window with its code field in view. With VELMORA_SHOT_DIR set, the
// pictures are saved there for a look.

#include "tests/shell/security/second_factor_shell.h"

#include "app/shell/security/authenticator_card.h"
#include "app/shell/security/authenticator_enrolment_dialog.h"
#include "app/shell/security/staff_mfa_gate.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

void savePictureIfAsked(QWidget* window, const char* name)
{
    const QString dir = qEnvironmentVariable("VELMORA_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(dir + u'/' + QString::fromLatin1(name)));
}

TEST(SecondFactorPictures, GateAndEnrolmentDialogFitADesktopWindow)
{
    // A 1280 by 860 window in place of the shell's default 1100 by 900; the bounds and width
    // checks on the dialog below are measured against this size.
    SecondFactorShell shell(nullptr, QSize(1280, 860));
    shell.signInStaff();
    // One enrolled totp factor with an empty display name is put on the test double, so the card
    // has a factor to list once it loads.
    shell.auth->factors
        = { { "f-1", "", "totp", Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 7), QTime(12, 0))) } };
    auto* gate = new StaffMfaRequiredScaffold(kStaffEmail, false);
    shell.navigator().replaceAll(gate);
    // The first picture is taken only after the card's first load has ended, so it shows the
    // loaded card and not its loading state.
    ASSERT_TRUE(shell.waitFor([gate] { return !gate->managementCard()->isLoading(); }));
    settle();
    savePictureIfAsked(shell.scope.get(), "staff-mfa-gate.png");
    // The gate's content sits in a scroll area; scrolling it to the management card makes the
    // second picture show the card.
    gate->scrollArea()->ensureWidgetVisible(gate->managementCard());
    settle();
    savePictureIfAsked(shell.scope.get(), "staff-mfa-gate-card.png");

    // The enrol button opens the enrolment dialog as the app's top dialog; waitFor polls until
    // that dialog exists.
    QTest::mouseClick(gate->managementCard()->enrolButton(), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([&shell] { return shell.dialog() != nullptr; }));
    settle();
    auto* dialog = qobject_cast<StaffTotpEnrollmentDialog*>(shell.dialog());
    ASSERT_NE(dialog, nullptr);
    const QRect card = dialog->geometry();
    // The dialog's geometry, taken in its parent's coordinates, has to lie inside a rectangle from
    // the origin with the app frame's size, so no edge of the card is cut off.
    EXPECT_TRUE(QRect(QPoint(0, 0), shell.app->size()).contains(card));
    EXPECT_EQ(dialog->contentWidth(), 720);
    EXPECT_TRUE(dialog->codeField()->isVisible());
    // Maps the point at the bottom-left of the code field into dialog coordinates; a y no greater
    // than the dialog's height puts the whole field inside the card.
    const QPoint fieldBottom = dialog->codeField()->mapTo(dialog, QPoint(0, dialog->codeField()->height()));
    EXPECT_LE(fieldBottom.y(), card.height()) << "the code field is in view without scrolling";
    savePictureIfAsked(shell.scope.get(), "staff-mfa-enrolment-dialog.png");

    // At 420 pixels wide the dialog is expected to shrink to the window rather than keep its 720
    // content width.
    shell.resize(QSize(420, 640));
    settle();
    EXPECT_LE(shell.dialog()->width(), 420);
    savePictureIfAsked(shell.scope.get(), "staff-mfa-enrolment-dialog-narrow.png");
    // Cancelling and waiting until the card is no longer busy means no enrolment call is still
    // running when the shell is torn down.
    QTest::mouseClick(shell.dialog()->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([gate] { return !gate->managementCard()->isBusy(); }));
}

} // namespace
} // namespace velmora::test
