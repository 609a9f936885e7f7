/*
 * Builds the student's explore page: hero stats, the chosen-course section with its proceed
 * action, staff recommendations, catalogue sync state, the filter menus and two paged result grids
 * (the chosen area's universities, then nearby ones). Every change (a menu pick, a settled search,
 * a "load more", a card toggle, or a store update reaching the page through its scope
 * subscription) ends in refresh(), which reads the scope's store and redraws each section in turn.
 * results() caches the filtered results by catalogue revision, load time and filters, and rebuilds
 * the search index only when the revision moves. The single-shot building_ timer then finishes the
 * index and any missing result cards a slice per event-loop turn. Cards of each kind live in maps
 * keyed by id and are reused across refreshes, so widgets already on show are kept rather than
 * rebuilt.
 */
#include "app/student/discovery/student_explore_page.h"

#include "app/shell/machinery/scroll_content.h"

#include "app/records/date_format.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/pull_to_refresh.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/focus_order.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/page_scroll_area.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/explore_course_cards.h"
#include "app/student/discovery/explore_grid.h"
#include "app/student/discovery/university_card.h"
#include "app/student/discovery/university_detail_route.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// Both the text and the stored value meaning "no restriction" in the level and area menus; the
// area menu shows "All areas" but still stores this value.
const QString kAll = QStringLiteral("All");
// Shown by proceedWithSelected when every included choice has already been sent, so there is
// nothing to submit.
const QString kNothingNew = QStringLiteral("Select at least one new course choice to proceed.");
const QString kSent = QStringLiteral("Your selected course choices were sent to staff for application support.");
// An empty catalogue is not a filter that matched nothing: nobody has published one yet.
const QString kNoCatalogue = QStringLiteral(
    "No university catalogue has been published yet. Universities and courses will appear here once Velmora "
    "publishes them.");
// Chosen over kNoCatalogue in refreshResults only when the store's current role is staff.
const QString kNoCatalogueForStaff = QStringLiteral(
    "No university catalogue has been published yet. The main administrator publishes the prepared catalogue with "
    "\"Sync Prepared Catalogue\" on the staff Overview tab.");

// Columns of the two result grids by available width, e.g. 1200 gives 3, 800 gives 2 and 700 gives
// 1.
int resultColumns(int width)
{
    if (width >= 1500)
        return 4;
    if (width >= 1120)
        return 3;
    return width >= 760 ? 2 : 1;
}

// Tile height for the result grids by column count only; the width argument is ignored, so one
// column (450) is taller than four (440) but shorter than two (490).
int resultHeight(int, int columns)
{
    switch (columns) {
    case 4:
        return 440;
    case 3:
        return 460;
    case 2:
        return 490;
    default:
        return 450;
    }
}

// Columns of the selected-course grid, e.g. 1100 gives 4, 600 gives 2 and anything under 520 gives
// 1.
int selectedColumns(int width)
{
    if (width >= 1320)
        return 5;
    if (width >= 1040)
        return 4;
    if (width >= 760)
        return 3;
    return width >= 520 ? 2 : 1;
}

// Columns of the staff-picks grid, whose tiles have a fixed height set in the constructor.
int staffColumns(int width)
{
    if (width >= 980)
        return 3;
    return width >= 660 ? 2 : 1;
}

// Returns the card and hands its body label back through `text`, so the caller can change the
// message later without looking the label up; the selector uses the object name so the frame style
// does not cascade into child widgets.
QWidget* messageCard(const QString& objectName, QLabel*& text)
{
    auto* card = new QFrame;
    card->setObjectName(objectName);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: #FFFFFF; border: 1px solid #EBE4D5; "
                                       "border-radius: 20px; }")
                            .arg(objectName));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    text = theme::label(QString(), theme::TextRole::BodyMedium);
    layout->addWidget(text);
    return card;
}

QComboBox* menu(const QString& objectName)
{
    auto* combo = new QComboBox;
    combo->setObjectName(objectName);
    return combo;
}

// Replaces a menu's entries (text, value) only when they changed, so an open menu and
// its keyboard position survive a refresh, then shows `current`.
void fillMenu(QComboBox* combo, const QList<std::pair<QString, QString>>& entries, const QString& current)
{
    // Signals stay blocked through clearing, refilling and reselecting, so none of it reaches
    // handlers as if the user had picked an entry.
    const QSignalBlocker block(combo);
    // Entries count as unchanged only if the count matches and every text and stored value matches
    // at the same position.
    bool same = combo->count() == entries.size();
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemText(i) == entries[i].first && combo->itemData(i).toString() == entries[i].second;
    if (!same) {
        combo->clear();
        for (const auto& [text, value] : entries)
            combo->addItem(text, value);
    }
    // When `current` is not among the values, findData gives -1 and the first entry is shown
    // instead; the filter value itself is left as it was.
    const int index = combo->findData(current);
    combo->setCurrentIndex(std::max(0, index));
}

// Menu entries whose shown text and stored value are the same string.
QList<std::pair<QString, QString>> plainEntries(const QStringList& values)
{
    QList<std::pair<QString, QString>> out;
    for (const QString& value : values)
        out.append({ value, value });
    return out;
}

QWidget* labelledMenu(const QString& label, QWidget* field)
{
    return theme::labelledField(label, field);
}

