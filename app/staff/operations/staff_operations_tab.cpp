/*
 * The staff operations tab: a hero of counters, a scrollable strip of checkable segment buttons,
 * and a column that holds one body per segment. A body is made the first time its segment is shown
 * and then kept, hidden while another segment is on show. List segments get an OperationsRowList
 * inside a section card, filled from the store up to the list's window. Performance, Playbooks and
 * Recovery bodies come from makers in OperationsSeams, with an empty widget when a maker gives
 * none. Adding and managing rows open the editors that the seams provide, or the task and
 * testimonial editors run detached on the store.
 */
#include "app/staff/operations/staff_operations_tab.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/input_rules.h"
#include "app/shell/kit/layout_batch.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/staff/operations/operations_icons.h"
#include "app/staff/operations/operations_row_list.h"
#include "app/staff/operations/operations_row_view.h"
#include "app/staff/operations/operations_rows.h"
#include "app/staff/operations/staff_task_editor_dialog.h"
#include "app/staff/operations/testimonial_editor_dialog.h"
#include "app/store/velmora_store.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// Segment names serve as button text, as object-name suffixes and as map keys, so renaming one
// changes all three.
const QString kPerformance = QStringLiteral("Performance");
const QString kLeads = QStringLiteral("Leads");
const QString kEvents = QStringLiteral("Events");
const QString kTasks = QStringLiteral("Tasks");
const QString kComms = QStringLiteral("Comms");
const QString kAudit = QStringLiteral("Audit");
const QString kStories = QStringLiteral("Stories");
const QString kIncidents = QStringLiteral("Incidents");
const QString kPlaybooks = QStringLiteral("Playbooks");
const QString kRecovery = QStringLiteral("Recovery");

// at() throws std::out_of_range for a name missing from the map; the constructor calls this only
// with names from segmentValues.
OperationsIcon segmentIcon(const QString& value)
{
    static const std::map<QString, OperationsIcon> icons {
        { kPerformance, OperationsIcon::Analytics },
        { kLeads, OperationsIcon::Hub },
        { kEvents, OperationsIcon::Event },
        { kTasks, OperationsIcon::TaskCheck },
        { kComms, OperationsIcon::Forum },
        { kAudit, OperationsIcon::History },
        { kStories, OperationsIcon::PremiumBadge },
        { kIncidents, OperationsIcon::Report },
        { kPlaybooks, OperationsIcon::LibraryBooks },
        { kRecovery, OperationsIcon::HealthAndSafety },
    };
    return icons.at(value);
}

// These seven segments get an OperationsRowList body; the other three are built by makers in
// OperationsSeams.
bool isListSegment(const QString& segment)
{
    return segment == kLeads || segment == kEvents || segment == kTasks || segment == kComms || segment == kAudit
        || segment == kStories || segment == kIncidents;
}

// Any segment not matched above falls through to incidentRows, so this must be called only for
// list segments; limit is the row list's current window.
QList<OperationsRow> rowsFor(const QString& segment, const VelmoraStore& store, qsizetype limit)
{
    if (segment == kLeads)
        return leadRows(store, limit);
    if (segment == kEvents)
        return eventRows(store, limit);
    if (segment == kTasks)
        return taskRows(store, limit);
    if (segment == kComms)
        return commsRows(store, limit);
    if (segment == kAudit)
        return auditRows(store, limit);
    if (segment == kStories)
        return storyRows(store, limit);
    return incidentRows(store, limit);
}

// How many rows a list segment has in all.
qsizetype rowCount(const QString& segment, const VelmoraStore& store)
{
    // The list compares this total with the rows it was given to know whether more exist.
    if (segment == kLeads)
        return store.leads.size();
    if (segment == kEvents)
        return store.events.size();
    if (segment == kTasks)
        return store.staffTasks.size();
    if (segment == kComms) {
        // Comms counts the entries of every student's log together, then caps the count at
        // kCommsShown, the same window its list uses, so the list never offers more than it can
        // show.
        qsizetype count = 0;
        for (const auto& [email, log] : store.communicationLogByStudent)
            count += log.size();
        return std::min<qsizetype>(count, kCommsShown);
    }
    if (segment == kAudit)
        return std::min<qsizetype>(store.auditTrail.size(), kAuditShown);
    if (segment == kStories)
        return store.testimonials.size();
    return store.incidents.size();
}

