#include "app/staff/operations/staff_catalog_admin_section.h"

#include "app/records/date_format.h"
#include "app/records/user_role.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/layout_batch.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/focus_keeper.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/staff/operations/catalogue_editors.h"
#include "app/staff/operations/listing_admin_tile.h"
#include "app/staff/operations/university_admin_card.h"
#include "app/staff/workspace/staff_icons.h"
#include "app/store/velmora_store.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <optional>

namespace velmora {

namespace {

const QString kSectionSource = QStringLiteral("catalogue-section");
const QString kUniversities = QStringLiteral("Universities");
const QString kAccommodation = QStringLiteral("Accommodation");
constexpr QRgb kCatalogueInfoTint = 0xFFE6F0EE;
constexpr QRgb kWarningTint = 0xFFFCEBD7;

bool statusKeeps(const QString& status, bool isPublished)
{
    if (status == QStringLiteral("Published"))
        return isPublished;
    if (status == QStringLiteral("Draft"))
        return !isPublished;
    return true;
}

QWidget* tintedCard(const QString& name, QRgb tint)
{
    auto* card = new QWidget;
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: %2; border-radius: 18px; }").arg(name, QColor::fromRgba(tint).name()));
    return card;
}

QPushButton* segment(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QString listingKey(const AccommodationListing& listing, bool admin)
{
    return QStringList { listing.title, listing.city, listing.type, listing.price, listing.imageUrl,
        listing.isPublished ? QStringLiteral("1") : QStringLiteral("0"), admin ? QStringLiteral("a") : QString() }
        .join(QChar(1));
}

// The editors report their own outcome; the section only opens them.
QCoro::Task<> openNewUniversityEditor(QWidget* from)
{
    co_await editUniversity(from);
}

QCoro::Task<> openListingEditor(QWidget* from, std::optional<AccommodationListing> listing)
{
    co_await editAccommodation(from, std::move(listing));
}

} // namespace

StaffCatalogAdminSection::StaffCatalogAdminSection(VelmoraStore& store, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , section_(kUniversities)
    , status_(QStringLiteral("All"))
    , search_(new QLineEdit)
    , searchDelay_(new QTimer(this))
    , statusBox_(new QComboBox)
    , universitiesSegment_(segment(kUniversities))
    , accommodationSegment_(segment(kAccommodation))
    , addUniversity_(theme::filledButton(QStringLiteral("Add University")))
    , addAccommodation_(theme::outlinedButton(QStringLiteral("Add Accommodation")))
    , lockChip_(new InfoChip(Icon::Lock, QStringLiteral("Accommodation edits: main admin only")))
    , loadingBanner_(new StatusBanner(QStringLiteral("Loading live catalogue from the Velmora database..."),
          QColor::fromRgba(kCatalogueInfoTint), Icon::InfoOutline))
    , errorCard_(tintedCard(QStringLiteral("catalogueErrorCard"), kWarningTint))
    , errorText_(theme::label(QString(), theme::TextRole::BodyMedium))
    , lastSync_(theme::label(QString(), theme::TextRole::BodySmall))
    , retry_(theme::outlinedButton(QStringLiteral("Retry live catalogue")))
    , loadingCard_(tintedCard(QStringLiteral("catalogueLoadingCard"), 0xFFFFFFFF))
    , list_(new QWidget)
    , listColumn_(new QVBoxLayout)
    , pendingRoom_(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed))
    , emptyCard_(tintedCard(QStringLiteral("catalogueEmptyCard"), 0xFFFFFFFF))
    , emptyText_(theme::label(QString(), theme::TextRole::BodyMedium))
    , loadMore_(theme::outlinedButton(QString()))
    , continuation_(new QTimer(this))
{
    setObjectName(QStringLiteral("staffCatalogAdminSection"));
    // The section and its list paint nothing of their own: as cards are added below,
    // only the new rows are painted, not the screenful above them again.
    setAttribute(Qt::WA_StaticContents);
    list_->setAttribute(Qt::WA_StaticContents);
    search_->setObjectName(QStringLiteral("catalogueSearch"));
    search_->addAction(staffIcon(StaffIcon::Search, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    statusBox_->setObjectName(QStringLiteral("statusFilter"));
    statusBox_->addItems({ QStringLiteral("All"), QStringLiteral("Published"), QStringLiteral("Draft") });
    universitiesSegment_->setObjectName(QStringLiteral("universitiesSegment"));
    accommodationSegment_->setObjectName(QStringLiteral("accommodationSegment"));
    addUniversity_->setObjectName(QStringLiteral("addUniversity"));
    addAccommodation_->setObjectName(QStringLiteral("addAccommodation"));
    lockChip_->setObjectName(QStringLiteral("accommodationLock"));
    loadingBanner_->setObjectName(QStringLiteral("catalogueLoadingBanner"));
    errorText_->setObjectName(QStringLiteral("catalogueError"));
    lastSync_->setObjectName(QStringLiteral("lastSuccessfulSync"));
    retry_->setObjectName(QStringLiteral("retryCatalogue"));
    list_->setObjectName(QStringLiteral("catalogueList"));
    emptyText_->setObjectName(QStringLiteral("catalogueEmpty"));
    loadMore_->setObjectName(QStringLiteral("loadMoreCatalogue"));

    auto* intro = theme::label(
        QStringLiteral("Manage universities, courses, and accommodations directly from the staff workspace."),
        theme::TextRole::BodyMedium);

    auto* segments = new QWidget;
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // One rule on the row styles both buttons: a style sheet of each button's own is
    // parsed and matched for each of them.
    segments->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; padding: 8px 16px; background: white; "
                                           "color: %2; } QPushButton:checked { background: %3; }")
                                .arg(theme::color(theme::kOutlineTeal).name(), theme::color(theme::kInk).name(),
                                    theme::color(theme::kNavigationIndicator).name()));
    auto* group = new QButtonGroup(segments);
    group->setExclusive(true);
    for (QPushButton* button : { universitiesSegment_, accommodationSegment_ }) {
        group->addButton(button);
        segmentRow->addWidget(button);
    }
    universitiesSegment_->setChecked(true);

    auto* controls = new QWidget;
    auto* controlFlow = new FlowLayout(12, 10, controls);
    controlFlow->setContentsMargins(0, 0, 0, 0);
    controlFlow->addWidget(theme::labelledField(QStringLiteral("Search catalogue"), search_));
    controlFlow->addWidget(theme::labelledField(QStringLiteral("Status"), statusBox_));
    controlFlow->addWidget(segments);

    auto* actions = new QWidget;
    auto* actionFlow = new FlowLayout(12, 10, actions);
    actionFlow->setContentsMargins(0, 0, 0, 0);
    actionFlow->addWidget(addUniversity_);
    actionFlow->addWidget(addAccommodation_);
    actionFlow->addWidget(lockChip_);

    auto* errorColumn = new QVBoxLayout(errorCard_);
    errorColumn->setContentsMargins(16, 14, 16, 14);
    errorColumn->setSpacing(6);
    auto* errorHeading = theme::label(QStringLiteral("Catalogue sync needs attention"), theme::TextRole::TitleSmall);
    theme::styleLabel(errorHeading, theme::TextRole::TitleSmall, {}, QFont::Bold);
    errorColumn->addWidget(errorHeading);
    errorColumn->addWidget(errorText_);
    errorColumn->addWidget(lastSync_);
    errorColumn->addWidget(retry_, 0, Qt::AlignLeft);

    auto* loadingColumn = new QVBoxLayout(loadingCard_);
    loadingColumn->setContentsMargins(16, 14, 16, 14);
    loadingColumn->setSpacing(10);
    loadingColumn->addWidget(new StatusBanner(
        QStringLiteral(
            "Loading the full live catalogue from the Velmora database. Local development content is hidden here so "
            "staff only see the real live data."),
        QColor::fromRgba(kCatalogueInfoTint), Icon::InfoOutline));
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    loadingColumn->addWidget(progress);

    auto* emptyColumn = new QVBoxLayout(emptyCard_);
    emptyColumn->setContentsMargins(16, 14, 16, 14);
    emptyText_->setWordWrap(true);
    emptyColumn->addWidget(emptyText_);

    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(12);
    auto* listOuter = new QVBoxLayout(list_);
    listOuter->setContentsMargins(0, 0, 0, 0);
    listOuter->setSpacing(12);
    listOuter->addLayout(listColumn_);
    listOuter->addItem(pendingRoom_);
    listOuter->addWidget(emptyCard_);
    listOuter->addWidget(loadMore_, 0, Qt::AlignLeft);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(sectionCard(QStringLiteral("Catalogue Admin"),
        { intro, controls, actions, loadingBanner_, errorCard_, loadingCard_, list_ }));
    column->addStretch(1);
    for (QWidget* widget = loadMore_->previousInFocusChain(); widget != loadMore_ && !beforeCards_;
         widget = widget->previousInFocusChain())
        if (widget->focusPolicy() & Qt::TabFocus)
            beforeCards_ = widget;

    continuation_->setSingleShot(true);
    continuation_->setInterval(0);
    connect(continuation_, &QTimer::timeout, this, [this] {
        // The first cards of the section just opened wait for the turn after the one
        // that paints it, which often comes a turn after the one that built it (a paint
        // comes before the timers of its turn), or for a few turns should nothing of it
        // be in view to paint.
        if (opening_ != Opening::done) {
            const bool waits = opening_ == Opening::awaitingPaint && ++openingTurns_ < kOpeningTurns;
            if (!waits)
                opening_ = Opening::done;
            if (waits || opening_ == Opening::done) {
                continueAfterPaint_ = false;
                continuation_->start();
                return;
            }
        }
        // A timer started by an input or a refresh is due in the very turn that lays out
        // and paints what it changed; the cards wait for the turn after that.
        if (std::exchange(continueAfterPaint_, false)) {
            continuation_->start();
            return;
        }
        buildSlice_ = true;
        render();
        buildSlice_ = false;
        firstSlice_ = false;
        if (!building_) {
            // On a turn of its own once the cards are in: the first expand then finds a
            // course row built and styled.
            QTimer::singleShot(0, this, [this] {
                for (UniversityAdminCard* card : shownCards_)
                    if (card->prepareRows())
                        return;
            });
        }
    });
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(kSearchDelayMillis);
    connect(search_, &QLineEdit::textChanged, searchDelay_, qOverload<>(&QTimer::start));
    connect(searchDelay_, &QTimer::timeout, this, &StaffCatalogAdminSection::applySearch);
    connect(statusBox_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            return;
        status_ = text;
        resetWindow();
        render();
    });
    connect(group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        const QString chosen = button == accommodationSegment_ ? kAccommodation : kUniversities;
        if (chosen == section_)
            return;
        section_ = chosen;
        resetWindow();
        render();
    });
    connect(loadMore_, &QPushButton::clicked, this, [this] {
        firstNewCard_ = window_;
        window_ += kPageSize;
        render();
    });
    connect(addUniversity_, &QPushButton::clicked, this,
        [this] { store_.detach(openNewUniversityEditor(this), kSectionSource, addUniversity_->text()); });
    connect(addAccommodation_, &QPushButton::clicked, this,
        [this] { store_.detach(openListingEditor(this, std::nullopt), kSectionSource, addAccommodation_->text()); });
    connect(retry_, &QPushButton::clicked, this, [this] { store_.detach(retry(), kSectionSource, retry_->text()); });
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    reload->setContext(Qt::WindowShortcut);
    connect(reload, &QShortcut::activated, this,
        [this] { store_.detach(reloadOnRequest(), kSectionSource, QStringLiteral("Reload catalogue")); });
    render();
}

