/*
 * Builds the student's accommodation search screen: a hero with counts, a filter card, a section
 * of chosen listings and a results grid of listing cards. load() fetches a first or next page from
 * the partner feed. When that fails it falls back to backend documents (when cloud is enabled) or
 * to seed listings, and each load takes a generation number so that only the newest one changes
 * the page. Loaded listings live in listings_ with an AccommodationSearchIndex rebuilt from them.
 * refresh() derives every visible part from that state and the store, reusing cards by listing id.
 */
#include "app/student/discovery/accommodation_page.h"

#include "app/records/user_role.h"
#include "app/shell/kit/adaptive_wrap_grid.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/focus_order.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/scroll_content.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/accommodation_cards.h"
#include "app/student/discovery/accommodation_detail_page.h"
#include "app/student/discovery/amber_inventory.h"
#include "app/student/discovery/explore_grid.h"
#include "platform/core/service_error.h"
#include "platform/core/service_registry.h"
#include "platform/os/http_client.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace velmora {

namespace {

const QString kSentNotice = QStringLiteral("Your selected accommodation choices were sent to staff.");
// Also used as the thrown message when no HTTP client is registered, and as the page's error text
// when a failure carries no message.
const QString kNoFeed = QStringLiteral("The accommodation partner feed is not available.");

// The text a failed partner request leaves for the page: its message without a
// leading "Exception: ".
QString partnerErrorText(std::exception_ptr failure)
{
    // A ServiceError's own message is preferred, falling back to what(). Any exception type that
    // is not a std::exception leaves the text empty, which ends as kNoFeed.
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const ServiceError& error) {
        text = error.message().isEmpty() ? QString::fromUtf8(error.what()) : error.message();
    } catch (const std::exception& error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
    }
    // Removes the first occurrence of "Exception: " wherever it stands, 11 characters: for
    // example, "Exception: timeout" becomes "timeout".
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    text = text.trimmed();
    return text.isEmpty() ? kNoFeed : text;
}

// The width of filter field `index` in a filter panel `width` wide: on a wide page the
// city search and the four other filters share one row, on a medium one two fields share
// each row, on a narrow one each field has a row of its own.
int filterFieldWidth(int index, int width)
{
    // Example at width 1600: city = min(448, 340) = 340 and each other field gets (1600 - 340 -
    // 40) / 4 = 305. At width 1000 each field gets (1000 - 10) / 2 = 495.
    if (width >= 1450) {
        const int city = std::min(int(width * 0.28), 340);
        return index == 0 ? city : (width - city - 40) / 4;
    }
    return width >= 900 ? (width - 10) / 2 : width;
}

QLabel* makePill(const QString& objectName)
{
    // Pills take the theme's chip, ink and border colours and a rounded border.
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: "
                                        "12px; padding: 4px 12px; }")
                             .arg(theme::color(theme::kChip).name(), theme::color(theme::kInk).name(),
                                 theme::color(theme::kBorder).name()));
    return label;
}

QLineEdit* field(const QString& objectName, const QString& hint)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(hint);
    return edit;
}

// Replaces a menu's entries only when they changed, so that an open menu keeps its
// place, then shows `current`.
void fillFilterMenu(QComboBox* combo, const QStringList& entries, const QString& current)
{
    // Signals are blocked while the menu is refilled and reselected, so these changes never reach
    // the activated handlers that set filters.
    const QSignalBlocker block(combo);
    bool same = combo->count() == entries.size();
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemText(i) == entries[i];
    if (!same) {
        combo->clear();
        combo->addItems(entries);
    }
    // If current is not among the entries, findText gives -1 and the first entry is selected.
    combo->setCurrentIndex(std::max(0, combo->findText(current)));
}

// Column count for the selected-choices grid: for example, width 1000 gives 3 columns and width
// 500 gives 1.
int choiceColumns(int width)
{
    if (width >= 1280)
        return 4;
    if (width >= 900)
        return 3;
    return width >= 560 ? 2 : 1;
}

QWidget* controlRow(std::initializer_list<QWidget*> widgets)
{
    // The trailing stretch keeps the controls packed at the left.
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    layout->addStretch(1);
    return holder;
}

} // namespace

