/*
 * Builds and refreshes the staff overview: headline stats, a grid of metric cards, three panels
 * (application snapshot, pipeline counts, recent broadcasts), a queue of four action items, and a
 * catalogue card. The constructor lays everything out with empty values, and refresh fills it from
 * VelmoraStore. refresh touches a widget only when its value changed, and rebuilds a group only
 * when its count or shown text changed. For the main administrator the card carries three bulk
 * tools; each click detaches a coroutine that holds the tools off through ToolsBusy, asks for
 * confirmation, and runs the store call under an ActionGuard.
 */
#include "app/staff/workspace/staff_overview_tab.h"

#include "app/records/broadcast_message.h"
#include "app/records/date_format.h"
#include "app/records/json_reader.h"
#include "app/records/seed_catalogue.h"
#include "app/records/student_record.h"
#include "app/records/text_format.h"
#include "app/shell/kit/action_item.h"
#include "app/shell/kit/adaptive_wrap_grid.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/scroll_content.h"
#include "app/staff/operations/course_import_help.h"
#include "app/staff/workspace/metric_card.h"
#include "app/staff/workspace/staff_icons.h"
#include "app/staff/workspace/workflow_row.h"
#include "app/store/automated_reminders.h"
#include "app/store/velmora_store.h"
#include "platform/core/service_registry.h"
#include "platform/os/file_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// Tints of the action items and the broadcast boxes; kPinnedBorder also backs the Pinned tag.
constexpr QRgb kActionTint = 0xFFF1EEE8;
constexpr QRgb kPinnedFill = 0xFFFFF6D9;
constexpr QRgb kPinnedBorder = 0xFFE9C46A;
constexpr QRgb kEntryFill = 0xFFFFFDF9;
// Fixed height for the pipeline and broadcast scroll areas, so those two cards keep one height
// however many rows they hold.
constexpr int kPanelScrollHeight = 214;
const QSize kButtonIconSize(18, 18);

// Shown when a picked pack is neither a list nor a map whose universities value is a list.
const QString kPackFormat
    = QStringLiteral("Course pack must be a universities array or an object with a universities array.");

// Holds the bulk tools off while one of them is between its press and its end, whatever
// a refresh in between would say.
class ToolsBusy {
public:
    // Member initializers run before the body, so focus_ is built before refresh() disables the
    // tools. refreshCatalogueTools enables the tools only while running_ is 0, which this
    // constructor has just made non-zero.
    ToolsBusy(StaffOverviewTab* tab, int& running, const QList<QWidget*>& tools)
        : tab_(tab)
        , running_(running)
        , focus_(tab, tools)
    {
        ++running_;
        tab->refresh();
    }
    // Runs when the owning coroutine ends, whichever co_return it takes, so a declined dialog or a
    // cancelled pick also brings the tools back. If the tab is gone, running_ refers into it and
    // is left untouched.
    ~ToolsBusy()
    {
        if (!tab_)
            return;
        --running_;
        tab_->refresh();
        focus_.restore();
    }
    ToolsBusy(const ToolsBusy&) = delete;
    ToolsBusy& operator=(const ToolsBusy&) = delete;

private:
    QPointer<StaffOverviewTab> tab_;
    int& running_;
    // The tools are disabled while one runs; the pressed one keeps the focus.
    FocusKeeper focus_;
};

// Wraps a panel's column in a borderless, fixed-height vertical scroller whose content follows its
// width. The transparent area and the unfilled content let the section card's own background show
// through.
QScrollArea* panelScroll(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(kPanelScrollHeight);
    scroll->setWidget(content);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    content->setAutoFillBackground(false);
    return scroll;
}

