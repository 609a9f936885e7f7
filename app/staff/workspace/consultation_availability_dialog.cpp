/*
 * Builds the dialog that edits one staff member's weekly consultation slots and the booking note,
 * then sends them to the store. Each slot is a Draft held in drafts_, whose block widget, label
 * field, open switch and remove button are created by appendDraft; signal handlers find their
 * draft by the block pointer, so removing a slot never shifts another's handlers. After each
 * change the handlers rerun updateChips for the open and closed counts, nameDrafts for accessible
 * names by position, and setError to clear the message. loadCalendar swaps all drafts for the
 * chosen calendar's slots, and save() checks the labels before the store call, closing only on
 * success.
 */
#include "app/staff/workspace/consultation_availability_dialog.h"

#include "app/shell/machinery/scroll_content.h"

#include "app/records/record_ids.h"
#include "app/records/user_role.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/field_lines.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/focus_order.h"
#include "app/shell/machinery/form_errors.h"
#include "app/store/velmora_store.h"
#include "platform/core/clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// A pill-shaped count label; the constructor makes two, for open and closed slots, and updateChips
// sets their text.
QLabel* chip(QWidget* parent = nullptr)
{
    auto* label = theme::label(QString(), theme::TextRole::LabelSmall, parent);
    label->setWordWrap(false);
    label->setContentsMargins(10, 4, 10, 4);
    label->setStyleSheet(QStringLiteral("background:#F6F1E7;border-radius:10px;"));
    return label;
}

} // namespace