AccommodationPage::AccommodationPage(QString email, QWidget* parent)
    : QWidget(parent)
    , email_(email.trimmed().toLower())
{
    setObjectName(QStringLiteral("accommodationPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Content resizes with the viewport and never scrolls sideways.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("accommodationScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    auto* body = new ScrollContent;
    body->setObjectName(QStringLiteral("accommodationBody"));
    scroll_->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 32);
    column->setSpacing(18);

    // 1. Hero.
    hero_ = new HeroSummary(QStringLiteral("Student accommodation search"),
        QStringLiteral("Compare accommodation options, shortlist the right ones, then send your chosen places to staff "
                       "in one step."),
        {});
    column->addWidget(hero_);

    // 2. Search.
    location_ = field(QStringLiteral("locationField"), QStringLiteral("London, Leeds, Glasgow, or New York"));
    location_->addAction(makeIcon(Icon::Search, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    minPrice_ = field(QStringLiteral("minPriceField"), QStringLiteral("Any"));
    maxPrice_ = field(QStringLiteral("maxPriceField"), QStringLiteral("Any"));
    // Prices accept 0 to 1e9 with up to two decimals. The C locale makes "." the decimal point
    // whatever the system locale is.
    for (QLineEdit* price : { minPrice_, maxPrice_ }) {
        auto* validator = new QDoubleValidator(0, 1e9, 2, price);
        validator->setNotation(QDoubleValidator::StandardNotation);
        validator->setLocale(QLocale::c());
        price->setValidator(validator);
    }
    roomType_ = new QComboBox;
    roomType_->setObjectName(QStringLiteral("roomTypeMenu"));
    availability_ = new QComboBox;
    availability_->setObjectName(QStringLiteral("availabilityMenu"));
    // The menus start with only their "all" entries; refreshFilterMenus later fills them from the
    // loaded listings.
    fillFilterMenu(roomType_, { kAllRoomTypes }, kAllRoomTypes);
    fillFilterMenu(availability_, { kAllAvailability }, kAllAvailability);

    filterPanel_ = new QWidget;
    filterPanel_->setObjectName(QStringLiteral("filterPanel"));
    auto* flow = new FlowLayout(10, 10, filterPanel_);
    // Each flow item takes the width filterFieldWidth gives for its index and the panel width.
    flow->setItemWidth(filterFieldWidth);
    for (QWidget* input : { theme::labelledField(QStringLiteral("SEARCH BY CITY"), location_),
             theme::labelledField(QStringLiteral("MIN PRICE"), minPrice_),
             theme::labelledField(QStringLiteral("MAX PRICE"), maxPrice_),
             theme::labelledField(QStringLiteral("ROOM TYPE"), roomType_),
             theme::labelledField(QStringLiteral("AVAILABILITY"), availability_) })
        flow->addWidget(input);

    search_ = theme::filledButton(QStringLiteral("Search listings"));
    search_->setObjectName(QStringLiteral("searchListingsButton"));
    search_->setIcon(makeIcon(Icon::Search, Qt::white));
    clear_ = theme::outlinedButton(QStringLiteral("Clear filters"));
    clear_->setObjectName(QStringLiteral("clearFiltersButton"));
    shownPill_ = makePill(QStringLiteral("shownPill"));
    sourcePill_ = makePill(QStringLiteral("sourcePill"));
    auto* statusBox = new QFrame;
    statusBox->setObjectName(QStringLiteral("statusPillBox"));
    auto* statusLayout = new QHBoxLayout(statusBox);
    statusLayout->setContentsMargins(10, 3, 12, 3);
    statusLayout->setSpacing(6);
    auto* statusIcon = new QLabel;
    statusIcon->setObjectName(QStringLiteral("statusPillIcon"));
    statusLayout->addWidget(statusIcon);
    statusPill_ = new QLabel;
    statusPill_->setObjectName(QStringLiteral("statusPill"));
    statusLayout->addWidget(statusPill_);
    auto* actions = new QWidget;
    auto* actionFlow = new FlowLayout(10, 10, actions);
    for (QWidget* widget : std::initializer_list<QWidget*> { search_, clear_, shownPill_, sourcePill_, statusBox })
        actionFlow->addWidget(widget);

    auto* intro = theme::label(QStringLiteral("Search by city, price, room type, or availability, then select the "
                                              "accommodation options you want Velmora to help you proceed with."),
        theme::TextRole::BodyMedium);
    auto* searchCard = sectionCard(QStringLiteral("Search accommodation listings"), { intro, filterPanel_, actions });
    searchCard->setObjectName(QStringLiteral("searchCard"));
    column->addWidget(searchCard);

    // 3. Selected accommodations.
    selectedChip_ = new InfoChip(Icon::Home, QString());
    selectedEmpty_ = theme::label(QStringLiteral("Once you select an accommodation, it will appear here so you can "
                                                 "review it and proceed with the chosen options together."),
        theme::TextRole::BodyMedium);
    selectedEmpty_->setObjectName(QStringLiteral("selectedEmpty"));
    // Every tile in a row gets the height of the tallest choice card at the tile width, so the
    // choice cards line up.
    selectedGrid_ = new ColumnGrid(choiceColumns, [this](int tileWidth, int) {
        int height = 0;
        for (const auto& [id, card] : choiceCards_)
            height = std::max(
                height, card->hasHeightForWidth() ? card->heightForWidth(tileWidth) : card->sizeHint().height());
        return height;
    });
    selectedGrid_->setObjectName(QStringLiteral("selectedGrid"));
    sentLine_ = theme::label(QString(), theme::TextRole::BodyMedium);
    sentLine_->setObjectName(QStringLiteral("sentLine"));
    proceedText_ = theme::label(QStringLiteral("When you are ready, proceed with the selected accommodation options so "
                                               "staff can help compare, confirm, and book."),
        theme::TextRole::BodyMedium);
    proceedText_->setObjectName(QStringLiteral("proceedText"));
    proceed_ = theme::filledButton(QStringLiteral("Proceed with Selected"));
    proceed_->setObjectName(QStringLiteral("proceedButton"));
    proceed_->setIcon(makeIcon(Icon::CheckCircle, Qt::white));
    proceedRow_ = controlRow({ proceed_ });
    auto* selectedCard = sectionCard(QStringLiteral("Selected accommodations"),
        { selectedEmpty_, selectedGrid_, sentLine_, proceedText_, proceedRow_ }, selectedChip_);
    selectedCard->setObjectName(QStringLiteral("selectedSection"));
    column->addWidget(selectedCard);

    // 4. Results.
    loadingBox_ = new QWidget;
    loadingBox_->setObjectName(QStringLiteral("loadingBox"));
    loadingBox_->setFixedHeight(420);
    auto* loadingLayout = new QVBoxLayout(loadingBox_);
    auto* progress = new QProgressBar;
    // A range of 0 to 0 makes the bar run indefinitely while the first load waits.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(160, 4);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    column->addWidget(loadingBox_);

    errorBox_ = new QWidget;
    errorBox_->setObjectName(QStringLiteral("errorBox"));
    errorBox_->setMinimumHeight(420);
    auto* errorLayout = new QVBoxLayout(errorBox_);
    errorLayout->addStretch(1);
    errorBanner_ = new StatusBanner(QString(), theme::color(theme::kWarmTint), Icon::InfoOutline);
    errorBanner_->setObjectName(QStringLiteral("errorBanner"));
    errorLayout->addWidget(errorBanner_);
    retry_ = theme::outlinedButton(QStringLiteral("Retry loading listings"));
    retry_->setObjectName(QStringLiteral("retryButton"));
    retry_->setIcon(makeIcon(Icon::Refresh, theme::color(theme::kSeed)));
    errorLayout->addWidget(retry_, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    column->addWidget(errorBox_);

    resultsBox_ = new QWidget;
    resultsBox_->setObjectName(QStringLiteral("resultsBox"));
    auto* resultsLayout = new QVBoxLayout(resultsBox_);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->setSpacing(14);
    resultsGrid_ = new AdaptiveWrapGrid({}, 340, std::nullopt, 12, 12);
    resultsGrid_->setObjectName(QStringLiteral("resultsGrid"));
    resultsLayout->addWidget(resultsGrid_);
    emptyResults_ = theme::label(QString(), theme::TextRole::BodyMedium);
    emptyResults_->setObjectName(QStringLiteral("emptyResults"));
    resultsLayout->addWidget(emptyResults_);
    loadMore_ = theme::outlinedButton(QStringLiteral("Load more listings"));
    loadMore_->setObjectName(QStringLiteral("loadMoreButton"));
    resultsLayout->addWidget(loadMore_, 0, Qt::AlignHCenter);
    column->addWidget(resultsBox_);
    column->addStretch(1);

    // The search button and Return in any text field copy the text fields into the filters, then
    // reload from page 1.
    const auto applyAndSearch = [this] {
        applySearchFields();
        reload();
    };
    connect(search_, &QPushButton::clicked, this, applyAndSearch);
    for (QLineEdit* edit : { location_, minPrice_, maxPrice_ })
        connect(edit, &QLineEdit::returnPressed, this, applyAndSearch);
    // Clearing empties both the fields and the filters, then reloads from page 1.
    connect(clear_, &QPushButton::clicked, this, [this] {
        clearFilters();
        reload();
    });
    connect(retry_, &QPushButton::clicked, this, &AccommodationPage::reload);
    connect(loadMore_, &QPushButton::clicked, this, &AccommodationPage::showMoreOrLoad);
    // A menu choice only filters the listings already loaded, without a new request. It shrinks
    // the card window back to its first size.
    connect(roomType_, &QComboBox::activated, this, [this](int index) {
        filters_.roomType = roomType_->itemText(index);
        cardWindow_ = kCardWindow;
        refresh();
    });
    connect(availability_, &QComboBox::activated, this, [this](int index) {
        filters_.availability = availability_->itemText(index);
        cardWindow_ = kCardWindow;
        refresh();
    });
    // The proceed coroutine runs on the store, so it can outlive this click handler.
    connect(proceed_, &QPushButton::clicked, this, [this] {
        if (VelmoraScope* scope = VelmoraScope::find(this))
            scope->store().detach(proceed(), QStringLiteral("AccommodationPage proceed"));
    });
}

AccommodationPage::~AccommodationPage() = default;

// The page subscribes on every show. Only the first show queues a reload, and the zero-delay timer
// runs it after the show event returns.
void AccommodationPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        return;
    scope->subscribe(this);
    if (!firstLoadScheduled_) {
        firstLoadScheduled_ = true;
        QTimer::singleShot(0, this, &AccommodationPage::reload);
    }
    refresh();
}

// Staff view if the current role is staff, or if the signed-in email counts as a staff email.
bool AccommodationPage::staffView(const VelmoraStore& store) const
{
    return store.currentRole == UserRole::staff || (store.currentUserEmail && isStaffEmail(*store.currentUserEmail));
}

// Looked up from the scope's services on each call; null when there is no scope or no HTTP client.
HttpClient* AccommodationPage::http() const
{
    VelmoraScope* scope = VelmoraScope::find(this);
    return scope ? scope->services().find<HttpClient>() : nullptr;
}

// Only the text fields are read here; the menus set their filters when activated.
void AccommodationPage::applySearchFields()
{
    for (QLineEdit* edit : { location_, minPrice_, maxPrice_ })
        edit->clearFocus();
    filters_.location = location_->text().trimmed();
    filters_.minPrice = minPrice_->text().trimmed();
    filters_.maxPrice = maxPrice_->text().trimmed();
}

void AccommodationPage::clearFilters()
{
    for (QLineEdit* edit : { location_, minPrice_, maxPrice_ }) {
        edit->clearFocus();
        edit->clear();
    }
    filters_ = AccommodationFilters();
}

// Starts a fresh page-1 load, but only while the page has a scope and the screen is not gone.
void AccommodationPage::reload()
{
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !isScreenGone(this))
        scope->store().detach(load(true), QStringLiteral("AccommodationPage load"));
}

void AccommodationPage::loadMore()
{
    // Ignores a second request while a page is still loading.
    if (loadingMore_)
        return;
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !isScreenGone(this)) {
        // The window grows with the page asked for, so that its listings show when it lands.
        cardWindow_ = std::min(cardWindow_, shownCount_) + kCardWindow;
        scope->store().detach(load(false), QStringLiteral("AccommodationPage load more"));
    }
}

void AccommodationPage::showMoreOrLoad()
{
    // When more matching listings are loaded than the window shows, the window grows locally with
    // no request; otherwise the next page is fetched.
    if (shownCount_ > cardWindow_) {
        cardWindow_ += kCardWindow;
        refresh();
        return;
    }
    loadMore();
}

bool AccommodationPage::current(quint64 generation) const
{
    // An answer counts only if it belongs to the newest load and the screen is still alive.
    return generation == generation_ && !isScreenGone(this);
}

void AccommodationPage::setListings(QList<AccommodationListing> listings)
{
    listings_ = std::move(listings);
    // The index is rebuilt from the whole new list. Cards of listings that are no longer present
    // stay until refreshResults prunes them.
    index_ = AccommodationSearchIndex(listings_);
    // A listing that came again keeps its card, which takes the new values.
    for (const AccommodationListing& listing : listings_)
        if (auto found = cards_.find(listing.id); found != cards_.end())
            found->second->setListing(listing);
}

void AccommodationPage::appendNew(const QList<AccommodationListing>& page, int* added)
{
    // Ids already loaded, and repeats within the page itself, are skipped. The index is rebuilt
    // only when something was added, and added may be null.
    QSet<QString> known;
    for (const AccommodationListing& listing : listings_)
        known.insert(listing.id);
    int count = 0;
    for (const AccommodationListing& listing : page) {
        if (known.contains(listing.id))
            continue;
        known.insert(listing.id);
        listings_.append(listing);
        ++count;
    }
    if (count > 0)
        index_ = AccommodationSearchIndex(listings_);
    if (added)
        *added = count;
}

QCoro::Task<> AccommodationPage::load(bool reset)
{
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        co_return;
    VelmoraStore& store = scope->store();
    const QPointer<AccommodationPage> self(this);
    // Every load has its number; only the newest one's answers change the page, so an
    // older search that answers last cannot overwrite a newer one.
    const quint64 generation = ++generation_;
    const bool staff = staffView(store);
    // Seed listings come from the store's accommodations and depend on the staff view.
    const QList<AccommodationListing> seeds = accommodationSeedListings(store.accommodations, staff, 24);
    // A reset restarts paging. If nothing is loaded yet but seeds exist, they show at once instead
    // of a spinner; otherwise the spinner shows only when the list is empty, so a new search keeps
    // the old cards until the answer lands.
    if (reset) {
        partnerPage_ = 0;
        cardWindow_ = kCardWindow;
        if (listings_.isEmpty() && !seeds.isEmpty()) {
            setListings(seeds);
            loading_ = false;
            hasMore_ = true;
        } else {
            loading_ = listings_.isEmpty();
        }
        loadingMore_ = false;
        error_.reset();
        backendCursor_.reset();
    } else {
        // A next-page load keeps the current listings and only marks paging as busy.
        loadingMore_ = true;
    }
    refresh();
    // The catalogue load runs separately and is not awaited here.
    if (store.cloudEnabled)
        store.detach(store.ensureCatalogLoaded(), QStringLiteral("AccommodationPage catalogue"));

    // Page 1 on reset, otherwise the page after the last one that succeeded.
    const int page = reset ? 1 : partnerPage_ + 1;
    // Copied before the await, because filters_ may change while the request is pending.
    const QString location = filters_.location;
    HttpClient* client = http();
    std::optional<AmberInventoriesPage> answer;
    std::exception_ptr failure;
    try {
        // A missing client goes through the same failure path as a failed request.
        if (!client)
            throw AmberFeedError(kNoFeed.toStdString());
        answer = co_await fetchAmberInventoriesPage(*client, location, page);
    } catch (...) {
        failure = std::current_exception();
    }
    // After the await, the answer is dropped if the page is destroyed or a newer load has started.
    if (!self || !current(generation))
        co_return;

    if (answer) {
        // partnerPage_ advances only when a page arrives.
        partnerPage_ = page;
        int added = 0;
        if (reset) {
            setListings(QList<AccommodationListing>(answer->listings.begin(), answer->listings.end()));
            added = int(listings_.size());
        } else {
            const QList<AccommodationListing> more(answer->listings.begin(), answer->listings.end());
            appendNew(more, &added);
        }
        // A further page that adds nothing ends paging, even when the feed names
        // another: otherwise "Load more listings" would stay for ever.
        hasMore_ = answer->hasMore && (reset || added > 0);
        loading_ = false;
        loadingMore_ = false;
        error_.reset();
        refresh();
        co_return;
    }

    // The error text is taken before the backend is tried, so the partner's message is the one
    // shown.
    const QString errorText = partnerErrorText(failure);
    bool backendAnswered = false;
    if (store.cloudEnabled) {
        // The caller checks the generation again, since loadFromBackend may have been superseded
        // while it awaited.
        backendAnswered = co_await loadFromBackend(reset, staff, generation, seeds);
        if (!self || !current(generation))
            co_return;
    }
    // The feed stays marked as failing even when backend copies show, so that the page
    // never reads "Partner feed ready" while the feed is down.
    error_ = errorText;
    // With no backend answer, paging stops. A reset shows seeds when there are any and otherwise
    // keeps whatever listings were loaded.
    if (!backendAnswered) {
        if (reset && !seeds.isEmpty())
            setListings(seeds);
        loading_ = false;
        loadingMore_ = false;
        hasMore_ = false;
    }
    refresh();
}

QCoro::Task<bool> AccommodationPage::loadFromBackend(
    bool reset, bool staff, quint64 generation, QList<AccommodationListing> seeds)
{
    VelmoraScope* scope = VelmoraScope::find(this);
    DocumentDatabase* database = scope ? scope->services().find<DocumentDatabase>() : nullptr;
    if (!database)
        co_return false;
    const QPointer<AccommodationPage> self(this);
    // Asks only for documents whose sourceProvider is "amber". Students see only published ones,
    // and each page is capped at kBackendPageSize.
    Query query = database->collection(QStringLiteral("accommodations"))
                      .where(QStringLiteral("sourceProvider"), Value(QStringLiteral("amber")));
    if (!staff)
        query = query.where(QStringLiteral("isPublished"), Value(true));
    query = query.limit(kBackendPageSize);
    // A reset starts from the first document; a next page starts after the last document of the
    // previous backend page.
    if (reset)
        backendCursor_.reset();
    else if (backendCursor_)
        query = query.startAfter(*backendCursor_);
    QuerySnapshot snapshot;
    try {
        snapshot = co_await query.get();
    } catch (...) {
        // The backend's own failure is never shown: the partner's error stands.
        co_return false;
    }
    // The caller performs the same check and stops, so returning true here changes nothing on the
    // page.
    if (!self || !current(generation))
        co_return true;

    QList<AccommodationListing> converted;
    // Missing or empty documents are skipped, as is any document whose conversion throws.
    for (const DocumentSnapshot& document : snapshot) {
        if (!document.exists || document.data.isEmpty())
            continue;
        try {
            converted.append(AccommodationListing::fromMap(document.id, document.data));
        } catch (...) {
        }
    }
    int added = 0;
    if (reset) {
        // A backend without copies keeps the seed listings rather than an empty page.
        added = int(converted.size());
        // When the backend returns no listings, added stays 0, so paging ends while the seeds
        // show.
        setListings(converted.isEmpty() ? seeds : converted);
    } else {
        appendNew(converted, &added);
    }
    // The cursor moves to the last document returned, even if all of them were duplicates.
    if (!snapshot.isEmpty())
        backendCursor_ = snapshot.docs.back();
    // More pages are offered only after a full page that added something: a page of
    // kBackendPageSize that brings only known ids ends paging.
    hasMore_ = snapshot.size() == kBackendPageSize && added > 0;
    loading_ = false;
    loadingMore_ = false;
    co_return true;
}

QList<AccommodationListing> AccommodationPage::shownListings() const
{
    QList<AccommodationListing> shown;
    // matching yields positions into the index's own listing list, in match order.
    for (int at : index_.matching(filters_))
        shown.append(index_.listings().at(at));
    return shown;
}

QList<AccommodationCard*> AccommodationPage::resultCards() const
{
    QList<AccommodationCard*> cards;
    for (QWidget* tile : resultsGrid_->tiles())
        if (auto* card = qobject_cast<AccommodationCard*>(tile))
            cards.append(card);
    return cards;
}

QList<SelectedAccommodationChoiceCard*> AccommodationPage::choiceCards() const
{
    QList<SelectedAccommodationChoiceCard*> cards;
    for (QWidget* tile : selectedGrid_->tiles())
        if (auto* card = qobject_cast<SelectedAccommodationChoiceCard*>(tile))
            cards.append(card);
    return cards;
}

void AccommodationPage::refresh()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope || isScreenGone(this))
        return;
    VelmoraStore& store = scope->store();

    const int selectedCount = int(store.selectedAccommodationListings(email_).size());
    // The listing count reads "..." while the first load is pending; Location reads "All" when no
    // city filter is set.
    hero_->setContent(hero_->title(), hero_->subtitle(),
        { { QStringLiteral("Listings"), loading_ ? QStringLiteral("...") : QString::number(listings_.size()) },
            { QStringLiteral("Selected"), QString::number(selectedCount) },
            { QStringLiteral("Location"), filters_.location.isEmpty() ? QStringLiteral("All") : filters_.location } });

    search_->setEnabled(!loading_);
    // Clear is enabled only when some filter is set and no first load is pending.
    clear_->setEnabled(!loading_ && filters_.anySet());
    // This pill shows only whether cloud is enabled, not which source supplied the listings.
    sourcePill_->setText(store.cloudEnabled ? QStringLiteral("Velmora database") : QStringLiteral("Sample fallback"));
    auto* statusBox = statusPill_->parentWidget();
    auto* statusIcon = statusBox->findChild<QLabel*>(QStringLiteral("statusPillIcon"));
    const bool issue = error_.has_value();
    // A fixed colour marks an issue; the theme's seed colour is used otherwise.
    const QColor ink = issue ? QColor(0x8A, 0x4B, 0x08) : theme::color(theme::kSeed);
    // An error outranks a pending page, which outranks the ready state.
    statusPill_->setText(issue ? QStringLiteral("Sync issue")
            : loadingMore_     ? QStringLiteral("Syncing feed")
                               : QStringLiteral("Partner feed ready"));
    // Style sheets and the drawn icon change only with the issue state: setting them
    // again would restyle the pill on every refresh.
    if (!statusStyled_ || *statusStyled_ != issue) {
        statusStyled_ = issue;
        statusPill_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(ink.name()));
        statusIcon->setPixmap(issue ? iconPixmap(Icon::Warning, 16, ink, devicePixelRatioF())
                                    : iconPixmap(Icon::CheckCircle, 16, ink, devicePixelRatioF()));
        statusBox->setStyleSheet(
            QStringLiteral("QFrame#statusPillBox { background: %1; border: 1px solid %2; "
                           "border-radius: 12px; }")
                .arg(issue ? QStringLiteral("#FBE9D0") : theme::color(theme::kNavigationIndicator).name(),
                    issue ? QStringLiteral("#E9C48F") : theme::color(theme::kOutlineTeal).name()));
    }

    // The menus are refilled first, so they show the options for the current listings before the
    // sections below are rebuilt.
    refreshFilterMenus();
    refreshSelected(store);
    refreshResults(store);
}