bool StaffCatalogAdminSection::isMainAdmin() const
{
    return store_.currentUserEmail && isMainAdminEmail(*store_.currentUserEmail);
}

bool StaffCatalogAdminSection::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && opening_ == Opening::awaitingPaint)
        opening_ = Opening::painted;
    return QWidget::event(event);
}

void StaffCatalogAdminSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (VelmoraScope* scope = VelmoraScope::find(this); scope && !scope->isSubscribed(this)) {
        scope->subscribe(this);
        refresh();
    }
    if (askedForCatalogue_)
        return;
    askedForCatalogue_ = true;
    // After the first frame, and only while the section is still there.
    QPointer<StaffCatalogAdminSection> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !isScreenGone(self))
            self->store_.detach(self->store_.ensureCatalogLoaded(), kSectionSource, QStringLiteral("Load catalogue"));
    });
}

void StaffCatalogAdminSection::refresh()
{
    render();
}

void StaffCatalogAdminSection::applySearch()
{
    const QString query = search_->text().trimmed().toLower();
    if (query == query_)
        return;
    query_ = query;
    resetWindow();
    render();
}

void StaffCatalogAdminSection::resetWindow()
{
    window_ = kPageSize;
}

UniversityAdminCard* StaffCatalogAdminSection::cardFor(const QString& universityId) const
{
    const auto found = cards_.find(universityId);
    return found == cards_.end() ? nullptr : found->second;
}

