/*
 * Draws and wires the pieces of the workspace chooser: the clickable workspace card, the feature
 * label of the hero and the divider between the cards. Each widget paints itself with QPainter in
 * theme colours; only the badge pill is styled by a style sheet. A card's action can start from
 * two paths, its button's click or a left press and release on the card, and both call the same
 * stored callback. A feature tab's width comes from its sizeHint, and paintEvent reuses that hint
 * to centre the icon and text when the tab is expanded.
 */
#include "app/shell/road/role_gateway_parts.h"

#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

class GatewayIconTile : public QWidget {
public:
    GatewayIconTile(Icon icon, QWidget* parent)
        : QWidget(parent)
        , icon_(icon)
    {
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::kNavigationIndicator));
        p.drawRoundedRect(rect(), 14, 14);
        // The offset (48 − 24) / 2 = 12 centres the 24-pixel icon in the fixed 48-pixel tile.
        p.drawPixmap(12, 12, iconPixmap(icon_, 24, theme::color(theme::kSeed), devicePixelRatioF()));
    }

private:
    Icon icon_;
};

// A style-sheeted QLabel, so its padding and corner radius come from the sheet, unlike the painted
// widgets around it.
QLabel* badgePill(const QString& text, QWidget* parent)
{
    auto* pill = new QLabel(text, parent);
    pill->setStyleSheet(QStringLiteral("background: #F6F1E7; color: #0C4A4E; border-radius: 12px; padding: 5px 12px;"
                                       " font-size: 12px; font-weight: 700;"));
    return pill;
}

} // namespace

WorkspaceColumn::WorkspaceColumn(const QString& badge, Icon icon, const QString& title, const QString& description,
    const QStringList& highlights, std::function<void()> onEnter, QWidget* parent)
    : QWidget(parent)
    , onEnter_(std::move(onEnter))
{
    setObjectName(QStringLiteral("workspaceColumn"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    // The 26-pixel top margin leaves room for the accent bar that paintEvent draws 10 to 14 pixels
    // below the top edge.
    column->setContentsMargins(22, 26, 22, 22);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->addWidget(badgePill(badge, this), 0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addWidget(new GatewayIconTile(icon, this));
    column->addLayout(top);

    column->addWidget(theme::label(title, theme::TextRole::TitleLarge, this));
    column->addWidget(theme::paragraph(description, theme::TextRole::BodyMedium, 1.5, this));
    // One row per highlight: a check icon held to the row's top, and the text label with stretch 1
    // so it takes the remaining width.
    for (const QString& line : highlights) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* check = new QLabel(this);
        check->setPixmap(iconPixmap(Icon::Check, 18, theme::color(theme::kSeed), devicePixelRatioF()));
        row->addWidget(check, 0, Qt::AlignTop);
        row->addWidget(theme::label(line, theme::TextRole::BodyMedium, this), 1);
        column->addLayout(row);
    }
    // Pushes the button to the bottom of the card whenever the card is taller than its content.
    column->addStretch(1);

    // The button's wording follows the badge, so a card can only enter its own workspace.
    const bool student = badge.contains(QStringLiteral("Student"));
    // QString::contains is case-sensitive, so any badge without "Student" gets the staff wording
    // and icon. For example, "Staff access" gives "Enter Staff Workspace".
    button_ = theme::filledButton(
        student ? QStringLiteral("Enter Student Workspace") : QStringLiteral("Enter Staff Workspace"), this);
    button_->setIcon(makeIcon(student ? Icon::ArrowForward : Icon::VerifiedUser, Qt::white));
    button_->setObjectName(QStringLiteral("enterWorkspaceButton"));
    // The callback is tested first because calling an empty std::function throws
    // bad_function_call.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (onEnter_)
            onEnter_();
    });
    column->addWidget(button_);
}

void WorkspaceColumn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on whole pixels instead of splitting it across
    // two.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    // The chip fill shows the press until the release clears pressed_.
    p.setBrush(pressed_ ? theme::color(theme::kChip) : QColor(Qt::white));
    p.drawRoundedRect(card, 22, 22);
    QLinearGradient accent(card.left(), 0, card.right(), 0);
    accent.setColorAt(0, theme::color(theme::kSeed));
    accent.setColorAt(1, theme::color(theme::kGold));
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // The bar is inset 22 pixels on each side, matching the layout's side margins, and is 4 pixels
    // tall. Its gradient runs from the seed colour at the card's left edge to gold at its right
    // edge.
    p.drawRoundedRect(QRectF(card.left() + 22, card.top() + 10, card.width() - 44, 4), 2, 2);
}

