/*
 * Supplies the staff top bar and its bell: staffBellCount derives the count from the store's tasks
 * and support cases, staffBadgeText turns it into badge text, and StaffBellButton paints that text
 * as a pill over its icon. StaffTopBar lays out the title, bell, settings button with its pop-up
 * menu, and the e-mail pill. It does not read the store itself: the caller works out the count and
 * passes it through setBellCount. The bar's signals relay the bell click and the two menu actions,
 * so the bar handles none of them.
 */
#include "app/staff/workspace/staff_top_bar.h"

#include "app/records/support_format.h"
#include "app/records/user_role.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/elided_label.h"
#include "app/shell/kit/theme.h"
#include "app/staff/workspace/staff_icons.h"
#include "app/store/velmora_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace velmora {

int staffBellCount(const VelmoraStore& store, const QString& email)
{
    // The address is normalized once, so the task lookup and every case comparison use the same
    // trimmed, lower-case form.
    const QString own = email.trimmed().toLower();
    int count = 0;
    for (const StaffTaskEntry& task : store.tasksForAdvisor(own)) {
        // Only the status "completed" is skipped, in any case and with surrounding spaces, so "
        // Completed " is left out while any other status, such as "done", still counts.
        if (task.status.trimmed().toLower() != QStringLiteral("completed"))
            ++count;
    }
    for (const SupportCase& supportCase : store.supportCases) {
        const QString assignee = supportCase.assignedStaffEmail.trimmed().toLower();
        // The empty-assignee check matters when the staff address is blank: without it, every
        // unassigned case would match the empty own address and count.
        if (!assignee.isEmpty() && assignee == own && !isClosedSupportStatus(supportCase.status))
            ++count;
    }
    return count;
}

QString staffBadgeText(int count)
{
    // Negative counts also give empty text, and empty text means no badge is painted.
    if (count <= 0)
        return {};
    // For example, 7 gives "7" while 10 or 250 give "9+", so the badge is never more than two
    // characters wide.
    return count > 9 ? QStringLiteral("9+") : QString::number(count);
}

StaffBellButton::StaffBellButton(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("staffBell"));
    nameIconButton(this, QStringLiteral("Notifications"));
    setAutoRaise(true);
    setIcon(staffIcon(StaffIcon::Notifications, theme::color(theme::kInk)));
    setIconSize(QSize(24, 24));
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
}

void StaffBellButton::setCount(int count)
{
    const QString badge = staffBadgeText(count);
    // The text is compared rather than the count, so a change from 12 to 15 (both "9+") skips the
    // repaint.
    if (badge == badge_)
        return;
    badge_ = badge;
    update();
}

void StaffBellButton::paintEvent(QPaintEvent* event)
{
    // The normal button is painted first so that the badge is drawn on top of the icon.
    QToolButton::paintEvent(event);
    if (badge_.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = theme::font(theme::TextRole::LabelSmall, QFont::Bold);
    font.setPixelSize(10);
    p.setFont(font);
    const int textWidth = QFontMetrics(font).horizontalAdvance(badge_);
    // The pill is at least 16 px wide, or else the text width plus 8 px of padding, and it sits 8
    // px in from the right edge and 5 px from the top. For example, text 14 px wide gives a width
    // of 22 and x = 44 − 8 − 22 = 14. With a height of 16 and a corner radius of 8, the ends are
    // fully round.
    const QRectF pill(width() - 8 - std::max(16, textWidth + 8), 5, std::max(16, textWidth + 8), 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB3, 0x26, 0x1E));
    p.drawRoundedRect(pill, 8, 8);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, badge_);
}

StaffTopBar::StaffTopBar(const QString& email, QWidget* parent)
    : QWidget(parent)
    , bell_(new StaffBellButton(this))
    , settings_(new QToolButton(this))
    , menu_(new QMenu(this))
    , pill_(new ElidedLabel(QString(), this))
{
    setObjectName(QStringLiteral("appBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Velmora Staff Hub"), this);
    title->setObjectName(QStringLiteral("appBarTitle"));
    row->addWidget(title, 1);
    row->addWidget(bell_);

    settings_->setObjectName(QStringLiteral("staffSettingsButton"));
    nameIconButton(settings_, QStringLiteral("Staff settings"));
    settings_->setAutoRaise(true);
    settings_->setIcon(staffIcon(StaffIcon::Settings, theme::color(theme::kInk)));
    settings_->setIconSize(QSize(24, 24));
    settings_->setFixedSize(44, 44);
    settings_->setCursor(Qt::PointingHandCursor);
    menu_->setObjectName(QStringLiteral("staffSettingsMenu"));
    QAction* open = menu_->addAction(
        staffIcon(StaffIcon::AccountCircle, theme::color(theme::kInk)), QStringLiteral("Open staff settings"));
    open->setObjectName(QStringLiteral("settings"));
    QAction* signOut = menu_->addAction(
        staffIcon(StaffIcon::Logout, theme::color(theme::kInk)), QStringLiteral("Sign out of staff workspace"));
    signOut->setObjectName(QStringLiteral("signOut"));
    row->addWidget(settings_);

    pill_->setObjectName(QStringLiteral("staffEmailPill"));
    // Only an address that isMainAdminEmail accepts gets the " · Main Admin" suffix. Every other
    // address is shown as given.
    pill_->setText(isMainAdminEmail(email) ? email + QStringLiteral(" · Main Admin") : email);
    pill_->setStyleSheet(QStringLiteral("QLabel#staffEmailPill { background: white; color: #16302B; border: 1px solid "
                                        "#EBE4D5; border-radius: 15px; padding: 5px 12px; font-weight: 600; }"));
    // The radius 15 matches the border-radius in the style sheet above.
    theme::keepPillRounded(pill_, 15);
    pill_->setVisible(true);
    row->addWidget(pill_);

    // The bell click is passed on unchanged, so whoever owns the bar decides what pressing it
    // does.
    connect(bell_, &QToolButton::clicked, this, &StaffTopBar::bellPressed);
    // The menu pops up without a nested event loop, so nothing waits on it.
    connect(settings_, &QToolButton::clicked, this,
        [this] { menu_->popup(settings_->mapToGlobal(QPoint(0, settings_->height()))); });
    connect(open, &QAction::triggered, this, &StaffTopBar::settingsChosen);
    connect(signOut, &QAction::triggered, this, &StaffTopBar::signOutChosen);
}

} // namespace velmora