// Copies the result's fields and the current query into what a university card displays.
UniversityCardContent cardContent(const ExploreUniversityResult& result, const QString& query)
{
    UniversityCardContent content;
    content.university = result.university;
    content.visibleCourses = result.visibleCourses;
    content.query = query;
    content.matchedCourseCount = result.matchedCourseCount;
    content.showMatchedCourses = result.showMatchedCourses;
    content.isDirectCourseMatch = result.isDirectCourseMatch;
    return content;
}

// The scope's store, for work started from a widget that may be gone by then.
QCoro::Task<> retryCatalogueFrom(QPointer<QWidget> from)
{
    // A page destroyed before the pull finishes leaves a null pointer, so no scope is found and
    // nothing is retried.
    VelmoraScope* scope = from ? VelmoraScope::find(from) : nullptr;
    if (!scope)
        co_return;
    co_await scope->store().retryCatalogLoad();
}

} // namespace

StudentExplorePage::StudentExplorePage(QString email, QWidget* parent)
    : QWidget(parent)
    , email_(std::move(email))
    , searchTimer_(new QTimer(this))
    , building_(new QTimer(this))
{
    // Sections are laid out top to bottom in one column inside the scroll area; their contents are
    // filled later by refresh.
    setObjectName(QStringLiteral("studentExplorePage"));
    searchTimer_->setObjectName(QStringLiteral("searchPause"));
    // The search edit restarts this timer on every text change, so settleQuery runs only after
    // typing pauses for kSearchPauseMs.
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(kSearchPauseMs);
    connect(searchTimer_, &QTimer::timeout, this, [this] {
        // The timer may fire while the screen is being torn down; the check skips the work then.
        if (!isScreenGone(this))
            settleQuery();
    });
    building_->setSingleShot(true);
    // A zero interval on a single-shot timer runs buildSome on a later event-loop turn, so
    // painting and input are handled between slices.
    building_->setInterval(0);
    connect(building_, &QTimer::timeout, this, [this] {
        if (!isScreenGone(this))
            buildSome();
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new PageScrollArea(this);
    scroll_->setObjectName(QStringLiteral("exploreScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    auto* body = new ScrollContent;
    body->setObjectName(QStringLiteral("exploreBody"));
    scroll_->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 32);
    column->setSpacing(18);
    // The lambda holds the page only through a QPointer and returns the retry task for the pull
    // control to run.
    pull_ = new PullToRefresh(
        scroll_, [page = QPointer<QWidget>(this)] { return retryCatalogueFrom(page); },
        QStringLiteral("StudentExplorePage pull-to-refresh"));

    // 1. Hero.
    hero_ = new HeroSummary(QStringLiteral("Plan your UK study journey"),
        QStringLiteral("Move from discovery to application with one guided consultancy flow: shortlist universities, "
                       "upload documents, book advice, and track each next step."),
        {});
    column->addWidget(hero_);

    // 2. Selected courses.
    selectedChip_ = new InfoChip(Icon::School, QString());
    selectedEmpty_ = theme::label(QStringLiteral("Once a course is selected under a university, it will appear here so "
                                                 "students and staff can review the exact choice quickly."),
        theme::TextRole::BodyMedium);
    // Selected-course tiles are square: their height is their width.
    selectedGrid_ = new ColumnGrid(selectedColumns, [](int tileWidth, int) { return tileWidth; });
    selectedGrid_->setObjectName(QStringLiteral("selectedGrid"));
    requestsSent_ = theme::label(QString(), theme::TextRole::BodyMedium);
    requestsSent_->setObjectName(QStringLiteral("requestsSent"));
    proceedHint_
        = theme::label(QStringLiteral("Mark any new selected course here, then proceed with it for staff review."),
            theme::TextRole::BodyMedium);
    proceedHint_->setObjectName(QStringLiteral("proceedHint"));
    proceed_ = theme::filledButton(QStringLiteral("Proceed with Selected"));
    proceed_->setObjectName(QStringLiteral("proceedButton"));
    proceed_->setIcon(makeIcon(Icon::CheckCircle, Qt::white));
    // proceedWithSelected returns a coroutine task; the click starts it and passes it to the
    // scope's detach with a label naming the page and action.
    connect(proceed_, &QPushButton::clicked, this,
        [this] { VelmoraScope::of(this).detach(proceedWithSelected(), QStringLiteral("StudentExplorePage proceed")); });
    auto* proceedRow = new QHBoxLayout;
    proceedRow->addWidget(proceed_);
    proceedRow->addStretch(1);
    auto* proceedBlock = new QWidget;
    proceedBlock->setLayout(proceedRow);
    proceedRow->setContentsMargins(0, 0, 0, 0);
    // The section holds the empty text, the grid, the sent count, the hint and the button;
    // refreshSelected decides which of them show.
    selectedSection_ = sectionCard(QStringLiteral("Selected courses"),
        { selectedEmpty_, selectedGrid_, requestsSent_, proceedHint_, proceedBlock }, selectedChip_);
    selectedSection_->setObjectName(QStringLiteral("selectedSection"));
    column->addWidget(selectedSection_);

    // 3. Staff picks.
    staffChip_ = new InfoChip(Icon::Sparkle, QString());
    // Every staff-pick tile is 236 high whatever its width or column count.
    staffGrid_ = new ColumnGrid(staffColumns, [](int, int) { return 236; });
    staffGrid_->setObjectName(QStringLiteral("staffGrid"));
    staffSection_ = sectionCard(QStringLiteral("Recommended by staff"), { staffGrid_ }, staffChip_);
    staffSection_->setObjectName(QStringLiteral("staffSection"));
    column->addWidget(staffSection_);

    // 4-6. Catalogue state.
    errorText_ = theme::label(QString(), theme::TextRole::BodyMedium);
    errorText_->setObjectName(QStringLiteral("catalogErrorText"));
    lastSync_ = theme::label(QString(), theme::TextRole::BodySmall);
    retry_ = theme::outlinedButton(QStringLiteral("Retry live catalogue"));
    retry_->setObjectName(QStringLiteral("retryCatalogueButton"));
    retry_->setIcon(makeIcon(Icon::Refresh, theme::color(theme::kSeed)));
    connect(retry_, &QPushButton::clicked, this,
        [this] { VelmoraScope::of(this).detach(retryCatalogue(), QStringLiteral("StudentExplorePage retry")); });
    auto* retryRow = new QWidget;
    auto* retryLayout = new QHBoxLayout(retryRow);
    retryLayout->setContentsMargins(0, 0, 0, 0);
    retryLayout->addWidget(retry_);
    retryLayout->addStretch(1);
    // Shown by refreshCatalogueState only while the store holds a catalogue error.
    errorCard_ = sectionCard(QStringLiteral("Catalogue sync needs attention"),
        { errorText_, lastSync_, retryRow,
            theme::label(QStringLiteral("Saved universities and other student tools will still work while the team "
                                        "retries the live sync."),
                theme::TextRole::BodySmall) });
    errorCard_->setObjectName(QStringLiteral("catalogErrorCard"));
    column->addWidget(errorCard_);
    loadingBanner_ = new StatusBanner(
        QStringLiteral("Loading live catalogue from the Velmora database..."), theme::color(theme::kWarmTint), Icon::Schedule);
    loadingBanner_->setObjectName(QStringLiteral("catalogLoadingBanner"));
    column->addWidget(loadingBanner_);
    notLiveBanner_ = new StatusBanner(QString(), theme::color(theme::kWarmTint), Icon::InfoOutline);
    notLiveBanner_->setObjectName(QStringLiteral("notLiveBanner"));
    column->addWidget(notLiveBanner_);

    // 7. Filters.
    auto* filters = new QWidget;
    buildFilters(filters);
    auto* filterCard = sectionCard(QStringLiteral("Browse all universities and courses"), { filters });
    filterCard->setObjectName(QStringLiteral("filterCard"));
    column->addWidget(filterCard);

    // 8. Loading card.
    auto* progress = new QProgressBar;
    // A range of 0 to 0 makes the progress bar a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    // This card replaces the results block only during a first cloud load with no live catalogue
    // yet.
    loadingCard_ = sectionCard(QStringLiteral("Loading catalogue"),
        { new StatusBanner(QStringLiteral("Loading the full live university and course catalogue from the Velmora database. Only "
                                          "current published records will appear here."),
              theme::color(theme::kWarmTint), Icon::Schedule),
            progress,
            theme::label(
                QStringLiteral("If nothing appears after loading, staff may still be syncing or publishing the "
                               "latest catalogue records."),
                theme::TextRole::BodySmall) });
    loadingCard_->setObjectName(QStringLiteral("catalogLoadingCard"));
    column->addWidget(loadingCard_);

    // 9. Results.
    resultsBlock_ = new QWidget;
    resultsBlock_->setObjectName(QStringLiteral("resultsBlock"));
    auto* results = new QVBoxLayout(resultsBlock_);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(14);
    areaBanner_ = new StatusBanner(QString(), QColor(0xEA, 0xF3, 0xF1), Icon::Flag);
    areaBanner_->setObjectName(QStringLiteral("areaBanner"));
    results->addWidget(areaBanner_);
    noLiveItems_ = messageCard(QStringLiteral("noLiveItemsCard"), noLiveItemsText_);
    results->addWidget(noLiveItems_);
    areaHeading_ = theme::label(QString(), theme::TextRole::TitleLarge);
    areaHeading_->setObjectName(QStringLiteral("areaHeading"));
    results->addWidget(areaHeading_);
    areaGrid_ = new ColumnGrid(resultColumns, resultHeight);
    areaGrid_->setObjectName(QStringLiteral("areaGrid"));
    results->addWidget(areaGrid_);
    loadMoreArea_ = theme::outlinedButton(QString());
    loadMoreArea_->setObjectName(QStringLiteral("loadMoreArea"));
    loadMoreArea_->setIcon(makeIcon(Icon::ExpandMore, theme::color(theme::kSeed)));
    connect(loadMoreArea_, &QPushButton::clicked, this, [this] {
        // Paging grows the window without touching the filters, so results() answers from its
        // cache and only the grid's cards change.
        areaWindow_ += kAreaWindow;
        refresh();
    });
    results->addWidget(loadMoreArea_, 0, Qt::AlignLeft);
    nearbyHeading_ = theme::label(QString(), theme::TextRole::TitleLarge);
    nearbyHeading_->setObjectName(QStringLiteral("nearbyHeading"));
    results->addWidget(nearbyHeading_);
    nearbyGrid_ = new ColumnGrid(resultColumns, resultHeight);
    nearbyGrid_->setObjectName(QStringLiteral("nearbyGrid"));
    results->addWidget(nearbyGrid_);
    loadMoreNearby_ = theme::outlinedButton(QString());
    loadMoreNearby_->setObjectName(QStringLiteral("loadMoreNearby"));
    loadMoreNearby_->setIcon(makeIcon(Icon::ExpandMore, theme::color(theme::kSeed)));
    connect(loadMoreNearby_, &QPushButton::clicked, this, [this] {
        // Same paging as the area grid, with its own window and step.
        nearbyWindow_ += kNearbyWindow;
        refresh();
    });
    results->addWidget(loadMoreNearby_, 0, Qt::AlignLeft);
    noMatch_ = messageCard(QStringLiteral("noMatchCard"), noMatchText_);
    results->addWidget(noMatch_);
    column->addWidget(resultsBlock_);
    column->addStretch(1);
}

void StudentExplorePage::buildFilters(QWidget* parent)
{
    auto* row = new FlowLayout(10, 10, parent);
    // Country, the search and the three menus, each at its own width while the row has
    // room, and no wider than the row.
    row->setItemWidth([](int index, int width) {
        // Widest width per slot in add order (country, search, destination, area, level); the
        // clamp sends any later index to the last value, e.g. a 300-wide row gives search 300 and
        // country 260.
        static constexpr int kWidest[] = { 260, 320, 220, 220, 220 };
        return std::min(width, kWidest[std::clamp(index, 0, 4)]);
    });
    country_ = menu(QStringLiteral("countryMenu"));
    // Only country and level get entries here; destination and area are filled from the first
    // refresh, once results exist.
    fillMenu(country_, plainEntries(countryGroups()), filters_.countryGroup);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("exploreSearch"));
    search_->setPlaceholderText(QStringLiteral("Search university, city, area, or course"));
    search_->addAction(makeIcon(Icon::Search, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    destination_ = menu(QStringLiteral("destinationMenu"));
    area_ = menu(QStringLiteral("areaMenu"));
    level_ = menu(QStringLiteral("levelMenu"));
    fillMenu(level_,
        plainEntries(
            { kAll, QStringLiteral("Foundation"), QStringLiteral("Undergraduate"), QStringLiteral("Postgraduate") }),
        filters_.level);

    row->addWidget(labelledMenu(QStringLiteral("Country"), country_));
    row->addWidget(labelledMenu(QStringLiteral("Search university, city, area, or course"), search_));
    row->addWidget(labelledMenu(QStringLiteral("Destination"), destination_));
    row->addWidget(labelledMenu(QStringLiteral("City / area"), area_));
    row->addWidget(labelledMenu(QStringLiteral("Study level"), level_));

    // Wires a menu so that a user pick (activated is not emitted for programmatic changes) applies
    // its stored value through `apply`; an entry with an empty value is ignored, and the
    // captureless lambdas passed below convert to the function pointer.
    const auto choose = [this](QComboBox* combo, void (*apply)(ExploreFilters&, const QString&)) {
        connect(combo, &QComboBox::activated, this, [this, combo, apply](int index) {
            const QString value = combo->itemData(index).toString();
            if (!value.isEmpty())
                setFilter(apply, value);
        });
    };
    // Destination and area depend on the country, so a new country resets both to "All"; a new
    // destination likewise resets only the area.
    choose(country_, [](ExploreFilters& f, const QString& v) {
        f.countryGroup = v;
        f.destination = QStringLiteral("All");
        f.area = QStringLiteral("All");
    });
    choose(destination_, [](ExploreFilters& f, const QString& v) {
        f.destination = v;
        f.area = QStringLiteral("All");
    });
    choose(area_, [](ExploreFilters& f, const QString& v) { f.area = v; });
    choose(level_, [](ExploreFilters& f, const QString& v) { f.level = v; });
    // textChanged fires for typing and for the clear button alike; either only restarts the pause
    // timer.
    connect(search_, &QLineEdit::textChanged, this, [this] { searchTimer_->start(); });
}

// Any filter change resets both paging windows, so a new result set starts from its first page.
void StudentExplorePage::setFilter(void (*apply)(ExploreFilters&, const QString&), const QString& value)
{
    apply(filters_, value);
    resetWindows();
    refresh();
}

void StudentExplorePage::resetWindows()
{
    areaWindow_ = kAreaWindow;
    nearbyWindow_ = kNearbyWindow;
}

void StudentExplorePage::settleQuery()
{
    // The trimmed text is compared, so adding or removing surrounding spaces causes no refresh.
    const QString text = search_->text().trimmed();
    if (text == filters_.query)
        return;
    // The query keeps the user's casing; results() lowercases it only for the cache key.
    filters_.query = text;
    resetWindows();
    refresh();
}

void StudentExplorePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on every show, not only the first, and refreshes each time so the page reflects store
    // changes made while it was hidden.
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        return;
    scope->subscribe(this);
    // Asked once when first shown, never from a refresh: the load is shared, and a
    // failed one waits for the student's retry.
    if (!catalogueRequested_) {
        catalogueRequested_ = true;
        scope->store().detach(scope->store().ensureCatalogLoaded(), QStringLiteral("StudentExplorePage"));
    }
    refresh();
    // Back from a university's page, a course chosen there stands above the card whose
    // "View Details" gets the focus again.
    showFocusedControlLater(this);
}

const ExploreResults& StudentExplorePage::results(const VelmoraStore& store)
{
    // The cached results stay valid only while the catalogue revision, its load time (0 if never
    // loaded) and the filters are unchanged; the query is lowercased so "Leeds" and "leeds" share
    // one entry.
    ResultsKey key;
    key.revision = store.catalogRevision;
    key.loadedAtMs = store.catalogLoadedAt ? store.catalogLoadedAt->toMSecsSinceEpoch() : 0;
    key.filters = filters_;
    key.filters.query = filters_.query.toLower();
    if (cachedKey_ && *cachedKey_ == key)
        return cachedResults_;
    if (indexRevision_ != store.catalogRevision) {
        // Only the cities now; the texts follow a slice per turn.
        index_ = CatalogueSearchIndex(store.universities, index_);
        indexRevision_ = store.catalogRevision;
        if (!index_.isComplete())
            building_->start();
    }
    // Results are resolved from the index as it stands at this moment, complete or not.
    cachedResults_ = resolveExploreResults(index_, filters_);
    cachedKey_ = key;
    return cachedResults_;
}

void StudentExplorePage::refresh()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    // With no scope or a screen being torn down there is no store to read, so nothing is redrawn.
    if (!scope || isScreenGone(this))
        return;
    const VelmoraStore& store = scope->store();

    // The marked set always holds what was already sent.
    if (const StudentRecord* student = store.findStudent(email_))
        for (const QString& id : student->applicationRequestUniversityIds)
            marked_.insert(id);

    // Results are taken before the sections are redrawn because the hero counts and the later
    // sections all read them.
    const ExploreResults& found = results(store);
    const StudentRecord* student = store.findStudent(email_);
    const int selectedCount = refreshSelected(store);
    QList<SummaryStat> stats;
    // With an area chosen the first stat counts area plus nearby results (e.g. 5 and 3 give "Area
    // matches 8"), otherwise all universities in the country group.
    if (found.areaOption)
        stats.append(
            { QStringLiteral("Area matches"), QString::number(found.areaResults.size() + found.nearbyResults.size()) });
    else
        stats.append({ QStringLiteral("Universities"), QString::number(found.countryUniversityCount) });
    stats.append({ QStringLiteral("Selected"), QString::number(selectedCount) });
    // A student with no record yet shows the "Discovery" stage.
    stats.append({ QStringLiteral("Stage"), student ? student->applicationStage : QStringLiteral("Discovery") });
    hero_->setContent(hero_->title(), hero_->subtitle(), stats);

    refreshStaffPicks(store);
    refreshCatalogueState(store);
    refreshFilters(found);
    refreshResults(store, found);
}

void StudentExplorePage::buildSome()
{
    // Missing result cards come first; only once every shown card exists does the index get its
    // next slice of kIndexSliceNs.
    if (!cardsBuilt_) {
        // A copy of the per-turn budget, since showResultCards spends it as it makes cards.
        int newCards = cardsPerTurn_;
        cardsBuilt_ = showResultCards(newCards);
    } else {
        index_.buildSome(kIndexSliceNs);
    }
    // The timer is restarted until both the cards and the index are complete.
    if (!cardsBuilt_ || !index_.isComplete())
        building_->start();
}

QStringList StudentExplorePage::includedUniversityIds(const VelmoraStore& store) const
{
    // Ids come out in the order of the chosen-course map; a marked id with no chosen course any
    // more is dropped.
    const records::OrderedMap<QString, QString> choices = store.selectedUniversityCourseLabelsByUniversityId(email_);
    const StudentRecord* student = store.findStudent(email_);
    QStringList out;
    for (const auto& [id, label] : choices)
        if (marked_.contains(id) || (student && student->applicationRequestUniversityIds.contains(id)))
            out.append(id);
    return out;
}

int StudentExplorePage::refreshSelected(const VelmoraStore& store)
{
    const StudentRecord* student = store.findStudent(email_);
    struct Entry {
        University university;
        Course course;
    };
    QList<Entry> entries;
    // An entry needs the university in the store, an id in the student's selected-course map and a
    // course that still resolves; anything else is skipped.
    if (student) {
        for (const University& university : store.universities) {
            if (!student->selectedCourseByUniversity.contains(university.id))
                continue;
            if (const std::optional<Course> course = store.selectedCourseForUniversity(email_, university.id))
                entries.append({ university, *course });
        }
    }
    // Sorted by university name; the stable sort keeps store order for equal names.
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.university.name < b.university.name; });

    const QStringList included = includedUniversityIds(store);
    std::map<QString, ExploreSelectedCourseCard*> kept;
    QList<QWidget*> tiles;
    for (const Entry& entry : entries) {
        const QString id = entry.university.id;
        ExploreSelectedCourseCard* card = nullptr;
        // Reused cards are taken out of the old map, so whatever remains in it after the loop
        // belongs to choices that have gone.
        if (auto it = selectedCards_.find(id); it != selectedCards_.end()) {
            card = it->second;
            selectedCards_.erase(it);
        } else {
            // The click looks the university and course up by id at click time, so it opens
            // current data, and does nothing if the university has since vanished.
            card = new ExploreSelectedCourseCard([this, id] {
                VelmoraScope* scope = VelmoraScope::find(this);
                if (!scope)
                    return;
                const std::optional<University> university = scope->store().universityById(id);
                const std::optional<Course> course = scope->store().selectedCourseForUniversity(email_, id);
                if (university)
                    openUniversityDetail(this, email_, *university, course ? course->name : QString());
            });
            card->setObjectName(QStringLiteral("selectedCourseCard-") + id);
        }
        const bool locked = store.isApplicationChoiceLocked(email_, id);
        const bool isIncluded = included.contains(id);
        // The toggle captures whether the card was included at this refresh; each refresh installs
        // a fresh callback. Removing a sent id from marked_ has no lasting effect, because refresh
        // adds sent ids back.
        card->setState(entry.university, entry.course, locked, isIncluded, [this, id, isIncluded] {
            if (isIncluded)
                marked_.remove(id);
            else
                marked_.insert(id);
            refresh();
        });
        kept[id] = card;
        tiles.append(card);
    }
    // Leftover cards are hidden at once and deleted through the event loop, so none is destroyed
    // inside a call still on the stack.
    for (auto& [id, card] : selectedCards_) {
        card->hide();
        card->deleteLater();
    }
    selectedCards_ = std::move(kept);
    selectedGrid_->setTiles(tiles);
    // e.g. "3 chosen".
    selectedChip_->setLabel(QString::number(entries.size()) + QStringLiteral(" chosen"));
    selectedEmpty_->setVisible(entries.isEmpty());

    const QStringList sent = store.applicationRequestLabels(email_);
    requestsSent_->setVisible(!sent.isEmpty());
    // Singular only for exactly one: "1 course choice already sent to staff.", otherwise "course
    // choices".
    requestsSent_->setText(QString::number(sent.size()) + QStringLiteral(" course choice")
        + (sent.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" already sent to staff."));
    // The proceed hint and button show only while at least one chosen university's choice is still
    // not locked.
    bool anyNew = false;
    for (const auto& [id, label] : store.selectedUniversityCourseLabelsByUniversityId(email_))
        anyNew = anyNew || !store.isApplicationChoiceLocked(email_, id);
    proceedHint_->setVisible(anyNew);
    proceed_->setVisible(anyNew);
    return int(entries.size());
}

