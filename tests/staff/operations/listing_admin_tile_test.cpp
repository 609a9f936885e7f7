// The listing row of the catalogue section and the publish chip.

#include "tests/shell/shell_harness.h"

#include "app/shell/machinery/overlay_dialog.h"
#include "app/staff/operations/listing_admin_tile.h"

#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Parts are joined with " | ", and "Image attached" is added only when an image name is given.
TEST(ListingAdminTile, SubtitleLineNamesTheStatusAndAnAttachedImage)
{
    EXPECT_EQ(ListingAdminTile::subtitleLine(QStringLiteral("uom"), QStringLiteral("Published"), QString()),
        QStringLiteral("uom | Published"));
    EXPECT_EQ(ListingAdminTile::subtitleLine(QStringLiteral("uom"), QStringLiteral("Draft"), QStringLiteral("a.png")),
        QStringLiteral("uom | Draft | Image attached"));
}

TEST(ListingAdminTile, WithoutActionsTheRowIsViewOnly)
{
    // Built without edit and delete callbacks, the tile shows a "View only" chip and has no action
    // buttons.
    ListingAdminTile tile(QStringLiteral("Oak House"), QStringLiteral("uom"), QStringLiteral("Published"), QString());
    ASSERT_NE(tile.viewOnlyChip(), nullptr);
    EXPECT_EQ(tile.viewOnlyChip()->text(), QStringLiteral("View only"));
    EXPECT_EQ(tile.editButton(), nullptr);
    EXPECT_EQ(tile.deleteButton(), nullptr);
}

TEST(ListingAdminTile, DeleteAsksFirstAndReportsTheDeletion)
{
    int deletes = 0;
    // The edit callback does nothing. The delete coroutine counts its runs, so the test can tell
    // whether the confirmation let the delete through.
    auto* tile = new ListingAdminTile(
        QStringLiteral("Oak House"), QStringLiteral("uom"), QStringLiteral("Draft"), QString(), [] {},
        [&deletes]() -> QCoro::Task<> {
            ++deletes;
            co_return;
        });
    ShellHarness shell(tile);
    EXPECT_TRUE(tile->viewOnlyChip() == nullptr);

    enum class Answer { Cancel, Escape, Yes };
    // Answers run in this order on the same tile, so the count stays 0 after Cancel and Escape and
    // becomes 1 only after Delete.
    for (const Answer answer : { Answer::Cancel, Answer::Escape, Answer::Yes }) {
        QTest::mouseClick(tile->deleteButton(), Qt::LeftButton);
        settle();
        DialogCard* card = nullptr;
        // The last unfinished card is taken, since the card answered on the previous pass may
        // still be a child.
        for (DialogCard* candidate : shell.scope->findChildren<DialogCard*>())
            if (!candidate->isFinished())
                card = candidate;
        ASSERT_NE(card, nullptr);
        if (answer == Answer::Escape) {
            QTest::keyClick(card, Qt::Key_Escape);
        } else {
            const QString label = answer == Answer::Yes ? QStringLiteral("Delete") : QStringLiteral("Cancel");
            for (QPushButton* button : card->findChildren<QPushButton*>())
                if (button->text() == label)
                    QTest::mouseClick(button, Qt::LeftButton);
        }
        settle();
        EXPECT_EQ(deletes, answer == Answer::Yes ? 1 : 0);
    }
    // The notice names the listing by its title.
    EXPECT_EQ(shell.notice(), QStringLiteral("Oak House deleted."));
}

} // namespace
} // namespace velmora::test
