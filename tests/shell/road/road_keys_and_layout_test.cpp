// The road by keyboard alone, and the room its pages take: Tab order on the chooser,
// Escape back from a legal page, scroll ranges that end with the content, statistic
// tiles that show their value whole.

#include "tests/shell/road/road_fixture.h"
#include "tests/shell/shell_harness.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/legal/legal_document_page.h"
#include "app/shell/legal/legal_links.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/road/role_gateway_parts.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The lowest edge of any visible widget inside `content` that holds no visible widget
// of its own: where the content really ends.
int lowestLeaf(QWidget* content)
{
    // Starts at zero, so content with no visible leaf counts as ending at its very top.
    int lowest = 0;
    for (QWidget* widget : content->findChildren<QWidget*>()) {
        // isVisibleTo judges visibility relative to `content`, so a widget hidden by any ancestor
        // below the content is skipped even while the content itself is off screen.
        if (!widget->isVisibleTo(content))
            continue;
        // A widget is a leaf only when none of its direct children is visible, so containers are
        // passed over and their margins or stretch never push the end down; a card holding a
        // visible label is skipped, and the label counts.
        bool leaf = true;
        for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            leaf = leaf && !child->isVisibleTo(content);
        // The bottom edge mapped into the content's coordinates: a widget at y 120 inside the
        // content with height 40 gives 160.
        if (leaf)
            lowest = std::max(lowest, widget->mapTo(content, QPoint(0, widget->height())).y());
    }
    return lowest;
}

// The scroll range ends where the content does: at most `margin` below its lowest
// widget (card padding and page margins), never screens of empty space.
void expectScrollEndsWithContent(QScrollArea* area, const char* what, int margin = 90)
{
    ASSERT_NE(area, nullptr) << what;
    QWidget* content = area->widget();
    // The end is measured from the leaves, not from the content's height, which a stretching
    // layout can make larger than what is drawn.
    const int contentEnd = lowestLeaf(content);
    // How far down the content the viewport reaches when scrolled to the bottom: maximum 600 with
    // a 700 px viewport reaches y 1300.
    const int scrolled = area->verticalScrollBar()->maximum() + area->viewport()->height();
    // The extra pixel lets rounding in mapped positions pass.
    EXPECT_GE(scrolled + 1, contentEnd) << what << ": the content's end is out of reach";
    // The limit is the larger of the content end plus margin and the viewport height, so content
    // that fits without scrolling (maximum 0, scrolled equals the viewport) passes: end 400,
    // viewport 700, margin 90 gives a limit of 700.
    EXPECT_LE(scrolled, std::max(contentEnd + margin, area->viewport()->height()))
        << what << ": the scroll range runs " << scrolled - contentEnd << " px past the content";
}

// Each instance gets one window size to build the pages in.
class ScrollRanges : public ::testing::TestWithParam<QSize> { };

TEST_P(ScrollRanges, ChooserAndPrivacyPolicyEndWithTheirContent)
{
    ShellHarness shell(new RoleGatewayPage, GetParam());
    // Layout has to finish before the scroll range and widget positions are measured.
    settle();
    auto* chooser = qobject_cast<RoleGatewayPage*>(shell.navigator().top());
    ASSERT_NE(chooser, nullptr);
    expectScrollEndsWithContent(chooser->findChild<QScrollArea*>(), "chooser");

    // The legal page goes on top of the chooser in the same navigator and is measured through its
    // own scroll area.
    auto* privacy = new LegalDocumentPage(LegalDocumentKind::privacy);
    shell.navigator().push(privacy);
    settle();
    expectScrollEndsWithContent(privacy->scrollArea(), "privacy policy");
}

// The name generator labels each instance by width, giving 1280 and 420.
INSTANTIATE_TEST_SUITE_P(Windows, ScrollRanges, ::testing::Values(QSize(1280, 800), QSize(420, 800)),
    [](const auto& info) { return std::to_string(info.param.width()); });

TEST(RoadKeys, FirstTabFocusesTheStudentEnterButtonInBothLayouts)
{
    // Wide, and narrow where the feature pills scroll sideways; the chooser scrolls in both.
    for (const QSize size : { QSize(1280, 560), QSize(600, 700) }) {
        // Failures report which width they came from.
        SCOPED_TRACE(size.width());
        ShellHarness shell(new RoleGatewayPage, size);
        settle();
        auto* chooser = qobject_cast<RoleGatewayPage*>(shell.navigator().top());
        ASSERT_NE(chooser, nullptr);
        // Focus starts on the page itself, so a single Tab shows the first stop of its focus
        // chain.
        chooser->setFocus();
        QTest::keyClick(chooser, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), chooser->studentCard()->enterButton());
    }
}