void StudentExplorePage::refreshStaffPicks(const VelmoraStore& store)
{
    const StudentRecord* student = store.findStudent(email_);
    std::map<QString, ExploreStaffRecommendationCard*> kept;
    QList<QWidget*> tiles;
    if (student) {
        int position = 0;
        for (const StaffCourseRecommendation& pick : student->staffCourseRecommendations) {
            const std::optional<University> university = store.universityById(pick.universityId);
            // Picks whose university or course slug no longer resolves are skipped without a card.
            if (!university)
                continue;
            std::optional<Course> course;
            for (const Course& candidate : university->courses) {
                if (candidate.slug() == pick.courseSlug) {
                    course = candidate;
                    break;
                }
            }
            if (!course)
                continue;
            // The key starts with the pick's position, so two identical picks get separate cards
            // and a reordered list makes new cards rather than moving old ones.
            const QString key = QString::number(position++) + QLatin1Char('/') + pick.universityId + QLatin1Char('/')
                + pick.courseSlug;
            ExploreStaffRecommendationCard* card = nullptr;
            if (auto it = staffCards_.find(key); it != staffCards_.end()) {
                card = it->second;
                staffCards_.erase(it);
            } else {
                const QString universityId = pick.universityId;
                const QString courseName = course->name;
                // The card opens the university found by id at click time, with the course name
                // captured when the card was made.
                card = new ExploreStaffRecommendationCard([this, universityId, courseName] {
                    VelmoraScope* scope = VelmoraScope::find(this);
                    if (!scope)
                        return;
                    if (const std::optional<University> found = scope->store().universityById(universityId))
                        openUniversityDetail(this, email_, *found, courseName);
                });
            }
            card->setState(*university, *course, pick);
            kept[key] = card;
            tiles.append(card);
        }
    }
    for (auto& [key, card] : staffCards_) {
        card->hide();
        card->deleteLater();
    }
    staffCards_ = std::move(kept);
    staffGrid_->setTiles(tiles);
    staffChip_->setLabel(QString::number(tiles.size()) + QStringLiteral(" suggested"));
    staffSection_->setVisible(!tiles.isEmpty());
}

