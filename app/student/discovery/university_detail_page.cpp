/*
 * Shows one university in full: summary, searchable courses and published nearby accommodation,
 * and lets the student save it, pick a course, open official pages or book a consultation. refresh
 * is the central step. It reloads the university from the store, restyles the save button and
 * banners, and then redraws courses and listings. Course results are cached per catalogue
 * revision, university and query, and cards are built lazily as the load-more window grows. Typing
 * is debounced before the query settles. The save, select and open-link actions run as coroutines
 * detached on the store, and each checks whether the screen is gone before touching members after
 * awaiting.
 */
#include "app/student/discovery/university_detail_page.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/pressable_surface.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/accommodation_detail_page.h"
#include "app/student/discovery/catalogue_search.h"
#include "app/student/workspace/consultation_page.h"
#include "app/student/workspace/standalone_route.h"
#include "platform/core/service_error.h"
#include "platform/core/service_registry.h"
#include "platform/os/http_client.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Shared by both failure paths in openCourseSource: a rejected address and a failed or refused
// open.
const QString kCourseLinkFailed = QStringLiteral("Could not open the course link right now.");
const QString kConsultationTopic = QStringLiteral("University & course guidance");
constexpr QRgb kDetailInfoTint = 0xFFEAF3F1;
constexpr QRgb kWarmTint = 0xFFF7F1E4;
constexpr QRgb kCourseBox = 0xFFF6F1E7;

// Builds the save button's heart from one of two SVG paths, rendered in white at four sizes so the
// icon stays sharp at each common button size.
QIcon heartIcon(bool filled)
{
    static const QString outline = QStringLiteral(
        R"(<path d="M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.3 4.3 4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z"/>)");
    static const QString solid = QStringLiteral(
        R"(<path fill="C" d="M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.3 4.3 4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z"/>)");
    QIcon icon;
    // Falls back to a ratio of 1 when no application object exists yet.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    for (int size : { 16, 18, 20, 24 })
        icon.addPixmap(renderLineIcon(filled ? solid : outline, size, Qt::white, ratio));
    return icon;
}

// Word-wrapping label whose text first goes through breakAnywhere, so long unbroken strings can
// still wrap.
QLabel* wrapped(const QString& text, theme::TextRole role)
{
    QLabel* label = theme::label(breakAnywhere(text), role);
    label->setWordWrap(true);
    return label;
}

bool isWebAddress(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

// An empty or all-space query returns every course as a match and no similar courses. Otherwise
// matching is done on the trimmed, lowercased query, and similarCoursesForQuery receives the
// matches so it can take them into account.
UniversityCourseResults resolveUniversityCourseResults(const QList<Course>& courses, const QString& query)
{
    UniversityCourseResults results;
    const QString lowered = query.trimmed().toLower();
    if (lowered.isEmpty()) {
        results.matches = courses;
        return results;
    }
    for (const Course& course : courses)
        if (courseMatchesSearch(course, lowered))
            results.matches.append(course);
    results.similar = similarCoursesForQuery(courses, lowered, results.matches);
    return results;
}

// Empty for an empty query. With query "law", 12 matches and 5 shown it gives "Showing 5 of 12
// matching courses for "law"."; with 3 matches all shown it gives "Showing 3 matching courses for
// "law".".
QString universityCourseResultLine(const QString& query, int matches, int shown)
{
    if (query.isEmpty())
        return {};
    const QString quoted = QStringLiteral("\"") + query + QStringLiteral("\".");
    if (matches == 0)
        return QStringLiteral("No exact course match for ") + quoted;
    if (matches > shown)
        return QStringLiteral("Showing %1 of %2 matching courses for ").arg(shown).arg(matches) + quoted;
    return QStringLiteral("Showing %1 matching courses for ").arg(matches) + quoted;
}

// A verified course source wins, trimmed of spaces; anything else falls back to a search address
// built from the university and course.
QString officialCourseLink(const University& university, const Course& course)
{
    if (hasVerifiedOfficialCourseSource(course))
        return course.sourceUrl.trimmed();
    return buildOfficialCourseSearchUrl(university, course);
}

// ---- Listing tile --------------------------------------------------------------------

ListingTile::ListingTile(const QString& title, const QString& subtitle, const QString& trailing, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("listingTile"));
    // The pressable surface makes the whole tile one target and relays its press as activated; its
    // description joins subtitle and trailing text.
    auto* surface = new PressableSurface(this, title);
    surface->setDescription(subtitle + QStringLiteral(", ") + trailing);
    surface->setRingRadius(8);
    connect(surface, &PressableSurface::pressed, this, &ListingTile::activated);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 8, 4, 8);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(wrapped(title, theme::TextRole::TitleSmall));
    text->addWidget(wrapped(subtitle, theme::TextRole::BodyMedium));
    row->addLayout(text, 1);
    row->addWidget(theme::label(trailing, theme::TextRole::LabelLarge));
}