void StaffCatalogAdminSection::render()
{
    const int windowWidth = int(dialog_sizing::windowSize(this).width());
    search_->setFixedWidth(std::clamp(windowWidth - 72, 220, 280));
    statusBox_->setFixedWidth(std::clamp(windowWidth - 72, 170, 180));

    const bool admin = isMainAdmin();
    addAccommodation_->setVisible(admin);
    lockChip_->setVisible(!admin);

    loadingBanner_->setVisible(store_.catalogLoading);
    errorCard_->setVisible(store_.catalogError.has_value());
    if (store_.catalogError) {
        if (errorText_->text() != *store_.catalogError)
            errorText_->setText(*store_.catalogError);
        lastSync_->setVisible(store_.catalogLoadedAt.has_value());
        if (store_.catalogLoadedAt)
            lastSync_->setText(
                QStringLiteral("Last successful sync ") + formatLastSeen(store_.catalogLoadedAt) + QLatin1Char('.'));
    }
    retry_->setEnabled(!store_.catalogLoading && !retrying_);

    const bool waitingForLive = store_.cloudEnabled && store_.catalogLoading && !store_.catalogLive;
    loadingCard_->setVisible(waitingForLive);
    list_->setVisible(!waitingForLive);
    if (waitingForLive)
        return;

    int matching = 0;
    building_ = false;
    if (!buildSlice_)
        firstSlice_ = true;
    if (section_ == kUniversities)
        renderUniversities(matching);
    else
        renderListings(matching);

    QList<QWidget*> order;
    for (UniversityAdminCard* card : shownCards_)
        order.append(card);
    for (ListingAdminTile* tile : shownTiles_)
        order.append(tile);
    bool same = listColumn_->count() == order.size();
    for (int i = 0; same && i < order.size(); ++i)
        same = listColumn_->itemAt(i)->widget() == order[i];
    // Cards that appear are laid out with the list once, not the page once per card.
    std::optional<LayoutBatch> batch;
    if (!same || std::any_of(order.begin(), order.end(), [](const QWidget* widget) { return widget->isHidden(); }))
        batch.emplace(list_);
    if (!same) {
        while (QLayoutItem* item = listColumn_->takeAt(0))
            delete item;
        for (QWidget* widget : order)
            listColumn_->addWidget(widget);
        orderForKeys(order);
    }
    for (QWidget* widget : order)
        widget->show();
    const int shown = int(order.size());
    keepRoomFor(building_ ? std::min(window_, matching) - shown : 0);

    const QString name = section_.toLower();
    emptyCard_->setVisible(matching == 0 && !building_);
    if (matching == 0)
        emptyText_->setText(emptyListMessage());
    // The button stays while the cards are built, so the focus on it and the page stay
    // where they are; it leaves only with the last cards, handing the focus to the first.
    if (!building_ && shown >= matching && firstNewCard_ < shown)
        passFocusInto(loadMore_, order[firstNewCard_]);
    loadMore_->setVisible(building_ || shown < matching);
    if (building_ && !continuation_->isActive()) {
        continueAfterPaint_ = !buildSlice_;
        continuation_->start();
    }
    if (shown < matching)
        loadMore_->setText(QStringLiteral("Load more ") + name + QStringLiteral(" (")
            + QString::number(matching - shown) + QStringLiteral(" left)"));
}

