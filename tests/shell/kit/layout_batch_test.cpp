// Rows shown under a held layout: the page is laid out once, not once per row, and when
// the hold ends every row already has its place, before any event is handled.

#include "app/shell/kit/layout_batch.h"
#include "tests/support/await.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The page's own layout, counting the passes that place its children.
class PassCountingColumn : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    void setGeometry(const QRect& rect) override
    {
        ++passes;
        QVBoxLayout::setGeometry(rect);
    }
    int passes = 0;
};

struct RowListPage {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PassCountingColumn* column = new PassCountingColumn(window.get());
    QWidget* list = new QWidget;
    QVBoxLayout* rows = new QVBoxLayout(list);

    RowListPage()
    {
        column->addWidget(new QLabel(QStringLiteral("Heading")));
        column->addWidget(list);
        column->addStretch(1);
        window->resize(400, 2000);
        window->show();
        settle();
        column->passes = 0;
    }

    QList<QLabel*> showRows(int count, bool held)
    {
        std::optional<LayoutBatch> batch;
        if (held)
            batch.emplace(list);
        QList<QLabel*> shown;
        for (int i = 0; i < count; ++i) {
            auto* row = new QLabel(QStringLiteral("Row %1").arg(i));
            rows->addWidget(row);
            row->show();
            shown.append(row);
        }
        return shown;
    }
};

TEST(LayoutBatch, ShowsRowsWithOnePagePassAndEveryRowPlacedWhenItEnds)
{
    struct HeldRowsCase {
        const char* name;
        bool held;
        int rows;
    };
    for (const HeldRowsCase& c :
        { HeldRowsCase { "one row held", true, 1 }, HeldRowsCase { "twenty rows held", true, 20 } }) {
        SCOPED_TRACE(c.name);
        RowListPage page;
        const QList<QLabel*> rows = page.showRows(c.rows, c.held);
        EXPECT_LE(page.column->passes, 1) << "the page is laid out once for all rows";
        int previousBottom = page.list->mapTo(page.window.get(), QPoint(0, 0)).y() - 1;
        for (QLabel* row : rows) {
            EXPECT_TRUE(row->isVisible());
            EXPECT_GT(row->height(), 0);
            const int top = row->mapTo(page.window.get(), QPoint(0, 0)).y();
            EXPECT_GT(top, previousBottom) << "rows below one another in their order";
            previousBottom = top + row->height() - 1;
        }
        EXPECT_GE(page.list->height(), rows.size() * rows.first()->height()) << "the list grew to hold its rows";
    }
    // Without the hold every row lays the page out again: what the hold saves.
    RowListPage unheld;
    unheld.showRows(20, false);
    EXPECT_GE(unheld.column->passes, 10);
}

TEST(LayoutBatch, ARowListNothingTouchedStaysAsLaidOut)
{
    RowListPage page;
    page.showRows(5, true);
    page.column->passes = 0;
    {
        const LayoutBatch batch(page.list);
    }
    EXPECT_EQ(page.column->passes, 0);
}

} // namespace
} // namespace velmora::test
