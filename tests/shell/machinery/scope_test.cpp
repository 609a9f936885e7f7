// The store scope: notifications coalesced into one refresh, refreshed in place.

#include "tests/shell/shell_harness.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// A view that counts its refreshes and shows a value the test changes.
class CountingView : public QWidget, public StoreView {
public:
    explicit CountingView(const int* source, QWidget* parent = nullptr) : QWidget(parent), source_(source) {}
    void refresh() override
    {
        ++refreshes;
        VelmoraScope::of(this);
    }
    int refreshes = 0;

protected:
    const int* source_;
};

// A page with a typed field, a long scrolled list and a value label refreshed from the
// "store"; a nested view that never asks the scope for the store.
class FormPage : public ScreenPage, public StoreView {
public:
    explicit FormPage(const int* source) : ScreenPage(QStringLiteral("Form")), source_(source)
    {
        QVBoxLayout* column = scrollColumn();
        field = new QLineEdit;
        value = new QLabel;
        nested = new CountingView(source);
        column->addWidget(field);
        column->addWidget(value);
        column->addWidget(nested);
        for (int i = 0; i < 60; ++i)
            column->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
    }

    void refresh() override
    {
        VelmoraScope::of(this);
        ++refreshes;
        value->setText(QString::number(*source_));
    }

    QLineEdit* field;
    QLabel* value;
    CountingView* nested;
    int refreshes = 0;

private:
    const int* source_;
};

TEST(StoreScope, SeveralNotificationsInOneTurnGiveOneRefreshThatKeepsTypedTextAndScroll)
{
    int storeValue = 1;
    auto* page = new FormPage(&storeValue);
    ShellHarness shell(page, QSize(600, 400));
    ASSERT_EQ(page->refreshes, 1) << "a page is populated once when it enters the stack";
    EXPECT_EQ(page->value->text(), "1");

    page->field->setFocus();
    QTest::keyClicks(page->field, "half-typed note");
    page->field->setSelection(0, 4);
    QScrollBar* scroll = page->scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 200);
    scroll->setValue(200);

    storeValue = 7;
    emit shell.store.changed();
    emit shell.store.changed();
    emit shell.store.changed();
    EXPECT_EQ(page->refreshes, 1) << "the refresh is queued, not run inside the notification";
    settle();

    EXPECT_EQ(page->refreshes, 2);
    EXPECT_EQ(page->value->text(), "7");
    EXPECT_EQ(page->field->text(), "half-typed note");
    EXPECT_EQ(page->field->selectedText(), "half");
    EXPECT_EQ(scroll->value(), 200);
    EXPECT_EQ(page->nested->refreshes, 0) << "a view that never asked the scope for the store is not refreshed";

    emit shell.store.changed();
    settle();
    EXPECT_EQ(page->refreshes, 3) << "a later turn refreshes again";
}

TEST(StoreScope, AViewThatAsksForTheStoreIsSubscribedAndADeletedOneDropsOut)
{
    int storeValue = 0;
    ShellHarness shell;
    auto* view = new CountingView(&storeValue, shell.navigator().top());
    EXPECT_EQ(&VelmoraScope::of(view), &shell.store);
    EXPECT_TRUE(shell.scope->isSubscribed(view));

    emit shell.store.changed();
    settle();
    EXPECT_EQ(view->refreshes, 1);

    delete view;
    emit shell.store.changed();
    settle();  // must not touch the deleted view (ASan would tell)
}

TEST(StoreScope, AskingOutsideAScopeIsAProgrammingError)
{
    QWidget loose;
    EXPECT_THROW(VelmoraScope::of(&loose), std::logic_error);
}

} // namespace
} // namespace velmora::test