void AccommodationPage::refreshFilterMenus()
{
    fillFilterMenu(roomType_, index_.roomTypeOptions(filters_.roomType), filters_.roomType);
    fillFilterMenu(availability_, index_.availabilityOptions(filters_.availability), filters_.availability);
}

void AccommodationPage::refreshSelected(VelmoraStore& store)
{
    // The key joins each selected listing's id, its sent flag and the fields a choice card
    // displays, with control characters between parts. The cards are rebuilt only when this key or
    // the card count changes.
    const QList<AccommodationListing> selected = store.selectedAccommodationListings(email_);
    QString key;
    int sentCount = 0;
    for (const AccommodationListing& listing : selected) {
        const bool sent = store.isAccommodationRequestLocked(listing.id, email_);
        sentCount += sent ? 1 : 0;
        key += listing.id
            + (sent ? QStringLiteral("\x1f"
                                     "1\x1e")
                    : QStringLiteral("\x1f"
                                     "0\x1e"))
            + listing.title + listing.city + listing.price + listing.roomType;
    }
    if (key != choiceKey_ || choiceCards_.size() != size_t(selected.size())) {
        choiceKey_ = key;
        // deleteLater lets a card whose own button led to this refresh finish its handler before
        // it is destroyed.
        for (auto& [id, card] : choiceCards_) {
            card->hide();
            card->deleteLater();
        }
        choiceCards_.clear();
        QList<QWidget*> tiles;
        for (const AccommodationListing& listing : selected) {
            const bool sent = store.isAccommodationRequestLocked(listing.id, email_);
            // The remove action needs the card's button, but the card is built after the lambda,
            // so the pointer is filled in afterwards. A deleted card leaves it null, and the
            // action then does nothing.
            auto holder = std::make_shared<QPointer<SelectedAccommodationChoiceCard>>();
            // Opens a detail page for a copy of the listing captured when this card was built.
            const auto open = [this, listing] {
                VelmoraScope* found = VelmoraScope::find(this);
                if (Navigator* navigator = Navigator::find(this); navigator && found)
                    navigator->push(new AccommodationDetailPage(found->store(), http(), listing, email_));
            };
            const auto remove = [this, listing, holder] {
                VelmoraScope* found = VelmoraScope::find(this);
                if (found && *holder)
                    found->store().detach(
                        removeChoice(listing, (*holder)->removeButton()), QStringLiteral("AccommodationPage remove"));
            };
            auto* card = new SelectedAccommodationChoiceCard(listing, sent, open, remove);
            card->setProperty("listingId", listing.id);
            *holder = card;
            choiceCards_[listing.id] = card;
            tiles.append(card);
        }
        selectedGrid_->setTiles(tiles);
        // The choices stand above the results: a result's button just pressed moves down.
        showFocusedControlLater(this);
    }
    // Pending choices are selected ones not yet locked by a sent request; the proceed text and
    // button show only while any are pending.
    const int pendingCount = int(selected.size()) - sentCount;
    selectedChip_->setLabel(QString::number(selected.size()) + QStringLiteral(" chosen"));
    selectedEmpty_->setVisible(selected.isEmpty());
    selectedGrid_->setVisible(!selected.isEmpty());
    sentLine_->setVisible(sentCount > 0);
    // Example: 1 gives "1 accommodation choice already sent to staff.", and 2 gives "2
    // accommodation choices ...".
    sentLine_->setText(QString::number(sentCount) + QStringLiteral(" accommodation choice")
        + (sentCount == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" already sent to staff."));
    proceedText_->setVisible(pendingCount > 0);
    proceedRow_->setVisible(pendingCount > 0);
}