// One broadcast of the overview: a rounded box (warm yellow when pinned) with the title,
// the detail and who it went to when.
class BroadcastEntry : public QWidget {
public:
    // Only pinned is kept as state; the texts go to the child widgets once, so an entry shows the
    // message as it was when built, and refreshBroadcasts replaces entries rather than updating
    // them.
    explicit BroadcastEntry(const BroadcastMessage& broadcast)
        : pinned_(broadcast.pinned)
    {
        setObjectName(QStringLiteral("broadcastEntry"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(6);

        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto* title = new Paragraph(broadcast.title,
            TextStyle { theme::font(theme::TextRole::TitleSmall, QFont::Bold), theme::color(theme::kInk), 0, 1 });
        title->setObjectName(QStringLiteral("broadcastTitle"));
        titleRow->addWidget(title, 1);
        if (broadcast.pinned) {
            auto* tag = theme::label(QStringLiteral("Pinned"), theme::TextRole::LabelSmall);
            tag->setObjectName(QStringLiteral("pinnedTag"));
            tag->setStyleSheet(QStringLiteral("QLabel#pinnedTag { background: %1; color: #6B4E00; border-radius: "
                                              "8px; padding: 2px 8px; font-weight: 600; }")
                                   .arg(QColor::fromRgba(kPinnedBorder).name()));
            titleRow->addWidget(tag, 0, Qt::AlignTop);
        }
        column->addLayout(titleRow);

        auto* detail = new Paragraph(broadcast.detail,
            TextStyle { theme::font(theme::TextRole::BodyMedium), theme::color(theme::kBodyInk), 1.3, 2 });
        detail->setObjectName(QStringLiteral("broadcastDetail"));
        column->addWidget(detail);

        auto* chips = new QWidget;
        auto* flow = new FlowLayout(8, 6, chips);
        flow->setContentsMargins(0, 0, 0, 0);
        auto* audience = new InfoChip(Icon::Person, broadcastAudienceLabel(broadcast));
        audience->setObjectName(QStringLiteral("audienceChip"));
        auto* when = new InfoChip(Icon::Schedule, formatLastSeen(broadcast.createdAt));
        when->setObjectName(QStringLiteral("timeChip"));
        flow->addWidget(audience);
        flow->addWidget(when);
        column->addWidget(chips);
    }

protected:
    // Inset by half a pixel so the one-pixel border falls fully inside the widget; pinned entries
    // swap both the border colour and the fill.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pinned_ ? QColor::fromRgba(kPinnedBorder) : theme::color(theme::kBorder), 1));
        p.setBrush(pinned_ ? QColor::fromRgba(kPinnedFill) : QColor::fromRgba(kEntryFill));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    bool pinned_;
};

QString broadcastKey(const QList<BroadcastMessage>& broadcasts)
{
    // What an entry shows, so that a notification that changed nothing keeps the entries.
    QString key;
    // Fields are split by QChar(1) and entries ended by QChar(2), so moving text between fields,
    // as in "ab"+"c" against "a"+"bc", still changes the key. The time goes in as formatted, so
    // the key follows exactly the text the time chip shows.
    for (const BroadcastMessage& broadcast : broadcasts)
        key += broadcast.title + QChar(1) + broadcast.detail + QChar(1) + broadcastAudienceLabel(broadcast) + QChar(1)
            + formatLastSeen(broadcast.createdAt) + QChar(broadcast.pinned ? '1' : '0') + QChar(2);
    return key;
}

// Filled buttons get a white icon on their fill; outlined ones get one in the seed colour.
QPushButton* toolButton(const QString& text, StaffIcon icon, bool filled)
{
    QPushButton* button = filled ? theme::filledButton(text) : theme::outlinedButton(text);
    button->setIcon(staffIcon(icon, filled ? QColor(Qt::white) : theme::color(theme::kSeed)));
    button->setIconSize(kButtonIconSize);
    return button;
}

QCoro::Task<bool> confirmOverwrite(QWidget* from, QString title, QString message, QString confirmLabel)
{
    return confirmDialog(from, std::move(title), std::move(message), std::move(confirmLabel));
}

} // namespace

// Drops each filter that trims to empty or reads exactly "All" (case-sensitive, so "all" is kept),
// then joins the rest with " • ". Stage "Offer received", country " All " and intake "" give
// "Offer received"; with no filter kept the label is "All students".
QString broadcastAudienceLabel(const BroadcastMessage& broadcast)
{
    QStringList kept;
    for (const QString& filter : { broadcast.stageFilter, broadcast.countryFilter, broadcast.intakeFilter }) {
        const QString trimmed = filter.trimmed();
        if (!trimmed.isEmpty() && trimmed != QStringLiteral("All"))
            kept.append(trimmed);
    }
    return kept.isEmpty() ? QStringLiteral("All students") : kept.join(QStringLiteral(" • "));
}

// ---- ActionQueueLayout -------------------------------------------------------------------

ActionQueueLayout::ActionQueueLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items and frees them with itself; takeAt hands ownership of an item back to
// the caller.
ActionQueueLayout::~ActionQueueLayout()
{
    qDeleteAll(items_);
}

void ActionQueueLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

// Out-of-range indexes give nullptr, which is how Qt's loops over layout items know to stop.
QLayoutItem* ActionQueueLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* ActionQueueLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// Measures by running the placement on a zero-height rect at the given width, without moving
// anything.
int ActionQueueLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

// Prefers kTwoColumnsFrom as its width, with the height arrange gives at that width.
QSize ActionQueueLayout::sizeHint() const
{
    return { kTwoColumnsFrom, heightForWidth(kTwoColumnsFrom) };
}

// A zero minimum lets the card shrink to any width; the height then comes from heightForWidth.
QSize ActionQueueLayout::minimumSize() const
{
    return { 0, 0 };
}

// QLayout::setGeometry goes first so the layout records its rect before the items move.
void ActionQueueLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Places the items in rows of columnsFor(width) items. Two columns split the width minus one
// kSpacing between them; one column gives each item the whole width. Each row is as tall as its
// tallest item, using heightForWidth at the item width where an item supports it. With heights 80
// and 100 side by side, both get 100, and the next row starts kRunSpacing lower. Returns the total
// height without the spacing after the last row, or 0 with no items; with apply false nothing
// moves.
int ActionQueueLayout::arrange(const QRect& rect, bool apply) const
{
    const int columns = columnsFor(rect.width());
    const int itemWidth = columns == 2 ? (rect.width() - kSpacing) / 2 : rect.width();
    int y = rect.y();
    for (qsizetype first = 0; first < items_.size(); first += columns) {
        // Items side by side share the taller one's height.
        const qsizetype end = std::min<qsizetype>(items_.size(), first + columns);
        int rowHeight = 0;
        for (qsizetype i = first; i < end; ++i) {
            QLayoutItem* item = items_[i];
            rowHeight = std::max(
                rowHeight, item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : item->sizeHint().height());
        }
        if (apply)
            for (qsizetype i = first; i < end; ++i)
                items_[i]->setGeometry(
                    QRect(rect.x() + int(i - first) * (itemWidth + kSpacing), y, itemWidth, rowHeight));
        y += rowHeight + kRunSpacing;
    }
    return items_.isEmpty() ? 0 : y - kRunSpacing - rect.y();
}

// ---- StaffOverviewTab --------------------------------------------------------------------

const QStringList& StaffOverviewTab::pipelineStages()
{
    // The order matches pipelineRows_ in buildPanels. refresh counts a student under a stage only
    // when applicationStage equals one of these texts exactly; any other stage is counted nowhere.
    static const QStringList stages = { QStringLiteral("Discovery"), QStringLiteral("Counselling"),
        QStringLiteral("Application planning"), QStringLiteral("Applications in progress"),
        QStringLiteral("Offer received"), QStringLiteral("CAS and visa"), QStringLiteral("Ready to travel") };
    return stages;
}

// The hero starts with no stats and the metric grid with no tiles; refresh, called at the end,
// fills both.
StaffOverviewTab::StaffOverviewTab(VelmoraStore& store, bool isMainAdmin, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , isMainAdmin_(isMainAdmin)
    , hero_(new HeroSummary(QStringLiteral("Velmora operations hub"),
          QStringLiteral("Run the consultancy with live student records, real case progress, consultation "
                         "scheduling, and catalogue control in one branded workspace."),
          {}))
    , metrics_(new AdaptiveWrapGrid({}, 230, 180, 16, 16))
{
    setObjectName(QStringLiteral("staffOverviewTab"));
    metrics_->setObjectName(QStringLiteral("metricGrid"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(hero_);
    column->addWidget(metrics_);
    column->addWidget(buildPanels());

    actionQueue_ = new QWidget;
    actionQueue_->setObjectName(QStringLiteral("actionQueue"));
    auto* queue = new ActionQueueLayout(actionQueue_);
    // refresh fills the detail texts by index 0 to 3, so the order of these titles is the order of
    // its messages.
    for (const QString& title :
        { QStringLiteral("Students missing documents"), QStringLiteral("Consultations to review"),
            QStringLiteral("Visa support in progress"), QStringLiteral("Automated reminders live") }) {
        auto* item = new ActionItem(title, QString(), QColor::fromRgba(kActionTint));
        queue->addWidget(item);
        actionItems_.append(item);
    }
    column->addWidget(sectionCard(QStringLiteral("Immediate action queue"), { actionQueue_ }));
    column->addWidget(buildCatalogueCard());
    column->addStretch(1);
    refresh();
}

// Snapshot and pipeline rows start at 0; refresh updates them by position.
QWidget* StaffOverviewTab::buildPanels()
{
    auto* snapshot = new QWidget;
    auto* snapshotColumn = new QVBoxLayout(snapshot);
    snapshotColumn->setContentsMargins(0, 0, 0, 0);
    snapshotColumn->setSpacing(4);
    // These labels line up by index with the snapshot counts array in refresh.
    for (const QString& label : { QStringLiteral("Submitted applications"), QStringLiteral("Offer-stage cases"),
             QStringLiteral("CAS issued"), QStringLiteral("Travel-ready students") }) {
        auto* row = new WorkflowRow(label, 0);
        snapshotColumn->addWidget(row);
        snapshotRows_.append(row);
    }
    snapshotColumn->addStretch(1);

    auto* pipeline = new ScrollContent;
    auto* pipelineColumn = new QVBoxLayout(pipeline);
    pipelineColumn->setContentsMargins(0, 0, 10, 0);
    pipelineColumn->setSpacing(4);
    for (const QString& stage : pipelineStages()) {
        auto* row = new WorkflowRow(stage, 0);
        pipelineColumn->addWidget(row);
        pipelineRows_.append(row);
    }
    pipelineColumn->addStretch(1);
    QScrollArea* pipelineScroll = panelScroll(pipeline);
    pipelineScroll->setObjectName(QStringLiteral("pipelineScroll"));

    auto* broadcasts = new ScrollContent;
    broadcastColumn_ = new QVBoxLayout(broadcasts);
    broadcastColumn_->setContentsMargins(0, 0, 10, 0);
    broadcastColumn_->setSpacing(10);
    noBroadcasts_
        = theme::label(QStringLiteral("No broadcast updates have been sent yet."), theme::TextRole::BodyMedium);
    noBroadcasts_->setObjectName(QStringLiteral("noBroadcasts"));
    noBroadcasts_->setAlignment(Qt::AlignCenter);
    // The placeholder goes in first, with stretch 1. refreshBroadcasts inserts entries at indexes
    // 0 upward, so they always sit above it.
    broadcastColumn_->addWidget(noBroadcasts_, 1);
    broadcastColumn_->addStretch(0);
    QScrollArea* broadcastScroll = panelScroll(broadcasts);
    broadcastScroll->setObjectName(QStringLiteral("broadcastScroll"));

    auto* panels = new AdaptiveWrapGrid({ sectionCard(QStringLiteral("Applications snapshot"), { snapshot }),
                                            sectionCard(QStringLiteral("Workflow pipeline"), { pipelineScroll }),
                                            sectionCard(QStringLiteral("Broadcast updates"), { broadcastScroll }) },
        360, 340, 16, 16);
    panels->setObjectName(QStringLiteral("overviewPanels"));
    return panels;
}

// Everyone sees the catalogue source, but only the main administrator gets the tools. For anyone
// else the tool pointers stay null, and refreshCatalogueTools returns before touching them.
QWidget* StaffOverviewTab::buildCatalogueCard()
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("catalogueCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QWidget#catalogueCard { background: white; border: 1px solid %1; "
                                       "border-radius: 22px; }")
                            .arg(theme::color(theme::kBorder).name()));
    auto* flow = new FlowLayout(12, 12, card);
    flow->setContentsMargins(20, 18, 20, 18);
    source_ = theme::label(QString(), theme::TextRole::TitleSmall);
    source_->setObjectName(QStringLiteral("catalogueSource"));
    source_->setWordWrap(false);
    flow->addWidget(source_);

    if (!isMainAdmin_) {
        adminOnly_ = theme::label(QStringLiteral("Catalogue management is available only to the main admin account."),
            theme::TextRole::BodyMedium);
        adminOnly_->setObjectName(QStringLiteral("catalogueAdminOnly"));
        adminOnly_->setWordWrap(false);
        flow->addWidget(adminOnly_);
        return card;
    }

    sync_ = toolButton(QStringLiteral("Sync Prepared Catalogue"), StaffIcon::Upload, true);
    sync_->setObjectName(QStringLiteral("syncCatalogue"));
    ukList_ = toolButton(QStringLiteral("Import UK University List"), StaffIcon::Domain, false);
    ukList_->setObjectName(QStringLiteral("importUkList"));
    coursePack_ = toolButton(QStringLiteral("Import Course Pack"), StaffIcon::Inventory, false);
    coursePack_->setObjectName(QStringLiteral("importCoursePack"));
    coursePackHelp_ = toolButton(QStringLiteral("Course Pack Format"), StaffIcon::Help, false);
    coursePackHelp_->setObjectName(QStringLiteral("coursePackFormat"));
    auto* buttons = new QWidget;
    auto* buttonFlow = new FlowLayout(12, 12, buttons);
    buttonFlow->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : { sync_, ukList_, coursePack_, coursePackHelp_ })
        buttonFlow->addWidget(button);
    flow->addWidget(buttons);

    // Each click detaches its coroutine on the store, together with the tag and the button's
    // current text; the tab keeps no handle to the task.
    connect(sync_, &QPushButton::clicked, this,
        [this] { store_.detach(syncCatalogue(), QStringLiteral("staff-overview"), sync_->text()); });
    connect(ukList_, &QPushButton::clicked, this,
        [this] { store_.detach(importUkList(), QStringLiteral("staff-overview"), ukList_->text()); });
    connect(coursePack_, &QPushButton::clicked, this,
        [this] { store_.detach(importCoursePack(), QStringLiteral("staff-overview"), coursePack_->text()); });
    // The format help is not among the tools ToolsBusy disables, so it stays usable while a tool
    // runs.
    connect(coursePackHelp_, &QPushButton::clicked, this, [this] {
        store_.detach(showCourseImportHelp(this, CourseImportHelpDialog::Kind::CoursePack),
            QStringLiteral("staff-overview"), coursePackHelp_->text());
    });
    return card;
}

// Subscribes on the first show inside a scope and refreshes at that point. Later shows find the
// tab already subscribed and skip both steps.
void StaffOverviewTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !scope->isSubscribed(this)) {
        scope->subscribe(this);
        refresh();
    }
}

