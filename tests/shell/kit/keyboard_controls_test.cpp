// The controls every screen shares, by keyboard, wheel and screen reader: a drawn card
// made pressable, the application-wide key and wheel habits, and texts that hold "&".

#include "tests/shell/shell_harness.h"
#include "tests/support/accessibility_walk.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/pressable_surface.h"
#include "app/shell/kit/theme.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Takes the page on top of the navigator as a ScreenPage and returns the column inside its scroll
// area, where each test puts its widgets.
QVBoxLayout* pageColumn(ShellHarness& shell)
{
    return static_cast<ScreenPage*>(shell.navigator().top())->scrollColumn();
}

// The role the accessibility layer reports for the widget, which is what a screen reader is told
// the widget is.
QAccessible::Role roleOf(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->role();
}

// The name a screen reader would read for the widget. With no name set, Qt may derive one, such as
// from a button's text.
QString accessibleName(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// One wheel notch down over the middle of `widget`.
void wheelOver(QWidget* widget)
{
    // The middle of the widget in its own coordinates, mapped separately to global coordinates for
    // the event.
    const QPointF middle = QRectF(widget->rect()).center();
    // An angle delta of (0, -120) is one standard notch away from the user, which means down. The
    // pixel delta is left empty, so only the angle counts.
    QWheelEvent wheel(middle, widget->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    // The event goes straight to the control. If the control ignores it, Qt passes it up to the
    // parents, so the page's scroll area can take it.
    QApplication::sendEvent(widget, &wheel);
}

// The card sits between two buttons, and focus starts on "Before", so one Tab should land on the
// card. The connected lambda captures `this`, so a CardPage must stay where it was built and not
// be copied.
struct CardPage {
    explicit CardPage(ShellHarness& shell)
    {
        // Text and focus are held by the "Before" button, so the next Tab has somewhere to start
        // from.
        before = theme::outlinedButton(QStringLiteral("Before"));
        card = new QFrame;
        card->setMinimumHeight(80);
        auto* column = new QVBoxLayout(card);
        text = new QLabel(QStringLiteral("Visa guidance"));
        column->addWidget(text);
        // Wraps the finished card so that the frame as a whole takes keys, clicks and
        // accessibility actions, under the name given here.
        surface = new PressableSurface(card, QStringLiteral("Visa guidance"));
        // Each pressed signal adds one, so the tests can count presses made by keys, by clicks and
        // by accessibility actions alike.
        QObject::connect(surface, &PressableSurface::pressed, [this] { ++presses; });
        after = theme::outlinedButton(QStringLiteral("After"));
        pageColumn(shell)->addWidget(before);
        pageColumn(shell)->addWidget(card);
        pageColumn(shell)->addWidget(after);
        // Lets the page lay out and show the new widgets, because focus cannot go to a widget that
        // is not yet visible.
        settle();
        before->setFocus();
    }
    QPushButton* before;
    QFrame* card;
    QLabel* text;
    PressableSurface* surface;
    QPushButton* after;
    int presses = 0;
};

// The card's focus ring, found by its object name. It returns nullptr when the card has none,
// which the first test asserts against before using it.
QWidget* ring(QWidget* card)
{
    return card->findChild<QWidget*>(QStringLiteral("focusRing"));
}

TEST(PressableSurface, TabReachesTheCardWhichSpaceReturnEnterAndAClickPress)
{
    ShellHarness shell;
    CardPage page(shell);
    // Tab is sent to whatever has focus, "Before" here, so landing on the card proves the surface
    // made the frame a Tab stop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page.card);
    ASSERT_NE(ring(page.card), nullptr);
    EXPECT_TRUE(ring(page.card)->isVisible()) << "a focused card shows its ring";

    // Each key presses once, so the three keys give a count of 3.
    for (Qt::Key key : { Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter })
        QTest::keyClick(page.card, key);
    EXPECT_EQ(page.presses, 3);
    // The click lands on the label, a child of the card, and still counts as a press of the card,
    // making 4.
    QTest::mouseClick(page.text, Qt::LeftButton);
    EXPECT_EQ(page.presses, 4) << "a click on the card's text presses the card";

    EXPECT_EQ(roleOf(page.card), QAccessible::Button);
    EXPECT_EQ(accessibleName(page.card), "Visa guidance");
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(page.card);
    ASSERT_NE(card->actionInterface(), nullptr);
    // The accessibility press action goes through the same pressed signal, making 5.
    card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(page.presses, 5) << "a screen reader presses it too";

    // Leaving the card by Tab hides its ring again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page.after);
    EXPECT_FALSE(ring(page.card)->isVisible());
}

TEST(PressableSurface, AChoiceReportsItsSelectionAndAnInactiveCardIsNoControl)
{
    ShellHarness shell;
    CardPage page(shell);
    // A checked surface reports itself as a checkable, checked control to a screen reader, as a
    // choice card would.
    page.surface->setChecked(true);
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(page.card);
    EXPECT_TRUE(card->state().checkable);
    EXPECT_TRUE(card->state().checked);

    // Once inactive, the card must leave the Tab chain, ignore keys and clicks, and stop calling
    // itself a button. So presses stays at 0.
    page.surface->setActive(false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page.after) << "Tab passes a card with nothing to do";
    QTest::keyClick(page.card, Qt::Key_Space);
    QTest::mouseClick(page.text, Qt::LeftButton);
    EXPECT_EQ(page.presses, 0);
    EXPECT_NE(roleOf(page.card), QAccessible::Button);
}

TEST(InputRules, ReturnPressesAFocusedPushOrToolButton)
{
    ShellHarness shell;
    // The push button comes from the theme and the tool button is a plain Qt one. Both must react
    // to Return.
    auto* push = theme::filledButton(QStringLiteral("Save"));
    auto* tool = new QToolButton;
    // Names the icon-only button. The asserts at the end show the name serves as both its
    // accessible name and its tooltip.
    nameIconButton(tool, QStringLiteral("Notifications"));
    int pushes = 0;
    int tools = 0;
    QObject::connect(push, &QPushButton::clicked, [&] { ++pushes; });
    QObject::connect(tool, &QToolButton::clicked, [&] { ++tools; });
    pageColumn(shell)->addWidget(push);
    pageColumn(shell)->addWidget(tool);
    settle();
    push->setFocus();
    // Both the main Return key and the keypad Enter, which carries KeypadModifier, click the push
    // button, giving 2. Only Return is sent to the tool button, giving 1.
    QTest::keyClick(push, Qt::Key_Return);
    QTest::keyClick(push, Qt::Key_Enter, Qt::KeypadModifier);
    tool->setFocus();
    QTest::keyClick(tool, Qt::Key_Return);
    EXPECT_EQ(pushes, 2);
    EXPECT_EQ(tools, 1);
    EXPECT_EQ(accessibleName(tool), "Notifications") << "an icon button is named, not only tool-tipped";
    EXPECT_EQ(tool->toolTip(), "Notifications");
}

TEST(InputRules, TabLeavesAMultiLineFieldWithoutTypingATab)
{
    ShellHarness shell;
    // A QPlainTextEdit would normally type a tab character, so this checks that Tab moves focus on
    // instead of editing the text.
    auto* notes = new QPlainTextEdit;
    auto* next = theme::filledButton(QStringLiteral("Book consultation"));
    pageColumn(shell)->addWidget(notes);
    pageColumn(shell)->addWidget(next);
    settle();
    notes->setFocus();
    QTest::keyClicks(notes, "London");
    QTest::keyClick(notes, Qt::Key_Tab);
    // The text is still only what was typed, so the Tab was not inserted.
    EXPECT_EQ(notes->toPlainText(), "London");
    EXPECT_EQ(QApplication::focusWidget(), next);
    // Shift+Tab comes back into the field, so the field stays in the Tab chain both ways.
    QTest::keyClick(next, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), notes);
}

TEST(InputRules, AWheelChangesADropDownOnlyWhileItHasTheFocusAndOtherwiseScrollsThePage)
{
    // A 600 px tall window with a 1600 px filler below makes the page scrollable, which the
    // ASSERT_GT on the scroll bar maximum confirms before anything relies on it.
    ShellHarness shell(nullptr, QSize(600, 400));
    auto* page = new ScreenPage(QStringLiteral("Explore"));
    auto* search = new QLineEdit;
    auto* country = new QComboBox;
    country->addItems({ QStringLiteral("United Kingdom"), QStringLiteral("Canada"), QStringLiteral("Australia") });
    auto* rooms = new QSpinBox;
    auto* filler = new QWidget;
    filler->setFixedHeight(1600);
    for (QWidget* widget : QList<QWidget*> { search, country, rooms, filler })
        page->scrollColumn()->addWidget(widget);
    shell.navigator().push(page);
    settle();
    QScrollBar* scroll = page->scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    // Focus rests on the line edit, so neither the drop-down nor the spin box has it while the
    // wheel turns over them.
    search->setFocus();

    // For each control that has no focus, a notch must scroll the page, leave focus where it was,
    // and leave the control's value alone. The checks on index 0 and value 0 below confirm that
    // last part.
    for (QWidget* control : { static_cast<QWidget*>(country), static_cast<QWidget*>(rooms) }) {
        const int scrolled = scroll->value();
        wheelOver(control);
        EXPECT_GT(scroll->value(), scrolled) << control->metaObject()->className() << ": the page scrolls";
        EXPECT_EQ(QApplication::focusWidget(), search) << control->metaObject()->className();
        // A WheelFocus policy would let the wheel itself hand focus over, which would make the
        // next notch change the value.
        EXPECT_NE(control->focusPolicy(), Qt::WheelFocus) << "a wheel never hands it the focus";
    }
    EXPECT_EQ(country->currentIndex(), 0);
    EXPECT_EQ(rooms->value(), 0);

    // With focus, the drop-down takes the notch: one notch down moves from index 0 to 1, and the
    // scroll bar stays where it was.
    country->setFocus();
    const int scrolled = scroll->value();
    wheelOver(country);
    EXPECT_EQ(country->currentIndex(), 1) << "a focused drop-down takes the wheel";
    EXPECT_EQ(scroll->value(), scrolled);
}

TEST(LiteralMnemonicText, AnAmpersandInAButtonTextShowsAndIsReadAsWritten)
{
    ShellHarness shell;
    // The theme's button text holds a single "&", which Qt would normally take as a shortcut mark
    // and hide.
    QPushButton* button = theme::outlinedButton(QStringLiteral("Change date & time"));
    pageColumn(shell)->addWidget(button);
    settle();
    // The accessible name keeps the ampersand as written, and the empty shortcut shows no Alt key
    // was made from it.
    EXPECT_EQ(accessibleName(button), "Change date & time");
    EXPECT_TRUE(button->shortcut().isEmpty());
    // Each "&" is doubled so Qt shows it literally. The lone one becomes "&&", and the written
    // "&&" becomes "&&&&".
    EXPECT_EQ(literalMnemonicText(QStringLiteral("A & B && C")), "A && B &&&& C");
}

// Two drop-downs of a page often show the same value ("All"): each is read by its
// label, or by a name of its own, with what it shows as its value.
TEST(DropDownNames, ADropDownIsNamedByItsLabelAndShowsItsChoiceAsItsValue)
{
    ShellHarness shell;
    // Every drop-down gets the same two items and shows "All", so a name taken from the shown text
    // alone could not tell any of them apart.
    const auto dropDown = [] {
        auto* combo = new QComboBox;
        combo->addItems({ QStringLiteral("All"), QStringLiteral("Canada") });
        return combo;
    };
    QComboBox* country = dropDown();
    QComboBox* level = dropDown();
    QComboBox* named = dropDown();
    named->setAccessibleName(QStringLiteral("Travel region"));
    // The bare drop-down has neither caption nor name of its own, so it is expected to be read by
    // its shown text, "All".
    QComboBox* bare = dropDown();
    pageColumn(shell)->addWidget(theme::labelledField(QStringLiteral("Country"), country));
    pageColumn(shell)->addWidget(theme::labelledField(QStringLiteral("Study level"), level));
    pageColumn(shell)->addWidget(named);
    pageColumn(shell)->addWidget(bare);
    settle();

    const QList<std::pair<QComboBox*, QString>> expected { { country, QStringLiteral("Country") },
        { level, QStringLiteral("Study level") }, { named, QStringLiteral("Travel region") },
        { bare, QStringLiteral("All") } };
    // Each drop-down must report the ComboBox role, its expected name, "All" as its value, and one
    // child, which is its popup list view.
    for (const auto& [combo, name] : expected) {
        SCOPED_TRACE(name.toStdString());
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(combo);
        EXPECT_EQ(reader->role(), QAccessible::ComboBox);
        EXPECT_EQ(reader->text(QAccessible::Name), name);
        EXPECT_EQ(reader->text(QAccessible::Value), "All");
        ASSERT_EQ(reader->childCount(), 1) << "the list of choices";
        EXPECT_EQ(reader->child(0)->object(), combo->view());
    }
    // Changing the choice changes the value a reader gets, while the name stays the caption.
    country->setCurrentIndex(1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(country)->text(QAccessible::Name), "Country");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(country)->text(QAccessible::Value), "Canada");
}

