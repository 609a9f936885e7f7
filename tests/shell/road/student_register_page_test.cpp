// The student registration page: defaults, consent, checks and the registration.

#include "tests/shell/road/road_fixture.h"
#include "tests/shell/shell_harness.h"

#include "app/shell/legal/legal_links.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/student_register_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The page is cast from the navigator's top, so nullptr comes back if that top is not a
// StudentRegisterPage. The tests use the result without checking it.
StudentRegisterPage* registration(ShellHarness& shell)
{
    return qobject_cast<StudentRegisterPage*>(shell.navigator().top());
}

TEST(StudentRegistration, OpensWithDefaultsAndTheButtonWaitingForConsent)
{
    ShellHarness shell(new StudentRegisterPage);
    StudentRegisterPage* page = registration(shell);
    EXPECT_EQ(page->countryField()->text(), "Sri Lanka");
    EXPECT_EQ(page->intakeField()->text(), "Next available intake");
    // Name, email, phone and password all open empty, while country and intake open with the
    // defaults checked above.
    for (AuthFormField* empty : { page->nameField(), page->emailField(), page->phoneField(), page->passwordField() })
        EXPECT_EQ(empty->text(), "");
    EXPECT_FALSE(page->termsCard()->checkBox()->isChecked());
    EXPECT_FALSE(page->marketingCheckBox()->isChecked());
    EXPECT_FALSE(page->createButton()->isEnabled());
    EXPECT_EQ(page->createButton()->text(), "Create Student Account");
    EXPECT_EQ(page->hintLabel()->text(), "Accept the terms above to enable account creation.");
    // Ready for typing, as the sign-in page is.
    EXPECT_EQ(page->window()->focusWidget(), page->nameField()->edit());
}

TEST(StudentRegistration, ConsentEnablesTheButtonAndChangesTheHintAtOnce)
{
    ShellHarness shell(new StudentRegisterPage);
    StudentRegisterPage* page = registration(shell);
    // The second click unchecks the box, and the button and hint must go back at once, with no
    // settle in between.
    QTest::mouseClick(page->termsCard()->checkBox(), Qt::LeftButton);
    EXPECT_TRUE(page->termsAccepted());
    EXPECT_TRUE(page->createButton()->isEnabled());
    EXPECT_EQ(page->hintLabel()->text(), "Your account will be created as soon as you submit.");
    QTest::mouseClick(page->termsCard()->checkBox(), Qt::LeftButton);
    EXPECT_FALSE(page->createButton()->isEnabled());
    EXPECT_EQ(page->hintLabel()->text(), "Accept the terms above to enable account creation.");
}

TEST(StudentRegistration, CreateMovesToTheFirstFieldWithAMessageAndEditingClearsIt)
{
    // The harness is only 500 pixels high, so the page scrolls, and the visibleRegion check shows
    // it was scrolled to the field with the error.
    ShellHarness shell(new StudentRegisterPage, QSize(1000, 500));
    StudentRegisterPage* page = registration(shell);
    // The name is valid, the email has no @ and the password is left empty. Two fields fail, and
    // focus goes to the email field, the first failing one.
    typeInto(page->nameField()->edit(), "Amara Perera");
    typeInto(page->emailField()->edit(), "amara.example.com");
    QTest::mouseClick(page->termsCard()->checkBox(), Qt::LeftButton);
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), page->emailField()->edit());
    EXPECT_FALSE(page->emailField()->visibleRegion().isEmpty()) << "the field with the first message is in view";
    EXPECT_EQ(page->emailField()->error(), "Enter a valid email address.");
    // After typing, the address is still invalid, yet its message clears. Editing removes the
    // message; it does not check the field again.
    QTest::keyClick(page->emailField()->edit(), Qt::Key_End);
    QTest::keyClicks(page->emailField()->edit(), "x");
    EXPECT_EQ(page->emailField()->error(), "");
    EXPECT_FALSE(page->passwordField()->error().isEmpty()) << "only the edited field loses its message";
}

// One row per rule. An empty error string means that field must show no message, and name becomes
// the suffix of the test's name.
struct FieldCase {
    const char* name;
    const char* fullName;
    const char* email;
    const char* password;
    const char* nameError;
    const char* emailError;
    const char* passwordError;
};