// ---- Page ----------------------------------------------------------------------------

UniversityDetailPage::UniversityDetailPage(
    VelmoraStore& store, QString email, University university, QString courseQuery, QWidget* parent)
    : ScreenPage(university.name, parent)
    , store_(store)
    , email_(email.trimmed().toLower())
    , university_(std::move(university))
    , initialQuery_(std::move(courseQuery))
    , query_(initialQuery_.trimmed())
    , debounce_(new QTimer(this))
    , hero_(new HeroSummary(university_.name, {}, {}))
    , note_(wrapped({}, theme::TextRole::BodyLarge))
    , choiceBanner_(new StatusBanner({}, theme::color(kDetailInfoTint), Icon::CheckCircle))
    , lockedBanner_(new StatusBanner(QStringLiteral("This university and course choice has already been sent to "
                                                    "staff. It stays locked for review, but you can still save other "
                                                    "universities and courses."),
          theme::color(kWarmTint), Icon::Lock))
    , accommodationChip_(new InfoChip(Icon::Home, {}))
    , visaChip_(new InfoChip(Icon::VerifiedUser, {}))
    , save_(theme::filledButton({}))
    , book_(theme::outlinedButton(QStringLiteral("Book Consultation")))
    , official_(new ExternalResourceButton(QStringLiteral("Find official university website"), {}, Icon::Public))
    , search_(new QLineEdit)
    , resultLine_(wrapped({}, theme::TextRole::BodyMedium))
    , loadMore_(theme::outlinedButton({}))
    , tryAnother_(wrapped(
          QStringLiteral("Try another course keyword, or use the similar courses below."), theme::TextRole::BodyMedium))
    , similarHeading_(theme::label(QStringLiteral("Similar courses"), theme::TextRole::TitleMedium))
    , listingsEmpty_(wrapped(QStringLiteral("No live accommodation listings are linked to this university yet."),
          theme::TextRole::BodyMedium))
{
    // The debounce is single-shot and restarts on every keystroke, so settleQuery runs once,
    // kDebounceMillis after typing stops.
    setObjectName(QStringLiteral("universityDetailPage"));
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMillis);
    connect(debounce_, &QTimer::timeout, this, &UniversityDetailPage::settleQuery);

    QVBoxLayout* column = scrollColumn();
    column->setSpacing(20);
    column->addWidget(hero_);

    // Summary card.
    save_->setObjectName(QStringLiteral("saveUniversityButton"));
    book_->setObjectName(QStringLiteral("bookConsultationButton"));
    book_->setIcon(makeIcon(Icon::Calendar, theme::color(theme::kSeed)));
    official_->setObjectName(QStringLiteral("officialUniversityButton"));
    choiceBanner_->setObjectName(QStringLiteral("choiceBanner"));
    lockedBanner_->setObjectName(QStringLiteral("lockedBanner"));
    auto* chips = new QWidget;
    auto* chipFlow = new FlowLayout(8, 8, chips);
    chipFlow->addWidget(accommodationChip_);
    chipFlow->addWidget(visaChip_);
    auto* actions = new QWidget;
    auto* actionFlow = new FlowLayout(10, 10, actions);
    actionFlow->addWidget(save_);
    actionFlow->addWidget(book_);
    actionFlow->addWidget(official_);
    // Order of the summary card: note, verify banner, chips, the checklist heading with its
    // bullets, then choice and lock banners, then the actions.
    QList<QWidget*> summary { note_,
        new StatusBanner(QStringLiteral("Verify the latest entry requirements, fees, deadlines, and policy details on "
                                        "the official university course page before making a final decision."),
            theme::color(kWarmTint)),
        chips,
        theme::label(
            QStringLiteral("What to verify on the official university website"), theme::TextRole::TitleMedium) };
    for (const QString& line :
        { QStringLiteral("Current entry requirements, English language requirements, and required documents."),
            QStringLiteral("Latest tuition fees, study mode, course structure, and available intakes."),
            QStringLiteral("Application deadlines, official policy updates, and any course changes for the current "
                           "cycle.") })
        summary.append(new DetailBullet(line));
    summary << choiceBanner_ << lockedBanner_ << actions;
    auto* summaryCard = new QFrame;
    summaryCard->setObjectName(QStringLiteral("universitySummaryCard"));
    summaryCard->setStyleSheet(QStringLiteral("QFrame#universitySummaryCard { background: #FFFEFB; "
                                              "border: 1px solid #EBE4D5; border-radius: 26px; }"));
    auto* summaryColumn = new QVBoxLayout(summaryCard);
    summaryColumn->setContentsMargins(22, 22, 22, 22);
    summaryColumn->setSpacing(12);
    for (QWidget* widget : summary)
        summaryColumn->addWidget(widget);
    column->addWidget(summaryCard);

    // Courses.
    search_->setObjectName(QStringLiteral("courseSearchField"));
    search_->setPlaceholderText(QStringLiteral("Search courses in this university"));
    // A placeholder is no name: it is gone once the student types.
    search_->setAccessibleName(search_->placeholderText());
    search_->addAction(makeIcon(Icon::Search, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    // Set before textChanged is connected below, so the initial query starts no debounce; query_
    // already holds its trimmed form.
    search_->setText(initialQuery_);
    resultLine_->setObjectName(QStringLiteral("courseResultLine"));
    loadMore_->setObjectName(QStringLiteral("loadMoreCoursesButton"));
    loadMore_->setIcon(makeIcon(Icon::ExpandMore, theme::color(theme::kSeed)));
    tryAnother_->setObjectName(QStringLiteral("tryAnotherCourseText"));
    similarHeading_->setObjectName(QStringLiteral("similarCoursesHeading"));
    auto* cards = new QWidget;
    cardsColumn_ = new QVBoxLayout(cards);
    cardsColumn_->setContentsMargins(0, 0, 0, 0);
    cardsColumn_->setSpacing(12);
    auto* similar = new QWidget;
    similarColumn_ = new QVBoxLayout(similar);
    similarColumn_->setContentsMargins(0, 0, 0, 0);
    similarColumn_->setSpacing(12);
    auto* loadMoreRow = new QWidget;
    auto* loadMoreLine = new QHBoxLayout(loadMoreRow);
    loadMoreLine->setContentsMargins(0, 0, 0, 0);
    loadMoreLine->addWidget(loadMore_);
    loadMoreLine->addStretch(1);
    auto* coursesCard = sectionCard(QStringLiteral("Courses"),
        { new StatusBanner(QStringLiteral("To keep this public student view safer and more up to date, we show light "
                                          "course facts here. Always verify the latest official details on the "
                                          "university page before relying on a course choice."),
              theme::color(kDetailInfoTint)),
            search_, resultLine_, cards, loadMoreRow, tryAnother_, similarHeading_, similar });
    coursesCard->setObjectName(QStringLiteral("coursesSection"));
    column->addWidget(coursesCard);

    // Nearby accommodation.
    auto* listings = new QWidget;
    listingsColumn_ = new QVBoxLayout(listings);
    listingsColumn_->setContentsMargins(0, 0, 0, 0);
    listingsColumn_->setSpacing(4);
    listingsColumn_->addWidget(listingsEmpty_);
    column->addWidget(sectionCard(QStringLiteral("Nearby accommodation"), { listings }));
    column->addStretch(1);

    // Typing only restarts the timer; the query itself changes in settleQuery.
    connect(search_, &QLineEdit::textChanged, this, [this] { debounce_->start(); });
    // Widens the window by one step; drawCourses then builds only the cards between the old and
    // new window.
    connect(loadMore_, &QPushButton::clicked, this, [this] {
        window_ += kCourseWindowStep;
        drawCourses();
    });
    // Detached on the store, so the task outlives this handler; toggleSave checks for a vanished
    // screen itself.
    connect(save_, &QPushButton::clicked, this,
        [this] { store_.detach(toggleSave(), QStringLiteral("University detail save")); });
    connect(book_, &QPushButton::clicked, this, &UniversityDetailPage::openConsultation);
    // Fills every store-driven part once before the page is first shown.
    refresh();
}

// Subscribes to the scope on each show, then redraws, since the store may have changed while the
// page was hidden.
void UniversityDetailPage::showEvent(QShowEvent* event)
{
    ScreenPage::showEvent(event);
    if (VelmoraScope* scope = VelmoraScope::find(this))
        scope->subscribe(this);
    refresh();
}

// Called on construction, on show and after each save or selection, so it must be cheap when
// nothing changed: courses and listings redraw only what differs.
void UniversityDetailPage::refresh()
{
    // The store's copy replaces the one passed in when found; otherwise the page keeps showing the
    // university it was opened with.
    if (std::optional<University> current = store_.universityById(university_.id))
        university_ = *current;
    setTitle(university_.name);

    // Same filter as drawListings, used here only for the "Stays" count in the hero.
    QList<AccommodationListing> nearby;
    for (const AccommodationListing& listing : store_.accommodations)
        if (listing.isPublished && listing.universityId == university_.id)
            nearby.append(listing);
    hero_->setContent(university_.name,
        university_.city + QStringLiteral(", ") + university_.country + QStringLiteral(" | ") + university_.destination
            + QStringLiteral(" | ") + university_.countryGroup,
        { { QStringLiteral("Courses"), QString::number(university_.courses.size()) },
            { QStringLiteral("Stays"), QString::number(nearby.size()) } });
    note_->setText(breakAnywhere(buildStudentFacingUniversityNote(university_)));
    accommodationChip_->setLabel(university_.accommodation);
    visaChip_->setLabel(university_.visaSupport);
    official_->setUrl(buildOfficialUniversitySearchUrl(university_));

    // The lock outranks the shortlist: a locked university shows the lock label even when it is
    // saved.
    const bool locked = store_.isApplicationChoiceLocked(email_, university_.id);
    const bool shortlisted = store_.isShortlisted(email_, university_.id);
    const std::optional<Course> chosen = store_.selectedCourseForUniversity(email_, university_.id);
    if (locked) {
        save_->setIcon(makeIcon(Icon::Lock, Qt::white));
        save_->setText(QStringLiteral("Locked with staff"));
    } else if (shortlisted) {
        save_->setIcon(heartIcon(true));
        save_->setText(QStringLiteral("Saved"));
    } else {
        save_->setIcon(heartIcon(false));
        save_->setText(QStringLiteral("Save University"));
    }
    // Disabled while locked, and while a toggle is in flight so a second press cannot start
    // another.
    save_->setEnabled(!locked && !saving_);
    choiceBanner_->setVisible(chosen.has_value());
    if (chosen)
        choiceBanner_->setMessage((locked ? QStringLiteral("Locked with staff review: ")
                                          : QStringLiteral("Selected course for application support: "))
            + chosen->name);
    lockedBanner_->setVisible(locked);

    drawCourses();
    drawListings();
}

// Recomputes results only when the catalogue revision, the university id or the lowercased query
// differs from the cached key; otherwise it returns the cached results.
const UniversityCourseResults& UniversityDetailPage::courseResults()
{
    // Lowercasing the key means "Law" and "law" share one cached result.
    const ResultsKey key { store_.catalogRevision, university_.id, query_.toLower() };
    if (resultsKey_ != key) {
        results_ = resolveUniversityCourseResults(university_.courses, query_);
        resultsKey_ = key;
    }
    return results_;
}

// Card widgets are kept across calls: a new results key rebuilds them all, while a larger window
// only appends.
void UniversityDetailPage::drawCourses()
{
    const UniversityCourseResults& results = courseResults();
    const int total = int(results.matches.size());
    // shown never exceeds the number of matches, so the index loop below stays in range.
    const int shown = std::min(window_, total);
    // The key differs whenever courseResults recomputed, so cards built for old results are
    // removed and the similar cards are built once for the new results.
    if (drawnKey_ != resultsKey_) {
        for (CourseCard& card : cards_) {
            card.box->hide();
            card.box->deleteLater();
        }
        cards_.clear();
        // Reset so the loop below builds matches from the first again.
        drawnWindow_ = 0;
        for (const Course& course : results.similar)
            addCourseCard(course, true);
        drawnKey_ = resultsKey_;
    }
    // Growing the window adds only the cards not built yet.
    for (int i = drawnWindow_; i < shown; ++i)
        addCourseCard(results.matches[i], false);
    // Kept at its largest, so a window shrunk by settleQuery never rebuilds cards that already
    // exist.
    drawnWindow_ = std::max(drawnWindow_, shown);

    resultLine_->setText(breakAnywhere(universityCourseResultLine(query_, total, shown)));
    resultLine_->setVisible(!query_.isEmpty());
    // With 12 matches and 5 shown this reads "Load more courses (7 left)"; the button hides once
    // nothing is left.
    loadMore_->setText(QStringLiteral("Load more courses (%1 left)").arg(total - shown));
    loadMore_->setVisible(total > shown);
    tryAnother_->setVisible(total == 0);
    similarHeading_->setVisible(!results.similar.isEmpty());
    // Each card's select button and chip are restyled, so lock and choice state stay current
    // without rebuilding.
    for (CourseCard& card : cards_)
        updateCourseCard(card);
}

// Builds one course card and places it in the matches column or the similar column; the card is
// kept in cards_ for restyling and removal.
void UniversityDetailPage::addCourseCard(const Course& course, bool similar)
{
    CourseCard card;
    card.course = course;
    card.similar = similar;
    card.box = new QFrame;
    card.box->setObjectName(QStringLiteral("courseCard"));
    card.box->setProperty("courseName", course.name);
    card.box->setStyleSheet(QStringLiteral("QFrame#courseCard { background: %1; border-radius: 18px; }")
                                .arg(theme::color(kCourseBox).name()));
    auto* column = new QVBoxLayout(card.box);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    column->addWidget(wrapped(course.name, theme::TextRole::TitleSmall));
    column->addWidget(
        wrapped(course.level + QStringLiteral(" | ") + course.duration + QStringLiteral(" | ") + course.fee,
            theme::TextRole::BodyMedium));
    QStringList when;
    if (!course.intake.isEmpty())
        when << QStringLiteral("Intake: ") + course.intake;
    if (!course.campus.isEmpty())
        when << QStringLiteral("Campus: ") + course.campus;
    if (!when.isEmpty())
        column->addWidget(wrapped(when.join(QStringLiteral(" | ")), theme::TextRole::BodyMedium));
    column->addWidget(new StatusBanner(QStringLiteral("For the latest entry requirements, required documents, fees, "
                                                      "and detailed module information, open the university page "
                                                      "for this course."),
        theme::color(kDetailInfoTint)));
    auto* actions = new QWidget;
    auto* flow = new FlowLayout(10, 10, actions);
    // Text and icon are left empty here; updateCourseCard sets them from the store.
    card.select = theme::filledButton({});
    card.select->setObjectName(QStringLiteral("selectCourseButton"));
    // The label says whether the button opens a verified course page or a search for one, matching
    // what officialCourseLink will choose.
    card.source
        = theme::outlinedButton(hasVerifiedOfficialCourseSource(course) ? QStringLiteral("Open official course page")
                                                                        : QStringLiteral("Find official course page"));
    card.source->setObjectName(QStringLiteral("courseSourceButton"));
    nameForItem(card.source, course.name);
    card.source->setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::kSeed)));
    card.chip = new InfoChip(Icon::VerifiedUser, {});
    card.chip->setObjectName(QStringLiteral("courseChoiceChip"));
    flow->addWidget(card.select);
    flow->addWidget(card.source);
    flow->addWidget(card.chip);
    column->addWidget(actions);
    (similar ? similarColumn_ : cardsColumn_)->addWidget(card.box);

    // The lambda captures the course by value, so a click still carries it after the card list is
    // rebuilt.
    connect(card.select, &QPushButton::clicked, this,
        [this, course] { store_.detach(selectCourse(course), QStringLiteral("University detail course choice")); });
    connect(card.source, &QPushButton::clicked, this,
        [this, course] { store_.detach(openCourseSource(course), QStringLiteral("University detail course link")); });
    // Similar cards come first in the list but are shown below the matches.
    if (similar)
        cards_.append(card);
    else {
        // Finds the first similar card, so each new match goes after earlier matches and ahead of
        // every similar card, keeping matches in order at the front of cards_.
        qsizetype at = 0;
        while (at < cards_.size() && !cards_[at].similar)
            ++at;
        cards_.insert(at, card);
    }
}

