/*
 * Builds the staff team tab: hero counts, an assignment-mode drop-down with three rule items, live
 * status rows for online advisors and a card per advisor with a Manage button. refresh() reads the
 * store's advisor directory, grows pools of rows and cards as needed and hides the surplus rather
 * than deleting it; statusRows() and advisorCards() return only the visible front of each pool. A
 * mode choice and the advisor editor run as guarded coroutines, and editorOpen_ allows one editor
 * at a time.
 */
#include "app/staff/workspace/staff_team_tab.h"

#include "app/records/date_format.h"
#include "app/records/user_role.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/action_item.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/staff/operations/advisor_admin_dialog.h"
#include "app/staff/operations/record_editor_icons.h"
#include "app/store/velmora_store.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Preferred width of each of the two side-by-side cards in the flow wrap.
constexpr int kCardWidth = 460;
constexpr QRgb kPale = 0xFFF8F6F1;
constexpr QRgb kTeamTint = 0xFFEAF3F1;
constexpr QRgb kCoral = 0xFFFBE5DE;
constexpr QRgb kCoralInk = 0xFFB0452C;

QString modeLabel(SupportAssignmentMode mode)
{
    // Any mode other than workloadBased is shown as "Round robin".
    return mode == SupportAssignmentMode::workloadBased ? QStringLiteral("Workload based")
                                                        : QStringLiteral("Round robin");
}

// A card that asks for its own width in a wrap and gives way in a narrower window.
class PreferredWidth : public QWidget {
public:
    // setMaximumWidth keeps the card from growing past the width; sizeHint asks for that width at
    // the child's height, and minimumSizeHint of zero lets the wrap shrink it in a narrower
    // window.
    PreferredWidth(QWidget* child, int width)
        : width_(width)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        setMaximumWidth(width);
    }
    QSize sizeHint() const override { return { width_, QWidget::sizeHint().height() }; }
    QSize minimumSizeHint() const override { return { 0, 0 }; }

private:
    int width_;
};

QLabel* roundIcon(QWidget* parent)
{
    auto* icon = new QLabel(parent);
    // A fixed 40 by 40 label; the 20px border radius set in setAdvisor is half its side, which
    // makes the background a circle.
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

} // namespace

// ---- Live status row --------------------------------------------------------------------

TeamStatusRow::TeamStatusRow(QWidget* parent)
    : QWidget(parent)
    , icon_(roundIcon(this))
    , name_(theme::label(QString(), theme::TextRole::TitleSmall))
    , subtitle_(theme::label(QString(), theme::TextRole::BodySmall))
    , chip_(new QLabel)
{
    setObjectName(QStringLiteral("teamStatusRow"));
    theme::styleLabel(name_, theme::TextRole::TitleSmall, {}, QFont::DemiBold);
    chip_->setObjectName(QStringLiteral("teamStatusChip"));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(name_);
    text->addWidget(subtitle_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    row->addWidget(chip_, 0, Qt::AlignVCenter);
}

void TeamStatusRow::setAdvisor(const StaffAdvisor& advisor, int openCases)
{
    // Colours, icon and chip text all follow isAvailable, not isOnline, so an online advisor who
    // is unavailable shows "Busy hold".
    available_ = advisor.isAvailable;
    const QColor ink = available_ ? theme::color(theme::kSeed) : theme::color(kCoralInk);
    const QColor fill = available_ ? theme::color(kTeamTint) : theme::color(kCoral);
    icon_->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 20px; }").arg(fill.name()));
    icon_->setPixmap(
        recordEditorIcon(available_ ? RecordEditorIcon::Radar : RecordEditorIcon::Pause, ink).pixmap(22, 22));
    name_->setText(advisor.name);
    // Example: specialty "Visas" with 3 open cases gives "Visas · 3 open cases · " followed by
    // formatLastSeen's text.
    subtitle_->setText(advisor.specialty + QStringLiteral(" · ") + QString::number(openCases)
        + QStringLiteral(" open cases · ") + formatLastSeen(advisor.lastSeenAt));
    chip_->setText(available_ ? QStringLiteral("Online") : QStringLiteral("Busy hold"));
    chip_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; padding: 4px 10px; "
                                        "font-weight: 600; }")
                             .arg(fill.name(), ink.name()));
}

QString TeamStatusRow::name() const
{
    return name_->text();
}

QString TeamStatusRow::subtitle() const
{
    return subtitle_->text();
}

QString TeamStatusRow::chip() const
{
    return chip_->text();
}

