// A page's scroll area leaves its scroll bars until it is shown: placed in a styled window
// while hidden, then shown, and restyled while on show, it scrolls exactly as a plain
// scroll area over the same content does.

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/page_scroll_area.h"
#include "app/shell/machinery/scroll_content.h"
#include "tests/support/await.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {
namespace {

// A column of wrapped paragraphs and buttons in a page scroll area or a plain one.
QScrollArea* pageOf(bool pageScrollArea, int paragraphs)
{
    QScrollArea* scroll = pageScrollArea ? new PageScrollArea : new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new ScrollContent;
    auto* column = new QVBoxLayout(content);
    for (int i = 0; i < paragraphs; ++i) {
        auto* text = theme::label(QStringLiteral("Paragraph %1 of a page, long enough to wrap over more than one line "
                                                 "when the window is narrow, and on one line when it is wide.")
                                      .arg(i),
            theme::TextRole::BodyMedium);
        text->setWordWrap(true);
        column->addWidget(text);
        column->addWidget(theme::filledButton(QStringLiteral("Action %1").arg(i)));
    }
    scroll->setWidget(content);
    return scroll;
}

struct Shown {
    QRect content;
    int maximum;
    int pageStep;
    bool operator==(const Shown&) const = default;
};

Shown shownBy(const QScrollArea* scroll)
{
    return { scroll->widget()->geometry(), scroll->verticalScrollBar()->maximum(),
        scroll->verticalScrollBar()->pageStep() };
}

struct ScrollCase {
    const char* name;
    QSize window;
    int paragraphs;
};

class PageScrollAreaShows : public ::testing::TestWithParam<ScrollCase> { };

TEST_P(PageScrollAreaShows, AsAPlainScrollAreaPlacedShownAndRestyled)
{
    const ScrollCase& c = GetParam();
    // Two windows on show under the application's style; each page is built apart and
    // placed in its window as the shells place a page.
    std::unique_ptr<QWidget> windows[2];
    QScrollArea* pages[2] {};
    for (int i = 0; i < 2; ++i) {
        windows[i] = std::make_unique<QWidget>();
        theme::apply(windows[i].get());
        auto* layout = new QVBoxLayout(windows[i].get());
        layout->setContentsMargins(0, 0, 0, 0);
        windows[i]->resize(c.window);
        windows[i]->show();
    }
    settle();
    for (int i = 0; i < 2; ++i) {
        pages[i] = pageOf(i == 0, c.paragraphs);
        windows[i]->layout()->addWidget(pages[i]);
    }
    settle();
    EXPECT_EQ(shownBy(pages[0]), shownBy(pages[1]));
    EXPECT_EQ(pages[0]->widget()->width(), pages[0]->viewport()->width());

    // Restyled while on show: larger text takes more room in both.
    for (const auto& window : windows)
        window->setStyleSheet(theme::styleSheet() + QStringLiteral("QLabel { font-size: 22px; }"));
    settle();
    EXPECT_EQ(shownBy(pages[0]), shownBy(pages[1]));
}

INSTANTIATE_TEST_SUITE_P(Pages, PageScrollAreaShows,
    ::testing::Values(ScrollCase { "ShortPage", QSize(900, 700), 2 }, ScrollCase { "TallPage", QSize(900, 700), 30 },
        ScrollCase { "NarrowTallPage", QSize(380, 600), 30 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