// The editors report whether they saved; the tab only opens them.
template <typename Record> std::optional<Record> findById(const QList<Record>& records, const QString& id)
{
    // Returns a copy of the first record with a matching id, or nullopt when none has it; a key
    // whose record has left the store since the rows were built therefore opens no editor.
    const auto found = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == id; });
    return found == records.end() ? std::nullopt : std::optional<Record>(*found);
}

QString segmentStyle()
{
    // The checked rule marks the chosen segment, because the buttons are checkable and share one
    // exclusive group.
    return QStringLiteral("QToolButton { border: 1px solid #D4E6E2; border-radius: 16px; padding: 6px 14px; "
                          "background: #FEFCF8; color: #16302B; }"
                          "QToolButton:checked { background: #E6F0EE; border-color: #0C4A4E; font-weight: 600; }");
}

} // namespace

const QStringList& StaffOperationsTab::segmentValues()
{
    // Built once; this order is the order of the buttons in the strip.
    static const QStringList values { kPerformance, kLeads, kEvents, kTasks, kComms, kAudit, kStories, kIncidents,
        kPlaybooks, kRecovery };
    return values;
}

QString StaffOperationsTab::shownSegmentFor(const QString& selected)
{
    // An empty or unknown selection falls back to Performance, so some body is always chosen.
    return segmentValues().contains(selected) ? selected : kPerformance;
}

StaffOperationsTab::StaffOperationsTab(VelmoraStore& store, QString staffEmail, bool isMainAdmin, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , staffEmail_(std::move(staffEmail))
    , isMainAdmin_(isMainAdmin)
    , viewState_(std::make_shared<OperationsViewState>())
    , hero_(new HeroSummary(QStringLiteral("Business operations"),
          QStringLiteral("Run Velmora like a live consultancy system with performance tracking, lead management, "
                         "task discipline, communication history, reminders, audit control, and a branded success "
                         "wall."),
          operationsCounters(store)))
    , segmentScroll_(new QScrollArea)
    , segmentGroup_(new QButtonGroup(this))
    , bodyColumn_(new QVBoxLayout)
{
    setObjectName(QStringLiteral("staffOperationsTab"));
    hero_->setObjectName(QStringLiteral("operationsHero"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(hero_);

    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("segmentStrip"));
    strip->setStyleSheet(segmentStyle());
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Exclusive, so checking one segment unchecks the one before.
    segmentGroup_->setExclusive(true);
    for (const QString& value : segmentValues()) {
        auto* button = new QToolButton;
        button->setProperty(kSwitchesPage, true);
        button->setObjectName(QStringLiteral("segment") + value);
        button->setText(value);
        button->setIcon(operationsIcon(segmentIcon(value), theme::color(theme::kSeed)));
        button->setIconSize(QSize(18, 18));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // A click focuses the segment too, not the strip's scroll area around it: the
        // arrows and Space then choose segments rather than scroll the strip.
        button->setFocusPolicy(Qt::StrongFocus);
        segmentGroup_->addButton(button);
        // Kept by name so that showBody can check the button of the segment on show.
        segmentButtons_.emplace(value, button);
        row->addWidget(button);
        // The name is captured by value, so each button selects its own segment.
        connect(button, &QToolButton::clicked, this, [this, value] { selectSegment(value); });
    }
    row->addStretch(1);
    // Sizes the strip before its height is read for the scroll area's fixed height below.
    strip->adjustSize();
    segmentScroll_->setObjectName(QStringLiteral("segmentScroller"));
    segmentScroll_->setWidget(strip);
    segmentScroll_->setWidgetResizable(true);
    segmentScroll_->setFrameShape(QFrame::NoFrame);
    segmentScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    segmentScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    segmentScroll_->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    passUpAndDownWheelToPage(segmentScroll_);
    // Fixed at the strip's height plus the horizontal bar's height plus 4, so the bar can appear
    // under the buttons without clipping them; with a 40 px strip and a 12 px bar the area is 56
    // px high.
    segmentScroll_->setFixedHeight(
        strip->sizeHint().height() + segmentScroll_->horizontalScrollBar()->sizeHint().height() + 4);
    column->addWidget(segmentScroll_);

    bodyColumn_->setContentsMargins(0, 0, 0, 0);
    bodyColumn_->setSpacing(0);
    column->addLayout(bodyColumn_);
    column->addStretch(1);
    // The body waits for the first show or segment choice: a tab opened on another
    // segment never builds the first one's.
}

void StaffOperationsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // True when the segment on show has no body yet; showBody then makes it and fills it.
    const bool made = !segmentBody(shownSegment());
    if (made)
        showBody();
    // Subscribes only once; a later show while still subscribed neither subscribes again nor
    // refreshes.
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !scope->isSubscribed(this)) {
        scope->subscribe(this);
        // A body made just now already shows the store as it is.
        refreshCounters();
        if (!made)
            refreshBody(shownSegment());
    }
}

