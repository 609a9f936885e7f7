/*
 * Builds the page where a visitor picks a workspace: a gradient hero with feature tabs, a card
 * that offers the student and staff workspaces, and a footer with the cookie notice and legal
 * links, all inside a vertical scroll area. applyLayout compares the window width with kWideAbove
 * and rebuilds the feature row and the cards only when that answer changes, or when forced once at
 * construction. When wide, the tabs share one row and the cards sit side by side with slide-in
 * wrappers. When narrow, the tabs sit in a sideways scroller and the cards are stacked. Each
 * card's action pushes a new LoginPage for its role.
 */
#include "app/shell/road/role_gateway_page.h"

#include "app/shell/machinery/focus_order.h"
#include "app/shell/machinery/scroll_content.h"

#include "app/records/user_role.h"
#include "app/shell/kit/reveal_on_entry.h"
#include "app/shell/kit/theme.h"
#include "app/shell/legal/legal_links.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/road/login_page.h"
#include "app/shell/road/role_gateway_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Height kept below the pills for the horizontal scroll bar; the narrow scroller is fixed at 40 +
// 12 = 52 pixels.
constexpr int kFeatureBarRoom = 12;

// One hero feature: its icon and a Latin-1 label, which is turned into a QString with fromLatin1
// when the tab is made.
struct FeatureSpec {
    Icon icon;
    const char* label;
};

// Both layouts show these four, in this order.
const FeatureSpec kFeatures[] = {
    { Icon::School, "Universities and courses" },
    { Icon::Article, "Secure documents" },
    { Icon::Calendar, "Consultations" },
    { Icon::Chat, "Support workflow" },
};

// The dark green hero panel with its three faint circles.
class HeroPanel : public QWidget {
public:
    explicit HeroPanel(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("gatewayHero"));
    }

protected:
    // Everything is clipped to a rectangle with 28-pixel corners, so the gradient and any circle
    // that reaches past an edge are cut at the rounded outline. The circle centres are measured
    // from the edges, so they follow the panel as it resizes.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        QPainterPath clip;
        clip.addRoundedRect(area, 28, 28);
        p.setClipPath(clip);
        // The diagonal runs from kHeroDeep at the top left to kHeroLight at the bottom right.
        QLinearGradient gradient(area.topLeft(), area.bottomRight());
        gradient.setColorAt(0, theme::color(theme::kHeroDeep));
        gradient.setColorAt(1, theme::color(theme::kHeroLight));
        p.fillRect(area, gradient);
        p.setPen(Qt::NoPen);
        // Two white circles at alpha 14 of 255, then one gold circle at alpha 30.
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawEllipse(QPointF(area.right() - 60, area.top() + 30), 120, 120);
        p.drawEllipse(QPointF(area.left() + 40, area.bottom() + 10), 90, 90);
        p.setBrush(QColor(216, 168, 78, 30));
        p.drawEllipse(QPointF(area.right() - 220, area.bottom() - 30), 50, 50);
    }
};

// The white card behind the workspace choice, which paints its own border and fill.
class GatewayCard : public QWidget {
public:
    explicit GatewayCard(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("gatewayWorkspaceCard"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme::color(theme::kBorder), 1));
        p.setBrush(Qt::white);
        // The half-pixel inset puts the 1-pixel pen on pixel centres, so the whole border stays
        // inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kCardRadius, theme::kCardRadius);
    }
};

// A label with a translucent white background and a 13-pixel radius; keepPillRounded gets the same
// 13.
QLabel* heroPill(const QString& text, QWidget* parent)
{
    auto* pill = new QLabel(text, parent);
    pill->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 30); color: white; border-radius: 13px;"
                                       " padding: 5px 12px; font-size: 12px; font-weight: 700;"));
    theme::keepPillRounded(pill, 13);
    return pill;
}

// A headline is drawn in pure white and any other role in white at alpha 215; maxWidth limits how
// long a line may run.
QLabel* heroText(const QString& text, theme::TextRole role, int weight, int maxWidth, QWidget* parent)
{
    auto* label = theme::label(text, role, parent);
    theme::styleLabel(
        label, role, role == theme::TextRole::HeadlineSmall ? QColor(Qt::white) : QColor(255, 255, 255, 215), weight);
    label->setMaximumWidth(maxWidth);
    return label;
}

// A text narrower than its column: in a row beside a stretch, so that the column asks
// its height for the width it really gets and no wrapped line is cut off.
void addLimited(QVBoxLayout* column, QWidget* text)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text, 1);
    row->addStretch(0);
    column->addLayout(row);
}

// Finds the navigator that `from` belongs to and pushes a fresh sign-in page for the role, so each
// visit starts from a new page.
void openSignIn(QWidget* from, UserRole role)
{
    Navigator::of(from).push(new LoginPage(role));
}

} // namespace