void StaffCatalogAdminSection::orderForKeys(const QList<QWidget*>& order)
{
    // Cards are made after everything else in the window, so by the keys they would come
    // last, after "Load more" and the rest of the page. Their controls are put after the
    // section's own in list order, each card's in the order it has them, and "Load more"
    // after the last.
    if (!beforeCards_)
        return;
    std::map<QWidget*, QList<QWidget*>> controls;
    for (QWidget* widget : order)
        controls[widget];
    // The controls of the cards as the keys reach them now, the one before them all, the
    // first other one after them, and whether any other one comes between them.
    QList<QWidget*> now;
    QWidget* before = nullptr;
    QWidget* after = nullptr;
    QWidget* previous = nullptr;
    bool together = true;
    QWidget* top = window();
    for (QWidget* widget = top->nextInFocusChain(); widget != top; widget = widget->nextInFocusChain()) {
        if (!(widget->focusPolicy() & Qt::TabFocus))
            continue;
        QWidget* holder = widget;
        while (holder && holder->parentWidget() != list_)
            holder = holder->parentWidget();
        if (auto found = controls.find(holder); found != controls.end()) {
            found->second.append(widget);
            if (now.isEmpty())
                before = previous;
            together = together && !after;
            now.append(widget);
        } else if (!now.isEmpty() && !after) {
            after = widget;
        }
        previous = widget;
    }
    QList<QWidget*> wanted;
    for (QWidget* widget : order)
        wanted += controls[widget];
    if (wanted.isEmpty() || (together && now == wanted && before == beforeCards_ && after == loadMore_))
        return;
    QWidget* end = beforeCards_;
    for (QWidget* control : wanted) {
        QWidget::setTabOrder(end, control);
        end = control;
    }
    QWidget::setTabOrder(end, loadMore_);
}