QToolButton* StaffOperationsTab::segmentButton(const QString& value) const
{
    // This lookup and the three below return nullptr for a segment that has no such widget yet, or
    // never will.
    const auto found = segmentButtons_.find(value);
    return found == segmentButtons_.end() ? nullptr : found->second;
}

QWidget* StaffOperationsTab::segmentBody(const QString& value) const
{
    const auto found = bodies_.find(value);
    return found == bodies_.end() ? nullptr : found->second;
}

OperationsRowList* StaffOperationsTab::rowList(const QString& value) const
{
    const auto found = lists_.find(value);
    return found == lists_.end() ? nullptr : found->second;
}

QPushButton* StaffOperationsTab::addButton(const QString& value) const
{
    const auto found = addButtons_.find(value);
    return found == addButtons_.end() ? nullptr : found->second;
}

void StaffOperationsTab::selectSegment(const QString& value)
{
    selected_ = value;
    showBody();
}

void StaffOperationsTab::refresh()
{
    refreshCounters();
    refreshBody(shownSegment());
}

void StaffOperationsTab::refreshCounters()
{
    const QList<SummaryStat> stats = operationsCounters(store_);
    // Compares the count first, then each label and value in order; the hero is updated only when
    // something differs.
    bool statsChanged = stats.size() != hero_->stats().size();
    for (qsizetype i = 0; !statsChanged && i < stats.size(); ++i)
        statsChanged = stats[i].label != hero_->stats()[i].label || stats[i].value != hero_->stats()[i].value;
    if (statsChanged)
        hero_->setContent(hero_->title(), hero_->subtitle(), stats);
}

void StaffOperationsTab::showBody()
{
    // The body that leaves, the one that comes and its rows are laid out with the tab once.
    const LayoutBatch batch(this);
    const QString shown = shownSegment();
    if (QToolButton* button = segmentButton(shown)) {
        button->setChecked(true);
        // Scrolls the strip so that the chosen button is in view with 24 px of room on either
        // side.
        segmentScroll_->ensureWidgetVisible(button, 24, 0);
    }
    QWidget* body = segmentBody(shown);
    // A new body is added to the column and kept in bodies_ for good; choosing its segment again
    // reuses it.
    if (!body) {
        body = makeBody(shown);
        bodies_.emplace(shown, body);
        bodyColumn_->addWidget(body);
    }
    // Every other body is hidden, so only the chosen segment's body takes space.
    for (const auto& [segment, widget] : bodies_)
        widget->setVisible(segment == shown);
    // Runs for a body made just now as well, which is how a new list gets its first rows.
    refreshBody(shown);
}

