/*
 * Builds the staff settings page: a form for the signed-in member's name, specialty and
 * availability, a hero card that echoes those choices, and a sign-out button. The first show
 * subscribes the page to its scope and fills the form from the store's directory entry. Later
 * refresh calls fill only the fields whose edited flag is clear, and filling_ stops the
 * availability handler from counting a programmatic fill as an edit. The chosen specialty is kept
 * in specialty_, apart from the combo box, so a stored value outside the menu survives a save.
 * Save and sign-out run as detached coroutines under an ActionGuard over both buttons, and a
 * successful save clears the edited flags and fills the form again.
 */
#include "app/staff/workspace/staff_profile_page.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/road/session_router.h"
#include "app/staff/workspace/staff_icons.h"
#include "app/store/velmora_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Shown and stored when there is no directory entry or specialty_ is empty; it is also the first
// menu choice.
const QString kDefaultSpecialty = QStringLiteral("Admissions");
// Each field is capped at 320 px, and the save button spans both columns: 2 × 320 plus the 16 px
// column gap gives 656.
constexpr int kControlWidth = 320;
constexpr int kSaveWidth = 656;

} // namespace

const QStringList& staffSpecialtyChoices()
{
    static const QStringList choices { QStringLiteral("Admissions"), QStringLiteral("Visa"),
        QStringLiteral("Accommodation"), QStringLiteral("Jobs"), QStringLiteral("Documents") };
    return choices;
}