RoleGatewayPage::RoleGatewayPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("roleGatewayPage"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, theme::color(theme::kWindowBackground));
    setPalette(background);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The content follows the scroll area's width, and with no horizontal bar, narrow content
    // wraps instead of scrolling sideways.
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The first Tab goes to the first enter button, not to the page around it; the
    // focused controls scroll themselves into view.
    scroll_->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll_);

    auto* canvas = new ScrollContent;
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(20, 20, 20, 28);
    auto* content = new QWidget(canvas);
    content->setMaximumWidth(kMaxContentWidth);
    centring->addWidget(content, 1);
    scroll_->setWidget(canvas);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    // The hero is wrapped in a RevealOnEntry further down, and the wrapper is what the column
    // holds.
    hero_ = new HeroPanel(content);
    auto* heroColumn = new QVBoxLayout(hero_);
    heroColumn->setContentsMargins(28, 28, 28, 28);
    heroColumn->setSpacing(14);
    heroColumn->addWidget(heroPill(QStringLiteral("Velmora app"), hero_), 0, Qt::AlignLeft);
    addLimited(heroColumn,
        heroText(QStringLiteral("A secure, polished workspace for student guidance, consultations, "
                                "case handling, and document progress across Velmora."),
            theme::TextRole::HeadlineSmall, QFont::ExtraBold, 700, hero_));
    addLimited(heroColumn,
        heroText(QStringLiteral("Choose the workspace that matches your role and continue into a "
                                "calmer, clearer app experience built around live casework."),
            theme::TextRole::BodyLarge, QFont::Normal, 600, hero_));
    heroColumn->addSpacing(4);
    // Starts with an empty row layout; layOutFeatures fills it and refills it after each layout
    // change.
    featureRow_ = new QWidget(hero_);
    new QHBoxLayout(featureRow_);
    featureRow_->layout()->setContentsMargins(0, 0, 0, 0);
    heroColumn->addWidget(featureRow_);
    // The offset is vertical only; the card below gets a smaller one of (0, 0.03).
    column->addWidget(new RevealOnEntry(hero_, QPointF(0, 0.04), content));

    auto* card = new GatewayCard(content);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 24);
    cardColumn->setSpacing(8);
    cardColumn->addWidget(theme::label(QStringLiteral("Choose your workspace"), theme::TextRole::TitleLarge, card));
    cardColumn->addWidget(theme::label(QStringLiteral("Continue into the part of Velmora that matches your role."),
        theme::TextRole::BodyMedium, card));
    cardColumn->addSpacing(12);
    // Left empty here: layOutCards fills it, and empties and refills it on each layout change.
    cardsHost_ = new QWidget(card);
    cardColumn->addWidget(cardsHost_);
    column->addWidget(new RevealOnEntry(card, QPointF(0, 0.03), content));

    footer_ = new QWidget(content);
    auto* footerColumn = new QVBoxLayout(footer_);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(22);
    column->addWidget(footer_);
    footerColumn->addWidget(new CookieNoticeCard(false, footer_));
    footerColumn->addWidget(
        theme::label(QStringLiteral("Before you use Velmora"), theme::TextRole::TitleMedium, footer_));
    footerColumn->addWidget(
        theme::paragraph(QStringLiteral("We aim to keep the platform safer and clearer by linking students "
                                        "to official university pages for the latest course details."),
            theme::TextRole::BodyMedium, 1.5, footer_));
    footerColumn->addWidget(new LegalFooterLinks(false, footer_));
    column->addStretch(1);

    // Forced so that the first build always happens. Resizing and showing call applyLayout again
    // with the width the window has then.
    applyLayout(true);
}

// findChildren searches all descendants, so it finds the tabs both in the wide row and inside the
// narrow scroller's strip.
QList<FeatureTab*> RoleGatewayPage::featureTabs() const
{
    return featureRow_->findChildren<FeatureTab*>();
}

// A resize rebuilds only when the window crosses kWideAbove; other resizes stop early in
// applyLayout.
void RoleGatewayPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void RoleGatewayPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyLayout();
    // With nothing focused the window, once active, would focus the first control it
    // can reach, with no ring and maybe out of view. The focus rests on the scroll area
    // instead, and the first Tab goes to the first enter button and scrolls it into view.
    if (!window()->focusWidget())
        scroll_->setFocus(Qt::OtherFocusReason);
}

// Widening the window across the threshold flips wide_ from false to true, and both parts are
// rebuilt. A further resize on the same side returns before any rebuild, so the cards' entry
// animations do not replay.
void RoleGatewayPage::applyLayout(bool force)
{
    // The whole window decides, not the room left to the page.
    const bool wide = window()->width() > kWideAbove;
    if (!force && laidOut_ && wide == wide_)
        return;
    wide_ = wide;
    laidOut_ = true;
    layOutFeatures();
    layOutCards();
}