ConsultationAvailabilityDialog::ConsultationAvailabilityDialog(VelmoraStore& store, int contentWidth, QWidget* parent)
    : DialogCard(QStringLiteral("Consultation availability"), parent)
    , store_(store)
    , openChip_(chip())
    , closedChip_(chip())
    , draftList_(new QVBoxLayout)
    , addSlot_(theme::outlinedButton(QStringLiteral("Add another time slot")))
    , error_(theme::label(QString(), theme::TextRole::BodyMedium))
    , note_(new QPlainTextEdit)
{
    setObjectName(QStringLiteral("consultationAvailabilityDialog"));
    setContentWidth(contentWidth);

    // With nobody signed in the email starts out empty; save() refuses to send while the chosen
    // calendar still has no email.
    const QString signedIn = normalisedEmail(store_.currentUserEmail.value_or(QString()));
    const bool mainAdmin = isMainAdminEmail(signedIn);
    const QList<StaffConsultationAvailability> calendars = store_.consultationStaffCalendars();
    // Staff always edit their own calendar, so a save never overwrites a colleague's
    // slots; only the main administrator falls back to the first calendar listed.
    QString email = signedIn;
    // For example, a main administrator with no calendar of their own, and calendars listed for
    // two colleagues, lands on the first colleague's calendar and gets the chooser.
    if (mainAdmin && !calendars.isEmpty()
        && std::none_of(calendars.begin(), calendars.end(),
            [&](const StaffConsultationAvailability& c) { return normalisedEmail(c.staffEmail) == signedIn; }))
        email = calendars.first().staffEmail;
    // A chooser is offered only with two calendars or more; otherwise a fixed owner line names the
    // calendar being edited.
    const bool withChooser = mainAdmin && calendars.size() >= 2;

    auto* content = new ScrollContent;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(theme::label(withChooser
            ? QStringLiteral("Each staff member keeps a personal consultation calendar. Choose a staff member "
                             "below, then add or close the slots students can book with them.")
            : QStringLiteral("Edit the personal consultation times students can book with you. Add more "
                             "slots, rename them, or temporarily close any time you do not want students to "
                             "pick."),
        theme::TextRole::BodyMedium));

    // Each item keeps the staff email as its data, which loadCalendar receives when the user picks
    // it.
    if (withChooser) {
        chooser_ = new QComboBox;
        chooser_->setObjectName(QStringLiteral("staffCalendarChooser"));
        for (const StaffConsultationAvailability& calendar : calendars)
            chooser_->addItem(calendar.staffName, calendar.staffEmail);
        column->addWidget(theme::labelledField(QStringLiteral("Staff calendar"), chooser_));
    } else {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("calendarOwnerBox"));
        box->setStyleSheet(QStringLiteral("#calendarOwnerBox{background:#F6F1E7;border-radius:14px;}"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(14, 12, 14, 12);
        auto* icon = new QLabel;
        icon->setPixmap(makeIcon(Icon::Person, theme::color(theme::kSeed)).pixmap(20, 20));
        row->addWidget(icon);
        // Only this branch sets owner_; loadCalendar updates its text when it exists.
        owner_ = theme::label(QString(), theme::TextRole::BodyMedium);
        owner_->setObjectName(QStringLiteral("calendarOwner"));
        QFont bold = owner_->font();
        bold.setBold(true);
        owner_->setFont(bold);
        row->addWidget(owner_, 1);
        column->addWidget(box);
    }

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addWidget(openChip_);
    chips->addWidget(closedChip_);
    chips->addStretch(1);
    column->addLayout(chips);

    draftList_->setContentsMargins(0, 0, 0, 0);
    draftList_->setSpacing(12);
    // The slots' own widget holds their place in the Tab order for slots added later.
    auto* draftBox = new QWidget;
    draftBox->setLayout(draftList_);
    column->addWidget(draftBox);
    addSlot_->setObjectName(QStringLiteral("addSlotButton"));
    column->addWidget(addSlot_, 0, Qt::AlignLeft);
    error_->setObjectName(QStringLiteral("availabilityError"));
    theme::styleLabel(error_, theme::TextRole::BodyMedium, QColor(0xB4, 0x53, 0x09), QFont::Bold);
    error_->hide();
    bringIntoViewWhenShown(error_);
    column->addWidget(error_);
    note_->setObjectName(QStringLiteral("bookingNoteField"));
    showLines(note_, 3);
    // The note is filled once from store_.consultationAvailability and loadCalendar never changes
    // it, so switching calendars keeps whatever was typed.
    note_->setPlainText(store_.consultationAvailability.guidanceNote);
    column->addWidget(theme::labelledField(QStringLiteral("Student-facing booking note"), note_));

    body()->addWidget(content);

    cancel_ = addAction(QStringLiteral("Cancel"), Cancel);
    save_ = addAction(QStringLiteral("Save availability"), Saved, true);
    save_->setObjectName(QStringLiteral("saveAvailabilityButton"));
    // Save closes the dialog only once the store took the calendar.
    disconnect(save_, &QPushButton::clicked, this, nullptr);
    connect(save_, &QPushButton::clicked, this, [this] {
        store_.detach(save(), QStringLiteral("ConsultationAvailabilityDialog"), QStringLiteral("Save availability"));
    });
    connect(addSlot_, &QPushButton::clicked, this, [this] {
        ConsultationSlotDefinition slot;
        // The time-based id tells new slots apart from loaded ones and from each other; the empty
        // label must be filled in before save() accepts it.
        slot.id = QStringLiteral("slot-%1").arg(records::uniqueTimeMicros());
        slot.isAvailable = true;
        appendDraft(slot);
        updateChips();
        setError({});
    });

    // Loaded before the chooser's index is set, since that index comes from selectedStaffEmail_ as
    // loadCalendar resolved it.
    loadCalendar(email);
    if (chooser_) {
        chooser_->setCurrentIndex(std::max(0, chooser_->findData(selectedStaffEmail_)));
        // Picking another calendar throws away the unsaved drafts of the current one; activated is
        // user-only, so the index set above triggers no reload.
        connect(chooser_, &QComboBox::activated, this, [this](int index) {
            loadCalendar(chooser_->itemData(index).toString());
            setError({});
        });
    }
}

ConsultationAvailabilityDialog::~ConsultationAvailabilityDialog() = default;

QString ConsultationAvailabilityDialog::nameFor(const QString& email) const
{
    return store_.visibleStaffName(email, emailLocalPart(email));
}

void ConsultationAvailabilityDialog::loadCalendar(const QString& email)
{
    const StaffConsultationAvailability calendar = store_.consultationCalendarForStaff(email, nameFor(email));
    // A calendar returned without an email keeps the one asked for, so save() still has an owner
    // to write to.
    selectedStaffEmail_ = calendar.staffEmail.isEmpty() ? email : calendar.staffEmail;
    // Old drafts go before the new ones are appended, so the names and the Tab order are rebuilt
    // from the new slots only.
    clearDrafts();
    for (const ConsultationSlotDefinition& slot : calendar.weeklySlots)
        appendDraft(slot);
    if (owner_)
        owner_->setText(QStringLiteral("Managing bookings for ") + nameFor(selectedStaffEmail_));
    updateChips();
}

void ConsultationAvailabilityDialog::appendDraft(const ConsultationSlotDefinition& slot)
{
    Draft draft;
    draft.id = slot.id;
    draft.block = new QWidget;
    auto* layout = new QVBoxLayout(draft.block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* top = new QHBoxLayout;
    draft.label = new QLineEdit(slot.label);
    draft.label->setPlaceholderText(QStringLiteral("Example: Monday, 10:00 AM"));
    top->addWidget(theme::labelledField(QStringLiteral("Slot label"), draft.label), 1);
    draft.remove = theme::textButton(QString());
    draft.remove->setIcon(makeIcon(Icon::Block, theme::color(theme::kSeed)));
    nameIconButton(draft.remove, QStringLiteral("Remove slot"));
    top->addWidget(draft.remove, 0, Qt::AlignBottom);
    layout->addLayout(top);
    draft.open = new QCheckBox;
    draft.open->setChecked(slot.isAvailable);
    layout->addWidget(draft.open);
    draft.subtitle = theme::label(QString(), theme::TextRole::BodySmall);
    draft.subtitle->setContentsMargins(28, 0, 0, 0);
    layout->addWidget(draft.subtitle);
    draftList_->addWidget(draft.block);

    // Handlers capture the block, not an index, because removing a slot shifts the positions of
    // the ones after it.
    QWidget* block = draft.block;
    connect(draft.label, &QLineEdit::textEdited, this, [this] {
        setError({});
        nameDrafts();
    });
    // Only the toggled slot's texts change, but both counts and every accessible name are
    // refreshed.
    connect(draft.open, &QCheckBox::toggled, this, [this, block] {
        for (const Draft& d : drafts_)
            if (d.block == block)
                showDraftState(d);
        updateChips();
        setError({});
        nameDrafts();
    });
    connect(draft.remove, &QPushButton::clicked, this, [this, block] {
        removeDraft(block);
        updateChips();
        setError({});
        nameDrafts();
    });
    // The new draft is pushed after its texts are set, so nameDrafts and the Tab order below
    // include it.
    showDraftState(draft);
    drafts_.push_back(draft);
    nameDrafts();
    QList<QWidget*> blocks;
    for (const Draft& d : drafts_)
        blocks.append(d.block);
    // Rebuilt over all blocks after each append, so Tab walks the slots in list order.
    followTilesInTabOrder(draftList_->parentWidget(), blocks);
}

void ConsultationAvailabilityDialog::nameDrafts()
{
    for (size_t i = 0; i < drafts_.size(); ++i) {
        const Draft& draft = drafts_[i];
        // Numbers are 1-based positions, so after the second of three slots goes the third is
        // announced as slot 2.
        const QString number = QStringLiteral("slot ") + QString::number(i + 1);
        const QString label = draft.label->text().trimmed();
        const QString item = label.isEmpty() ? number : label;
        // The label field's name uses only the number, so it stays the same while the user types
        // in it; the other two controls use the typed label when there is one.
        draft.label->setAccessibleName(QStringLiteral("Slot label: ") + number);
        nameForItem(draft.remove, item);
        nameForItem(draft.open, item);
    }
}

void ConsultationAvailabilityDialog::showDraftState(const Draft& draft)
{
    const bool open = draft.open->isChecked();
    draft.open->setText(
        open ? QStringLiteral("Students can book this time") : QStringLiteral("Students cannot book this time"));
    draft.subtitle->setText(open ? QStringLiteral("This slot is currently open for booking.")
                                 : QStringLiteral("Keep the slot saved, but hide it from student booking for now."));
}

void ConsultationAvailabilityDialog::removeDraft(QWidget* block)
{
    // A block that is not among the drafts, such as one already removed, is ignored.
    const auto it = std::find_if(drafts_.begin(), drafts_.end(), [block](const Draft& d) { return d.block == block; });
    if (it == drafts_.end())
        return;
    drafts_.erase(it);
    // Hidden at once so it leaves the view now; deleted later because the click that asked for it
    // comes from its own remove button.
    block->hide();
    block->deleteLater();
}

void ConsultationAvailabilityDialog::clearDrafts()
{
    for (const Draft& draft : drafts_) {
        draft.block->hide();
        draft.block->deleteLater();
    }
    drafts_.clear();
}

void ConsultationAvailabilityDialog::updateChips()
{
    // For example, five slots with three switched on read "3 open" and "2 closed".
    const auto open = std::count_if(drafts_.begin(), drafts_.end(), [](const Draft& d) { return d.open->isChecked(); });
    openChip_->setText(QString::number(open) + QStringLiteral(" open"));
    closedChip_->setText(QString::number(qsizetype(drafts_.size()) - open) + QStringLiteral(" closed"));
}

void ConsultationAvailabilityDialog::setError(const QString& text)
{
    error_->setText(text);
    // An empty text hides the message, which is how every edit clears it.
    error_->setVisible(!text.isEmpty());
}

QString ConsultationAvailabilityDialog::errorText() const
{
    return error_->text();
}

QLineEdit* ConsultationAvailabilityDialog::draftLabel(int index) const
{
    return drafts_.at(std::size_t(index)).label;
}

QCheckBox* ConsultationAvailabilityDialog::draftSwitch(int index) const
{
    return drafts_.at(std::size_t(index)).open;
}

QPushButton* ConsultationAvailabilityDialog::draftRemoveButton(int index) const
{
    return drafts_.at(std::size_t(index)).remove;
}

QCoro::Task<> ConsultationAvailabilityDialog::save()
{
    // The checks run before the guard, so an error leaves every button enabled and nothing is
    // sent.
    QList<ConsultationSlotDefinition> weekly;
    QSet<QString> seen;
    for (const Draft& draft : drafts_) {
        const QString label = draft.label->text().trimmed();
        if (label.isEmpty()) {
            setError(QStringLiteral("Every consultation slot needs a clear day and time label."));
            co_return;
        }
        // Labels are trimmed and lower-cased before the check, so "Monday 10:00" and " monday
        // 10:00" clash.
        if (seen.contains(label.toLower())) {
            setError(QStringLiteral("Two consultation slots cannot use the same label."));
            co_return;
        }
        seen.insert(label.toLower());
        // Slots keep their ids, loaded or new, and their order in the list.
        weekly.append({ draft.id, label, draft.open->isChecked() });
    }
    // Checked after the slots, so an empty label is reported before a missing calendar.
    const QString email = normalisedEmail(selectedStaffEmail_);
    if (email.isEmpty()) {
        setError(QStringLiteral("Choose the staff calendar you want to manage first."));
        co_return;
    }
    // Save, Cancel and the add button are held disabled while the store works, so the drafts
    // cannot change under the call.
    ActionGuard guard(this, { save_, cancel_, addSlot_ });
    // The note goes trimmed, with the calendar's normalised email and its staff name; on failure
    // the dialog stays open with every draft.
    if (!co_await guard.run(store_.updateConsultationAvailabilityForStaffAndSync(
            note_->toPlainText().trimmed(), std::move(weekly), email, nameFor(email))))
        co_return;
    finish(Saved);
}

QCoro::Task<> openConsultationAvailabilityDialog(QWidget* from, VelmoraStore& store)
{
    // Sized from the window of `from` with 620 as the wide limit; the answer is awaited but not
    // used.
    auto* dialog = new ConsultationAvailabilityDialog(store, int(responsiveDialogWidth(from, 620)));
    co_await openDialog(from, dialog);
}

} // namespace velmora