void StudentExplorePage::refreshCatalogueState(const VelmoraStore& store)
{
    errorCard_->setVisible(store.catalogError.has_value());
    if (store.catalogError) {
        errorText_->setText(*store.catalogError);
        // The last-sync line shows only if a load ever succeeded; its text is set either way.
        lastSync_->setVisible(store.catalogLoadedAt.has_value());
        lastSync_->setText(
            QStringLiteral("Last successful sync ") + formatLastSeen(store.catalogLoadedAt) + QStringLiteral("."));
    }
    // Retry stays disabled while the store is loading and while a retry started from this page is
    // still awaited.
    retry_->setEnabled(!store.catalogLoading && !retrying_);
    loadingBanner_->setVisible(store.catalogLoading);
    notLiveBanner_->setVisible(!store.catalogLive);
    notLiveBanner_->setMessage(store.cloudEnabled
            ? QStringLiteral("Only live published catalogue items from the Velmora database appear here. If the list is empty, staff "
                             "still need to publish or finish syncing the latest universities and courses.")
            : QStringLiteral("The Velmora database is not connected in this session, so the local development catalogue is being "
                             "used."));
    // The results block gives way to the loading card only with cloud on, a load running and no
    // live catalogue yet; without cloud it never does.
    const bool fullLoading = store.cloudEnabled && store.catalogLoading && !store.catalogLive;
    loadingCard_->setVisible(fullLoading);
    resultsBlock_->setVisible(!fullLoading);
}