void StaffOperationsTab::refreshBody(const QString& segment)
{
    if (OperationsRowList* list = rowList(segment)) {
        // Asks for rows up to the list's own window, so a window grown by "more" is kept across
        // refreshes.
        list->setRows(rowsFor(segment, store_, list->window()), rowCount(segment, store_));
        return;
    }
    // Other bodies refresh only when they implement StoreView; the empty fallback widget is left
    // as it is.
    if (auto* view = dynamic_cast<StoreView*>(segmentBody(segment)))
        view->refresh();
}

QWidget* StaffOperationsTab::makeBody(const QString& segment)
{
    if (isListSegment(segment))
        return makeListBody(segment);
    const OperationsSeams& seams = OperationsSeams::current();
    // Performance is the default maker; any segment that is neither Playbooks nor Recovery uses
    // it.
    const OperationsSeams::SegmentMaker* maker = &seams.performance;
    if (segment == kPlaybooks)
        maker = &seams.playbooks;
    else if (segment == kRecovery)
        maker = &seams.recovery;
    QWidget* body = nullptr;
    // A missing maker and a maker that returns null both end in the named empty widget.
    if (*maker) {
        const OperationsSegmentContext context { &store_, staffEmail_, isMainAdmin_, viewState_ };
        body = (*maker)(context);
    }
    if (!body) {
        body = new QWidget;
        body->setObjectName(QStringLiteral("emptySegmentBody"));
    }
    return body;
}

QWidget* StaffOperationsTab::makeListBody(const QString& segment)
{
    const OperationsSeams& seams = OperationsSeams::current();
    QString title;
    QString emptyText;
    QString addLabel;
    // Leads, Events and Incidents can add and manage only when their seam has an editor; Tasks,
    // Comms, Audit and Stories keep both on.
    bool canAdd = true;
    bool canManage = true;
    if (segment == kLeads) {
        title = QStringLiteral("Lead CRM");
        addLabel = QStringLiteral("Add lead");
        canAdd = canManage = bool(seams.leadEditor);
    } else if (segment == kEvents) {
        title = QStringLiteral("Events and webinars");
        emptyText = QStringLiteral("Open days, visa briefings, and pre-departure sessions will appear here once the "
                                   "team publishes them.");
        addLabel = QStringLiteral("Add event");
        canAdd = canManage = bool(seams.eventEditor);
    } else if (segment == kTasks) {
        title = QStringLiteral("Staff task assignment");
        addLabel = QStringLiteral("Add task");
    } else if (segment == kComms) {
        title = QStringLiteral("Communication log");
        emptyText = QStringLiteral("Calls, WhatsApp notes, portal chats, consultations, and emails will appear here "
                                   "as the team uses the platform.");
    } else if (segment == kAudit) {
        title = QStringLiteral("Admin audit trail");
    } else if (segment == kStories) {
        title = QStringLiteral("Student testimonials and success wall");
        emptyText = QStringLiteral("No success stories have been added yet. Add only real student outcomes that the "
                                   "student has approved for use.");
        addLabel = QStringLiteral("Add story");
    } else {
        title = QStringLiteral("Incident and takedown workflow");
        emptyText = QStringLiteral(
            "Content, privacy, takedown, safety, and security issues will appear here when staff log them.");
        addLabel = QStringLiteral("Log incident");
        canAdd = canManage = bool(seams.incidentEditor);
    }

    // Comms and Audit are short by definition and show all of their rows at once.
    const int window = segment == kComms ? kCommsShown : segment == kAudit ? kAuditShown : OperationsRowList::kWindow;
    // The window is passed at construction; refreshBody later reads it back through
    // list->window().
    auto* list = new OperationsRowList(emptyText, window);
    list->setObjectName(QStringLiteral("rows") + segment);
    list->view()->setAccessibleName(title);
    list->setManageEnabled(canManage);
    // Registered here so that refreshBody treats this segment as a list from then on.
    lists_.emplace(segment, list);
    connect(
        list, &OperationsRowList::managePressed, this, [this, segment](const QString& key) { manage(segment, key); });
    // A request for more rows only refills the list; rowsFor reads the list's window again.
    connect(list, &OperationsRowList::moreRequested, this, [this, segment] { refreshBody(segment); });

    // The trailing widget goes into the card's header; Comms and Audit have no add label and so
    // get none.
    QWidget* trailing = nullptr;
    if (!addLabel.isEmpty()) {
        QPushButton* add = theme::filledButton(addLabel);
        add->setObjectName(QStringLiteral("add") + segment);
        add->setEnabled(canAdd);
        addButtons_.emplace(segment, add);
        connect(add, &QPushButton::clicked, this, [this, segment] { this->add(segment); });
        trailing = add;
        if (segment == kStories) {
            preview_ = theme::outlinedButton(QStringLiteral("Preview page"));
            preview_->setObjectName(QStringLiteral("previewStories"));
            // Enabled or not according to the seams at the moment the body is made; the click
            // handler below checks them again.
            preview_->setEnabled(bool(seams.successStoriesPage));
            connect(preview_, &QPushButton::clicked, this, [this] {
                // The seams are read again at click time, so a page maker that is gone by then
                // pushes nothing.
                const OperationsSeams& current = OperationsSeams::current();
                if (current.successStoriesPage)
                    Navigator::of(this).push(current.successStoriesPage());
            });
            auto* pair = new QWidget;
            auto* row = new QHBoxLayout(pair);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->addWidget(add);
            row->addWidget(preview_);
            trailing = pair;
        }
    }

    QList<QWidget*> content;
    // Only Leads has an introduction above its rows.
    if (segment == kLeads)
        content.append(theme::label(QStringLiteral("Track every student before they become a portal user. Keep "
                                                   "source, owner, follow-up date, and status in one place."),
            theme::TextRole::BodyMedium));
    content.append(list);
    SectionCard* card = sectionCard(title, content, trailing);
    card->setObjectName(QStringLiteral("section") + segment);
    return card;
}