void AccommodationPage::refreshResults(VelmoraStore& store)
{
    const std::vector<int> shown = index_.matching(filters_);
    // shownCount_ counts every match, not only those inside the card window; paging and "Show
    // more" depend on this.
    shownCount_ = int(shown.size());
    shownPill_->setText(QString::number(shown.size()) + QStringLiteral(" shown"));

    loadingBox_->setVisible(loading_);
    // The error box replaces the results only when nothing is loaded. With listings present, the
    // results stay and only the status pill reports the issue.
    const bool errorOnly = !loading_ && error_ && listings_.isEmpty();
    errorBox_->setVisible(errorOnly);
    if (errorOnly)
        errorBanner_->setMessage(*error_);
    resultsBox_->setVisible(!loading_ && !errorOnly);
    // While loading or showing the error box, existing cards are left as they are.
    if (loading_ || errorOnly)
        return;

    // Cards are kept per listing id while the listing stays loaded, so that a refresh
    // or a change of filter never fetches a photo again.
    QSet<QString> loaded;
    for (const AccommodationListing& listing : index_.listings())
        loaded.insert(listing.id);
    // Removes cards whose listing is no longer loaded; cards of loaded listings that the filters
    // hide are kept.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (loaded.contains(it->first)) {
            ++it;
            continue;
        }
        it->second->hide();
        it->second->deleteLater();
        it = cards_.erase(it);
    }

    QList<QWidget*> wanted;
    HttpClient* client = nullptr;
    // The HTTP client is looked up at most once per refresh, and only when a new card is needed.
    bool clientLooked = false;
    // Only the first cardWindow_ matches get tiles.
    for (size_t i = 0; i < shown.size() && int(i) < cardWindow_; ++i) {
        const AccommodationListing& listing = index_.listings().at(shown[i]);
        auto found = cards_.find(listing.id);
        if (found == cards_.end()) {
            if (!clientLooked) {
                client = http();
                clientLooked = true;
            }
            auto* card = new AccommodationCard(store, client, listing, email_, resultsGrid_);
            card->setProperty("listingId", listing.id);
            found = cards_.emplace(listing.id, card).first;
        }
        wanted.append(found->second);
    }

    AdaptiveWrapLayout* layout = resultsGrid_->wrapLayout();
    // The layout is rebuilt only when the tile sequence changed. Removed tiles are hidden but not
    // deleted, because cards_ still owns them.
    bool sameOrder = layout->count() == wanted.size();
    for (int i = 0; sameOrder && i < wanted.size(); ++i)
        sameOrder = layout->itemAt(i)->widget() == wanted[i];
    if (!sameOrder) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* tile = item->widget(); tile && !wanted.contains(tile))
                tile->hide();
            delete item;
        }
        for (QWidget* tile : wanted) {
            layout->addWidget(tile);
            tile->show();
        }
        // Tab order follows the new tile order.
        followTilesInTabOrder(resultsGrid_, wanted);
    }
    resultsGrid_->setVisible(!wanted.isEmpty());

    emptyResults_->setVisible(shown.empty());
    // The empty message depends on whether any filter is set.
    emptyResults_->setText(filters_.anySet()
            ? QStringLiteral("No accommodation listings matched the current filters yet.")
            : QStringLiteral("No accommodation listings were returned from the Velmora database yet."));
    // "Load more" shows while the feed may have more pages or the window hides loaded matches. Its
    // text says "Show more" in the second case, because no request is made then.
    loadMore_->setVisible(hasMore_ || shownCount_ > cardWindow_);
    loadMore_->setEnabled(!loadingMore_);
    // Listings already loaded but beyond the window show without asking the feed.
    loadMore_->setText(loadingMore_             ? QStringLiteral("Loading...")
            : shownCount_ > cardWindow_ ? QStringLiteral("Show more")
                                        : QStringLiteral("Load more listings"));
}

