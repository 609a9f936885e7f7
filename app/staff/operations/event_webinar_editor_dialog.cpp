/*
 * Builds and runs the dialog that creates or edits an event or webinar record. The constructor
 * fills the fields from the given record or from defaults, sizes them from the window, and lays
 * them out in a flow layout. The start button runs pickStart, which asks for a date and then a
 * time. Save runs save: it validates the fields, assigns a new id once per dialog, builds the
 * record with eventToSave, and upserts it under an ActionGuard before finishing the card.
 * showEventWebinarEditor finds the store through the VelmoraScope above the opener and awaits the
 * answer; openEventWebinarEditor detaches that same task on the store.
 */
#include "app/staff/operations/event_webinar_editor_dialog.h"

#include "app/records/date_format.h"
#include "app/records/record_ids.h"
#include "app/shell/kit/date_picker_dialog.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/time_picker_dialog.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/operations/editor_fields.h"
#include "app/staff/operations/record_editor_icons.h"
#include "app/store/velmora_store.h"

#include "platform/core/clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

// Passed to every dialog_sizing call below as this editor's width.
constexpr double kEventEditorWidth = 680;

const QString kLinkNotice = QStringLiteral("Enter a meeting link that starts with http:// or https://.");

// A stored category missing from this list is not dropped: choiceBox adds it as an extra entry.
const QStringList& eventCategories()
{
    static const QStringList values { QStringLiteral("Open day"), QStringLiteral("Visa briefing"),
        QStringLiteral("Pre-departure"), QStringLiteral("Scholarship webinar"), QStringLiteral("Student life") };
    return values;
}