// Reads lock and choice from the store for each card, so every card agrees with the same store
// state.
void UniversityDetailPage::updateCourseCard(CourseCard& card)
{
    const bool locked = store_.isApplicationChoiceLocked(email_, university_.id);
    const std::optional<Course> chosen = store_.selectedCourseForUniversity(email_, university_.id);
    // Courses are compared by slug, so a chosen course fetched separately from the store still
    // matches its card.
    const bool isChosen = chosen && chosen->slug() == card.course.slug();
    const QColor white(Qt::white);
    if (locked) {
        card.select->setIcon(makeIcon(Icon::Lock, white));
        card.select->setText(isChosen ? QStringLiteral("Sent to staff") : QStringLiteral("Locked after submission"));
    } else if (isChosen) {
        card.select->setIcon(makeIcon(Icon::CheckCircle, white));
        card.select->setText(QStringLiteral("Selected for application"));
    } else {
        card.select->setIcon(makeIcon(Icon::School, white));
        card.select->setText(QStringLiteral("Select this course"));
    }
    nameForItem(card.select, card.course.name);
    // Every select button is disabled while a course selection is in flight, not just the one
    // pressed.
    card.select->setEnabled(!locked && !selecting_);
    card.chip->setVisible(isChosen);
    if (isChosen)
        card.chip->setLabel(locked ? QStringLiteral("Locked with staff") : QStringLiteral("Visible to staff"));
}

