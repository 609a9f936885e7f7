/*
 * Builds and keeps current the staff consultations view: hero counts over the store's
 * consultations, one reusable row per consultation, and the signed-in member's weekly booking
 * slots with open and closed totals. refresh is the single entry point: it recomputes the hero
 * stats, then refreshRows and refreshCalendar update the existing widgets. New widgets are created
 * only when the data outgrows the current ones. Rows are never deleted, only hidden, while slot
 * chips are rebuilt as a set whenever their availability-and-label keys change. The tab subscribes
 * to its enclosing store scope on its first show, and the manage button hands the availability
 * dialog to the store to run detached.
 */
#include "app/staff/workspace/staff_consultations_tab.h"

#include "app/records/user_role.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/label_text.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/staff/workspace/consultation_availability_dialog.h"
#include "app/staff/workspace/staff_chip.h"
#include "app/store/velmora_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// Shown in place of the store's guidance note whenever that note is empty.
const QString kDefaultBookingNote
    = QStringLiteral("Students now book from each staff calendar directly. The slots below are the times currently "
                     "open in your own consultation schedule.");

// Builds one consultation row with empty texts for refreshRows to fill in. The box has no parent
// until refreshRows adds it to the row column. Its status chip starts with no glyph and the
// neutral tint, and from then on only its text changes.
StaffConsultationsTab::Row makeRow()
{
    StaffConsultationsTab::Row row;
    row.box = new QWidget;
    row.box->setObjectName(QStringLiteral("consultationRow"));
    row.box->setAttribute(Qt::WA_StyledBackground);
    row.box->setStyleSheet(
        QStringLiteral("#consultationRow { background: white; border: 1px solid #EBE4D5; border-radius: 16px; }"));
    auto* line = new QHBoxLayout(row.box);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(iconPixmap(Icon::Calendar, 22, theme::color(theme::kSeed)));
    icon->setFixedSize(24, 24);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    row.title = theme::label(QString(), theme::TextRole::TitleSmall);
    row.subtitle = theme::label(QString(), theme::TextRole::BodyMedium);
    texts->addWidget(row.title);
    texts->addWidget(row.subtitle);
    line->addLayout(texts, 1);
    row.status = new StaffChip(ChipGlyph::none, QString(), theme::color(chip_tint::kNeutral));
    row.status->setObjectName(QStringLiteral("consultationStatus"));
    line->addWidget(row.status, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

// slotFlow_ takes slotBox_ as its parent widget, so slotBox_ must be built first; the member
// declaration order in the header guarantees this.
StaffConsultationsTab::StaffConsultationsTab(VelmoraStore& store, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , hero_(new HeroSummary(QStringLiteral("Consultation workflow"),
          QStringLiteral("Keep the advisory calendar aligned with course counselling, document reviews, visa calls, "
                         "and post-offer support."),
          {}))
    , rowColumn_(new QVBoxLayout)
    , note_(theme::label(QString(), theme::TextRole::BodyMedium))
    , slotBox_(new QWidget)
    , slotFlow_(new FlowLayout(8, 8, slotBox_))
    , openCount_(new StaffChip(ChipGlyph::check, QString(), theme::color(chip_tint::kOpen)))
    , closedCount_(new StaffChip(ChipGlyph::pause, QString(), theme::color(chip_tint::kClosed)))
    , calendarCount_(new StaffChip(ChipGlyph::calendar, QString(), theme::color(chip_tint::kNeutral)))
    , manage_(theme::outlinedButton(QString()))
{
    setObjectName(QStringLiteral("staffConsultationsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(hero_);

    auto* rows = new QWidget;
    rowColumn_->setContentsMargins(0, 0, 0, 0);
    rowColumn_->setSpacing(10);
    rows->setLayout(rowColumn_);
    // The empty-state label sits first in the same column as the rows, so it stays above any rows
    // added later, and refresh only toggles its visibility.
    noRows_ = theme::label(QStringLiteral("No consultations booked yet."), theme::TextRole::BodyMedium);
    noRows_->setObjectName(QStringLiteral("noConsultations"));
    rowColumn_->addWidget(noRows_);
    column->addWidget(sectionCard(QStringLiteral("Upcoming consultations"), { rows }));

    note_->setObjectName(QStringLiteral("bookingNote"));
    slotFlow_->setContentsMargins(0, 0, 0, 0);
    auto* counts = new QWidget;
    auto* countFlow = new FlowLayout(8, 8, counts);
    countFlow->setContentsMargins(0, 0, 0, 0);
    openCount_->setObjectName(QStringLiteral("openSlotCount"));
    closedCount_->setObjectName(QStringLiteral("closedSlotCount"));
    calendarCount_->setObjectName(QStringLiteral("staffCalendarCount"));
    countFlow->addWidget(openCount_);
    countFlow->addWidget(closedCount_);
    countFlow->addWidget(calendarCount_);
    manage_->setObjectName(QStringLiteral("manageBookingSlots"));
    manage_->setIcon(makeIcon(Icon::Calendar, theme::color(theme::kSeed)));
    auto* buttonRow = new QWidget;
    auto* buttonLine = new QHBoxLayout(buttonRow);
    buttonLine->setContentsMargins(0, 0, 0, 0);
    buttonLine->addWidget(manage_);
    buttonLine->addStretch(1);
    column->addWidget(
        sectionCard(QStringLiteral("Student booking availability"), { note_, slotBox_, counts, buttonRow }));
    column->addStretch(1);

    // The dialog's task is handed to store_.detach, tagged with the tab's name, rather than
    // awaited, so the click handler returns at once.
    connect(manage_, &QPushButton::clicked, this, [this] {
        store_.detach(openConsultationAvailabilityDialog(this, store_), QStringLiteral("StaffConsultationsTab"));
    });
    // Fills every widget once at construction, before any scope subscription exists.
    refresh();
}

void StaffConsultationsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Subscribes only on the first show inside a scope; later shows find the tab already
    // subscribed and do not refresh again. The refresh here picks up any store changes made before
    // the subscription.
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !scope->isSubscribed(this)) {
        scope->subscribe(this);
        refresh();
    }
}

QList<StaffConsultationsTab::Row> StaffConsultationsTab::rows() const
{
    // rows_ can hold more widgets than there are consultations. Only the first shownRows_ are
    // visible, so the copy stops there.
    return QList<Row>(rows_.begin(), rows_.begin() + shownRows_);
}

void StaffConsultationsTab::refresh()
{
    // Every loaded consultation counts, whatever its status or advisor.
    const QList<ConsultationRecord>& consultations = store_.consultations;
    noRows_->setVisible(consultations.isEmpty());
    // Counts exact topic matches only; a topic spelled any other way counts toward neither call
    // stat.
    const auto topicCount = [&](const QString& topic) {
        return std::count_if(consultations.begin(), consultations.end(),
            [&](const ConsultationRecord& consultation) { return consultation.topic == topic; });
    };
    const QList<SummaryStat> stats { { QStringLiteral("Scheduled"), QString::number(consultations.size()) },
        { QStringLiteral("Course calls"), QString::number(topicCount(QStringLiteral("University & course guidance"))) },
        { QStringLiteral("Visa calls"), QString::number(topicCount(QStringLiteral("Visa guidance"))) } };
    // Compares against the hero's current stats first and calls setContent only when the count, a
    // label or a value differs, keeping the title and subtitle as they are. For example, three
    // consultations with one course call and no visa call give 3, 1, 0, and a later refresh with
    // the same data leaves the hero alone.
    bool statsChanged = stats.size() != hero_->stats().size();
    for (qsizetype i = 0; !statsChanged && i < stats.size(); ++i)
        statsChanged = stats[i].label != hero_->stats()[i].label || stats[i].value != hero_->stats()[i].value;
    if (statsChanged)
        hero_->setContent(hero_->title(), hero_->subtitle(), stats);

    refreshRows();
    refreshCalendar();
}

void StaffConsultationsTab::refreshRows()
{
    const QList<ConsultationRecord>& consultations = store_.consultations;
    // Grows the row pool to the consultation count but never shrinks it. With 5 rows built and 3
    // consultations, rows 3 and 4 are hidden and kept for a later refresh.
    while (rows_.size() < size_t(consultations.size())) {
        rows_.push_back(makeRow());
        rowColumn_->addWidget(rows_.back().box);
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        const bool shown = qsizetype(i) < consultations.size();
        row.box->setVisible(shown);
        if (!shown)
            continue;
        const ConsultationRecord& consultation = consultations[qsizetype(i)];
        setTextIfChanged(row.title, consultation.studentName);
        // The subtitle joins the topic and time slot with " | " between them.
        setTextIfChanged(row.subtitle, consultation.topic + QStringLiteral(" | ") + consultation.timeSlot);
        // The status chip shows the record's status text as it is; its glyph and tint stay as
        // makeRow set them.
        row.status->setText(consultation.status);
    }
    // Recorded for rows(), which must not expose the hidden surplus rows.
    shownRows_ = consultations.size();
}

void StaffConsultationsTab::refreshCalendar()
{
    // With no signed-in address, the lookups get an empty e-mail and the fallback name is "Staff
    // member". Otherwise the fallback name is the part of the address before the @.
    const QString email = store_.currentUserEmail.value_or(QString());
    const QString defaultName = email.isEmpty() ? QStringLiteral("Staff member") : email.section(u'@', 0, 0);
    const StaffConsultationAvailability calendar
        = store_.consultationCalendarForStaff(email, store_.visibleStaffName(email, defaultName));
    const bool isMainAdmin = isMainAdminEmail(email);

    // A note of blanks is the member's own text; only an empty note gives way.
    const QString note = store_.consultationAvailability.guidanceNote;
    // The note comes from the store's shared availability, not from the member's calendar.
    setTextIfChanged(note_, note.isEmpty() ? kDefaultBookingNote : note);

    // Each key is "1" or "0" for availability followed by the slot label, so the key list changes
    // when a slot opens, closes, is renamed, added, removed or reordered. For example, an open
    // slot labelled Mon 10:00 gives the key "1Mon 10:00".
    QStringList keys;
    int open = 0;
    for (const ConsultationSlotDefinition& slot : calendar.weeklySlots) {
        keys.append((slot.isAvailable ? QStringLiteral("1") : QStringLiteral("0")) + slot.label);
        open += slot.isAvailable ? 1 : 0;
    }
    // Only on a change are the chips deleted and rebuilt in calendar order; an unchanged calendar
    // keeps its chip widgets.
    if (keys != slotKeys_) {
        qDeleteAll(slotChips_);
        slotChips_.clear();
        for (const ConsultationSlotDefinition& slot : calendar.weeklySlots) {
            auto* chip = new StaffChip(slot.isAvailable ? ChipGlyph::check : ChipGlyph::pause, slot.label,
                theme::color(slot.isAvailable ? chip_tint::kOpen : chip_tint::kClosed));
            chip->setObjectName(QStringLiteral("slotChip"));
            slotFlow_->addWidget(chip);
            slotChips_.append(chip);
        }
        slotKeys_ = keys;
    }
    // Closed is the slot total minus open; for example, five slots with three open give 3 open and
    // 2 closed.
    const int closed = int(calendar.weeklySlots.size()) - open;
    openCount_->setText(QString::number(open) + QStringLiteral(" open in your calendar"));
    closedCount_->setText(QString::number(closed) + QStringLiteral(" closed for now"));
    // The staff-calendar count is computed only for the main administrator. For anyone else the
    // chip is hidden and keeps whatever text it had.
    calendarCount_->setVisible(isMainAdmin);
    if (isMainAdmin)
        calendarCount_->setText(
            QString::number(store_.consultationStaffCalendars().size()) + QStringLiteral(" staff calendars"));
    const QString manage
        = isMainAdmin ? QStringLiteral("Manage booking slots") : QStringLiteral("Manage my booking slots");
    // The comparison means an unchanged caption is not set again.
    if (manage_->text() != manage)
        manage_->setText(manage);
}

} // namespace velmora