void StaffCatalogAdminSection::keepRoomFor(int count)
{
    // The cards to come are taken to be as tall as those on show are on average; the
    // list settles at its true height once they are in.
    int room = 0;
    if (count > 0 && !shownCards_.isEmpty()) {
        const int width = list_->width();
        int total = 0;
        for (UniversityAdminCard* card : shownCards_) {
            const int forWidth = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
            total += forWidth > 0 ? forWidth : card->sizeHint().height();
        }
        // A spacer takes no spacing before it; each card to come will.
        room = count * (total / int(shownCards_.size()) + listColumn_->spacing());
    }
    if (pendingRoom_->sizeHint().height() == room)
        return;
    pendingRoom_->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Fixed);
    list_->layout()->invalidate();
}

QString StaffCatalogAdminSection::emptyListMessage() const
{
    const bool universities = section_ == kUniversities;
    const bool none = universities ? store_.universities.isEmpty() : store_.accommodations.isEmpty();
    // An empty catalogue is not a search that found nothing: say how to fill it.
    if (none && universities)
        return isMainAdmin()
            ? QStringLiteral("The catalogue has no universities yet. Use Add University to add one, or Sync Prepared "
                             "Catalogue on the Overview tab to fill it.")
            : QStringLiteral("The catalogue has no universities yet. Use Add University to add one.");
    if (none)
        return isMainAdmin()
            ? QStringLiteral("The catalogue has no accommodation listings yet. Use Add Accommodation to add one.")
            : QStringLiteral("The catalogue has no accommodation listings yet. The main admin account adds them.");
    return QStringLiteral("No ") + section_.toLower()
        + QStringLiteral(" match the current search or status filter. Try a broader search, a different status "
                         "filter, or refresh the live catalogue.");
}

void StaffCatalogAdminSection::renderUniversities(int& matching)
{
    for (ListingAdminTile* tile : shownTiles_)
        tile->hide();
    shownTiles_.clear();

    QList<UniversityAdminCard*> shown;
    std::map<QString, UniversityAdminCard*> present;
    // New cards are built a few milliseconds' worth per turn, from the turn after the
    // input, the refresh or the opening on: that turn already lays out and paints the
    // section, and each slice's turn lays out and paints its own cards.
    QElapsedTimer budget;
    budget.start();
    int created = 0;
    // Cards after the first one still to be built wait for it, so the list only ever
    // grows at its end: a card put between two on show would move every card below it
    // and repaint them.
    bool waiting = false;
    for (const University& university : store_.universities) {
        const bool matches = (query_.isEmpty() || university.name.toLower().contains(query_)
                                 || university.city.toLower().contains(query_))
            && statusKeeps(status_, university.isPublished);
        UniversityAdminCard* card = nullptr;
        if (auto found = cards_.find(university.id); found != cards_.end()) {
            card = found->second;
            cards_.erase(found);
        }
        if (matches && matching++ < window_) {
            if (card && !waiting) {
                card->setUniversity(university);
            } else if (!card && !waiting && buildSlice_
                && (created == 0 || budget.elapsed() < (firstSlice_ ? kFirstSliceMillis : kBuildSliceMillis))) {
                card = new UniversityAdminCard(store_, university, list_);
                // Shown below the cards already in place, where the list is growing:
                // a card shown at the list's top before the layout moves it would
                // repaint the cards on show there.
                card->move(0, list_->height());
                // Styled here, inside the turn's budget, rather than when it is first
                // shown, where the style sheet costs more than building the card.
                card->ensurePolished();
                ++created;
            } else {
                building_ = true;
                waiting = true;
                if (card) {
                    card->hide();
                    present.emplace(university.id, card);
                }
                continue;
            }
            shown.append(card);
        } else if (card) {
            card->hide();
        }
        if (card)
            present.emplace(university.id, card);
    }
    // Cards of universities that are gone go with them. One that holds the focus (its
    // university deleted from the keys) hands it to the card that now stands in its
    // place, else the one above it, else the search.
    const QWidget* focus = window()->focusWidget();
    for (auto& [id, card] : cards_) {
        if (focus && (card == focus || card->isAncestorOf(focus)))
            handFocusOn(card, shown);
        card->deleteLater();
    }
    cards_ = std::move(present);
    shownCards_ = shown;
}