// Rebuilds listing tiles only when the published listings for this university, or any field shown
// on them, differ from the last drawing.
void UniversityDetailPage::drawListings()
{
    QList<AccommodationListing> nearby;
    QString drawn;
    for (const AccommodationListing& listing : store_.accommodations)
        if (listing.isPublished && listing.universityId == university_.id) {
            nearby.append(listing);
            // Each listing's fields are joined with control characters as separators, so text
            // inside a field cannot merge two listings into the same signature.
            drawn += listing.id + u'\x1f' + listing.title + u'\x1f' + listing.type + u'\x1f' + listing.walkingDistance
                + u'\x1f' + listing.price + u'\x1e';
        }
    // An unchanged signature leaves the existing tiles and their connections alone.
    if (drawn == drawnListings_)
        return;
    drawnListings_ = drawn;
    // Tiles are taken out of the layout at once and deleted later, since one of them may be the
    // sender of the current press.
    for (ListingTile* tile : listingTiles()) {
        listingsColumn_->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
    }
    // An empty signature with no tiles still reaches this point on first draw, which shows the
    // empty message.
    listingsEmpty_->setVisible(nearby.isEmpty());
    for (const AccommodationListing& listing : nearby) {
        auto* tile = new ListingTile(
            listing.title, listing.type + QStringLiteral(" | ") + listing.walkingDistance, listing.price);
        tile->setProperty("listingId", listing.id);
        // The listing is captured by value, so the page opens with the data drawn on the tile.
        connect(tile, &ListingTile::activated, this, [this, listing] {
            // The HTTP client is looked up when the tile is pressed and stays null when no scope
            // or service is found; the null is passed to the page unchanged.
            HttpClient* http = nullptr;
            if (VelmoraScope* scope = VelmoraScope::find(this))
                http = scope->services().find<HttpClient>();
            Navigator::of(this).push(new AccommodationDetailPage(store_, http, listing, email_));
        });
        listingsColumn_->addWidget(tile);
    }
}