// Blank or whitespace-only text gives the fallback. For example, "  " in the location field saves
// "Online"; any other text is saved trimmed.
QString orDefault(const QString& text, const QString& fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace

// Unparseable text such as "" or "fifty" gives 50. Zero and negatives rise to 1, so "-3" saves 1,
// while " 120 " saves 120.
qint64 capacityFromText(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return std::max<qint64>(ok ? value : 50, 1);
}

EventWebinarEditorDialog::EventWebinarEditorDialog(
    VelmoraStore& store, std::optional<EventWebinarRecord> event, const QWidget* sizing)
    : DialogCard(event ? QStringLiteral("Manage event") : QStringLiteral("Add event"))
    , store_(store)
    , event_(std::move(event))
    , title_(new QLineEdit(event_ ? event_->title : QString()))
    , location_(new QLineEdit(event_ ? event_->location : QStringLiteral("Online")))
    , capacity_(new QLineEdit(event_ ? QString::number(event_->capacity) : QStringLiteral("50")))
    , host_(new QLineEdit(event_ ? event_->hostLabel : QStringLiteral("Velmora Team")))
    , meetingUrl_(new QLineEdit(event_ ? event_->meetingUrl : QString()))
    , summary_(new QTextEdit)
    , notes_(new QTextEdit)
    , category_(editor_fields::choiceBox(eventCategories(), event_ ? event_->category : QStringLiteral("Open day")))
    , published_(new QCheckBox(QStringLiteral("Published for students")))
    , startButton_(theme::outlinedButton(QString()))
{
    setObjectName(QStringLiteral("eventEditor"));
    const QSizeF window = dialog_sizing::windowSize(sizing);
    setContentWidth(int(dialog_sizing::width(window, kEventEditorWidth)));
    const int full = int(dialog_sizing::fullWidth(window, kEventEditorWidth, 32));
    const int field = int(dialog_sizing::fieldWidth(window, kEventEditorWidth, 318, 220));
    const int capacityWidth = int(dialog_sizing::fieldWidth(window, kEventEditorWidth, 150, 130, 3));
    // Where location, capacity and host fit on one line, the host field takes what is left
    // of it, so the line ends where the full-width fields end.
    constexpr int kHostMinWidth = 150;
    // The 2 * 12 is the two 12-pixel gaps between the three fields, matching the FlowLayout
    // spacing below. For example, full 680, field 318 and capacity 150 leave 680 − 318 − 150 − 24
    // = 188, which is capped at 180. Below 150, the host field is sized on its own.
    const int besideLocation = full - field - capacityWidth - 2 * 12;
    const int hostWidth = besideLocation >= kHostMinWidth
        ? std::min(besideLocation, 180)
        : int(dialog_sizing::fieldWidth(window, kEventEditorWidth, 180, kHostMinWidth, 3));

    title_->setObjectName(QStringLiteral("eventTitle"));
    location_->setObjectName(QStringLiteral("eventLocation"));
    capacity_->setObjectName(QStringLiteral("eventCapacity"));
    host_->setObjectName(QStringLiteral("eventHost"));
    meetingUrl_->setObjectName(QStringLiteral("eventMeetingLink"));
    summary_->setObjectName(QStringLiteral("eventSummary"));
    notes_->setObjectName(QStringLiteral("eventNotes"));
    category_->setObjectName(QStringLiteral("eventCategory"));
    published_->setObjectName(QStringLiteral("eventPublished"));
    startButton_->setObjectName(QStringLiteral("eventStart"));
    summary_->setPlainText(event_ ? event_->summary : QString());
    notes_->setPlainText(event_ ? event_->notes : QString());
    published_->setChecked(event_ ? event_->isPublished : true);
    // A new event starts seven days after the dialog opens, read from Clock.
    startsAt_ = shownTime(event_ ? event_->startsAt : Clock::current().now().addDays(7));
    capacity_->setInputMethodHints(Qt::ImhDigitsOnly);

    const QColor muted = theme::color(theme::kMutedInk);
    title_->addAction(makeIcon(Icon::Calendar, muted), QLineEdit::LeadingPosition);
    location_->addAction(recordEditorIcon(RecordEditorIcon::Place, muted), QLineEdit::LeadingPosition);
    meetingUrl_->addAction(makeIcon(Icon::Link, muted), QLineEdit::LeadingPosition);
    startButton_->setIcon(makeIcon(Icon::Schedule, theme::color(theme::kSeed)));
    startButton_->setMinimumWidth(field);
    published_->setFixedWidth(full);

    auto* content = new QWidget(this);
    auto* flow = new FlowLayout(12, 12, content);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(editor_fields::textField(title_, QStringLiteral("Event title"), full));
    flow->addWidget(editor_fields::choiceField(category_, QStringLiteral("Category"), field));
    flow->addWidget(startButton_);
    flow->addWidget(editor_fields::textField(location_, QStringLiteral("Location"), field));
    flow->addWidget(editor_fields::textField(capacity_, QStringLiteral("Capacity"), capacityWidth));
    flow->addWidget(editor_fields::textField(host_, QStringLiteral("Host label"), hostWidth));
    flow->addWidget(editor_fields::multiLineField(summary_, QStringLiteral("Summary"), 6, full,
        QStringLiteral("Explain who this event is for and what students will get from it.")));
    flow->addWidget(editor_fields::textField(meetingUrl_, QStringLiteral("Meeting or registration link"), full));
    flow->addWidget(editor_fields::multiLineField(notes_, QStringLiteral("Extra notes"), 6, full,
        QStringLiteral("Add booking notes, preparation guidance, or what the team should mention in reminders.")));
    flow->addWidget(published_);
    body()->addWidget(content);
    // Must run after startButton_ exists and startsAt_ is set, because it writes the button text
    // from startsAt_.
    showStart();

    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    // saveButton removes the card's own close-on-press, so this dialog closes only through finish
    // in save.
    save_ = editor_fields::saveButton(this, Saved);
    setInitialFocus(title_);

    // The stored capacity is saved as it is until staff type in the field: a stored 0
    // (fully booked) must not turn into an open place when only the title changes.
    connect(capacity_, &QLineEdit::textEdited, this, [this] { capacityEdited_ = true; });
    // The picker and save coroutines are detached on the store instead of being awaited in the
    // slot, each tagged with the dialog's name.
    connect(startButton_, &QPushButton::clicked, this,
        [this] { store_.detach(pickStart(), QStringLiteral("EventWebinarEditorDialog")); });
    connect(save_, &QPushButton::clicked, this,
        [this] { store_.detach(save(), QStringLiteral("EventWebinarEditorDialog")); });
}

void EventWebinarEditorDialog::showStart()
{
    const QString start = formatCalendarDate(startsAt_) + QStringLiteral(" · ") + formatClockTime(startsAt_);
    startButton_->setText(start);
    // The date alone does not say what it is the date of, nor that a press changes it.
    startButton_->setAccessibleName(QStringLiteral("Event start: ") + start);
}

QCoro::Task<> EventWebinarEditorDialog::pickStart()
{
    // self becomes null if the dialog is deleted while a picker is open, so the code after each
    // await never touches a destroyed dialog.
    QPointer<EventWebinarEditorDialog> self(this);
    // A start outside the range opens at the nearest day offered and stays as it is
    // unless a day and a time are picked.
    const std::optional<QDate> day
        = co_await pickDate(this, shownTime(startsAt_).date(), QDate(2025, 1, 1), QDate(2032, 1, 1));
    // A cancelled date, a finished dialog or a gone screen stops before the time is asked for, so
    // startsAt_ keeps its value.
    if (!self || !day || isFinished() || isScreenGone(this))
        co_return;
    const std::optional<QTime> time = co_await pickTime(this, shownTime(startsAt_).time());
    if (!self || !time)
        co_return;
    // Seconds are dropped, and the day and time are read as local time, then stored in UTC. For
    // example, 14:30 picked on a UTC+2 clock is stored as 12:30 UTC.
    startsAt_ = QDateTime(*day, QTime(time->hour(), time->minute())).toUTC();
    showStart();
}

EventWebinarRecord EventWebinarEditorDialog::eventToSave() const
{
    EventWebinarRecord record;
    // A new event uses newId_, which stays empty until save assigns it. So before Save, this
    // returns a record with a blank id.
    record.id = event_ ? event_->id : newId_;
    record.title = title_->text().trimmed();
    record.summary = summary_->toPlainText().trimmed();
    record.category = editor_fields::selectedValue(category_);
    record.startsAt = startsAt_;
    record.location = orDefault(location_->text(), QStringLiteral("Online"));
    // An existing event keeps its stored capacity unless the field was typed in. A new event
    // always reads the field, so an untouched "50" saves 50.
    record.capacity = event_ && !capacityEdited_ ? event_->capacity : capacityFromText(capacity_->text());
    // A new event's createdAt is taken on each call, so it is the moment of the save that builds
    // it.
    record.createdAt = event_ ? event_->createdAt : Clock::current().now();
    record.hostLabel = orDefault(host_->text(), QStringLiteral("Velmora Team"));
    record.isPublished = published_->isChecked();
    record.meetingUrl = meetingUrl_->text().trimmed();
    record.notes = notes_->toPlainText().trimmed();
    return record;
}

QCoro::Task<> EventWebinarEditorDialog::save()
{
    // A blank title or summary returns silently, with no notice, and the dialog stays open.
    if (title_->text().trimmed().isEmpty() || summary_->toPlainText().trimmed().isEmpty())
        co_return;
    // Every student who books is offered this link.
    if (!editor_fields::isWebAddressOrEmpty(meetingUrl_->text())) {
        showNotice(this, kLinkNotice);
        co_return;
    }
    // One id per dialog: a retry after a failed save replaces, never duplicates.
    if (!event_ && newId_.isEmpty())
        newId_ = QStringLiteral("event-") + QString::number(records::uniqueTimeMillis());
    EventWebinarRecord record = eventToSave();
    // When the upsert does not land, run gives false and the dialog stays open. It keeps newId_,
    // so the next Save replaces the same record.
    ActionGuard guard(this, { save_ });
    if (!co_await guard.run(store_.upsertEventAndSync(std::move(record))))
        co_return;
    // Finishing with Saved closes the card and is the only answer showEventWebinarEditor turns
    // into true.
    finish(Saved);
}

QCoro::Task<bool> showEventWebinarEditor(QWidget* from, std::optional<EventWebinarRecord> event)
{
    VelmoraScope* scope = VelmoraScope::find(from);
    // Throws when no VelmoraScope encloses from, since the dialog cannot be built without its
    // store.
    if (!scope)
        throw std::logic_error("the event editor needs the store above the widget that opens it");
    auto* dialog = new EventWebinarEditorDialog(scope->store(), std::move(event), from);
    // Any answer other than Saved, including Cancel, gives false.
    const int answer = co_await openDialog(from, dialog);
    co_return answer == EventWebinarEditorDialog::Saved;
}

void openEventWebinarEditor(QWidget* from, std::optional<EventWebinarRecord> event)
{
    VelmoraScope* scope = VelmoraScope::find(from);
    if (!scope)
        throw std::logic_error("the event editor needs the store above the widget that opens it");
    // ignoringAnswer discards the bool so the task can be detached on the store under the dialog's
    // tag.
    scope->store().detach(
        ignoringAnswer(showEventWebinarEditor(from, std::move(event))), QStringLiteral("EventWebinarEditorDialog"));
}

} // namespace velmora