// The static cast holds because refresh fills the grid only with MetricCard tiles.
QList<MetricCard*> StaffOverviewTab::metricCards() const
{
    QList<MetricCard*> cards;
    for (QWidget* tile : metrics_->tiles())
        cards.append(static_cast<MetricCard*>(tile));
    return cards;
}

QList<QWidget*> StaffOverviewTab::broadcastEntries() const
{
    return broadcastEntries_;
}

// Rereads every count from the store and pushes it into the widgets. The hero is reset only when
// some stat's label or value differs. The metric cards are rebuilt only when their number differs
// from the store's list; otherwise each one is updated in place.
void StaffOverviewTab::refresh()
{
    const QList<SummaryStat> stats { { QStringLiteral("Students"), QString::number(store_.students.size()) },
        { QStringLiteral("Applications"), QString::number(store_.totalApplicationCaseCount()) },
        { QStringLiteral("Leads"), QString::number(store_.activeLeadCount()) },
        { QStringLiteral("Open tasks"), QString::number(store_.openTaskCount()) } };
    bool statsChanged = stats.size() != hero_->stats().size();
    for (qsizetype i = 0; !statsChanged && i < stats.size(); ++i)
        statsChanged = stats[i].label != hero_->stats()[i].label || stats[i].value != hero_->stats()[i].value;
    if (statsChanged)
        hero_->setContent(hero_->title(), hero_->subtitle(), stats);

    const QList<StaffMetric> metrics = store_.liveStaffMetrics();
    QList<MetricCard*> cards = metricCards();
    if (cards.size() != metrics.size()) {
        QList<QWidget*> tiles;
        for (const StaffMetric& metric : metrics)
            tiles.append(new MetricCard(metric));
        metrics_->setTiles(tiles);
    } else {
        for (qsizetype i = 0; i < metrics.size(); ++i)
            cards[i]->setMetric(metrics[i]);
    }

    // The indexes match the snapshot row labels in buildPanels.
    const int snapshot[] = { store_.submittedApplicationCaseCount(), store_.offerStageApplicationCaseCount(),
        store_.casIssuedApplicationCaseCount(), store_.visaReadyCount() };
    for (qsizetype i = 0; i < snapshotRows_.size(); ++i)
        snapshotRows_[i]->setCount(snapshot[i]);

    // A stage is counted only on an exact match, and a visa only on the exact text "In progress".
    // Students at "Discovery", "Discovery" and "Offer received" make rows 0 and 4 show 2 and 1.
    QList<int> stageCounts(pipelineStages().size(), 0);
    int visaInProgress = 0;
    for (const auto& student : store_.students) {
        const qsizetype stage = pipelineStages().indexOf(student->applicationStage);
        if (stage >= 0)
            ++stageCounts[stage];
        if (student->visaStatus == QStringLiteral("In progress"))
            ++visaInProgress;
    }
    for (qsizetype i = 0; i < pipelineRows_.size(); ++i)
        pipelineRows_[i]->setCount(stageCounts[i]);

    refreshBroadcasts();

    // Counts consultations whose status reads exactly "Scheduled".
    const auto scheduled = std::count_if(store_.consultations.cbegin(), store_.consultations.cend(),
        [](const ConsultationRecord& consultation) { return consultation.status == QStringLiteral("Scheduled"); });
    actionItems_[0]->setContent(actionItems_[0]->title(),
        QString::number(store_.pendingDocumentCount())
            + QStringLiteral(" required uploads are still outstanding across active students."));
    actionItems_[1]->setContent(actionItems_[1]->title(),
        QString::number(scheduled) + QStringLiteral(" consultations are currently scheduled."));
    actionItems_[2]->setContent(actionItems_[2]->title(),
        QString::number(visaInProgress) + QStringLiteral(" students currently need visa guidance."));
    actionItems_[3]->setContent(actionItems_[3]->title(),
        QString::number(automatedReminderCount(store_))
            + QStringLiteral(" active reminders are currently tracking deadlines, missing documents, deposits, CAS, "
                             "visa, or arrival preparation."));

    refreshCatalogueTools();
}