// ---- Advisor card -------------------------------------------------------------------------

TeamAdvisorCard::TeamAdvisorCard(QWidget* parent)
    : QWidget(parent)
    , name_(theme::label(QString(), theme::TextRole::TitleSmall))
    , address_(theme::label(QString(), theme::TextRole::BodyMedium))
    , standing_(theme::label(QString(), theme::TextRole::BodySmall))
    , activity_(theme::label(QString(), theme::TextRole::BodySmall))
    , manage_(theme::outlinedButton(QStringLiteral("Manage")))
{
    setObjectName(QStringLiteral("teamAdvisorCard"));
    theme::styleLabel(name_, theme::TextRole::TitleSmall, {}, QFont::Bold);
    manage_->setObjectName(QStringLiteral("manageAdvisor"));
    manage_->setIcon(recordEditorIcon(RecordEditorIcon::Edit, theme::color(theme::kSeed)));
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(name_);
    text->addWidget(address_);
    text->addWidget(standing_);
    text->addWidget(activity_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addLayout(text, 1);
    row->addWidget(manage_, 0, Qt::AlignVCenter);
}

void TeamAdvisorCard::setAdvisor(const StaffAdvisor& advisor, int openCases)
{
    // The address is kept so the Manage handler can find the advisor later by address rather than
    // by row.
    email_ = advisor.email;
    name_->setText(advisor.name);
    address_->setText(advisor.email);
    // The accessible name falls back to the address when the advisor's name is blank or only
    // spaces.
    nameForItem(manage_, advisor.name.trimmed().isEmpty() ? advisor.email : advisor.name);
    standing_->setText(advisor.specialty + QStringLiteral(" · ")
        + (advisor.isAvailable ? QStringLiteral("Available") : QStringLiteral("Unavailable")) + QStringLiteral(" · ")
        + (advisor.isOnline ? QStringLiteral("Online") : QStringLiteral("Offline")));
    activity_->setText(QStringLiteral("Open cases: ") + QString::number(openCases) + QStringLiteral(" · Last active: ")
        + formatLastSeen(advisor.lastSeenAt));
}

QString TeamAdvisorCard::name() const
{
    return name_->text();
}

QStringList TeamAdvisorCard::lines() const
{
    return { address_->text(), standing_->text(), activity_->text() };
}

void TeamAdvisorCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(theme::color(kPale));
    // The rectangle is inset by half a pixel, so the 1px border falls on pixel centres and is not
    // clipped at the edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

// ---- The tab ------------------------------------------------------------------------------

StaffTeamTab::StaffTeamTab(VelmoraStore& store, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , hero_(new HeroSummary(QStringLiteral("Advisor team management"),
          QStringLiteral("Manage the support team, keep advisor status current, and let assignments follow live "
                         "availability and workload."),
          {}))
    , mode_(new QComboBox)
    , noneOnline_(theme::label(QStringLiteral("No staff are marked online right now."), theme::TextRole::BodyMedium))
    , statusColumn_(new QVBoxLayout)
    , addAdvisor_(theme::filledButton(QStringLiteral("Add advisor")))
    , noAdvisors_(
          theme::label(QStringLiteral("No advisors found in the Velmora database's staff records yet."), theme::TextRole::BodyMedium))
    , cardColumn_(new QVBoxLayout)
{
    setObjectName(QStringLiteral("staffTeamTab"));
    mode_->setObjectName(QStringLiteral("assignmentMode"));
    noneOnline_->setObjectName(QStringLiteral("noneOnline"));
    addAdvisor_->setObjectName(QStringLiteral("addAdvisor"));
    noAdvisors_->setObjectName(QStringLiteral("noAdvisors"));
    // Items follow supportAssignmentModes() order with the mode's name as item data; refresh and
    // chooseMode convert index and mode with supportAssignmentModePosition and
    // supportAssignmentModeAt, which must agree with this order.
    for (SupportAssignmentMode mode : supportAssignmentModes())
        mode_->addItem(modeLabel(mode), supportAssignmentModeName(mode));
    addAdvisor_->setIcon(recordEditorIcon(RecordEditorIcon::PersonAdd, Qt::white));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(hero_);

    // Assignment logic: the mode and the rules the store routes by.
    auto* modeRow = new QWidget;
    auto* modeLine = new QHBoxLayout(modeRow);
    modeLine->setContentsMargins(0, 0, 0, 0);
    modeLine->setSpacing(10);
    auto* routeIcon = new QLabel;
    routeIcon->setPixmap(recordEditorIcon(RecordEditorIcon::Route, theme::color(theme::kSeed)).pixmap(22, 22));
    modeLine->addWidget(routeIcon, 0, Qt::AlignBottom);
    modeLine->addWidget(theme::labelledField(QStringLiteral("Assignment mode"), mode_), 1);
    QList<QWidget*> logic { modeRow };
    // The rule texts are fixed in the code; they are not read from the store.
    const std::pair<QString, QString> rules[] = {
        { QStringLiteral("Specialty match first"),
            QStringLiteral("Cases always look for an online and available advisor in the matching specialty before "
                           "using the wider team pool.") },
        { QStringLiteral("Round robin"),
            QStringLiteral(
                "Rotate cases evenly across the eligible advisor pool when you want simple fair distribution.") },
        { QStringLiteral("Workload based"),
            QStringLiteral("Send the case to the eligible advisor with the fewest open support cases, using last "
                           "assignment time to break ties.") },
    };
    for (const auto& [title, text] : rules) {
        auto* item = new ActionItem(title, text, theme::color(kPale));
        rules_.append(item);
        logic.append(item);
    }
    SectionCard* logicCard = sectionCard(QStringLiteral("Assignment logic"), logic);
    logicCard->setObjectName(QStringLiteral("assignmentLogic"));

    auto* rows = new QWidget;
    statusColumn_->setContentsMargins(0, 0, 0, 0);
    statusColumn_->setSpacing(8);
    rows->setLayout(statusColumn_);
    SectionCard* statusCard = sectionCard(QStringLiteral("Live team status"), { noneOnline_, rows });
    statusCard->setObjectName(QStringLiteral("liveTeamStatus"));

    auto* pair = new QWidget;
    // The flow layout keeps the two cards side by side when the width allows and wraps the status
    // card below otherwise.
    auto* wrap = new FlowLayout(16, 16, pair);
    wrap->setContentsMargins(0, 0, 0, 0);
    wrap->addWidget(new PreferredWidth(logicCard, kCardWidth));
    wrap->addWidget(new PreferredWidth(statusCard, kCardWidth));
    column->addWidget(pair);

    auto* cards = new QWidget;
    cardColumn_->setContentsMargins(0, 0, 0, 0);
    cardColumn_->setSpacing(12);
    cards->setLayout(cardColumn_);
    SectionCard* manageCard = sectionCard(QStringLiteral("Manage advisors"), { noAdvisors_, cards }, addAdvisor_);
    manageCard->setObjectName(QStringLiteral("manageAdvisors"));
    column->addWidget(manageCard);
    column->addStretch(1);

    // A choice staff make, never the index refresh() sets.
    connect(mode_, &QComboBox::activated, this,
        [this](int index) { store_.detach(chooseMode(index), QStringLiteral("StaffTeamTab")); });
    // Passing no advisor opens the editor without an existing record; the button is handed on so
    // the guard can disable it.
    connect(addAdvisor_, &QPushButton::clicked, this,
        [this] { store_.detach(openAdvisorEditor(std::nullopt, addAdvisor_), QStringLiteral("StaffTeamTab")); });
    refresh();
}

void StaffTeamTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Same subscription as the support tab: subscribe once when shown inside a scope, then catch
    // up with a refresh.
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !scope->isSubscribed(this)) {
        scope->subscribe(this);
        refresh();
    }
}

