// The painted rows of an operations list: their buttons from the mouse and the keyboard,
// what they tell a screen reader, and a height that always holds every row.

#include "tests/support/await.h"
#include "tests/support/painted_rows.h"

#include "app/staff/operations/operations_row_list.h"
#include "app/staff/operations/operations_row_view.h"

#include <QAccessible>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {
namespace {

// Three rows that between them cover each button layout. "e0" has both a link and Manage, "l1" has
// Manage alone, and "a2" has neither but carries a trailing text. The keys are what managePressed
// reports. The webinar's detail holds a line break, which the accessible description reads as ".
// ".
QList<OperationsRow> paintedRows()
{
    OperationsRow webinar;
    webinar.key = QStringLiteral("e0");
    webinar.icon = OperationsIcon::Event;
    webinar.title = QStringLiteral("Visa briefing");
    webinar.detail = QStringLiteral("Webinar · 12 Mar 2026\n0/100 booked · Published");
    webinar.smallPrint = QStringLiteral("Bring passports and the offer letter to the session, and any questions.");
    webinar.link = QStringLiteral("https://meet.example.com/visa");
    webinar.manage = true;
    OperationsRow lead;
    lead.key = QStringLiteral("l1");
    lead.title = QStringLiteral("Lead one");
    lead.detail = QStringLiteral("Website · New · Follow-up 9 Mar 2026");
    lead.manage = true;
    OperationsRow entry;
    entry.key = QStringLiteral("a2");
    entry.icon = OperationsIcon::History;
    entry.title = QStringLiteral("Updated application case");
    entry.detail = QStringLiteral("Application · Northfield · MSc Data Science with a long course name that wraps");
    entry.trailing = QStringLiteral("5m ago");
    return { webinar, lead, entry };
}

// The layout parents the list to the window, so the unique_ptr window deletes it. Members are
// built in declaration order, so the spy is built after `list` is set; moving `managed` above
// `list` would hand the spy an unset pointer.
class OperationsRowListTest : public ::testing::Test {
protected:
    OperationsRowListTest()
    {
        auto* column = new QVBoxLayout(window.get());
        column->addWidget(list);
        list->setRows(paintedRows(), 3);
        window->resize(900, 700);
        window->show();
        // Lets the show and the layout run, so rows have their rects before a test clicks or reads
        // them.
        settle();
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    OperationsRowList* list = new OperationsRowList;
    // Each emission's first argument is the row's key, which the tests compare as a string.
    QSignalSpy managed { list, &OperationsRowList::managePressed };
};

// The focus enters row 0 on its first button, Open link, and Right moves it to Manage, so Return
// reports "e0". Down keeps the ring on Manage because that is row 1's only button, so Space
// reports "l1". Down again lands on row 2, which has no buttons, and its Return adds nothing,
// which leaves two emissions.
TEST_F(OperationsRowListTest, ButtonsArePressedFromTheKeyboardAndTheMouse)
{
    OperationsRowView* view = list->view();
    view->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(view->focusedAction(), OperationsRowAction::openLink);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->focusedAction(), OperationsRowAction::manage);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->focusedAction(), OperationsRowAction::manage);
    QTest::keyClick(view, Qt::Key_Space);
    // A row without buttons takes the focus ring itself and does nothing on Return.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->focusedAction(), std::nullopt);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(managed.size(), 2);
    EXPECT_EQ(managed[0][0].toString(), QStringLiteral("e0"));
    EXPECT_EQ(managed[1][0].toString(), QStringLiteral("l1"));

    // A click on row 1's Manage rect is a third press, again "l1".
    clickRowAction(list, 1, OperationsRowAction::manage);
    ASSERT_EQ(managed.size(), 3);
    EXPECT_EQ(managed[2][0].toString(), QStringLiteral("l1"));
    // A click beside the buttons presses nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    EXPECT_EQ(managed.size(), 3);
}

// With Manage disabled, a click on row 0's Manage reports nothing. Right cannot leave Open link,
// and row 1, whose only button is Manage, takes the ring itself, so the count stays at zero.
TEST_F(OperationsRowListTest, ADisabledManageIsNeitherClickedNorFocused)
{
    list->setManageEnabled(false);
    OperationsRowView* view = list->view();
    clickRowAction(list, 0, OperationsRowAction::manage);
    view->setFocus(Qt::TabFocusReason);
    settle();
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->focusedAction(), OperationsRowAction::openLink);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->focusedAction(), std::nullopt);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(managed.size(), 0);
}

// The text role is the title alone. The description joins the detail lines and the small print
// with ". " and ends with "Actions:" and the row's enabled buttons. Row 2 has no buttons, so it
// has no Actions part and ends with its trailing text.
TEST_F(OperationsRowListTest, RowsTellAScreenReaderTheirTextsAndButtons)
{
    const QAbstractItemModel* model = list->view()->model();
    EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Visa briefing"));
    EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(),
        QStringLiteral("Webinar · 12 Mar 2026. 0/100 booked · Published. Bring passports and the offer letter to "
                       "the session, and any questions. Actions: Open link, Manage"));
    EXPECT_EQ(model->index(2, 0).data(Qt::AccessibleDescriptionRole).toString(),
        QStringLiteral("Application · Northfield · MSc Data Science with a long course name that wraps. 5m ago"));
}

// Left and Right move the ring between a row's buttons: the row is read again (the
// list sends a screen reader its focus and new name), named by the button the ring is
// on, until the current row changes.
TEST_F(OperationsRowListTest, LeftAndRightTellAScreenReaderWhichButtonTheRingIsOn)
{
    OperationsRowView* view = list->view();
    view->setFocus(Qt::TabFocusReason);
    settle();
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(view);
    // The view's accessible children are read here one per row, in row order.
    const auto rowName = [reader](int row) { return reader->child(row)->text(QAccessible::Name); };
    // Right after the focus arrives the name is the bare title, though the ring already sits on
    // Open link. Only Left or Right adds a button's name.
    EXPECT_EQ(rowName(0), "Visa briefing");
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(rowName(0), "Manage: Visa briefing");
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(rowName(0), "Open link: Visa briefing");

    QTest::keyClick(view, Qt::Key_Down);
    // Leaving row 0 puts its name back to the bare title.
    EXPECT_EQ(rowName(0), "Visa briefing") << "only the current row names a button";
    EXPECT_EQ(rowName(1), "Lead one");
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(rowName(1), "Manage: Lead one") << "the row's only button";
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(rowName(2), "Updated application case") << "a row without buttons";
}

// At each width no scrolling is possible, and the height lies between the last row's bottom edge
// less kOperationsRowGap and that edge itself. For example, a last rect ending at y 479 allows
// heights from 480 minus the gap up to 480, so the gap after the last row may be left off.
TEST_F(OperationsRowListTest, TheListIsAsTallAsItsRowsAtEveryWidth)
{
    OperationsRowView* view = list->view();
    for (const int width : { 900, 420, 1280 }) {
        window->resize(width, 700);
        settle();
        const QRect last = view->visualRect(view->model()->index(2, 0));
        EXPECT_EQ(view->verticalScrollBar()->maximum(), 0) << width;
        EXPECT_GE(view->height(), last.bottom() + 1 - kOperationsRowGap) << width;
        EXPECT_LE(view->height(), last.bottom() + 1) << width;
        // Every button sits inside its row, clear of the texts.
        const QRect manage = view->actionRect(1, OperationsRowAction::manage);
        EXPECT_TRUE(view->visualRect(view->model()->index(1, 0)).contains(manage)) << width;
    }
}

} // namespace
} // namespace velmora::test