StaffProfilePage::StaffProfilePage(QString staffEmail, QWidget* parent)
    : ScreenPage(QStringLiteral("Staff Settings"), parent)
    , staffEmail_(std::move(staffEmail))
    , name_(new QLineEdit)
    , email_(new QLineEdit)
    , specialtyBox_(new QComboBox)
    , available_(new QCheckBox(QStringLiteral("Available for assignment")))
    , save_(theme::filledButton(QStringLiteral("Save Staff Settings")))
    , signOut_(theme::textButton(QStringLiteral("Sign out of staff workspace")))
{
    setObjectName(QStringLiteral("staffProfilePage"));
    QVBoxLayout* column = scrollColumn();
    hero_ = new HeroSummary(QStringLiteral("Advisor profile"),
        QStringLiteral(
            "Control how support cases are assigned by keeping your name, specialty, and availability accurate."),
        {});
    column->addWidget(hero_);
    column->addSpacing(16);

    name_->setObjectName(QStringLiteral("advisorNameField"));
    email_->setObjectName(QStringLiteral("staffEmailField"));
    email_->setText(staffEmail_);
    // Disabled because a save always sends staffEmail_, never this field's text.
    email_->setEnabled(false);
    specialtyBox_->setObjectName(QStringLiteral("specialtyBox"));
    specialtyBox_->addItems(staffSpecialtyChoices());
    available_->setObjectName(QStringLiteral("availableSwitch"));
    // Runs before the toggled connection below, so this initial check marks no edit.
    available_->setChecked(true);
    save_->setObjectName(QStringLiteral("saveStaffSettings"));
    save_->setIcon(makeIcon(Icon::Check, Qt::white));
    signOut_->setObjectName(QStringLiteral("staffSignOutButton"));
    signOut_->setIcon(staffIcon(StaffIcon::Logout, theme::color(theme::kSeed)));

    // Two columns of fields that share the form's width up to their own, with the save
    // button across both: in a narrow window the fields narrow instead of running past
    // the form's edge.
    auto* form = new QWidget;
    auto* grid = new QGridLayout(form);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    const QList<QWidget*> fields { theme::labelledField(QStringLiteral("Advisor name"), name_),
        theme::labelledField(QStringLiteral("Staff email"), email_),
        theme::labelledField(QStringLiteral("Specialty"), specialtyBox_), available_ };
    for (qsizetype i = 0; i < fields.size(); ++i) {
        fields[i]->setMinimumWidth(0);
        fields[i]->setMaximumWidth(kControlWidth);
        fields[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Index i places the four fields in a 2×2 grid: 0 → (0,0), 1 → (0,1), 2 → (1,0), and the
        // switch at 3 → (1,1).
        grid->addWidget(fields[i], int(i / 2), int(i % 2));
    }
    save_->setMaximumWidth(kSaveWidth);
    save_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(save_, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Beyond both fields' widths the room is left empty on the right.
    grid->setColumnStretch(2, 0);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    form->setObjectName(QStringLiteral("advisorForm"));
    form->setAttribute(Qt::WA_StyledBackground);
    form->setStyleSheet(QStringLiteral("#advisorForm { background: %1; border: 1px solid %2; border-radius: 24px; }")
                            .arg(QColor(theme::kFieldFill).name(), QColor(theme::kBorder).name()));
    form->setContentsMargins(18, 18, 18, 18);
    column->addWidget(form);
    column->addSpacing(16);

    auto* access = new QWidget;
    auto* accessRow = new QHBoxLayout(access);
    accessRow->setContentsMargins(0, 0, 0, 0);
    accessRow->addWidget(signOut_);
    accessRow->addStretch(1);
    column->addWidget(sectionCard(QStringLiteral("Workspace access"), { access }));
    column->addStretch(1);

    // textEdited fires only on user typing, not on setText, so refresh filling the name never sets
    // the flag.
    connect(name_, &QLineEdit::textEdited, this, [this] { nameEdited_ = true; });
    // activated fires only on a user's pick, so showSpecialty's setCurrentIndex never marks the
    // specialty as edited.
    connect(specialtyBox_, &QComboBox::activated, this, [this](int index) {
        specialty_ = specialtyBox_->itemText(index);
        specialtyEdited_ = true;
        showHero();
    });
    connect(available_, &QCheckBox::toggled, this, [this] {
        // toggled also fires for setChecked inside refresh; without this guard, every fill would
        // freeze availability against later refreshes.
        if (filling_)
            return;
        availabilityEdited_ = true;
        showHero();
    });
    connect(save_, &QPushButton::clicked, this,
        [this] { VelmoraScope::of(this).detach(save(), QStringLiteral("Staff settings save")); });
    connect(signOut_, &QPushButton::clicked, this,
        [this] { VelmoraScope::of(this).detach(signOut(), QStringLiteral("Staff workspace sign-out")); });
    showSpecialty();
    showHero();
}

void StaffProfilePage::showEvent(QShowEvent* event)
{
    if (VelmoraScope* scope = VelmoraScope::find(this)) {
        // Only the first show after subscribing triggers a fill; later shows do not refresh.
        const bool first = !scope->isSubscribed(this);
        scope->subscribe(this);
        if (first)
            refresh();
    }
    ScreenPage::showEvent(event);
}

void StaffProfilePage::refresh()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    // Without a scope there is no store to read, so the fields keep their current values.
    if (!scope)
        return;
    const std::optional<StaffAdvisor> entry = scope->store().staffAdvisorByEmail(staffEmail_);
    filling_ = true;
    if (!nameEdited_)
        name_->setText(entry ? entry->name : staffEmail_.section(u'@', 0, 0));
    if (!specialtyEdited_)
        specialty_ = entry ? entry->specialty : kDefaultSpecialty;
    if (!availabilityEdited_)
        available_->setChecked(entry ? entry->isAvailable : true);
    filling_ = false;
    // The box is updated after filling_ clears; setCurrentIndex does not emit activated, so no
    // edit is recorded.
    showSpecialty();
    showHero();
}

void StaffProfilePage::showSpecialty()
{
    // A stored specialty outside the choices shows no choice and is kept as it is.
    const QString shown = specialty_.isEmpty() ? kDefaultSpecialty : specialty_;
    // For example, a stored "Finance" gives indexOf -1, the box shows no selection, and specialty_
    // still holds "Finance" for the next save.
    specialtyBox_->setCurrentIndex(int(staffSpecialtyChoices().indexOf(shown)));
}

void StaffProfilePage::showHero()
{
    // Title and subtitle are passed back unchanged; only the three pills are rebuilt, with an
    // empty specialty shown as the default.
    hero_->setContent(hero_->title(), hero_->subtitle(),
        { { QStringLiteral("Availability"),
              available_->isChecked() ? QStringLiteral("Available") : QStringLiteral("Offline") },
            { QStringLiteral("Specialty"), specialty_.isEmpty() ? kDefaultSpecialty : specialty_ },
            { QStringLiteral("Source"), QStringLiteral("Velmora database") } });
}

QCoro::Task<> StaffProfilePage::save()
{
    // The guard lives for the whole coroutine, including the await, and covers both buttons.
    ActionGuard guard(this, { save_, signOut_ });
    VelmoraStore& store = VelmoraScope::of(this);
    // The values are captured before the await, so anything typed while the save runs is not what
    // gets stored.
    const QString name = name_->text();
    const QString specialty = specialty_;
    const bool available = available_->isChecked();
    // On failure the edited flags stay set, so the user's unsaved values survive later refreshes.
    if (!co_await guard.run(store.updateStaffProfileAndSync(staffEmail_, available, name, specialty)))
        co_return;
    // The flags are cleared before refresh so that it reloads every field from the directory as
    // saved.
    nameEdited_ = false;
    specialtyEdited_ = false;
    availabilityEdited_ = false;
    refresh();
    showNotice(this, QStringLiteral("Staff profile updated."));
}

QCoro::Task<> StaffProfilePage::signOut()
{
    ActionGuard guard(this, { save_, signOut_ });
    co_await signOutToLaunch(this);
}

} // namespace velmora