void StaffCatalogAdminSection::handFocusOn(const UniversityAdminCard* leaving, const QList<UniversityAdminCard*>& shown)
{
    const qsizetype at = shownCards_.indexOf(leaving);
    QList<UniversityAdminCard*> candidates;
    if (at >= 0) {
        for (qsizetype i = at + 1; i < shownCards_.size(); ++i)
            candidates.append(shownCards_[i]);
        for (qsizetype i = at - 1; i >= 0; --i)
            candidates.append(shownCards_[i]);
    }
    for (UniversityAdminCard* card : std::as_const(candidates))
        if (shown.contains(card) && card->isVisible() && focusFirstControlIn(card))
            return;
    search_->setFocus(Qt::TabFocusReason);
}

void StaffCatalogAdminSection::renderListings(int& matching)
{
    for (UniversityAdminCard* card : shownCards_)
        card->hide();
    shownCards_.clear();

    const bool admin = isMainAdmin();
    QList<ListingAdminTile*> shown;
    std::map<QString, std::pair<QString, ListingAdminTile*>> present;
    for (const AccommodationListing& listing : store_.accommodations) {
        const bool matches
            = (query_.isEmpty() || listing.title.toLower().contains(query_) || listing.city.toLower().contains(query_))
            && statusKeeps(status_, listing.isPublished);
        if (!matches || matching++ >= window_)
            continue;
        const QString key = listingKey(listing, admin);
        ListingAdminTile* tile = nullptr;
        if (auto found = tiles_.find(listing.id); found != tiles_.end()) {
            if (found->second.first == key)
                tile = found->second.second;
            else
                found->second.second->deleteLater();
            tiles_.erase(found);
        }
        if (!tile) {
            ListingAdminTile::EditAction edit;
            ListingAdminTile::DeleteAction remove;
            if (admin) {
                const QString id = listing.id;
                QPointer<StaffCatalogAdminSection> self(this);
                edit = [self, id] {
                    if (!self)
                        return;
                    self->store_.detach(openListingEditor(self, self->store_.accommodationById(id)), kSectionSource,
                        QStringLiteral("Edit listing"));
                };
                VelmoraStore* store = &store_;
                remove = [store, id] { return store->deleteAccommodation(id); };
            }
            tile = new ListingAdminTile(listing.title,
                listing.city + QStringLiteral(" | ") + listing.type + QStringLiteral(" | ") + listing.price,
                listing.isPublished ? QStringLiteral("Published") : QStringLiteral("Draft"), listing.imageUrl, edit,
                remove, list_);
        }
        shown.append(tile);
        present.emplace(listing.id, std::make_pair(key, tile));
    }
    // Tiles out of the window are rebuilt when they come back; listings are few.
    for (auto& [id, entry] : tiles_)
        entry.second->deleteLater();
    tiles_ = std::move(present);
    shownTiles_ = shown;
}

QCoro::Task<> StaffCatalogAdminSection::retry()
{
    QPointer<StaffCatalogAdminSection> self(this);
    retrying_ = true;
    render();
    ActionGuard guard(this, { retry_ });
    co_await guard.run(store_.retryCatalogLoad());
    if (!self)
        co_return;
    retrying_ = false;
    render();
}

QCoro::Task<> StaffCatalogAdminSection::reloadOnRequest()
{
    if (retrying_)
        co_return;
    co_await retry();
}

} // namespace velmora
