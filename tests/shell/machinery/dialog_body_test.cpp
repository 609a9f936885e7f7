// The body of an overlay dialog: it scrolls when the window is too short for the whole
// card, keeping the title and the actions on show, and stays still when the card fits.

#include "tests/shell/shell_harness.h"
#include "tests/support/layout_faults.h"

#include "app/shell/machinery/overlay_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Wraps openDialog in a coroutine that drops the answer, so a test can keep the task while the
// card stays open and end it later through finish.
QCoro::Task<> openTallCard(QWidget* from, DialogCard* card)
{
    co_await openDialog(from, card);
}

// Builds a card whose body height grows with the field count: each field is fixed at 400 by 44 to
// match the content width, so only height decides scrolling, and twelve fields give 528 px of
// fields before spacing, title and actions.
DialogCard* tallCard(int fields)
{
    auto* card = new DialogCard(QStringLiteral("Manage event"));
    card->setContentWidth(400);
    for (int i = 0; i < fields; ++i) {
        auto* field = new QLineEdit;
        // The name lets the test find the last field later, which is field11 when twelve are made.
        field->setObjectName(QStringLiteral("field%1").arg(i));
        field->setFixedSize(400, 44);
        card->body()->addWidget(field);
    }
    card->addAction(QStringLiteral("Cancel"), 0);
    card->addAction(QStringLiteral("Save"), 1, true);
    return card;
}

struct BodyCase {
    const char* name;
    QSize window;
    bool scrolls;
};

class DialogBodyScrolling : public ::testing::TestWithParam<BodyCase> { };

TEST_P(DialogBodyScrolling, TheBodyScrollsOnlyWhenTheWindowIsShort)
{
    const BodyCase& c = GetParam();
    ShellHarness shell(nullptr, c.window);
    DialogCard* card = tallCard(12);
    auto opened = openTallCard(shell.navigator().top(), card);
    settle();
    QScrollArea* body = card->bodyScroll();
    // A maximum above zero means the body's content is taller than its viewport: the 1000 px
    // window holds all twelve fields, while the 560 and 500 px windows must scroll.
    EXPECT_EQ(body->verticalScrollBar()->maximum() > 0, c.scrolls);
    EXPECT_TRUE(shell.app->rect().contains(card->geometry()));
    // Each action button must lie inside the card, so a short window shrinks the body and keeps
    // Cancel and Save on show.
    for (QPushButton* action : card->findChildren<QPushButton*>())
        EXPECT_TRUE(card->rect().contains(QRect(action->mapTo(card, QPoint()), action->size())))
            << action->text().toStdString();
    const QStringList faults = layoutFaults(shell.scope.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();

    // The last field is reachable, and the scroll bar never covers a field.
    auto* last = card->findChild<QLineEdit*>(QStringLiteral("field11"));
    // ensureWidgetVisible moves the body's scroll bar; settle lets that scroll finish before the
    // field's place is measured.
    body->ensureWidgetVisible(last);
    settle();
    // The rect is in viewport coordinates, and the viewport excludes the scroll bar, so
    // containment means no part of the field sits under the bar.
    const QRect shown(last->mapTo(body->viewport(), QPoint()), last->size());
    EXPECT_TRUE(body->viewport()->rect().contains(shown));
    // Finishing the card as dismissed ends the held task before the harness is torn down.
    card->finish(DialogCard::kDismissed);
    settle();
}

INSTANTIATE_TEST_SUITE_P(Windows, DialogBodyScrolling,
    ::testing::Values(BodyCase { "Tall", QSize(1280, 1000), false }, BodyCase { "Short", QSize(1280, 560), true },
        BodyCase { "NarrowAndShort", QSize(440, 500), true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DialogBody, ACardWhoseContentGrowsIsPlacedAgain)
{
    ShellHarness shell(nullptr, QSize(1280, 900));
    DialogCard* card = tallCard(2);
    auto opened = openTallCard(shell.navigator().top(), card);
    settle();
    // With two fields the card fits in 900 px; four more 44 px fields must grow it by at least 176
    // px and still leave the body without a scroll range.
    const int before = card->height();
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit;
        field->setFixedSize(400, 44);
        card->body()->addWidget(field);
    }
    settle();
    EXPECT_GE(card->height(), before + 4 * 44);
    EXPECT_EQ(card->bodyScroll()->verticalScrollBar()->maximum(), 0);
    card->finish(DialogCard::kDismissed);
    settle();
}

} // namespace
} // namespace velmora::test
