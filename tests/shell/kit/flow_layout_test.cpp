// The flow layout: items of one line stand level on the line's middle, whatever their
// heights, on every line it wraps onto.

#include "app/shell/kit/flow_layout.h"

#include <QWidget>

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

struct FlowCase {
    const char* name;
    int width;                       // the width the flow is given
    std::vector<int> heights;        // item heights, each item 100 px wide
    std::vector<int> lineOfItem;     // the line each item lands on
};

const FlowCase kFlowCases[] = {
    { "ChipBesideATallButton", 400, { 20, 48 }, { 0, 0 } },
    { "TallestInTheMiddle", 400, { 24, 60, 30 }, { 0, 0, 0 } },
    { "OddDifference", 400, { 21, 48 }, { 0, 0 } },
    { "EachWrappedLineOnItsOwnHeight", 230, { 20, 50, 36, 12, 40 }, { 0, 0, 1, 1, 2 } },
    { "OneItemPerLine", 100, { 30, 18 }, { 0, 1 } },
};

void PrintTo(const FlowCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlowLines : public ::testing::TestWithParam<FlowCase> { };

TEST_P(FlowLines, ItemsAreCentredOnTheirLinesHeight)
{
    const FlowCase& c = GetParam();
    QWidget host;
    auto* flow = new FlowLayout(8, 10, &host);
    std::vector<QWidget*> items;
    for (int height : c.heights) {
        auto* item = new QWidget;
        item->setFixedSize(100, height);
        flow->addWidget(item);
        items.push_back(item);
    }
    host.resize(c.width, 400);
    host.show();
    const int total = flow->heightForWidth(c.width);
    flow->setGeometry(QRect(0, 0, c.width, total));

    // Each line's height is its tallest item; the lines follow one another 10 px apart.
    std::vector<int> lineHeights;
    for (size_t i = 0; i < items.size(); ++i) {
        const size_t line = size_t(c.lineOfItem[i]);
        lineHeights.resize(std::max(lineHeights.size(), line + 1), 0);
        lineHeights[line] = std::max(lineHeights[line], c.heights[i]);
    }
    int top = 0;
    std::vector<int> lineTops;
    for (int height : lineHeights) {
        lineTops.push_back(top);
        top += height + 10;
    }
    EXPECT_EQ(total, top - 10);
    for (size_t i = 0; i < items.size(); ++i) {
        const size_t line = size_t(c.lineOfItem[i]);
        const QRect place = items[i]->geometry();
        EXPECT_EQ(place.size(), QSize(100, c.heights[i])) << "item " << i;
        const int expectedTop = lineTops[line] + (lineHeights[line] - c.heights[i]) / 2;
        EXPECT_EQ(place.top(), expectedTop) << "item " << i << " on line " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, FlowLines, ::testing::ValuesIn(kFlowCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