// Collects only the ListingTile widgets, which skips listingsEmpty_, the one other widget in the
// column.
QList<ListingTile*> UniversityDetailPage::listingTiles() const
{
    QList<ListingTile*> tiles;
    for (int i = 0; i < listingsColumn_->count(); ++i)
        if (auto* tile = qobject_cast<ListingTile*>(listingsColumn_->itemAt(i)->widget()))
            tiles.append(tile);
    return tiles;
}

// Runs once typing pauses; an unchanged trimmed text, such as a trailing space added, does
// nothing.
void UniversityDetailPage::settleQuery()
{
    const QString settled = search_->text().trimmed();
    if (settled == query_)
        return;
    query_ = settled;
    // A new query starts again from one window of matches.
    window_ = kCourseWindowStep;
    drawCourses();
}

// Opens the consultation page with a fixed topic and a note naming this university and city.
void UniversityDetailPage::openConsultation()
{
    const QString note = QStringLiteral("I want to discuss ") + university_.name + QStringLiteral(" in ")
        + university_.city + QStringLiteral(".");
    Navigator::of(this).push(buildStudentStandaloneRoute(
        buildConsultationPage(email_, kConsultationTopic, note), QStringLiteral("Consultation booking")));
}

// A press while a toggle is in flight is ignored.
QCoro::Task<> UniversityDetailPage::toggleSave()
{
    if (saving_)
        co_return;
    // The guard holds save_ during the await.
    ActionGuard guard(this, { save_ });
    saving_ = true;
    QCoro::Task<> task = store_.toggleShortlistAndSync(email_, university_.id);
    co_await guard.run(std::move(task));
    // After the await the page may have been destroyed; it returns before touching saving_ or any
    // widget.
    if (guard.screenGone())
        co_return;
    // Cleared before refresh, so refresh re-enables the save button.
    saving_ = false;
    refresh();
}