// A screen reader reads a closed drop-down's choice as the selected item of its list:
// one item, the chosen one, through every change of choice.
TEST(DropDownNames, TheChoiceIsTheOneSelectedItemOfTheList)
{
    ShellHarness shell;
    auto* combo = new QComboBox;
    combo->addItems({ QStringLiteral("All"), QStringLiteral("Canada"), QStringLiteral("India") });
    combo->setCurrentIndex(1);
    pageColumn(shell)->addWidget(theme::labelledField(QStringLiteral("Country"), combo));
    settle();
    // Walks the first accessible child of the combo, its list, and gathers the names of the items
    // marked selected. The test expects at most one.
    const auto selected = [combo] {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo)->child(0);
        QStringList names;
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->state().selected)
                names << list->child(i)->text(QAccessible::Name);
        return names;
    };
    EXPECT_EQ(selected(), QStringList { "Canada" });
    // Waits for the accessibility updates to arrive before checking, after each change of the
    // current index.
    combo->setCurrentIndex(2);
    settle();
    EXPECT_EQ(selected(), QStringList { "India" });
    // An index of -1 clears the choice, so no list item may stay marked.
    combo->setCurrentIndex(-1);
    settle();
    EXPECT_EQ(selected(), QStringList());
}

// A screen fills and moves its drop-downs under a QSignalBlocker while it refreshes,
// after a screen reader has met them: the list still marks the choice, read straight
// from the list as a reader that has met it before reads it.
TEST(DropDownNames, TheChoiceIsMarkedHoweverTheDropDownIsFilled)
{
    // One way of filling a drop-down: the items and index it starts with, the change made while
    // its signals are blocked, and the item names expected marked afterwards.
    struct Fill {
        const char* how;
        QStringList before;
        int chosenBefore;
        std::function<void(QComboBox*)> fill;
        QStringList marked;
    };
    const std::vector<Fill> fills {
        { "filled when empty", {}, -1,
            [](QComboBox* combo) {
                combo->addItem(QStringLiteral("All"));
                combo->addItem(QStringLiteral("Canada"));
                combo->setCurrentIndex(1);
            },
            { "Canada" } },
        { "moved to another entry", { "All", "Canada", "India" }, 0,
            [](QComboBox* combo) { combo->setCurrentIndex(2); }, { "India" } },
        { "emptied and refilled", { "All", "Canada" }, 1,
            [](QComboBox* combo) {
                combo->clear();
                combo->addItems({ QStringLiteral("All"), QStringLiteral("India"), QStringLiteral("Canada") });
                combo->setCurrentIndex(2);
            },
            { "Canada" } },
        { "left with no choice", { "All", "Canada" }, 1, [](QComboBox* combo) { combo->setCurrentIndex(-1); }, {} },
    };
    // Each case gets its own shell and combo, so no case sees the accessibility state left by
    // another.
    for (const Fill& fill : fills) {
        SCOPED_TRACE(fill.how);
        ShellHarness shell;
        auto* combo = new QComboBox;
        combo->addItems(fill.before);
        combo->setCurrentIndex(fill.chosenBefore);
        pageColumn(shell)->addWidget(theme::labelledField(QStringLiteral("Country"), combo));
        settle();
        // Queries the combo's interface before the change, so the change happens after a reader
        // has already met the drop-down.
        ASSERT_NE(QAccessible::queryAccessibleInterface(combo), nullptr);
        {
            // The blocker suppresses the combo's own signals only inside this scope, so the change
            // is checked while emitting none of them.
            const QSignalBlocker blocker(combo);
            fill.fill(combo);
        }
        settle();
        // Reads the list through the view's own interface, rather than through the combo's child,
        // which is how a reader that has met the list before reaches it.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo->view());
        ASSERT_NE(list, nullptr);
        QStringList marked;
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->state().selected)
                marked << list->child(i)->text(QAccessible::Name);
        EXPECT_EQ(marked, fill.marked);
        // dropDownValueFault is expected to report nothing for the combo after each kind of fill.
        EXPECT_EQ(dropDownValueFault(combo), QString());
    }
}

