/*
 * Builds and restyles the staff choice bars. setEntries makes one tool button per entry, and each
 * click emits chosen with that button's index. setHighlighted marks one button, after which
 * restyle rewrites the icon, text colour and background of every button. The bar never highlights
 * on its own. paintEvent draws the bar's backing: a full-width strip with a top hairline for
 * navigation, and for segments a rounded frame that spans only the buttons.
 */
#include "app/staff/workspace/staff_navigation_bar.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/focus_ring.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/notices.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace velmora {

namespace {

// The buttons' style sheet and their focus ring share this radius, so the two outlines line up.
constexpr double kChoiceRadius = 14;

// Compares tabs only: two lists with the same tabs in the same order count as equal even if their
// labels or icons differ.
bool sameEntries(const QList<StaffTabEntry>& a, const QList<StaffTabEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].tab != b[i].tab)
            return false;
    }
    return true;
}

} // namespace

StaffChoiceBar::StaffChoiceBar(Style style, QWidget* parent)
    : QWidget(parent)
    , style_(style)
    , row_(new QHBoxLayout(this))
{
    setObjectName(style == Style::navigation ? QStringLiteral("staffNavigationBar") : QStringLiteral("staffSegments"));
    if (style == Style::navigation) {
        // The bottom bar stays usable while a notice is on show.
        setProperty(kKeepsNoticesAbove, true);
        row_->setContentsMargins(8, 6, 8, 8);
        row_->setSpacing(4);
    } else {
        row_->setContentsMargins(4, 4, 4, 4);
        row_->setSpacing(2);
    }
}

void StaffChoiceBar::setEntries(const QList<StaffTabEntry>& entries)
{
    // On a fresh bar the buttons list is empty, so the first call builds even when the new entries
    // equal the stored ones.
    if (sameEntries(entries, entries_) && !buttons_.isEmpty())
        return;
    entries_ = entries;
    qDeleteAll(buttons_);
    buttons_.clear();
    // Deleting a button also takes it out of the layout; what is left, such as the trailing
    // stretch of the segments style, is taken out and freed here.
    while (QLayoutItem* item = row_->takeAt(0))
        delete item;
    for (int i = 0; i < int(entries_.size()); ++i) {
        auto* button = new QToolButton(this);
        button->setProperty(kSwitchesPage, true);
        button->setObjectName(QStringLiteral("staffChoice"));
        button->setText(entries_[i].label);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoRaise(true);
        // A click takes the focus as a key would, so the focus (and its ring) never stays
        // on the tab that was left; the ring shows only for focus that came by the keys.
        button->setFocusPolicy(Qt::StrongFocus);
        FocusRing::followFocusOf(button, kChoiceRadius);
        button->setToolButtonStyle(
            style_ == Style::navigation ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
        button->setIconSize(style_ == Style::navigation ? QSize(24, 24) : QSize(18, 18));
        if (style_ == Style::navigation)
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The index is captured by value, so each button reports its own position in entries_.
        connect(button, &QToolButton::clicked, this, [this, i] { emit chosen(i); });
        row_->addWidget(button);
        buttons_.append(button);
    }
    if (style_ == Style::segments)
        row_->addStretch(1);
    // New buttons start with none highlighted. Resetting to -1 also means the owner's next
    // setHighlighted restyles them, even when it passes the old index.
    highlighted_ = -1;
    restyle();
}

void StaffChoiceBar::setHighlighted(int index)
{
    if (index == highlighted_)
        return;
    highlighted_ = index;
    restyle();
}

QStringList StaffChoiceBar::labels() const
{
    QStringList out;
    for (const StaffTabEntry& entry : entries_)
        out.append(entry.label);
    return out;
}

void StaffChoiceBar::restyle()
{
    for (int i = 0; i < int(buttons_.size()); ++i) {
        const bool selected = i == highlighted_;
        QToolButton* button = buttons_[i];
        // The selected button takes the seed colour and the filled icon; the others take the idle
        // colour and the plain outline.
        const QColor ink = selected ? theme::color(theme::kSeed) : theme::color(theme::kNavigationIdle);
        button->setIcon(staffIcon(entries_[i].icon, ink, selected));
        button->setProperty("selected", selected);
        // The first arg call fills %1 to %3, and the second fills the remaining %4 with the
        // radius. For the selected button that gives its ink, weight 700, the indicator background
        // and a 14px radius.
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: %4px; padding: 6px 10px; "
                           "color: %1; font-weight: %2; background: %3; outline: none; }")
                .arg(ink.name(), selected ? QStringLiteral("700") : QStringLiteral("500"),
                    selected ? theme::color(theme::kNavigationIndicator).name() : QStringLiteral("transparent"))
                .arg(int(kChoiceRadius)));
    }
}

void StaffChoiceBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (style_ == Style::navigation) {
        p.fillRect(rect(), theme::color(theme::kNavigationBar));
        p.setPen(QPen(theme::color(theme::kBorder), 1));
        // The line sits on the half pixel, so its one-pixel pen covers exactly the top row.
        p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
        return;
    }
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(Qt::white);
    // The frame ends at the rightmost button rather than at the bar's width, because the stretch
    // after the buttons leaves blank room. With the last button's right edge at 200, the frame
    // runs from 0.5 to 205, which matches the 4-pixel layout margin.
    int right = 0;
    for (QToolButton* button : buttons_)
        right = std::max(right, button->geometry().right());
    p.drawRoundedRect(QRectF(0.5, 0.5, right + 4.5, height() - 1.0), 18, 18);
}

} // namespace velmora