// Each row breaks exactly one rule. The staff row expects the staff message for an address padded
// with spaces and written in mixed case.
const FieldCase kFieldCases[] = {
    { "name_of_spaces", "   ", "amara@example.com", "secret1", "Enter your full name.", "", "" },
    { "missing_at", "Amara", "amara.example.com", "secret1", "", "Enter a valid email address.", "" },
    { "short_password", "Amara", "amara@example.com", "12345", "", "", "Password should be at least 6 characters." },
    { "staff_domain", "Lena", " Lena@Velmora.TEST ", "secret1", "",
        "Addresses ending in @velmora.test belong to Velmora staff and cannot register as students. Use your personal "
        "email, or sign in to the Staff Workspace.",
        "" },
};

class RegistrationChecks : public ::testing::TestWithParam<FieldCase> { };

// An empty notice and a page that is not busy together show the refusal happened on the page,
// before any store call.
TEST_P(RegistrationChecks, RefusedUnderTheFieldBeforeTheStoreIsAsked)
{
    const FieldCase& c = GetParam();
    ShellHarness shell(new StudentRegisterPage);
    StudentRegisterPage* page = registration(shell);
    typeInto(page->nameField()->edit(), QString::fromUtf8(c.fullName));
    typeInto(page->emailField()->edit(), QString::fromUtf8(c.email));
    typeInto(page->passwordField()->edit(), QString::fromUtf8(c.password));
    QTest::mouseClick(page->termsCard()->checkBox(), Qt::LeftButton);
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->nameField()->error(), QString::fromUtf8(c.nameError));
    EXPECT_EQ(page->emailField()->error(), QString::fromUtf8(c.emailError));
    EXPECT_EQ(page->passwordField()->error(), QString::fromUtf8(c.passwordError));
    EXPECT_EQ(shell.notice(), "") << "the store was not asked";
    EXPECT_FALSE(page->busy());
}

// The row's name becomes the test name, so it may hold only letters, digits and underscores, as
// googletest requires.
INSTANTIATE_TEST_SUITE_P(Rows, RegistrationChecks, ::testing::ValuesIn(kFieldCases),
    [](const auto& info) { return std::string(info.param.name); });

// The input passes every field check, so the store is asked. The wait ends on any notice, which
// must not be raw exception text.
TEST(StudentRegistration, StoreRefusalIsShownAndTheValuesStay)
{
    ShellHarness shell(new StudentRegisterPage);
    StudentRegisterPage* page = registration(shell);
    typeInto(page->nameField()->edit(), "Amara Perera");
    typeInto(page->emailField()->edit(), "amara@example.com");
    typeInto(page->passwordField()->edit(), "secret1");
    QTest::mouseClick(page->termsCard()->checkBox(), Qt::LeftButton);
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !shell.notice().isEmpty(); }));
    EXPECT_FALSE(shell.notice().startsWith("Exception: "));
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(page->createButton()->isEnabled());
    EXPECT_EQ(page->nameField()->text(), "Amara Perera");
    EXPECT_TRUE(page->termsAccepted());
    EXPECT_EQ(page->window()->focusWidget(), page->createButton()) << "the focus stays on the pressed button";
}

TEST(StudentRegistration, MarketingRowTogglesFromAnywhereOnIt)
{
    ShellHarness shell(new StudentRegisterPage);
    StudentRegisterPage* page = registration(shell);
    // The click lands 10 pixels in from the row's right edge, away from the check box itself, so
    // the toggle must come from the row.
    QWidget* row = page->marketingCheckBox()->parentWidget();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 10, row->height() / 2));
    EXPECT_TRUE(page->marketingCheckBox()->isChecked());
}

TEST(StudentRegistration, SectionTitlesKeepAGapFromTheirIconTiles)
{
    ShellHarness shell(new StudentRegisterPage);
    StudentRegisterPage* page = registration(shell);
    // Each section paints a 44-pixel icon tile 18 pixels in; its titles start clear of it.
    constexpr int kTileRight = 18 + 44;
    for (const QString eyebrow : { "ESSENTIAL DETAILS", "STUDY PLANNING", "CONSENT & COMMUNICATION" }) {
        QLabel* label = nullptr;
        // Each title is found by exact text. If two labels matched, the last one would be used.
        for (QLabel* candidate : page->findChildren<QLabel*>())
            if (candidate->text() == eyebrow)
                label = candidate;
        ASSERT_NE(label, nullptr) << eyebrow.toStdString();
        EXPECT_GE(label->x(), kTileRight + 8) << eyebrow.toStdString();
    }
}

} // namespace
} // namespace velmora::test