void WorkspaceColumn::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to the base handler, so only a left press marks the card. Presses on the
    // enter button are taken by the button itself.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void WorkspaceColumn::mouseReleaseEvent(QMouseEvent* event)
{
    // A release with no left press recorded on this card is passed on, so only a press that
    // started here can start the action.
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    update();
    // The action runs only if the pointer is still inside the card, so dragging off before
    // releasing cancels it. pressed_ is cleared either way, so the fill returns to white.
    if (rect().contains(event->position().toPoint()) && onEnter_)
        onEnter_();
}

FeatureTab::FeatureTab(Icon icon, const QString& label, bool expanded, QWidget* parent)
    : QWidget(parent)
    , icon_(icon)
    , label_(label)
    , expanded_(expanded)
{
    setObjectName(QStringLiteral("featureTab"));
    setFont(theme::font(theme::TextRole::LabelLarge, QFont::DemiBold));
    // Ignored lets the layout give an expanded tab any width, even less than its hint; a tab that
    // is not expanded is fixed at its hint.
    setSizePolicy(expanded ? QSizePolicy::Ignored : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FeatureTab::sizeHint() const
{
    // The hint is 16 left padding + 18 icon + 8 gap + text + 16 right padding. For example,
    // 100-pixel text gives a 158 × 40 tab.
    return QSize(16 + 18 + 8 + fontMetrics().horizontalAdvance(label_) + 16, 40);
}

QSize FeatureTab::minimumSizeHint() const
{
    // A zero minimum lets a narrow row shrink an expanded tab, and its text is then elided; other
    // tabs never go below their natural size.
    return expanded_ ? QSize(0, 40) : sizeHint();
}

void FeatureTab::paintEvent(QPaintEvent*)
{
    // An icon and its words on the hero, with no outline or fill: nothing to press.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The content width is icon, gap and text without the 32 pixels of padding: for 100-pixel
    // text, 18 + 8 + 100 = 126.
    const int content = sizeHint().width() - 32;
    // An expanded tab centres that content but never starts closer than 16 pixels to its left
    // edge. For example, a 300-pixel tab with 126 pixels of content starts at (300 − 126) / 2 =
    // 87.
    const int left = expanded_ ? std::max(16, (width() - content) / 2) : 16;
    p.drawPixmap(left, (height() - 18) / 2, iconPixmap(icon_, 18, Qt::white, devicePixelRatioF()));
    p.setPen(Qt::white);
    p.setFont(font());
    // The text starts 26 pixels after the icon's left edge (18 icon + 8 gap) and keeps 8 pixels
    // free at the right. A label too long for that space is cut with an ellipsis.
    const QRect text(left + 26, 0, width() - left - 26 - 8, height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(label_, Qt::ElideRight, text.width()));
}

WorkspaceDivider::WorkspaceDivider(bool vertical, QWidget* parent)
    : QWidget(parent)
    , vertical_(vertical)
{
    setObjectName(QStringLiteral("workspaceDivider"));
    // Only the thickness is fixed: a vertical divider is 36 pixels wide and takes the height its
    // layout gives; a horizontal one is 44 pixels tall.
    if (vertical)
        setFixedWidth(36);
    else
        setFixedHeight(44);
}

void WorkspaceDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    QColor faint = theme::color(theme::kOutlineTeal);
    // A fully transparent copy of the outline colour at both ends fades the line toward its ends,
    // with full strength in the middle.
    faint.setAlpha(0);
    QLinearGradient line = vertical_ ? QLinearGradient(0, 0, 0, height()) : QLinearGradient(0, 0, width(), 0);
    line.setColorAt(0, faint);
    line.setColorAt(0.5, theme::color(theme::kOutlineTeal));
    line.setColorAt(1, faint);
    p.setPen(QPen(QBrush(line), 1.2));
    // The line stops 8 pixels short of each end.
    if (vertical_)
        p.drawLine(QPointF(centre.x(), 8), QPointF(centre.x(), height() - 8));
    else
        p.drawLine(QPointF(8, centre.y()), QPointF(width() - 8, centre.y()));
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(Qt::white);
    // Drawn after the line, so the white dot of radius 10 covers the line's middle; the ink dot of
    // radius 3 then sits at the same centre.
    p.drawEllipse(centre, 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::color(theme::kInk));
    p.drawEllipse(centre, 3, 3);
}

} // namespace velmora
