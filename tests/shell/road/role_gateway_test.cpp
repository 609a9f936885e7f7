// The workspace chooser: its two layouts around the breakpoint and the card actions.

#include "tests/shell/shell_harness.h"

#include "app/shell/road/login_page.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/road/role_gateway_parts.h"

#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Maps the top-left through the parents and keeps the size, so rectangles of widgets under
// different parents can be compared in page coordinates.
QRect rectIn(QWidget* widget, QWidget* page)
{
    return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
}

// Null when the navigator's top page is not a chooser.
RoleGatewayPage* chooser(ShellHarness& shell)
{
    return qobject_cast<RoleGatewayPage*>(shell.navigator().top());
}

TEST(RoleGateway, WiderThan800ShowsCardsSideBySideAndEqualFeaturePills)
{
    // 801 px is the narrowest window the wide layout must take.
    ShellHarness shell(new RoleGatewayPage, QSize(801, 900));
    RoleGatewayPage* page = chooser(shell);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isWide());
    WorkspaceColumn* student = page->studentCard();
    WorkspaceColumn* staff = page->staffCard();
    EXPECT_EQ(rectIn(student, page).top(), rectIn(staff, page).top());
    EXPECT_LT(rectIn(student, page).right(), rectIn(staff, page).left()) << "the student card on the left";
    // A one-pixel difference is allowed for an uneven split of the width.
    EXPECT_LE(std::abs(student->width() - staff->width()), 1);
    EXPECT_EQ(student->height(), staff->height()) << "both as tall as the taller one";
    EXPECT_TRUE(page->divider()->vertical());

    // Four pills, each expanded and within a pixel of the first's width; the wide layout has no
    // sideways scroller.
    const QList<FeatureTab*> tabs = page->featureTabs();
    ASSERT_EQ(tabs.size(), 4);
    for (FeatureTab* tab : tabs) {
        EXPECT_TRUE(tab->expanded());
        EXPECT_LE(std::abs(tab->width() - tabs.front()->width()), 1);
    }
    EXPECT_EQ(page->featureScroller(), nullptr);
}

TEST(RoleGateway, At800CardsAreStackedAndPillsScrollSideways)
{
    // At exactly 800 px the layout is narrow, so wide means strictly wider than 800.
    ShellHarness shell(new RoleGatewayPage, QSize(800, 900));
    RoleGatewayPage* page = chooser(shell);
    EXPECT_FALSE(page->isWide());
    EXPECT_LT(rectIn(page->studentCard(), page).bottom(), rectIn(page->staffCard(), page).top())
        << "the student card first";
    EXPECT_FALSE(page->divider()->vertical());
    ASSERT_NE(page->featureScroller(), nullptr);
    for (FeatureTab* tab : page->featureTabs()) {
        EXPECT_FALSE(tab->expanded());
        // In the narrow layout each pill keeps its size hint width inside the scroller.
        EXPECT_EQ(tab->width(), tab->sizeHint().width()) << "natural width";
    }

    // Resizing the harness must switch the layout both ways with no rebuild of the page.
    shell.resize(QSize(1200, 900));
    EXPECT_TRUE(page->isWide()) << "resizing switches the layout at once";
    shell.resize(QSize(700, 900));
    EXPECT_FALSE(page->isWide());
}

TEST(RoleGateway, CardsOpenTheirSignInFromAnywhereOnTheCardAndBackReturns)
{
    // Three cases: clicks on the staff card away from its button, on the staff button, and on the
    // student card away from its button.
    struct Case {
        const char* name;
        bool staff;
        bool onButton;
    };
    for (const Case c : { Case { "staff card outside its button", true, false }, Case { "staff button", true, true },
             Case { "student card outside its button", false, false } }) {
        SCOPED_TRACE(c.name);
        ShellHarness shell(new RoleGatewayPage);
        RoleGatewayPage* page = chooser(shell);
        WorkspaceColumn* card = c.staff ? page->staffCard() : page->studentCard();
        // The off-button click lands at the card's horizontal centre, 30 px down.
        if (c.onButton)
            QTest::mouseClick(card->enterButton(), Qt::LeftButton);
        else
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 30));
        // Pending events run so the sign-in page is pushed before the navigator is checked.
        QApplication::processEvents();
        auto* login = qobject_cast<LoginPage*>(shell.navigator().top());
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->role(), c.staff ? UserRole::staff : UserRole::student);
        // The sign-in page is pushed, not swapped in, so depth is 2.
        EXPECT_EQ(shell.navigator().depth(), 2) << "the chooser stays below";

        auto* back = login->findChild<QPushButton*>(QStringLiteral("backToApp"));
        ASSERT_NE(back, nullptr);
        // The back button must pop to the very same chooser object.
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_EQ(shell.navigator().top(), page);
    }
}

TEST(RoleGateway, ButtonsNameTheirWorkspace)
{
    ShellHarness shell(new RoleGatewayPage);
    RoleGatewayPage* page = chooser(shell);
    // The buttons' texts must match exactly.
    EXPECT_EQ(page->studentCard()->enterButton()->text(), "Enter Student Workspace");
    EXPECT_EQ(page->staffCard()->enterButton()->text(), "Enter Staff Workspace");
}

} // namespace
} // namespace velmora::test