void RoleGatewayPage::layOutFeatures()
{
    // The constructor gave this row a QHBoxLayout, and the row never gets another layout.
    auto* row = static_cast<QHBoxLayout*>(featureRow_->layout());
    // Empties the row one item at a time: deleting an item's widget removes the old tabs or the
    // old scroller with its strip, and the item is deleted too because takeAt gives it back to the
    // caller.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old scroller was deleted just above, so the pointer is cleared before a wide layout,
    // which makes none.
    featureScroller_ = nullptr;
    if (wide_) {
        row->setSpacing(10);
        for (const FeatureSpec& f : kFeatures)
            row->addWidget(new FeatureTab(f.icon, QString::fromLatin1(f.label), true, featureRow_), 1);
        return;
    }
    featureScroller_ = new QScrollArea(featureRow_);
    featureScroller_->setObjectName(QStringLiteral("featureScroller"));
    featureScroller_->setFrameShape(QFrame::NoFrame);
    // The pills say what the workspaces hold and do nothing: Tab passes them by.
    featureScroller_->setFocusPolicy(Qt::NoFocus);
    featureScroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A thin bar under the pills shows that the row goes on past the window's edge,
    // where a pill would otherwise look cut off; it takes room of its own below them.
    featureScroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The strip keeps its own natural width instead of shrinking to the viewport, so a strip wider
    // than the window brings up the bar.
    featureScroller_->setWidgetResizable(false);
    featureScroller_->setFixedHeight(40 + kFeatureBarRoom);
    auto* strip = new QWidget;
    strip->setAttribute(Qt::WA_TranslucentBackground);
    auto* pills = new QHBoxLayout(strip);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(10);
    for (const FeatureSpec& f : kFeatures)
        pills->addWidget(new FeatureTab(f.icon, QString::fromLatin1(f.label), false, strip));
    // Sizes the strip to its pills before it goes into the scroller, which does not resize it.
    strip->adjustSize();
    featureScroller_->setWidget(strip);
    // With the translucent strip, this lets the hero's gradient show through behind the pills.
    featureScroller_->viewport()->setAutoFillBackground(false);
    row->addWidget(featureScroller_);
}

void RoleGatewayPage::layOutCards()
{
    // Deleting a layout does not delete its widgets, so the direct children are deleted as well:
    // the old cards, the divider and any reveal wrappers.
    delete cardsHost_->layout();
    qDeleteAll(cardsHost_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));

    // Each card's action pushes a sign-in page for its own role.
    studentCard_ = new WorkspaceColumn(
        QStringLiteral("Student access"), Icon::School, QStringLiteral("Student Workspace"),
        QStringLiteral("Search universities, compare courses, upload documents, and keep your application journey "
                       "moving in one place."),
        { QStringLiteral("Search and shortlist universities"), QStringLiteral("Upload and manage documents"),
            QStringLiteral("Book and join consultations"), QStringLiteral("Track your application progress") },
        [this] { openSignIn(this, UserRole::student); }, cardsHost_);
    studentCard_->setObjectName(QStringLiteral("studentWorkspaceCard"));
    staffCard_ = new WorkspaceColumn(
        QStringLiteral("Staff access"), Icon::Person, QStringLiteral("Staff Workspace"),
        QStringLiteral("Manage student cases, consultations, follow-ups, and operational decisions from the internal "
                       "team workspace."),
        { QStringLiteral("Handle active student cases"), QStringLiteral("Manage consultations and bookings"),
            QStringLiteral("Review documents and applications"), QStringLiteral("Coordinate team follow-ups") },
        [this] { openSignIn(this, UserRole::staff); }, cardsHost_);
    staffCard_->setObjectName(QStringLiteral("staffWorkspaceCard"));
    // The divider gets wide_ along with the cards, so it is made for the current arrangement.
    divider_ = new WorkspaceDivider(wide_, cardsHost_);

    // A row when wide and a column when narrow; when wide, a stretch of 1 on each wrapper gives
    // the two cards equal widths around the divider.
    QBoxLayout* layout = wide_ ? static_cast<QBoxLayout*>(new QHBoxLayout(cardsHost_))
                               : static_cast<QBoxLayout*>(new QVBoxLayout(cardsHost_));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Side by side each card slides in from its own side, once per layout change; the
    // stacked cards have no entry of their own.
    if (wide_) {
        layout->addWidget(new RevealOnEntry(studentCard_, QPointF(-0.03, 0), cardsHost_), 1);
        layout->addWidget(divider_);
        layout->addWidget(new RevealOnEntry(staffCard_, QPointF(0.03, 0), cardsHost_), 1);
    } else {
        layout->addWidget(studentCard_);
        layout->addWidget(divider_);
        layout->addWidget(staffCard_);
    }
    // The cards are made again with each layout, after the rest of the page: their enter
    // buttons take the cards' place in the Tab order, before the footer's links.
    followTilesInTabOrder(cardsHost_, { studentCard_, staffCard_ });
}

} // namespace velmora
