// The drop-down lists of the theme: the open list shows every entry up to the box's
// limit, and its highlighted entry is drawn in ink that stands out from the highlight.

#include "tests/shell/shell_harness.h"
#include "tests/support/await.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

double relativeLuminance(QColor colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The contrast ratio of the lightest and darkest pixels of `area`: the highlight and
// the text drawn on it.
double contrastWithin(const QImage& image, QRect area)
{
    double lightest = 0, darkest = 1;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const double l = relativeLuminance(image.pixelColor(x, y));
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    return (lightest + 0.05) / (darkest + 0.05);
}

class ComboPopup : public ::testing::TestWithParam<int> { };

TEST_P(ComboPopup, ShowsEveryEntryUpToItsLimitAndAReadableHighlight)
{
    const int count = GetParam();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* box = new QComboBox;
    for (int i = 0; i < count; ++i)
        box->addItem(QStringLiteral("Entry %1").arg(i + 1));
    column->addWidget(box);
    column->addStretch(1);
    ShellHarness shell(page, QSize(600, 900));
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
    view->setCurrentIndex(view->model()->index(std::min(1, count - 1), 0));
    settle();

    const int expected = std::min(count, box->maxVisibleItems());
    int whole = 0;
    for (int i = 0; i < count; ++i) {
        const QRect row = view->visualRect(view->model()->index(i, 0));
        if (row.top() >= 0 && row.bottom() < view->viewport()->height())
            ++whole;
    }
    EXPECT_EQ(whole, expected) << "of " << count << " entries";
    EXPECT_EQ(view->verticalScrollBar()->maximum() > 0, count > box->maxVisibleItems()) << "the rest scrolls";

    const QRect highlighted = view->visualRect(view->currentIndex());
    const QImage drawn = view->viewport()->grab().toImage();
    EXPECT_GE(contrastWithin(drawn, highlighted.adjusted(2, 2, -2, -2)), 4.5);
    box->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(Entries, ComboPopup, ::testing::Values(2, 5, 10, 14),
    [](const auto& info) { return std::to_string(info.param) + "Entries"; });

} // namespace
} // namespace velmora::test