void StaffTeamTab::refresh()
{
    const QList<StaffAdvisor>& directory = store_.staffAdvisors;
    // The pointers point into the store's list and are used only within this call.
    QList<const StaffAdvisor*> online;
    for (const StaffAdvisor& advisor : directory)
        if (advisor.isOnline)
            online.append(&advisor);

    const QList<SummaryStat> stats { { QStringLiteral("Total advisors"), QString::number(directory.size()) },
        { QStringLiteral("Online now"), QString::number(online.size()) },
        { QStringLiteral("Routing mode"), modeLabel(store_.supportAssignmentMode) } };
    bool statsChanged = stats.size() != hero_->stats().size();
    for (qsizetype i = 0; !statsChanged && i < stats.size(); ++i)
        statsChanged = stats[i].label != hero_->stats()[i].label || stats[i].value != hero_->stats()[i].value;
    // The hero is updated only when a stat's label or value differs.
    if (statsChanged)
        hero_->setContent(hero_->title(), hero_->subtitle(), stats);

    // setCurrentIndex does not emit activated, so this never starts chooseMode.
    mode_->setCurrentIndex(supportAssignmentModePosition(store_.supportAssignmentMode));

    noneOnline_->setVisible(online.isEmpty());
    // Rows are only added, never removed; the pool's size is the largest online count seen so far.
    while (statusRows_.size() < size_t(online.size())) {
        auto* row = new TeamStatusRow;
        statusColumn_->addWidget(row);
        statusRows_.push_back(row);
    }
    // Example: with 5 rows and 2 advisors online, rows 0 and 1 are filled and shown; rows 2 to 4
    // are hidden and keep their old text.
    for (size_t i = 0; i < statusRows_.size(); ++i) {
        const bool shown = i < size_t(online.size());
        if (shown)
            statusRows_[i]->setAdvisor(
                *online[qsizetype(i)], store_.activeCasesForAdvisor(online[qsizetype(i)]->email));
        statusRows_[i]->setVisible(shown);
    }
    // statusRows() copies this many rows from the pool's front; the loop above keeps it no larger
    // than the pool.
    shownRows_ = int(online.size());

    noAdvisors_->setVisible(directory.isEmpty());
    while (cards_.size() < size_t(directory.size())) {
        auto* card = new TeamAdvisorCard;
        cardColumn_->addWidget(card);
        cards_.push_back(card);
        // The card's advisor is looked up when "Manage" is pressed: the row may show
        // someone else by then.
        connect(card->manageButton(), &QPushButton::clicked, this, [this, card] {
            // If the store no longer has an advisor at that address, the press does nothing.
            if (std::optional<StaffAdvisor> advisor = store_.staffAdvisorByEmail(card->email()))
                store_.detach(
                    openAdvisorEditor(std::move(advisor), card->manageButton()), QStringLiteral("StaffTeamTab"));
        });
    }
    // Cards follow directory order, so a card can show a different advisor after the directory
    // changes, which is why the handler reads email() at press time.
    for (size_t i = 0; i < cards_.size(); ++i) {
        const bool shown = i < size_t(directory.size());
        if (shown)
            cards_[i]->setAdvisor(directory[qsizetype(i)], store_.activeCasesForAdvisor(directory[qsizetype(i)].email));
        cards_[i]->setVisible(shown);
    }
    shownCards_ = int(directory.size());
}