void StudentExplorePage::refreshFilters(const ExploreResults& found)
{
    fillMenu(country_, plainEntries(countryGroups()), filters_.countryGroup);
    fillMenu(destination_, plainEntries(destinationsForCountry(filters_.countryGroup)), filters_.destination);
    // The area menu always starts with "All areas" (stored as kAll), then the active areas; the
    // shown entry is the results' effective area, not filters_.area.
    QList<std::pair<QString, QString>> areas { { QStringLiteral("All areas"), kAll } };
    for (const UniversityAreaOption& row : found.activeAreas)
        areas.append({ row.label, row.label });
    fillMenu(area_, areas, found.effectiveArea);
    fillMenu(level_,
        plainEntries(
            { kAll, QStringLiteral("Foundation"), QStringLiteral("Undergraduate"), QStringLiteral("Postgraduate") }),
        filters_.level);
}

bool StudentExplorePage::showResultCards(int& newCards)
{
    // The area's first: its cards stand above the nearby ones.
    const bool area = showCards(areaGrid_, areaCards_, areaShown_, newCards);
    const bool nearby = showCards(nearbyGrid_, nearbyCards_, nearbyShown_, newCards);
    return area && nearby;
}

bool StudentExplorePage::showCards(ColumnGrid* grid, std::map<QString, UniversityCard*>& cards,
    const QList<ExploreUniversityResult>& shown, int& newCards)
{
    // The cards of results gone serve the new ones first, still on show: hidden and shown
    // again, every widget in them would be told so.
    for (auto it = cards.begin(); it != cards.end();) {
        const QString& id = it->first;
        if (std::none_of(shown.begin(), shown.end(),
                [&](const ExploreUniversityResult& result) { return result.university.id == id; })) {
            spareCards_.push_back(it->second);
            it = cards.erase(it);
        } else {
            ++it;
        }
    }
    std::map<QString, UniversityCard*> kept;
    QList<QWidget*> tiles;
    // A card on show further on: waiting for its turn would hide it, and take its focus.
    const auto cardOnShowFollows = [&] {
        // Tiles placed so far equal the results processed so far, so this checks whether any
        // result still ahead already has a card on show.
        return std::any_of(shown.begin() + tiles.size(), shown.end(),
            [&](const ExploreUniversityResult& later) { return cards.contains(later.university.id); });
    };
    for (const ExploreUniversityResult& result : shown) {
        const QString& id = result.university.id;
        UniversityCard* card = nullptr;
        if (auto it = cards.find(id); it != cards.end()) {
            card = it->second;
            cards.erase(it);
            card->setContent(cardContent(result, filters_.query));
        } else if (!spareCards_.empty()) {
            card = spareCards_.back();
            spareCards_.pop_back();
            card->setContent(cardContent(result, filters_.query));
        } else if (newCards > 0 || cardOnShowFollows()) {
            --newCards;
            // Made inside the grid: a card moved into it afterwards would restyle all of
            // its widgets once more.
            card = new UniversityCard(email_, cardContent(result, filters_.query), grid);
        } else {
            // Stopping here leaves every later result without a tile until a later turn.
            break;
        }
        kept[id] = card;
        tiles.append(card);
    }
    // Complete only when every shown result has a card.
    const bool complete = tiles.size() == shown.size();
    // Spares left unused stay in the pool, hidden, for either grid to reuse.
    for (UniversityCard* spare : spareCards_)
        if (!spare->isHidden())
            spare->hide();
    cards = std::move(kept);
    // The grid receives the tiles made so far together with the full count of shown results.
    grid->setTiles(tiles, int(shown.size()));
    // Cards placed before they had a scope read the store now.
    for (auto& [id, card] : cards)
        card->refresh();
    return complete;
}