void StaffOverviewTab::refreshBroadcasts()
{
    // mid(0, n) takes at most kBroadcastsShown messages from the start of the store's list, or
    // fewer when the list is shorter.
    const QList<BroadcastMessage> newest = store_.broadcasts.mid(0, kBroadcastsShown);
    const QString key = broadcastKey(newest);
    // A matching key with matching emptiness means the entries already show this list. On the
    // first call with no broadcasts, the empty key equals the initial broadcastKey_ and nothing is
    // built, leaving the placeholder on show.
    if (key == broadcastKey_ && !broadcastEntries_.isEmpty() == !newest.isEmpty())
        return;
    broadcastKey_ = key;
    qDeleteAll(broadcastEntries_);
    broadcastEntries_.clear();
    for (qsizetype i = 0; i < newest.size(); ++i) {
        auto* entry = new BroadcastEntry(newest[i]);
        broadcastColumn_->insertWidget(int(i), entry);
        broadcastEntries_.append(entry);
    }
    // The placeholder shows only when there is nothing to list.
    noBroadcasts_->setVisible(newest.isEmpty());
}

void StaffOverviewTab::refreshCatalogueTools()
{
    // Three sources, in this precedence: a live catalogue first, then an enabled cloud that is not
    // yet live, otherwise local data.
    const QString source = store_.catalogLive ? QStringLiteral("Catalogue source: Velmora database")
        : store_.cloudEnabled                 ? QStringLiteral("Catalogue source: waiting for live data from the Velmora database")
                                              : QStringLiteral("Catalogue source: local development data");
    if (source_->text() != source)
        source_->setText(source);
    if (!isMainAdmin_)
        return;
    // The tools run only with the cloud enabled, no catalogue write under way, and no tool of this
    // tab between its press and its end. While a write runs, Sync also shows a syncing label.
    const bool ready = store_.cloudEnabled && !store_.catalogWriteInProgress && toolsRunning_ == 0;
    const QString syncText = store_.catalogWriteInProgress ? QStringLiteral("Syncing catalogue...")
                                                           : QStringLiteral("Sync Prepared Catalogue");
    if (sync_->text() != syncText)
        sync_->setText(syncText);
    for (QPushButton* button : { sync_, ukList_, coursePack_ })
        button->setEnabled(ready);
}