void StaffOperationsTab::add(const QString& segment)
{
    const OperationsSeams& seams = OperationsSeams::current();
    // Leads, Events and Incidents open the seam's editor with nullopt for a new record, and do
    // nothing when the seam has no editor, as the disabled button implies.
    if (segment == kLeads && seams.leadEditor)
        seams.leadEditor(this, std::nullopt);
    else if (segment == kEvents && seams.eventEditor)
        seams.eventEditor(this, std::nullopt);
    else if (segment == kIncidents && seams.incidentEditor)
        seams.incidentEditor(this, std::nullopt);
    else if (segment == kTasks)
        store_.detach(ignoringAnswer(showStaffTaskEditor(this, staffEmail_, std::nullopt, QString(), QString())),
            QStringLiteral("StaffOperationsTab"));
    else if (segment == kStories)
        store_.detach(ignoringAnswer(showTestimonialEditor(this, std::nullopt)), QStringLiteral("StaffOperationsTab"));
}

void StaffOperationsTab::manage(const QString& segment, const QString& key)
{
    const OperationsSeams& seams = OperationsSeams::current();
    // The key is looked up in the store when the button is pressed, so the editor gets the record
    // as it stands now.
    if (segment == kLeads && seams.leadEditor) {
        if (auto lead = findById(store_.leads, key))
            seams.leadEditor(this, std::move(lead));
    } else if (segment == kEvents && seams.eventEditor) {
        if (auto event = findById(store_.events, key))
            seams.eventEditor(this, std::move(event));
    } else if (segment == kIncidents && seams.incidentEditor) {
        if (auto incident = findById(store_.incidents, key))
            seams.incidentEditor(this, std::move(incident));
    } else if (segment == kTasks) {
        // The task editor gets the signed-in staff email as well as the record found for the key.
        if (auto task = findById(store_.staffTasks, key))
            store_.detach(ignoringAnswer(showStaffTaskEditor(this, staffEmail_, std::move(task), QString(), QString())),
                QStringLiteral("StaffOperationsTab"));
    } else if (segment == kStories) {
        if (auto story = findById(store_.testimonials, key))
            store_.detach(
                ignoringAnswer(showTestimonialEditor(this, std::move(story))), QStringLiteral("StaffOperationsTab"));
    }
}

} // namespace velmora