void StudentExplorePage::refreshResults(const VelmoraStore& store, const ExploreResults& found)
{
    const std::optional<UniversityAreaOption>& row = found.areaOption;
    const bool bothEmpty = found.areaResults.isEmpty() && found.nearbyResults.isEmpty();
    const QList<ExploreUniversityResult> noNearby;
    // Nearby results are ignored unless an area is chosen.
    const QList<ExploreUniversityResult>& nearby = row ? found.nearbyResults : noNearby;
    // Each grid shows only its window, e.g. 30 area results with a window of 12 show 12 and the
    // button reads "18 left".
    areaShown_ = found.areaResults.mid(0, areaWindow_);
    nearbyShown_ = nearby.mid(0, nearbyWindow_);
    // New cards are made in turns of their own: with the rest of a refresh, or with the
    // first layout and paint of a page just opened, they would hold the window too long.
    int noNewCards = 0;
    // The refresh itself makes no new cards; it only reuses existing and spare ones and leaves the
    // rest to the building_ timer.
    cardsBuilt_ = showResultCards(noNewCards);
    if (!cardsBuilt_)
        building_->start();

    areaBanner_->setVisible(row.has_value());
    if (row) {
        // The nearby sentence names at most three nearby locations, and appears only when nearby
        // results exist.
        areaBanner_->setMessage(found.nearbyResults.isEmpty()
                ? QStringLiteral("Showing universities in ") + row->label + QStringLiteral(".")
                : QStringLiteral("Showing universities in ") + row->label
                    + QStringLiteral(" first, then nearby student cities such as ")
                    + row->nearbyLocations.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral("."));
    }
    // The "no live items" card is never shown for the United Kingdom; for any other country it
    // shows when both lists are empty.
    noLiveItems_->setVisible(filters_.countryGroup != QLatin1String("United Kingdom") && bothEmpty);
    noLiveItemsText_->setText(QStringLiteral("No live catalogue items are available yet for ") + filters_.countryGroup
        + QStringLiteral(". Once catalogue data for that country is added to the Velmora database, it will appear here."));

    areaHeading_->setVisible(row.has_value() && !found.areaResults.isEmpty());
    if (row)
        areaHeading_->setText(QStringLiteral("Universities in ") + row->label);
    // How many area results lie beyond the window; the min keeps it at 0 when the window exceeds
    // the list.
    const qsizetype areaLeft = found.areaResults.size() - std::min<qsizetype>(areaWindow_, found.areaResults.size());
    loadMoreArea_->setVisible(areaLeft > 0);
    loadMoreArea_->setText(
        QStringLiteral("Load more universities (") + QString::number(areaLeft) + QStringLiteral(" left)"));

    nearbyHeading_->setVisible(!nearby.isEmpty());
    if (row)
        nearbyHeading_->setText(QStringLiteral("Universities near ") + row->label);
    const qsizetype nearbyLeft = nearby.size() - std::min<qsizetype>(nearbyWindow_, nearby.size());
    loadMoreNearby_->setVisible(nearbyLeft > 0);
    loadMoreNearby_->setText(
        QStringLiteral("Load more nearby universities (") + QString::number(nearbyLeft) + QStringLiteral(" left)"));

    noMatch_->setVisible(bothEmpty);
    // An empty university list also counts as nothing published, since none_of over no items is
    // true; this message then replaces the filter advice.
    const bool nothingPublished = std::none_of(store.universities.begin(), store.universities.end(),
        [](const University& university) { return university.isPublished; });
    if (nothingPublished) {
        noMatchText_->setText(store.currentRole == UserRole::staff ? kNoCatalogueForStaff : kNoCatalogue);
        return;
    }
    noMatchText_->setText(row ? QStringLiteral("No universities match ") + row->label
                + QStringLiteral(
                    " right now. Try another city area, a broader destination, or a different search term.")
                              : QStringLiteral("No universities match the current filters. Try another destination, "
                                               "city area, study level, or search term."));
}