QCoro::Task<> StaffOverviewTab::syncCatalogue()
{
    // The confirmation awaits a dialog, so the tab may be gone when it returns; self is checked
    // before the tab is touched again.
    QPointer<StaffOverviewTab> self(this);
    // Held for the whole coroutine, so the tools stay disabled through the dialog and the store
    // call and come back on any exit.
    ToolsBusy busy(this, toolsRunning_, { sync_, ukList_, coursePack_ });
    // Sums the courses of every built-in university for the message; two universities with 3 and 4
    // courses make courses 7.
    qsizetype courses = 0;
    for (const University& university : universityRepository())
        courses += university.courses.size();
    const QString message = QStringLiteral("This writes the built-in catalogue to the Velmora database: ")
        + countText(universityRepository().size(), QStringLiteral("university"), QStringLiteral("universities"))
        + QStringLiteral(" with ") + countText(courses, QStringLiteral("course"), QStringLiteral("courses"))
        + QStringLiteral(", ")
        + countText(accommodationRepository().size(), QStringLiteral("accommodation listing"),
            QStringLiteral("accommodation listings"))
        + QStringLiteral(" and ") + countText(jobsRepository().size(), QStringLiteral("job"), QStringLiteral("jobs"))
        + QStringLiteral(". Live records with the same ids are replaced by the built-in versions.");
    const bool confirmed = co_await confirmOverwrite(
        this, QStringLiteral("Sync prepared catalogue?"), message, QStringLiteral("Sync catalogue"));
    if (!self || !confirmed)
        co_return;
    // A failed store call ends without the success notice.
    ActionGuard guard(this, {});
    if (!co_await guard.run(store_.seedCatalogToCloud()))
        co_return;
    showNotice(this, QStringLiteral("Catalogue sync to the Velmora database complete."));
}