// What a screen reader finds of a page's drawn parts and its scroll area: a chip and a
// hero's tiles by their words, tabs that switch pages by a press, and a scroll area that
// is named by its page and a stop of Tab only while there is something to scroll to.
TEST(ScreenReader, ChipsHeroTilesPageTabsAndTheScrollAreaOfAPage)
{
    // The page is made first and handed to the harness, so it can grow later in the test. The
    // window is 800 by 600.
    auto* page = new ScreenPage(QStringLiteral("Applications"));
    ShellHarness shell(page, QSize(800, 600));
    // The hero has a title, a subtitle and two tiles. A reader is expected to see the title as the
    // name, the subtitle as the description, and each tile as a child.
    auto* hero = new HeroSummary(QStringLiteral("Your journey"), QStringLiteral("Where your application stands"),
        { { QStringLiteral("Completion"), QStringLiteral("40%") },
            { QStringLiteral("Stage"), QStringLiteral("Counselling") } });
    auto* chip = new InfoChip(Icon::Person, QStringLiteral("Counselor: Lena Fischer"));
    int switches = 0;
    auto* tab = new QToolButton;
    // The kSwitchesPage property marks this checkable tool button as a page switcher, so it
    // reports the PageTab role instead of a plain button.
    tab->setProperty(kSwitchesPage, true);
    tab->setText(QStringLiteral("Leads"));
    tab->setCheckable(true);
    QObject::connect(tab, &QToolButton::clicked, [&] { ++switches; });
    page->scrollColumn()->addWidget(hero);
    page->scrollColumn()->addWidget(chip);
    page->scrollColumn()->addWidget(tab);
    settle();

    QAccessibleInterface* heroReader = QAccessible::queryAccessibleInterface(hero);
    EXPECT_EQ(heroReader->text(QAccessible::Name), "Your journey");
    EXPECT_EQ(heroReader->text(QAccessible::Description), "Where your application stands");
    ASSERT_EQ(heroReader->childCount(), 2);
    // The second tile is static text read as "label: value". Its index and parent lead back to the
    // hero, so a reader can walk up as well as down.
    EXPECT_EQ(heroReader->child(1)->role(), QAccessible::StaticText);
    EXPECT_EQ(heroReader->child(1)->text(QAccessible::Name), "Stage: Counselling");
    EXPECT_EQ(heroReader->indexOfChild(heroReader->child(1)), 1);
    EXPECT_EQ(heroReader->child(1)->parent(), heroReader);
    EXPECT_EQ(roleOf(chip), QAccessible::StaticText);
    EXPECT_EQ(accessibleName(chip), "Counselor: Lena Fischer");

    QAccessibleInterface* tabReader = QAccessible::queryAccessibleInterface(tab);
    EXPECT_EQ(tabReader->role(), QAccessible::PageTab);
    // A press action clicks the tab once and leaves it checked, which a reader sees as selected.
    tabReader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(switches, 1) << "a press switches at once";
    EXPECT_TRUE(tabReader->state().selected);
    // The toggle action also clicks, bringing the count to 2.
    tabReader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(switches, 2) << "a toggle switches as a press does";

    QScrollArea* area = page->scrollArea();
    // The scroll area takes its name from the page's title.
    EXPECT_EQ(accessibleName(area), "Applications");
    // While the content fits the window, the scroll area is no Tab stop.
    EXPECT_EQ(area->focusPolicy(), Qt::NoFocus) << "nothing to scroll to";
    // 2000 px of content in a 600 px window gives the scroll area something to scroll, so it must
    // now take focus from Tab and clicks.
    auto* tall = new QWidget;
    tall->setMinimumHeight(2000);
    page->scrollColumn()->addWidget(tall);
    settle();
    EXPECT_EQ(area->focusPolicy(), Qt::StrongFocus) << "the keys scroll a page that is taller than the window";

    // The ring counts as shown only if it is a direct child named focusRing, is visible, and
    // covers exactly the scroll area's rectangle.
    const auto ringShown = [area] {
        auto* ring = area->findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
        return ring && ring->isVisible() && ring->geometry() == area->rect();
    };
    // The reason passed with the focus decides the ring: Tab focus shows it, and mouse focus does
    // not, even though the area holds focus in both cases.
    area->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(ringShown()) << "a focused scroll area shows where the focus is";
    tab->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_FALSE(ringShown());
    area->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_FALSE(ringShown()) << "a click on the page's free space draws no ring round the page";
}

} // namespace
} // namespace velmora::test