QCoro::Task<> AccommodationPage::proceed()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    // proceeding_ stops a second submission while one is awaited.
    if (!scope || proceeding_)
        co_return;
    VelmoraStore& store = scope->store();
    records::OrderedSet<QString> pending;
    // Only selected listings that are not yet locked are sent.
    for (const AccommodationListing& listing : store.selectedAccommodationListings(email_))
        if (!store.isAccommodationRequestLocked(listing.id, email_))
            pending.insert(listing.id);
    const QString email = email_;
    const QPointer<AccommodationPage> self(this);
    proceeding_ = true;
    ActionGuard guard(this, { proceed_ });
    const bool done = co_await guard.run(store.submitAccommodationRequestsAndSync(pending, email));
    if (!self)
        co_return;
    // The flag is cleared before done is checked, so a failed submission can be tried again.
    proceeding_ = false;
    if (!done)
        co_return;
    // With nothing left to send the button goes; the focus goes to the first choice sent.
    refresh();
    if (const QList<SelectedAccommodationChoiceCard*> cards = choiceCards(); proceedRow_->isHidden() && !cards.isEmpty())
        guard.handFocusTo(cards.first()->detailsButton());
    showNotice(this, kSentNotice);
}

// Toggling the selection of a chosen listing removes it. The guard covers that card's remove
// button while the store syncs.
QCoro::Task<> AccommodationPage::removeChoice(AccommodationListing listing, QPushButton* button)
{
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        co_return;
    VelmoraStore& store = scope->store();
    const QString email = email_;
    const QPointer<AccommodationPage> self(this);
    ActionGuard guard(this, { button });
    const bool done = co_await guard.run(store.toggleAccommodationSelectionAndSync(listing, email));
    // The notice is shown only if the page still exists and the toggle completed.
    if (self && done)
        showNotice(this, listing.title + QStringLiteral(" was removed from your selected accommodations."));
}

} // namespace velmora