QCoro::Task<> StaffOverviewTab::importUkList()
{
    QPointer<StaffOverviewTab> self(this);
    ToolsBusy busy(this, toolsRunning_, { sync_, ukList_, coursePack_ });
    QString message = QStringLiteral("The official UK university list will be merged into the live catalogue.");
    // An unreadable list is the import's own failure to report.
    if (const auto preview = store_.ukUniversityListPreview())
        message = QStringLiteral("This adds ")
            + countText(preview->added, QStringLiteral("university"), QStringLiteral("universities"))
            + QStringLiteral(" and updates ")
            + countText(preview->updated, QStringLiteral("existing university"), QStringLiteral("existing universities"))
            + QStringLiteral(" from the official UK list. Their listed details replace the live ones; texts "
                             "the list leaves empty keep their live values. Courses are not touched.");
    const bool confirmed = co_await confirmOverwrite(
        this, QStringLiteral("Import UK university list?"), message, QStringLiteral("Import list"));
    if (!self || !confirmed)
        co_return;
    ActionGuard guard(this, {});
    if (!co_await guard.run(store_.importUkUniversitiesSeedToCloud()))
        co_return;
    showNotice(this, QStringLiteral("Official UK university list imported."));
}

QCoro::Task<> StaffOverviewTab::importCoursePack()
{
    QPointer<StaffOverviewTab> self(this);
    ToolsBusy busy(this, toolsRunning_, { sync_, ukList_, coursePack_ });
    ActionGuard guard(this, {});
    VelmoraScope* scope = VelmoraScope::find(this);
    // Without a scope or a registered FilePicker the import ends quietly; ToolsBusy still restores
    // the tools.
    FilePicker* picker = scope ? scope->services().find<FilePicker>() : nullptr;
    if (!picker)
        co_return;
    const FileFilter filter { QStringLiteral("Course pack"), { QStringLiteral("json") } };
    // The outer optional is empty when the guarded call gave no result, and the inner one when no
    // file was picked; either case ends the import without a notice.
    const std::optional<std::optional<PickedFile>> picked = co_await guard.run(picker->pickOne(filter));
    if (!self || !picked || !*picked)
        co_return;

    Value pack;
    try {
        // A file that does not read as JSON ends with the reader's own message shown as a notice.
        pack = records::readJson((*picked)->bytes);
    } catch (const records::JsonReadError& failure) {
        showNotice(this, QString::fromUtf8(failure.what()));
        co_return;
    }
    // Accepts a bare list, or a map whose universities value is a list; anything else ends with
    // kPackFormat.
    const Value* list = &pack;
    if (pack.isMap())
        list = &pack.toMap().value(QStringLiteral("universities"));
    if (!list->isList()) {
        showNotice(this, kPackFormat);
        co_return;
    }
    // Counts rows only in entries that are maps with a courses list: [{"courses":[a,b]},
    // {"name":"x"}] gives 2 universities and 2 course rows.
    qsizetype rows = 0;
    for (const Value& entry : list->toList())
        if (entry.isMap() && entry.toMap().value(QStringLiteral("courses")).isList())
            rows += entry.toMap().value(QStringLiteral("courses")).toList().size();
    const QString message = QStringLiteral("This pack lists ")
        + countText(list->toList().size(), QStringLiteral("university"), QStringLiteral("universities"))
        + QStringLiteral(" with ") + countText(rows, QStringLiteral("course row"), QStringLiteral("course rows"))
        + QStringLiteral(". Its courses go into the universities already in the catalogue, and a course with the "
                         "same name there is replaced by the pack's version.");
    const bool confirmed = co_await confirmOverwrite(
        this, QStringLiteral("Import course pack?"), message, QStringLiteral("Import pack"));
    if (!self || !confirmed)
        co_return;
    // The parsed pack goes to the store as it was read, whether map or list.
    const std::optional<CoursePackImportCounts> counts
        = co_await guard.run(store_.importUniversityCoursePackToCloud(pack));
    if (!counts)
        co_return;
    QString notice = QStringLiteral("Imported ") + QString::number(counts->coursesImported)
        + QStringLiteral(" courses into ") + QString::number(counts->universitiesUpdated)
        + QStringLiteral(" existing universities");
    // The skipped count is named only when it is non-zero; otherwise the sentence just ends.
    if (counts->rowsSkipped != 0)
        notice += QStringLiteral(" and skipped ") + QString::number(counts->rowsSkipped)
            + QStringLiteral(" unmatched or invalid rows.");
    else
        notice += QLatin1Char('.');
    showNotice(this, notice);
}

} // namespace velmora