QCoro::Task<> StudentExplorePage::proceedWithSelected()
{
    VelmoraStore& store = VelmoraScope::of(this);
    const StudentRecord* student = store.findStudent(email_);
    records::OrderedSet<QString> proceed;
    // What to send is the included ids minus those already sent; with no student record every
    // included id is sent.
    for (const QString& id : includedUniversityIds(store))
        if (!student || !student->applicationRequestUniversityIds.contains(id))
            proceed.insert(id);
    // Nothing new to send only gives a notice; the store is not called.
    if (proceed.isEmpty()) {
        showNotice(this, kNothingNew);
        co_return;
    }
    QPointer<StudentExplorePage> self(this);
    // The guard keeps the proceed button disabled while the submission runs.
    ActionGuard guard(this, { proceed_ });
    // A failed submission, or a page destroyed or closing during the await, ends here with marks
    // and display untouched.
    if (!co_await guard.run(store.submitApplicationRequestsAndSync(email_, proceed)) || !self || isScreenGone(self))
        co_return;
    // After a send the marks are reset to exactly what the store now records as sent, so new marks
    // are cleared.
    marked_.clear();
    if (const StudentRecord* now = store.findStudent(email_))
        for (const QString& id : now->applicationRequestUniversityIds)
            marked_.insert(id);
    showNotice(this, kSent);
    refresh();
    // With nothing new left to send the button goes; the card of the first course just
    // sent, in the same list, takes the focus.
    if (!proceed_->isVisibleTo(this))
        guard.handFocusTo(firstSelectedCard(proceed));
}

QWidget* StudentExplorePage::firstSelectedCard(const records::OrderedSet<QString>& ids) const
{
    // Walks the grid's tiles in display order, so the first on-screen card among `ids` wins;
    // returns nullptr when none of them has a card.
    for (QWidget* tile : selectedGrid_->tiles())
        for (const QString& id : ids) {
            const auto found = selectedCards_.find(id);
            if (found != selectedCards_.end() && found->second == tile)
                return found->second;
        }
    return nullptr;
}

QCoro::Task<> StudentExplorePage::retryCatalogue()
{
    QPointer<StudentExplorePage> self(this);
    VelmoraStore& store = VelmoraScope::of(this);
    // retrying_ keeps the retry button disabled across any refresh that happens during the await.
    retrying_ = true;
    retry_->setEnabled(false);
    co_await store.retryCatalogLoad();
    // The page may be destroyed while the load is awaited; the QPointer then reads null and
    // nothing more is touched.
    if (!self)
        co_return;
    retrying_ = false;
    refresh();
}

} // namespace velmora
