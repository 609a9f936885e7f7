/*
 * Builds a navigation page as a vertical stack: an app bar row with a back button, the title and
 * any added actions, over a body layout that takes the remaining height. A page fills the body
 * directly or through scrollColumn, which builds on first use a width-capped, centred column
 * inside a borderless scroll area. The back button starts hidden and is shown on each show only
 * when the navigator can pop and this page is its top.
 */
#include "app/shell/machinery/screen_page.h"

#include "app/shell/machinery/scroll_content.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

namespace {
constexpr int kPagePadding = 20;
constexpr int kColumnSpacing = 18;
constexpr int kMaxColumnWidth = 1120;
} // namespace

ScreenPage::ScreenPage(const QString& title, QWidget* parent)
    : QWidget(parent)
    , appBar_(new QWidget(this))
    , title_(new QLabel(title, appBar_))
    , back_(new QPushButton(appBar_))
    , body_(new QVBoxLayout)
{
    appBar_->setObjectName(QStringLiteral("appBar"));
    appBar_->setAttribute(Qt::WA_StyledBackground);
    title_->setObjectName(QStringLiteral("appBarTitle"));
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setProperty("kind", QStringLiteral("text"));
    back_->setIcon(makeIcon(Icon::ArrowBack, theme::color(theme::kInk)));
    back_->setIconSize(QSize(22, 22));
    nameIconButton(back_, tr("Back"));
    back_->setCursor(Qt::PointingHandCursor);
    back_->hide();
    connect(back_, &QPushButton::clicked, this, [this] { Navigator::of(this).pop(); });

    auto* bar = new QHBoxLayout(appBar_);
    bar->setContentsMargins(8, 10, 16, 10);
    bar->setSpacing(6);
    bar->addWidget(back_);
    bar->addSpacing(6);
    bar->addWidget(title_, 1);
    // Hiding the whole bar on an empty title also hides the back button and any actions in it.
    appBar_->setVisible(!title.isEmpty());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(appBar_);
    body_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(body_, 1);
}

void ScreenPage::setTitle(const QString& title)
{
    title_->setText(title);
    appBar_->setVisible(!title.isEmpty());
    // The scroll area exists only after scrollColumn has run, so before that the title reaches
    // just the label and the bar.
    if (scroll_)
        scroll_->setAccessibleName(title);
}

QString ScreenPage::title() const
{
    return title_->text();
}

void ScreenPage::addAppBarAction(QWidget* action)
{
    // Actions land after the title, whose stretch factor of 1 pushes them to the right end; this
    // relies on appBar_'s layout being the QHBoxLayout made in the constructor.
    static_cast<QHBoxLayout*>(appBar_->layout())->addWidget(action);
}

QVBoxLayout* ScreenPage::scrollColumn()
{
    // Later calls return the same column, so the scroll area is built and added to the body only
    // once.
    if (column_)
        return column_;
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("pageScroll"));
    // A screen reader names the page it scrolls by the page's title.
    scroll_->setAccessibleName(title_->text());
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new ScrollContent;
    content->setObjectName(QStringLiteral("pageColumn"));
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding + 8);
    // On very wide windows the column keeps a readable width, centred.
    auto* holder = new QWidget(content);
    holder->setMaximumWidth(kMaxColumnWidth);
    holder->setAttribute(Qt::WA_StaticContents);
    column_ = new QVBoxLayout(holder);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kColumnSpacing);
    column_->setAlignment(Qt::AlignTop);
    outer->addStretch(1);
    // The holder's factor of 1000 against the two stretches of 1 gives it nearly all the width
    // until it reaches kMaxColumnWidth; any width beyond that splits evenly between the stretches,
    // which centres it.
    outer->addWidget(holder, 1000);
    outer->addStretch(1);
    scroll_->setWidget(content);
    body_->addWidget(scroll_);
    return column_;
}

void ScreenPage::showEvent(QShowEvent* event)
{
    const Navigator* navigator = Navigator::find(this);
    back_->setVisible(navigator && navigator->canPop() && navigator->top() == this);
    QWidget::showEvent(event);
}

} // namespace velmora