QList<TeamStatusRow*> StaffTeamTab::statusRows() const
{
    return QList<TeamStatusRow*>(statusRows_.begin(), statusRows_.begin() + shownRows_);
}

QList<TeamAdvisorCard*> StaffTeamTab::advisorCards() const
{
    // Like statusRows(): only the cards refresh() filled and showed, in directory order.
    return QList<TeamAdvisorCard*>(cards_.begin(), cards_.begin() + shownCards_);
}

QCoro::Task<> StaffTeamTab::chooseMode(int index)
{
    // A choice equal to the store's current mode returns without a store call or notice.
    const SupportAssignmentMode mode = supportAssignmentModeAt(index);
    if (mode == store_.supportAssignmentMode)
        co_return;
    QPointer<StaffTeamTab> self(this);
    bool saved = false;
    {
        // The guard disables the drop-down while the update runs.
        ActionGuard guard(this, { mode_ });
        saved = co_await guard.run(store_.updateSupportAssignmentMode(mode));
        // Stops if the tab was deleted or the guard reports its screen gone, before touching
        // widgets.
        if (!self || guard.screenGone())
            co_return;
    }
    if (!saved) {
        // The store refused or failed: the drop-down shows the mode the store holds.
        refresh();
        co_return;
    }
    // The notice names the chosen mode; the drop-down itself is updated on the next refresh.
    showNotice(this, QStringLiteral("Support routing updated to ") + modeLabel(mode) + QStringLiteral("."));
}

QCoro::Task<> StaffTeamTab::openAdvisorEditor(std::optional<StaffAdvisor> advisor, QPushButton* pressed)
{
    // A second Manage or Add press while an editor is open returns at once.
    if (editorOpen_)
        co_return;
    editorOpen_ = true;
    QPointer<StaffTeamTab> self(this);
    {
        // The pressed button stays disabled while the dialog is open.
        ActionGuard guard(this, { pressed });
        co_await guard.run(showAdvisorAdminDialog(this, std::move(advisor)));
    }
    // The flag is cleared only while the tab still exists; a deleted tab has no flag left to
    // clear.
    if (self)
        editorOpen_ = false;
}

} // namespace velmora
