// Pictures of the road for a person to look at: set VELMORA_SCREENSHOTS to a folder and
// run this suite under xvfb-run; without it the tests skip. The chooser wide and at
// 420 px, the privacy policy scrolled to its end, the staff gate's tiles and the
// enrolment dialog in a 420 px window. Each picture waits 700 ms, long enough for the
// entry slide to finish.

#include "tests/shell/security/second_factor_shell.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/pictures.h"

#include "app/shell/legal/legal_document_page.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/security/authenticator_card.h"
#include "app/shell/security/authenticator_enrolment_dialog.h"
#include "app/shell/security/staff_mfa_gate.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

void scrollToEnd(QScrollArea* area)
{
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

TEST(RoadPictures, ChooserWideAndNarrowAndThePrivacyPolicyAtItsEnd)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    QDir().mkpath(shotDir());
    for (const QSize size : { QSize(1280, 860), QSize(420, 860) }) {
        const QString suffix = QStringLiteral("-%1.png").arg(size.width());
        ShellHarness shell(new RoleGatewayPage, size);
        auto* chooser = qobject_cast<RoleGatewayPage*>(shell.navigator().top());
        savePicture(shell.scope.get(), "chooser" + suffix, 700);
        scrollToEnd(chooser->findChild<QScrollArea*>());
        savePicture(shell.scope.get(), "chooser-end" + suffix, 700);

        auto* privacy = new LegalDocumentPage(LegalDocumentKind::privacy);
        shell.navigator().push(privacy);
        settle();
        scrollToEnd(privacy->scrollArea());
        savePicture(shell.scope.get(), "privacy-end" + suffix, 700);
    }
}

TEST(RoadPictures, GateTilesAndTheEnrolmentDialogInANarrowWindow)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    QDir().mkpath(shotDir());
    SecondFactorShell shell(nullptr, QSize(1280, 860));
    shell.signInStaff(kAdminEmail);
    const Timestamp enrolled = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 7), QTime(12, 0)));
    shell.auth->factors
        = { { "factor-7f3a", "Phone", "totp", enrolled }, { "factor-91c2", "Phone", "totp", enrolled } };
    auto* gate = new StaffMfaRequiredScaffold(kAdminEmail, true);
    shell.navigator().replaceAll(gate);
    ASSERT_TRUE(shell.waitFor([gate] { return !gate->managementCard()->isLoading(); }));
    savePicture(shell.scope.get(), "gate-1280.png", 700);
    gate->scrollArea()->ensureWidgetVisible(gate->managementCard());
    savePicture(shell.scope.get(), "gate-card-1280.png", 700);

    shell.resize(QSize(420, 860));
    QTest::mouseClick(gate->managementCard()->enrolButton(), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([&shell] { return shell.dialog() != nullptr; }));
    auto* dialog = qobject_cast<StaffTotpEnrollmentDialog*>(shell.dialog());
    ASSERT_NE(dialog, nullptr);
    savePicture(shell.scope.get(), "enrolment-dialog-420.png", 700);
    QTest::mouseClick(dialog->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([gate] { return !gate->managementCard()->isBusy(); }));
}

} // namespace
} // namespace velmora::test