// The course is taken by value, so it stays valid across the await.
QCoro::Task<> UniversityDetailPage::selectCourse(Course course)
{
    if (selecting_)
        co_return;
    // No widgets are given to the guard here; the select buttons are passed through keepFocus
    // instead.
    ActionGuard guard(this, {});
    QList<QWidget*> selectButtons;
    for (const CourseCard& card : cards_)
        selectButtons.append(card.select);
    guard.keepFocus(selectButtons);
    // Set before restyling, so every select button shows disabled while the save runs.
    selecting_ = true;
    for (CourseCard& card : cards_)
        updateCourseCard(card);
    // Copied before the await, so the save call and the notice use the same university even if
    // refresh replaces university_ in the meantime.
    const University university = university_;
    QCoro::Task<> task = store_.saveCourseSelectionAndSync(course, email_, university);
    // saved is the guard's result for the task; a false result means no notice below.
    const bool saved = co_await guard.run(std::move(task));
    if (guard.screenGone())
        co_return;
    selecting_ = false;
    refresh();
    // The notice is shown only after a successful save, and uses the values copied before the
    // await.
    if (saved)
        showNotice(this,
            course.name + QStringLiteral(" saved for ") + university.name
                + QStringLiteral(". Staff can now see this choice and help apply."));
}

// Works out the course's official link, checks it, and opens it, showing a notice if any step
// fails.
QCoro::Task<> UniversityDetailPage::openCourseSource(Course course)
{
    // The page may be destroyed while the link opens; self turns null then, which isScreenGone
    // checks below.
    const QPointer<UniversityDetailPage> self(this);
    // Computed before any await, from the current university and the course.
    const QString link = officialCourseLink(university_, course);
    // Stored course links are outside input: only web addresses go to the browser.
    if (!isWebAddress(link)) {
        showNotice(this, kCourseLinkFailed);
        co_return;
    }
    // A thrown ServiceError counts as a failed open, not an error passed up to the detached task.
    bool opened = false;
    try {
        opened = co_await openExternalLink(this, link);
    } catch (const ServiceError&) {
        opened = false;
    }
    // The notice goes through self, and only while the screen still exists.
    if (!opened && !isScreenGone(self.data()))
        showNotice(self, kCourseLinkFailed);
}

} // namespace velmora
