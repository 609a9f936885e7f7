/*
 * Shows staff performance figures that the store derives: counselor cards, funnel and drop-off
 * counts, lead sources, runtime issues with catalogue health, service readiness and automated
 * reminders. They are drawn in steps, not all at once. The first refresh draws the advisors step
 * at once, and a zero-interval single-shot timer then draws one further step per event-loop turn;
 * the reminders come in parts of ten, from a list worked out when their first part is drawn. Each
 * section turns store snapshots into lists of strings and compares them with the lists last shown,
 * rebuilding widgets only on a change. refresh, showEvent and the timer share drawn_, and refresh
 * must run once before the timer has anything to draw.
 */
#include "app/staff/operations/operations_performance_segment.h"

#include "app/records/date_format.h"
#include "app/shell/kit/action_item.h"
#include "app/shell/kit/adaptive_wrap_grid.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/layout_batch.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/staff/operations/operations_kit.h"
#include "app/staff/operations/runtime_services_dialog.h"
#include "app/store/automated_reminders.h"
#include "app/store/velmora_store.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// fromRgba keeps the alpha channel of the packed value, so a translucent ops tint stays
// translucent.
QColor tint(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// A widget whose children wrap in a row with 16 px gaps both ways.
QWidget* wrapRow(QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* flow = new FlowLayout(16, 16, host);
    flow->setContentsMargins(0, 0, 0, 0);
    return host;
}

// A column of rows 10 px apart, with an empty text shown in their place.
QWidget* rowColumn(QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return host;
}

// Word wrap lets a long message grow in height instead of widening the section.
QLabel* emptyText(const QString& text, QWidget* parent)
{
    auto* label = theme::label(text, theme::TextRole::BodyMedium, parent);
    label->setWordWrap(true);
    return label;
}

// Takes items from the front until takeAt returns null, deleting each item and any widget it
// holds; the host must already have a layout, as wrapRow and rowColumn give it.
void clearChildren(QWidget* host)
{
    QLayout* layout = host->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
}

// A card of a bold title over a large count and a detail text.
QWidget* countCard(const QStringList& texts, int width)
{
    auto* card = new OpsCard;
    card->setFixedWidth(width);
    // QStringList::value returns an empty string for a missing index, so a short list gives blank
    // labels rather than failing.
    auto* label = theme::label(texts.value(0), theme::TextRole::TitleSmall, card);
    label->setWordWrap(true);
    auto* count = theme::label(texts.value(1), theme::TextRole::HeadlineSmall, card);
    auto* detail = theme::label(texts.value(2), theme::TextRole::BodySmall, card);
    detail->setWordWrap(true);
    card->column()->addWidget(label);
    card->column()->addWidget(count);
    card->column()->addWidget(detail);
    return card;
}

// Puts texts[0] as a bold title and every later text as a bullet beneath it, at a fixed width; an
// empty list gives a blank title and no bullets.
QWidget* bulletCard(const QStringList& texts, int width)
{
    auto* card = new OpsCard;
    card->setFixedWidth(width);
    auto* title = theme::label(texts.value(0), theme::TextRole::TitleSmall, card);
    title->setWordWrap(true);
    card->column()->addWidget(title);
    for (QWidget* bullet : detailBullets(texts.mid(1))) {
        // Reparenting makes the card own each bullet, so deleting the card in clearChildren
        // deletes its bullets too.
        bullet->setParent(card);
        card->column()->addWidget(bullet);
    }
    return card;
}

// Made without a parent and handed to an OpsRow as its trailing widget, right-aligned so dates and
// percentages line up at the row's end.
QLabel* trailingText(const QString& text, theme::TextRole role = theme::TextRole::LabelSmall)
{
    auto* label = theme::label(text, role);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Rebuilds a host's cards only when their texts changed, so an unrelated store change
// keeps the widgets (and costs no layout pass).
template <typename Make> bool rebuild(QWidget* host, QList<QStringList>& shown, QList<QStringList> texts, Make make)
{
    // QStringList comparison goes element by element, so the same texts in the same order keep the
    // current widgets while a reorder counts as a change; shown is replaced only after this check.
    if (texts == shown)
        return false;
    shown = std::move(texts);
    // Shown here rather than on a later turn one by one, each laying the page out; a
    // host not yet on show shows them with itself.
    const LayoutBatch batch(host);
    // Every old card is deleted before the new ones are made, so all cards are rebuilt even when
    // only one text changed.
    clearChildren(host);
    for (const QStringList& card : shown) {
        QWidget* widget = make(card);
        host->layout()->addWidget(widget);
        setShown(widget, true);
    }
    return true;
}

// Collects, in layout order, the layout's widgets that cast to Row; any other item is skipped.
template <typename Row> QList<Row*> rowsOf(const QWidget* host)
{
    QList<Row*> rows;
    QLayout* layout = host->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* row = qobject_cast<Row*>(layout->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

// Minutes are converted to milliseconds for formatDurationLabel, e.g. 90 minutes becomes 5,400,000
// ms; a missing average passes nullopt through.
QString durationText(const std::optional<std::chrono::minutes>& minutes)
{
    if (!minutes)
        return formatDurationLabel(std::nullopt);
    return formatDurationLabel(std::chrono::duration_cast<std::chrono::milliseconds>(*minutes));
}

} // namespace

OperationsPerformanceSegment::OperationsPerformanceSegment(
    VelmoraStore& store, std::shared_ptr<OperationsViewState> viewState, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , viewState_(viewState ? std::move(viewState) : std::make_shared<OperationsViewState>())
{
    setObjectName(QStringLiteral("operationsPerformance"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    advisors_ = wrapRow(this);
    advisorsCard_ = sectionCard(QStringLiteral("Counselor performance and SLA tracking"), { advisors_ });
    funnel_ = wrapRow(this);
    funnelCard_ = sectionCard(QStringLiteral("Sales funnel dashboard"), { funnel_ });
    sources_ = rowColumn(this);
    sourcesEmpty_ = emptyText(
        QStringLiteral("Lead sources will appear here once more entries are tracked through the CRM."), this);
    sourcesCard_ = sectionCard(QStringLiteral("Source tracking"), { sources_, sourcesEmpty_ });
    dropOff_ = wrapRow(this);
    dropOffCard_ = sectionCard(QStringLiteral("Journey analytics and drop-off watch"), { dropOff_ });

    details_ = theme::outlinedButton(QString(), this);
    details_->setObjectName(QStringLiteral("runtimeDetailsButton"));
    connect(details_, &QPushButton::clicked, this, &OperationsPerformanceSegment::toggleDetails);
    // Both notes start with an empty text; refreshRuntime fills them when the runtime step is
    // drawn.
    runtimeIssues_ = new ActionItem(QStringLiteral("Runtime issues"), QString(), tint(opsTint::kCard));
    catalogueHealth_ = new ActionItem(QStringLiteral("Catalogue health"), QString(), tint(opsTint::kCard));
    auto* notes = new AdaptiveWrapGrid({ runtimeIssues_, catalogueHealth_ }, 250, 150, 16, 16, this);
    errors_ = rowColumn(this);
    errorsEmpty_ = emptyText(QStringLiteral("Once a live session hits a runtime issue, the latest entries will "
                                            "appear here for staff review."),
        this);
    runtimeCard_ = sectionCard(
        QStringLiteral("Runtime issues and reliability watch"), { notes, errors_, errorsEmpty_ }, details_);

    manageRuntime_ = theme::filledButton(QStringLiteral("Manage runtime"), this);
    manageRuntime_->setObjectName(QStringLiteral("manageRuntimeButton"));
    manageRuntime_->setIcon(opsIcon(OpsIcon::Tune, Qt::white));
    connect(manageRuntime_, &QPushButton::clicked, this,
        [this] { store_.detach(openRuntimeServicesDialog(this, store_), QStringLiteral("RuntimeServicesDialog")); });
    auto* readiness = wrapRow(this);
    // Five notes of 280 px are made once; refreshReadiness indexes readiness_[0] to [4] and only
    // rewrites their texts, so the count here and there must match.
    for (int i = 0; i < 5; ++i) {
        auto* note = new ActionItem(QString(), QString(), tint(opsTint::kCard), readiness);
        note->setFixedWidth(280);
        readiness->layout()->addWidget(note);
        readiness_.append(note);
    }
    readinessCard_ = sectionCard(QStringLiteral("Service readiness"), { readiness }, manageRuntime_);

    reminders_ = rowColumn(this);
    remindersEmpty_ = emptyText(QStringLiteral("No automated reminders are active right now."), this);
    remindersCard_ = sectionCard(QStringLiteral("Automated reminders"), { reminders_, remindersEmpty_ });
    // The reminder rows and their empty text start hidden; showRemindersState chooses between them
    // once a reminders step runs.
    setShown(reminders_, false);
    setShown(remindersEmpty_, false);

    // A section not drawn yet is hidden rather than shown empty: the segment grows
    // downwards as its sections come, and a hidden one costs no styling or layout.
    for (QWidget* card :
        { advisorsCard_, funnelCard_, sourcesCard_, dropOffCard_, runtimeCard_, readinessCard_, remindersCard_ }) {
        card->hide();
        column->addWidget(card);
    }

    // Each start asks for one drawNextStep on a later turn; starting an active QTimer restarts it,
    // so several starts in one turn still give one step.
    later_ = new QTimer(this);
    later_->setSingleShot(true);
    later_->setInterval(0);
    connect(later_, &QTimer::timeout, this, &OperationsPerformanceSegment::drawNextStep);
}

bool OperationsPerformanceSegment::remindersPending() const
{
    // kSteps is firstReminders plus the reminder parts, 4 + (30 + 9) / 10 = 7, so this stays true
    // until the last part or an early finish sets drawn_ to 7.
    return drawn_ < kSteps;
}

void OperationsPerformanceSegment::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only resumes a draw already begun: drawn_ is 0 before the first refresh, which draws its
    // opening step itself, and kSteps once everything is drawn.
    if (drawn_ > 0 && drawn_ < kSteps)
        later_->start();
}

void OperationsPerformanceSegment::drawNextStep()
{
    // A segment switched away meanwhile goes on when it is shown again.
    if (drawn_ >= kSteps || !isVisible())
        return;
    // drawn_ moves on before drawing so that drawStep can set it to kSteps when the reminders run
    // out early, and the check below then stops the timer.
    drawStep(drawn_++);
    if (drawn_ < kSteps)
        later_->start();
}

void OperationsPerformanceSegment::drawStep(int step)
{
    const LayoutBatch batch(this);
    switch (step) {
    case advisors:
        refreshAdvisors();
        setShown(advisorsCard_, true);
        return;
    case funnel:
        refreshFunnel();
        setShown(funnelCard_, true);
        return;
    case sourcesAndDropOff:
        refreshSourcesAndDropOff();
        setShown(sourcesCard_, true);
        setShown(dropOffCard_, true);
        return;
    case runtimeAndReadiness:
        refreshRuntime();
        refreshReadiness();
        setShown(runtimeCard_, true);
        setShown(readinessCard_, true);
        return;
    default:
        break;
    }
    // The reminders: worked out on their first part, with the figures of that turn.
    const qsizetype part = step - firstReminders;
    if (part == 0) {
        // Part 0 takes a fresh list and empties the signature and the rows, so a restart after
        // refresh resets drawn_ begins from nothing.
        pendingReminders_ = reminderTexts();
        reminderSignature_.clear();
        clearChildren(reminders_);
        setShown(remindersCard_, true);
    }
    appendReminders(part * kRemindersPerStep, (part + 1) * kRemindersPerStep);
    // Finishes on the last step or once every pending reminder is shown: with 12 reminders step 4
    // shows 10 and step 5 the last 2, so drawn_ jumps to kSteps and step 6 never runs; with none,
    // step 4 finishes at once and the empty text shows.
    if (step == kSteps - 1 || reminderSignature_.size() == pendingReminders_.size()) {
        drawn_ = kSteps;
        pendingReminders_.clear();
    }
    showRemindersState();
}

QList<OpsRow*> OperationsPerformanceSegment::errorRows() const
{
    return rowsOf<OpsRow>(errors_);
}

QList<OpsRow*> OperationsPerformanceSegment::reminderRows() const
{
    return rowsOf<OpsRow>(reminders_);
}

QList<OpsRow*> OperationsPerformanceSegment::sourceRows() const
{
    return rowsOf<OpsRow>(sources_);
}

void OperationsPerformanceSegment::toggleDetails()
{
    // The flag lives in the shared view state; only the runtime section is redrawn, which updates
    // both the button and the error rows.
    viewState_->runtimeDetails = !viewState_->runtimeDetails;
    refreshRuntime();
}

void OperationsPerformanceSegment::refresh()
{
    if (drawn_ == 0) {
        // The cards and rows of the first steps are laid out with the segment once.
        const LayoutBatch batch(this);
        // With kFirstSteps at 1 only the advisors step is drawn here; each index is drawn before
        // drawn_ counts it, unlike in drawNextStep.
        for (; drawn_ < kFirstSteps; ++drawn_)
            drawStep(drawn_);
        // A hidden segment leaves the timer stopped; showEvent starts it on show, since drawn_ is
        // then above 0.
        if (isVisible())
            later_->start();
        return;
    }
    // The steps drawn so far show the store as it is now; those still to come work out
    // their figures when they are drawn.
    const LayoutBatch batch(this);
    // The advisors step is always drawn by now; each later test, e.g. drawn_ > funnel, means that
    // step has already been drawn.
    refreshAdvisors();
    if (drawn_ > funnel)
        refreshFunnel();
    if (drawn_ > sourcesAndDropOff)
        refreshSourcesAndDropOff();
    if (drawn_ > runtimeAndReadiness) {
        refreshRuntime();
        refreshReadiness();
    }
    // Once every step is drawn the reminders are rebuilt whole through rebuild; at exactly
    // firstReminders no part is drawn yet and the next step computes fresh texts anyway.
    if (drawn_ >= kSteps) {
        refreshReminders();
        showRemindersState();
    } else if (drawn_ > firstReminders) {
        // Reminders half drawn start again from their first part with the new figures.
        drawn_ = firstReminders;
    }
}

void OperationsPerformanceSegment::refreshAdvisors()
{
    QList<QStringList> advisors;
    for (const CounselorPerformanceSnapshot& s : store_.counselorPerformanceSnapshots()) {
        // A blank or whitespace-only name falls back to the email; the first text becomes the card
        // title and the rest its bullets.
        const QString name = s.advisor.name.trimmed().isEmpty() ? s.advisor.email : s.advisor.name;
        advisors.append({
            name,
            QStringLiteral("Active students: ") + QString::number(s.activeStudents),
            QStringLiteral("Offers received: ") + QString::number(s.offersReceived),
            QStringLiteral("Visa completions: ") + QString::number(s.visaCompletions),
            QStringLiteral("Average response: ") + durationText(s.averageFirstResponse),
            QStringLiteral("Pending cases: ") + QString::number(s.pendingCases),
            QStringLiteral("Overdue follow-ups: ") + QString::number(s.overdueFollowUps),
            QStringLiteral("Open tasks: ") + QString::number(s.openTasks) + QStringLiteral(" · Overdue ")
                + QString::number(s.overdueTasks),
        });
    }
    // The texts are compared with advisorSignature_, which the header exposes as advisorCards.
    rebuild(advisors_, advisorSignature_, advisors, [](const QStringList& t) { return bulletCard(t, 300); });
}

namespace {

QList<QStringList> countCards(const QList<FunnelRow>& rows)
{
    QList<QStringList> cards;
    for (const FunnelRow& row : rows)
        cards.append({ row.label, QString::number(row.count), row.detail });
    return cards;
}

QWidget* reminderRow(const QStringList& t)
{
    // t[0] picks the icon and t[1] the tint from the keys reminderTexts writes, with any other key
    // getting the notification icon or caution tint; t[2] to t[4] are title, detail and due date.
    return new OpsRow(t[0] == QLatin1String("alarm") ? OpsIcon::Alarm : OpsIcon::NotificationImportant,
        tint(t[1] == QLatin1String("alert") ? opsTint::kAlert : opsTint::kCaution), t[2], t[3], trailingText(t[4]));
}

} // namespace

void OperationsPerformanceSegment::refreshFunnel()
{
    rebuild(funnel_, funnelSignature_, countCards(store_.salesFunnelSnapshot()),
        [](const QStringList& t) { return countCard(t, 220); });
}

void OperationsPerformanceSegment::refreshSourcesAndDropOff()
{
    QList<QStringList> sources;
    for (const SourceTrackingRow& row : store_.sourceTrackingSnapshot())
        sources.append({ row.source,
            QString::number(row.total) + QStringLiteral(" tracked · ") + QString::number(row.converted)
                + QStringLiteral(" converted"),
            QString::number(qRound(row.conversionRate)) + QLatin1Char('%') });
    rebuild(sources_, sourceSignature_, sources, [](const QStringList& t) {
        return new OpsRow(
            OpsIcon::Insights, tint(opsTint::kCalm), t[0], t[1], trailingText(t[2], theme::TextRole::TitleMedium));
    });
    // Rows or empty text follow the texts just compared, so an empty snapshot shows the empty text
    // even when nothing was rebuilt.
    setShown(sources_, !sourceSignature_.isEmpty());
    setShown(sourcesEmpty_, sourceSignature_.isEmpty());

    rebuild(dropOff_, dropOffSignature_, countCards(store_.studentDropOffSnapshot()),
        [](const QStringList& t) { return countCard(t, 280); });
}

QList<QStringList> OperationsPerformanceSegment::reminderTexts() const
{
    QList<QStringList> reminders;
    // kReminderRows (30) is passed as the count; "Deadline" kinds map to "alarm" and others to
    // "notice", "High" priority to "alert" and others to "caution", keys that reminderRow reads
    // back.
    for (const AutomationReminder& r : firstAutomatedReminders(store_, kReminderRows))
        reminders.append({ r.kind == QLatin1String("Deadline") ? QStringLiteral("alarm") : QStringLiteral("notice"),
            r.priority == QLatin1String("High") ? QStringLiteral("alert") : QStringLiteral("caution"), r.title,
            r.studentName + QStringLiteral(" · ") + r.detail, formatCalendarDate(r.dueDate) });
    return reminders;
}

void OperationsPerformanceSegment::refreshReminders()
{
    // Runs only once every part is drawn, comparing the full list with the reminderSignature_ that
    // appendReminders built row by row.
    rebuild(reminders_, reminderSignature_, reminderTexts(), reminderRow);
}

void OperationsPerformanceSegment::appendReminders(qsizetype from, qsizetype to)
{
    const LayoutBatch batch(reminders_);
    // to is clamped to the pending count, e.g. part 2 with 25 pending adds rows 20 to 24 only; a
    // range past the end adds nothing.
    for (qsizetype i = from; i < std::min(to, pendingReminders_.size()); ++i) {
        QWidget* row = reminderRow(pendingReminders_[i]);
        reminders_->layout()->addWidget(row);
        setShown(row, true);
        // The signature grows with each row, so its size reaches that of pendingReminders_ once
        // all are shown, which drawStep checks to finish.
        reminderSignature_.append(pendingReminders_[i]);
    }
}

void OperationsPerformanceSegment::showRemindersState()
{
    const bool done = drawn_ >= kSteps;
    // While parts are still to come the list stays shown even when empty and the empty text stays
    // hidden, so no "none active" is claimed before the list is complete.
    setShown(reminders_, done ? !reminderSignature_.isEmpty() : true);
    setShown(remindersEmpty_, done && reminderSignature_.isEmpty());
}

void OperationsPerformanceSegment::refreshRuntime()
{
    // A new icon asks the page for a layout pass even when it looks the same.
    if (shownDetails_ != viewState_->runtimeDetails) {
        shownDetails_ = viewState_->runtimeDetails;
        details_->setText(viewState_->runtimeDetails ? QStringLiteral("Hide details") : QStringLiteral("View details"));
        details_->setIcon(opsIcon(
            viewState_->runtimeDetails ? OpsIcon::VisibilityOff : OpsIcon::Visibility, theme::color(theme::kSeed)));
    }

    // The count covers every held error, while at most kErrorRows (8) recent ones become rows
    // below.
    const qsizetype held = store_.appErrors.size();
    runtimeIssues_->setContent(QStringLiteral("Runtime issues"),
        held > 0 ? QString::number(held) + QStringLiteral(" recent runtime issues are ready for staff review.")
                 : QStringLiteral("No recent live-session runtime issues were captured."));
    QString health;
    // A catalogue error that is blank after trimming counts as no warning; a real warning wins
    // over a known load time.
    if (store_.catalogError && !store_.catalogError->trimmed().isEmpty())
        health = QStringLiteral("A live catalogue sync warning is active and needs review.");
    else if (store_.catalogLoadedAt)
        health = QStringLiteral("Healthy. Last live catalogue sync ") + formatLastSeen(store_.catalogLoadedAt)
            + QLatin1Char('.');
    else
        health = QStringLiteral("No active sync warning. Waiting for the next successful catalogue sync in this "
                                "session.");
    catalogueHealth_->setContent(QStringLiteral("Catalogue health"), health);

    QList<QStringList> errors;
    // With details off the list stays empty, so rebuild removes any shown rows, and both rows and
    // empty text are hidden below.
    if (viewState_->runtimeDetails) {
        for (const AppErrorRecord& e : store_.recentAppErrors().mid(0, kErrorRows)) {
            const QString actor = e.actorEmail.trimmed().isEmpty() ? e.roleLabel : e.actorEmail;
            // Any severity other than "Warning" shows as an error; the actor falls back to the
            // role label when the email is blank, and source and actor sit on one line above the
            // detail.
            errors.append(
                { e.severity == QLatin1String("Warning") ? QStringLiteral("warning") : QStringLiteral("error"), e.title,
                    e.source + QStringLiteral(" · ") + actor + QLatin1Char('\n') + e.detail,
                    formatLastSeen(e.occurredAt) });
        }
    }
    rebuild(errors_, errorSignature_, errors, [](const QStringList& t) {
        const bool warning = t[0] == QLatin1String("warning");
        return new OpsRow(warning ? OpsIcon::Warning : OpsIcon::ErrorReport,
            tint(warning ? opsTint::kCaution : opsTint::kAlert), t[1], t[2], trailingText(t[3]));
    });
    setShown(errors_, viewState_->runtimeDetails && !errorSignature_.isEmpty());
    setShown(errorsEmpty_, viewState_->runtimeDetails && errorSignature_.isEmpty());
}

void OperationsPerformanceSegment::refreshReadiness()
{
    // Rechecked on each refresh, so a change of main admin shows or hides the button.
    setShown(manageRuntime_, store_.currentUserIsMainAdmin());
    const RuntimeServiceConfig& config = store_.runtimeServiceConfig;
    // Notes 0, 1 and 3 follow the runtime config, the role and the backup list; notes 2 and 4
    // always get the same texts.
    if (config.pushDeliveryEnabled)
        readiness_[0]->setContent(QStringLiteral("Device push delivery is live"),
            QStringLiteral("Student reminders, support replies, consultation changes, and case alerts can now queue "
                           "into the live push pipeline."));
    else
        readiness_[0]->setContent(QStringLiteral("Device push delivery is disabled"),
            QStringLiteral(
                "Enable push delivery and add the push service's Web Push certificate key in Runtime services "
                "when you are ready to turn on live push alerts."));
    // The active wording needs both the staff role and the flag; any other role sees the
    // "available" text even with the flag on.
    if (store_.currentRole == UserRole::staff && config.staffMfaRequired)
        readiness_[1]->setContent(QStringLiteral("Staff MFA enforcement is active"),
            QStringLiteral("The staff workspace now blocks access until the Velmora sign-in service reports a valid "
                           "second factor on the "
                           "active sign-in session."));
    else
        readiness_[1]->setContent(QStringLiteral("Staff MFA enforcement is available"),
            QStringLiteral("Turn on Require staff MFA from Runtime services once every staff account has been "
                           "enrolled in multi-factor sign-in."));
    readiness_[2]->setContent(QStringLiteral("Crash and product analytics are live"),
        QStringLiteral("Runtime issues, catalogue load timing, auth events, uploads, consultations, and other product "
                       "events are now captured into the live ops feed."));
    if (!store_.systemBackups.isEmpty())
        readiness_[3]->setContent(QStringLiteral("Scheduled backups are live"),
            QStringLiteral("The latest scheduled backup is visible in Recovery, and staff can download the stored "
                           "export file directly from the workspace."));
    else
        readiness_[3]->setContent(QStringLiteral("Scheduled backups are waiting for the first run"),
            QStringLiteral("Nightly exports will write backup records for student data, support history, audit "
                           "records, incidents, and storage manifests."));
    readiness_[4]->setContent(QStringLiteral("Full OCR is still optional"),
        QStringLiteral("Secure upload filtering and document-type recognition are live. A full OCR text-extraction "
                       "provider can still be added later if you want automatic field extraction from scans."));
}

} // namespace velmora