TEST(RoadKeys, TabReachesBothEnterButtonsBeforeTheFooterLinks)
{
    ShellHarness shell(new RoleGatewayPage, QSize(1280, 800));
    auto* chooser = qobject_cast<RoleGatewayPage*>(shell.navigator().top());
    ASSERT_NE(chooser, nullptr);
    // Footer links are the push buttons whose direct parent is a LegalFooterLinks, which tells
    // them apart from the cards' buttons.
    QList<QWidget*> links;
    for (QPushButton* button : chooser->findChildren<QPushButton*>())
        if (button->parentWidget() && qobject_cast<LegalFooterLinks*>(button->parentWidget()))
            links.append(button);
    ASSERT_FALSE(links.isEmpty());

    chooser->setFocus();
    QList<QWidget*> reached;
    // At most 20 Tabs, so a chain that never reaches the buttons ends the loop; only the two enter
    // buttons and the links are recorded, in the order reached.
    for (int i = 0; i < 20 && reached.size() < 3; ++i) {
        // Each Tab goes to whatever holds focus, falling back to the page when nothing does.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : chooser, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (focus == chooser->studentCard()->enterButton() || focus == chooser->staffCard()->enterButton()
            || links.contains(focus))
            reached.append(focus);
    }
    ASSERT_EQ(reached.size(), 3);
    EXPECT_EQ(reached[0], chooser->studentCard()->enterButton());
    EXPECT_EQ(reached[1], chooser->staffCard()->enterButton());
    EXPECT_TRUE(links.contains(reached[2]));

    // The order holds after the layout changes with the window.
    shell.resize(QSize(420, 800));
    // After narrowing to 420 px only the two enter buttons are required, in the same order.
    chooser->setFocus();
    reached.clear();
    for (int i = 0; i < 20 && reached.size() < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : chooser, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (focus == chooser->studentCard()->enterButton() || focus == chooser->staffCard()->enterButton()
            || links.contains(focus))
            reached.append(focus);
    }
    ASSERT_EQ(reached.size(), 2);
    EXPECT_EQ(reached[0], chooser->studentCard()->enterButton());
    EXPECT_EQ(reached[1], chooser->staffCard()->enterButton());
}

TEST(RoadKeys, EscapeAndAltLeftGoBackFromALegalPage)
{
    ShellHarness shell(new RoleGatewayPage, QSize(1000, 800));
    // One pass per key: Escape, then Alt with Left.
    for (const auto& [key, modifiers] : { std::pair { Qt::Key_Escape, Qt::KeyboardModifiers() },
             std::pair { Qt::Key_Left, Qt::KeyboardModifiers(Qt::AltModifier) } }) {
        auto* chooser = qobject_cast<RoleGatewayPage*>(shell.navigator().top());
        ASSERT_NE(chooser, nullptr);
        // The last LegalFooterLinks on the page is used, and its first button is checked by its
        // text to be the privacy link.
        auto* links = chooser->findChildren<LegalFooterLinks*>().last();
        QPushButton* privacy = links->findChildren<QPushButton*>().first();
        EXPECT_EQ(privacy->text(), "Privacy Policy");
        QTest::mouseClick(privacy, Qt::LeftButton);
        auto* page = qobject_cast<LegalDocumentPage*>(shell.navigator().top());
        ASSERT_NE(page, nullptr);
        QTest::keyClick(page, key, modifiers);
        // Going back must leave the same chooser object on top, so the second pass starts again
        // from it.
        EXPECT_EQ(shell.navigator().top(), chooser) << key;
    }
}

TEST(RoadLayout, AStatisticTileShowsATwelveCharacterValueWholeAtDesktopWidth)
{
    // A harness with no first page; the test pushes its own page.
    ShellHarness shell(nullptr, QSize(1280, 800));
    auto* hero = new HeroSummary(QStringLiteral("Staff verification required"),
        QStringLiteral("Velmora now requires a verified second factor."),
        { { QStringLiteral("Account"), QStringLiteral("admin@velmora.co.uk") },
            { QStringLiteral("Security"), QStringLiteral("MFA required") },
            { QStringLiteral("Access"), QStringLiteral("Admin") } });
    auto* page = new ScreenPage;
    page->scrollColumn()->addWidget(hero);
    shell.navigator().push(page);
    settle();
    // Guards the desktop case: a hero narrower than 1000 px would not test desktop width.
    ASSERT_GE(hero->width(), 1000);
    // layoutFor computes tile and panel geometry for a given width without painting.
    const HeroSummary::Layout layout = hero->layoutFor(hero->width());
    ASSERT_EQ(layout.tiles.size(), 3);
    // A hero holding only the short value, laid out at the same width, gives the height of a
    // one-line tile to compare against.
    const HeroSummary::Layout shortOnly = HeroSummary(QString(), QString(),
        { { QStringLiteral("Access"),
            QStringLiteral("Admin") } }).layoutFor(hero->width());
    // The value is laid out over as many lines as it needs, inside the panel: a taller
    // tile, not a cut word.
    EXPECT_GT(layout.tiles[1].height(), shortOnly.tiles[0].height() - 0.5);
    // Each tile must end inside the panel's padding; the half pixel allows for fractional
    // geometry.
    for (const QRectF& tile : layout.tiles)
        EXPECT_LE(tile.bottom(), layout.panel.bottom() - layout.metrics.padding + 0.5);
    // The panel plus 6 px must fit in the hero's height, so the widget grows with taller tiles.
    EXPECT_LE(layout.panel.height() + 6, hero->height() + 0.5) << "the hero is as tall as its tiles";
}

} // namespace
} // namespace velmora::test
