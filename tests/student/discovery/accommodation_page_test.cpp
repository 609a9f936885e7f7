// The accommodation search page: where its listings come from when the feed or the
// backend fails, which load's answer counts, when paging ends, the client-side
// filters and the selected section.

#include "app/records/deployment_settings.h"
#include "app/records/seed_catalogue.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/accommodation_cards.h"
#include "app/student/discovery/accommodation_page.h"
#include "platform/core/service_error.h"
#include "platform/core/service_registry.h"
#include "platform/database/embedded_document_database.h"
#include "platform/os/http_client.h"
#include "platform/os/recording_url_launcher.h"
#include "tests/shell/shell_harness.h"
#include "tests/student/student_people.h"
#include "tests/support/await.h"
#include "tests/support/button_kinds.h"
#include "tests/support/temp_dir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace velmora {
namespace {

using test::await;
using test::kStudent;
using test::waitUntil;

// The partner feed under the test's hand: every request waits until the test answers
// or fails it, in any order.
class HeldFeed final : public HttpClient {
public:
    // One request the feed has received. The test sets answer or failed on it, and get() polls
    // until one of them is set.
    struct Call {
        QUrl url;
        std::optional<HttpResponse> answer;
        bool failed = false;
        // Reads the "p" query item. An absent item reads as 0 because toInt of an empty string is
        // 0.
        int page() const { return QUrlQuery(url).queryItemValue(QStringLiteral("p")).toInt(); }
        QString place() const { return QUrlQuery(url).queryItemValue(QStringLiteral("location_place_name")); }
    };

    // Fails every request at once, as a feed that cannot be reached.
    bool down = false;
    // Held through shared_ptr, so the suspended get() and the test's indexed access reach the same
    // Call even after the vector reallocates.
    std::vector<std::shared_ptr<Call>> calls;

    // Polls every 5 ms until the test answers or fails the call. With down set, failed is true
    // from the start, so the call throws without waiting.
    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders) override
    {
        auto call = std::make_shared<Call>();
        call->url = url;
        call->failed = down;
        calls.push_back(call);
        while (!call->answer && !call->failed)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (call->failed)
            throw ServiceError(QStringLiteral("network-request-failed"), QStringLiteral("Connection refused"));
        HttpResponse response = *call->answer;
        co_return response;
    }

    // ASSERT_LT in a void helper fails the test and returns early when no call with that index has
    // arrived yet.
    void answer(size_t index, QByteArray body)
    {
        ASSERT_LT(index, calls.size());
        calls[index]->answer = HttpResponse { 200, {}, std::move(body) };
    }
    // Calls that were already answered are left alone. The destructor uses this so that no get()
    // is still polling once the window goes away.
    void failAll()
    {
        for (auto& call : calls)
            if (!call->answer)
                call->failed = true;
    }
};

// A partner page of `count` houses in `city`, ids from `firstId`.
QByteArray feedPage(int count, int firstId, bool withNext, const QString& city = QStringLiteral("Leeds"))
{
    QByteArray items;
    for (int i = 0; i < count; ++i) {
        if (i)
            items += ',';
        // Each house gets the id firstId + i, the name "House <id>, <city>" and a weekly price of
        // 150. For example, feedPage(2, 500, false, "York") yields "House 500, York" and "House
        // 501, York".
        items += QStringLiteral(R"({"id":%1,"name":"House %1, %2","pricing":{"price":150,"duration":"weekly"}})")
                     .arg(firstId + i)
                     .arg(city)
                     .toUtf8();
    }
    // Only with withNext does meta carry "next":2, which the page reads as more pages being
    // available.
    return "{\"data\":{\"meta\":{" + QByteArray(withNext ? "\"next\":2" : "") + "},\"result\":[" + items + "]}}";
}

// Builds a catalogue listing whose type is always "Private Residence". Room type and availability
// are empty unless given.
AccommodationListing residence(const QString& id, const QString& title, const QString& city, const QString& price,
    const QString& roomType = QString(), const QString& availability = QString())
{
    AccommodationListing l;
    l.id = id;
    l.title = title;
    l.city = city;
    l.type = QStringLiteral("Private Residence");
    l.price = price;
    l.roomType = roomType;
    l.availability = availability;
    return l;
}

// Shell settings plus a partner API base, a partner id and an image host, so the page builds feed
// requests and image addresses.
Settings staySettings()
{
    Settings settings = test::shellSettings();
    settings.partner.apiBaseUrl = QStringLiteral("https://partner.example");
    settings.partner.partnerId = QStringLiteral("velmora-12345678");
    settings.partner.imageHost = QStringLiteral("https://img.partner.example");
    return settings;
}

// The page in one window, on a store without backend or, with `cloud`, on an embedded
// document database, signed in as the student.
class StayWindow {
public:
    // The feed reference is bound to the object handed to services, so the test answers the very
    // client the page uses. The cast holds because a HeldFeed is what was added, and services is
    // declared before feed, so it is already constructed here.
    explicit StayWindow(bool cloud = false, QSize size = QSize(1280, 900))
        : feed(static_cast<HeldFeed&>(services.add<HttpClient>(QStringLiteral("http"), std::make_unique<HeldFeed>())))
    {
        services.add<UrlLauncher>(QStringLiteral("url-launcher"), std::make_unique<RecordingUrlLauncher>());
        if (cloud) {
            auto database = std::make_unique<EmbeddedDocumentDatabase>(dataDir.path());
            db = database.get();
            services.add<DocumentDatabase>(QStringLiteral("database"), std::move(database));
            // The database is opened before the store is created on top of it.
            await(db->open());
        }
        // A signed-in student with a ready session, so the page loads at once.
        store = std::make_unique<VelmoraStore>(cloud, &services);
        store->currentRole = UserRole::student;
        store->currentUserEmail = kStudent;
        store->sessionReady = true;
        student = std::make_shared<StudentRecord>(QStringLiteral("Amina Test"), kStudent, QStringLiteral("+44"),
            QStringLiteral("Nigeria"), QStringLiteral("September"));
        // The test keeps the student record, so each test can edit its selections before open().
        store->students.prepend(student);
        size_ = size;
    }

    // Pending feed calls are failed first so their coroutines finish. The scope is then destroyed
    // and deferred deletions flushed. The store is reset last, after everything that used it is
    // gone.
    ~StayWindow()
    {
        feed.failAll();
        test::settle();
        scope.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::settle();
        store.reset();
    }

    // Builds ScreenPage, then VelmoraApp, then VelmoraScope around the page, and returns once the
    // page has sent its first feed request. Opening therefore always starts a load, and call 0 is
    // that first load.
    AccommodationPage* open()
    {
        auto* screen = new ScreenPage();
        page = new AccommodationPage(kStudent);
        screen->bodyLayout()->addWidget(page);
        app = new VelmoraApp(screen);
        scope = std::make_unique<VelmoraScope>(*store, services);
        scope->setChild(app);
        scope->resize(size_);
        scope->show();
        EXPECT_TRUE(waitUntil([&] { return !feed.calls.empty(); }));
        return page;
    }

    // Waits until no load of the page is running.
    void waitForLoads()
    {
        // Waits until neither the search load nor a load-more is running. The extra waitUntil and
        // processEvents let work those loads posted run before the checks.
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading() && !page->isLoadingMore(); }));
        EXPECT_TRUE(waitUntil([&] {
            QApplication::processEvents();
            return true;
        }));
        QApplication::processEvents();
    }

    // Returns the hero stat's value for the given label, or an empty string when no stat has that
    // label.
    QString stat(const QString& label) const
    {
        for (const SummaryStat& stat : page->hero()->stats())
            if (stat.label == label)
                return stat.value;
        return {};
    }

    // Titles in the order the result cards are listed.
    QStringList shownTitles() const
    {
        QStringList titles;
        for (AccommodationCard* card : page->resultCards())
            titles.append(card->listing().title);
        return titles;
    }

    QString notice() const { return app->notices().currentText(); }

    // Declared first, so the deployment settings are in place before the other members are built
    // and are restored only after they are destroyed.
    ScopedDeploymentSettings settings { staySettings() };
    test::TempDataDir dataDir;
    ServiceRegistry services;
    HeldFeed& feed;
    EmbeddedDocumentDatabase* db = nullptr;
    std::unique_ptr<VelmoraStore> store;
    std::shared_ptr<StudentRecord> student;
    std::unique_ptr<VelmoraScope> scope;
    VelmoraApp* app = nullptr;
    AccommodationPage* page = nullptr;

private:
    // Applied by open() when the scope window is resized.
    QSize size_;
};

// Titles of the built-in catalogue that the page falls back to.
QStringList seedTitles()
{
    QStringList titles;
    for (const AccommodationListing& l : accommodationRepository())
        titles.append(l.title);
    return titles;
}

TEST(AccommodationPage, FeedDownWithoutBackendShowsTheBuiltInListings)
{
    StayWindow window;
    window.feed.down = true;
    AccommodationPage* page = window.open();
    window.waitForLoads();

    // With no backend the source falls back to the built-in sample, and the error text comes from
    // the ServiceError message.
    EXPECT_EQ(page->sourcePill()->text(), u"Sample fallback");
    EXPECT_EQ(page->statusPill()->text(), u"Sync issue");
    EXPECT_EQ(*page->error(), u"Connection refused");
    EXPECT_FALSE(page->loadMoreButton()->isVisibleTo(page));
    EXPECT_FALSE(page->errorBanner()->isVisibleTo(page)) << "listings remain, so only the pill tells";
    QStringList expected = seedTitles();
    EXPECT_EQ(window.shownTitles().size(), expected.size());
    // Both lists are sorted, so only the set of titles and its size are checked, not the order.
    std::sort(expected.begin(), expected.end());
    QStringList shown = window.shownTitles();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(window.stat(QStringLiteral("Listings")), QString::number(expected.size()));
    EXPECT_EQ(window.stat(QStringLiteral("Location")), u"All");
    EXPECT_EQ(page->shownPill()->text(), QString::number(expected.size()) + QStringLiteral(" shown"));
}

// What the backend answers after the feed failed: its copies show, or the seed
// listings stay, and in every case the pill tells that the feed is down.
TEST(AccommodationPage, FeedDownWithBackendTakesItsCopiesOrKeepsTheSeedListings)
{
    struct Row {
        const char* name;
        int copies;
        bool backendFails;
        int shown;
        bool loadMore;
    };
    // The catalogue size is what a row expects when the backend's copies do not replace it.
    const int seeds = int(accommodationRepository().size());
    // Twenty-four copies, a full page, leave "load more" visible, while 3 copies do not. With no
    // copies, or a backend that fails, the seed listings stay.
    const Row rows[] = {
        { "NoCopies", 0, false, seeds, false },
        { "BackendDown", 0, true, seeds, false },
        { "SomeCopies", 3, false, 3, false },
        { "FullPage", 24, false, 24, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StayWindow window(true);
        window.feed.down = true;
        for (int i = 0; i < row.copies; ++i) {
            AccommodationListing copy = residence(QStringLiteral("amber-%1").arg(i + 100),
                QStringLiteral("Copy %1").arg(i), QStringLiteral("York"), QStringLiteral("GBP 150/week"));
            ValueMap data = copy.toMap();
            // The copies are stored with sourceProvider "amber" in the accommodations collection,
            // where the page reads them once the feed has failed.
            data.insert(QStringLiteral("sourceProvider"), Value(QStringLiteral("amber")));
            await(window.db->doc(QStringLiteral("accommodations/") + copy.id).set(data));
        }
        if (row.backendFails)
            window.db->faults().failReads(QStringLiteral("accommodations"), 10);
        AccommodationPage* page = window.open();
        window.waitForLoads();
        // The backend's listings can land after the loads end, so the card count is polled.
        EXPECT_TRUE(waitUntil([&] { return int(page->resultCards().size()) == row.shown; }))
            << page->resultCards().size();
        EXPECT_EQ(page->sourcePill()->text(), u"Velmora database");
        EXPECT_EQ(page->statusPill()->text(), u"Sync issue");
        EXPECT_EQ(page->loadMoreButton()->isVisibleTo(page), row.loadMore);
    }
}

TEST(AccommodationPage, AnOlderSearchAnsweringLastChangesNothing)
{
    StayWindow window;
    AccommodationPage* page = window.open();
    QTest::keyClicks(page->locationField(), "York");
    QTest::mouseClick(page->searchButton(), Qt::LeftButton);
    // Call 0 is the load started by open(). Call 1 is the York search.
    ASSERT_TRUE(waitUntil([&] { return window.feed.calls.size() == 2; }));
    EXPECT_EQ(window.feed.calls[1]->place(), u"York");

    // The newer search answers first with two York houses.
    window.feed.answer(1, feedPage(2, 500, false, QStringLiteral("York")));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && page->listings().size() == 2; }));
    // The first load answers last with 24 Leeds houses. The checks below show its answer is
    // dropped.
    window.feed.answer(0, feedPage(24, 1, false));
    test::settle();

    EXPECT_EQ(page->listings().size(), 2);
    EXPECT_EQ(window.shownTitles(), QStringList({ "House 500, York", "House 501, York" }));
    EXPECT_EQ(window.stat(QStringLiteral("Location")), u"York");
    EXPECT_EQ(page->statusPill()->text(), u"Partner feed ready");
}

TEST(AccommodationPage, LoadMoreAddsOnlyNewListingsAndAPageAddingNoneEndsPaging)
{
    StayWindow window;
    AccommodationPage* page = window.open();
    window.feed.answer(0, feedPage(24, 1, true));
    window.waitForLoads();
    ASSERT_EQ(page->listings().size(), 24);
    ASSERT_TRUE(page->loadMoreButton()->isVisibleTo(page));

    QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.feed.calls.size() == 2; }));
    // The second request asks for page 2 of the same search.
    EXPECT_EQ(window.feed.calls[1]->page(), 2);
    EXPECT_FALSE(page->loadMoreButton()->isEnabled());
    EXPECT_EQ(page->loadMoreButton()->text(), u"Loading...");
    EXPECT_EQ(page->statusPill()->text(), u"Syncing feed");
    // Ids 20 to 43: ids 20 to 24 are already loaded, so 19 are new, and 24 + 19 = 43.
    window.feed.answer(1, feedPage(24, 20, true)); // 20 to 43: 19 new
    window.waitForLoads();
    EXPECT_EQ(page->listings().size(), 43);
    ASSERT_TRUE(page->loadMoreButton()->isVisibleTo(page));
    EXPECT_EQ(page->loadMoreButton()->text(), u"Load more listings");

    // The feed keeps naming a next page but gives nothing new.
    QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.feed.calls.size() == 3; }));
    EXPECT_EQ(window.feed.calls[2]->page(), 3);
    // Page 3 repeats ids 1 to 24 while still naming a next page. It adds nothing, and that alone
    // ends paging.
    window.feed.answer(2, feedPage(24, 1, true));
    window.waitForLoads();
    EXPECT_EQ(page->listings().size(), 43);
    EXPECT_FALSE(page->hasMore());
    EXPECT_FALSE(page->loadMoreButton()->isVisibleTo(page));
}

TEST(AccommodationPage, LoadMoreWidensTheCardWindowBeforeAskingTheFeed)
{
    StayWindow window;
    AccommodationPage* page = window.open();
    window.feed.answer(0, feedPage(30, 1, true));
    window.waitForLoads();
    ASSERT_EQ(page->listings().size(), 30);
    const auto firstTitles = [&](int count) {
        QStringList titles;
        // The first count listings in the page's shown order, used to check which cards are laid
        // out.
        for (const AccommodationListing& l : page->shownListings().mid(0, count))
            titles.append(l.title);
        return titles;
    };
    // Thirty are loaded, but only kCardWindow cards are built at first, while the pill still
    // counts all 30.
    EXPECT_EQ(window.shownTitles(), firstTitles(AccommodationPage::kCardWindow));
    EXPECT_EQ(page->shownPill()->text(), u"30 shown");
    ASSERT_TRUE(page->loadMoreButton()->isVisibleTo(page));
    EXPECT_EQ(page->loadMoreButton()->text(), u"Show more") << "it shows what is loaded: the feed is not asked";

    // The loaded listings beyond the window come first, without asking the feed.
    QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
    window.waitForLoads();
    // Widening the window shows all 30 loaded listings without a second feed request.
    EXPECT_EQ(window.shownTitles(), firstTitles(30));
    EXPECT_EQ(window.feed.calls.size(), 1u);
    ASSERT_TRUE(page->loadMoreButton()->isVisibleTo(page)) << "the feed names a next page";
    EXPECT_EQ(page->loadMoreButton()->text(), u"Load more listings");

    // Then the next page, whose listings all show when it lands.
    QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.feed.calls.size() == 2; }));
    EXPECT_EQ(window.feed.calls[1]->page(), 2);
    window.feed.answer(1, feedPage(10, 31, false));
    window.waitForLoads();
    EXPECT_EQ(page->listings().size(), 40);
    EXPECT_EQ(window.shownTitles(), firstTitles(40));
    EXPECT_FALSE(page->loadMoreButton()->isVisibleTo(page));

    // A chosen option starts the window again; the button then only widens it.
    QComboBox* availability = page->availabilityMenu();
    ASSERT_EQ(availability->count(), 2);
    // Picking an availability option refilters and starts the card window again. All 40 listings
    // still match, so the pill still reads 40.
    emit availability->activated(1);
    QApplication::processEvents();
    EXPECT_EQ(window.shownTitles(), firstTitles(AccommodationPage::kCardWindow));
    EXPECT_EQ(page->shownPill()->text(), u"40 shown");
    ASSERT_TRUE(page->loadMoreButton()->isVisibleTo(page));
    EXPECT_EQ(page->loadMoreButton()->text(), u"Show more");
    QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
    window.waitForLoads();
    EXPECT_EQ(window.shownTitles(), firstTitles(40));
    // Widening after a filter change still sends nothing, and with no next page the button then
    // hides.
    EXPECT_EQ(window.feed.calls.size(), 2u);
    EXPECT_FALSE(page->loadMoreButton()->isVisibleTo(page));

    // A new search starts from the first page and the first window.
    QTest::mouseClick(page->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.feed.calls.size() == 3; }));
    // A new search answers with 30 listings and no next page. The button is visible again because
    // the window was reset, not because of the feed.
    window.feed.answer(2, feedPage(30, 1, false));
    window.waitForLoads();
    EXPECT_EQ(window.shownTitles(), firstTitles(AccommodationPage::kCardWindow));
    EXPECT_TRUE(page->loadMoreButton()->isVisibleTo(page));
}

TEST(AccommodationPage, AnEmptyFirstPageReplacesTheSeedListings)
{
    StayWindow window;
    AccommodationPage* page = window.open();
    // The seed listings fill the page while the first feed request is pending.
    EXPECT_EQ(page->resultCards().size(), accommodationRepository().size()) << "seed listings while the feed answers";
    // A first page with no listings still counts as a successful answer and replaces the seed
    // listings.
    window.feed.answer(0, feedPage(0, 1, false));
    window.waitForLoads();
    EXPECT_TRUE(page->resultCards().isEmpty());
    EXPECT_EQ(page->emptyResultsText()->text(), u"No accommodation listings were returned from the Velmora database yet.");
    EXPECT_TRUE(page->emptyResultsText()->isVisibleTo(page));
    EXPECT_EQ(page->statusPill()->text(), u"Partner feed ready");
}

TEST(AccommodationPage, CardsAreKeptPerListingAcrossLoads)
{
    StayWindow window;
    AccommodationPage* page = window.open();
    window.feed.answer(0, feedPage(3, 1, false));
    window.waitForLoads();
    ASSERT_EQ(page->resultCards().size(), 3);
    // QPointer becomes null if the card is deleted, so comparing it below shows the widget was
    // reused.
    const QPointer<AccommodationCard> first = page->resultCards().first();
    QTest::mouseClick(page->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.feed.calls.size() == 2; }));
    // The second answer again holds id 1, so its card is kept.
    window.feed.answer(1, feedPage(2, 1, false));
    window.waitForLoads();
    // The page lays the second answer's cards out on a turn of its own, which may come
    // after the load has ended.
    ASSERT_TRUE(waitUntil([&] { return page->resultCards().size() == 2; }));
    EXPECT_EQ(page->resultCards().first(), first.data());
}

// The client-side filters over the catalogue's own listings (the feed is down).
TEST(AccommodationPage, FiltersNarrowTheLoadedListings)
{
    struct Row {
        const char* name;
        const char* location;
        const char* min;
        const char* max;
        const char* roomType;
        QStringList shown;
    };
    // Each row sets one filter. Location words match in any order and ignore case ("north" comes
    // from the summary). "Studio" and "Studios" are separate tokens. Price bounds overlap a
    // listing's range: 100-150 meets 120-180, 190 excludes 120-180 but not 1,200, and a max of 120
    // keeps 120-180. "Price on request" has no number, so any numeric bound drops it, while a
    // bound with no number filters nothing.
    const Row rows[] = {
        { "BothWordsAnyOrder", "north leeds", "", "", nullptr, { "Headingley Rooms" } },
        { "OneWord", "LEEDS", "", "", nullptr, { "City Studios", "Headingley Rooms" } },
        { "StudioIsAToken", "", "", "", "Studio", { "Headingley Rooms" } },
        { "StudiosIsAnother", "", "", "", "Studios", { "City Studios" } },
        { "PriceRangesOverlap", "", "100", "150", nullptr, { "Headingley Rooms" } },
        { "MinOnly", "", "190", "", nullptr, { "City Studios" } },
        { "MaxEndIncluded", "", "", "120", nullptr, { "Headingley Rooms" } },
        { "NoNumberInBound", "", "cheap", "", nullptr, { "City Studios", "Headingley Rooms", "Quiet Lane" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StayWindow window;
        window.feed.down = true;
        AccommodationListing north = residence(QStringLiteral("n1"), QStringLiteral("Headingley Rooms"),
            QStringLiteral("Leeds"), QStringLiteral("GBP 120-180/week"), QStringLiteral("Studio · 1 bed"));
        north.summary = QStringLiteral("Quiet rooms in the north of the city.");
        // The store catalogue is replaced before opening. With the feed down, these three are the
        // listings shown.
        window.store->accommodations = {
            north,
            residence(QStringLiteral("c1"), QStringLiteral("City Studios"), QStringLiteral("Leeds"),
                QStringLiteral("GBP 1,200/month"), QStringLiteral("Studios")),
            residence(QStringLiteral("q1"), QStringLiteral("Quiet Lane"), QStringLiteral("York"),
                QStringLiteral("Price on request"), QStringLiteral("Ensuite")),
        };
        AccommodationPage* page = window.open();
        window.waitForLoads();
        ASSERT_EQ(page->resultCards().size(), 3);
        QTest::keyClicks(page->locationField(), row.location);
        QTest::keyClicks(page->minPriceField(), row.min);
        QTest::keyClicks(page->maxPriceField(), row.max);
        // Return in the location field applies the typed filters.
        QTest::keyClick(page->locationField(), Qt::Key_Return);
        window.waitForLoads();
        if (row.roomType) {
            const int at = page->roomTypeMenu()->findText(QString::fromUtf8(row.roomType));
            ASSERT_GE(at, 0);
            page->roomTypeMenu()->setCurrentIndex(at);
            // Setting the index alone is not enough: the filter reacts to the activated signal, so
            // it is emitted by hand.
            emit page->roomTypeMenu()->activated(at);
        }
        EXPECT_EQ(window.shownTitles(), row.shown);
    }
}

TEST(AccommodationPage, PriceFieldsTakeOnlyNumbers)
{
    StayWindow window;
    window.feed.down = true;
    AccommodationPage* page = window.open();
    // The field drops the letters: "1a2.5x" becomes "12.5".
    QTest::keyClicks(page->minPriceField(), "1a2.5x");
    EXPECT_EQ(page->minPriceField()->text(), u"12.5");
}

TEST(AccommodationPage, AChosenOptionStaysUntilClearFilters)
{
    StayWindow window;
    window.feed.down = true;
    window.store->accommodations
        = { residence(QStringLiteral("s1"), QStringLiteral("Studio Flats"), QStringLiteral("Leeds"),
                QStringLiteral("GBP 150/week"), QStringLiteral("Studio"), QStringLiteral("Available now")),
              residence(QStringLiteral("e1"), QStringLiteral("Ensuite House"), QStringLiteral("York"),
                  QStringLiteral("GBP 130/week"), QStringLiteral("Ensuite"), QStringLiteral("From September")) };
    AccommodationPage* page = window.open();
    window.waitForLoads();
    // "All" plus one entry per distinct availability label, so two labels give 3 entries.
    EXPECT_EQ(page->availabilityMenu()->count(), 3);
    EXPECT_EQ(page->availabilityMenu()->itemText(1), u"Available now");
    EXPECT_EQ(page->availabilityMenu()->itemText(2), u"Scheduled availability");
    QComboBox* menu = page->roomTypeMenu();
    const int studio = menu->findText(QStringLiteral("Studio"));
    ASSERT_GE(studio, 0);
    menu->setCurrentIndex(studio);
    emit menu->activated(studio);
    EXPECT_EQ(window.shownTitles(), QStringList({ "Studio Flats" }));
    EXPECT_TRUE(page->clearButton()->isEnabled());

    // A new catalogue without studios: the option stays chosen and shown.
    window.store->accommodations = { residence(QStringLiteral("e1"), QStringLiteral("Ensuite House"),
        QStringLiteral("York"), QStringLiteral("GBP 130/week"), QStringLiteral("Ensuite")) };
    // notify() tells the page the catalogue changed, and the search then reloads from it.
    window.store->notify();
    QTest::mouseClick(page->searchButton(), Qt::LeftButton);
    window.waitForLoads();
    EXPECT_EQ(menu->currentText(), u"Studio");
    EXPECT_TRUE(window.shownTitles().isEmpty());
    // The chosen option stays and matches nothing, so the filter message shows instead of the
    // empty-catalogue one.
    EXPECT_EQ(page->emptyResultsText()->text(), u"No accommodation listings matched the current filters yet.");

    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    window.waitForLoads();
    EXPECT_EQ(menu->currentText(), u"All room types");
    // After clearing, "Studio" is no longer offered because the new catalogue has no studio.
    EXPECT_EQ(menu->findText(QStringLiteral("Studio")), -1);
    EXPECT_FALSE(page->clearButton()->isEnabled());
}

TEST(AccommodationPage, OneSentAndTwoPendingChoices)
{
    StayWindow window;
    window.feed.down = true;
    const QList<AccommodationListing>& seeds = accommodationRepository();
    window.student->selectedAccommodationIds.insert(seeds[0].id);
    window.student->selectedAccommodationIds.insert(seeds[1].id);
    window.student->selectedAccommodationIds.insert(seeds[2].id);
    // An id outside both the catalogue and the seeds, which the page must not count.
    window.student->selectedAccommodationIds.insert(QStringLiteral("amber-gone"));
    // Seed 0 is already sent, so its choice card has no remove button.
    window.student->accommodationRequestListingIds.insert(seeds[0].id);
    AccommodationPage* page = window.open();
    window.waitForLoads();

    EXPECT_EQ(page->selectedChip()->label(), u"3 chosen");
    EXPECT_EQ(window.stat(QStringLiteral("Selected")), u"3");
    EXPECT_EQ(page->choiceCards().size(), 3) << "an id outside the catalogue and the seeds is not shown";
    int removable = 0;
    for (SelectedAccommodationChoiceCard* card : page->choiceCards())
        removable += card->removeButton() ? 1 : 0;
    EXPECT_EQ(removable, 2);
    EXPECT_TRUE(page->sentLine()->isVisibleTo(page));
    EXPECT_EQ(page->sentLine()->text(), u"1 accommodation choice already sent to staff.");
    EXPECT_TRUE(page->proceedText()->isVisibleTo(page));
    EXPECT_TRUE(page->proceedButton()->isVisibleTo(page));

    // A double press sends the pending choices once. The support case count below proves it.
    QTest::mouseClick(page->proceedButton(), Qt::LeftButton);
    QTest::mouseClick(page->proceedButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window.notice().isEmpty(); }));
    EXPECT_EQ(window.notice(), u"Your selected accommodation choices were sent to staff.");
    test::settle();
    EXPECT_EQ(page->sentLine()->text(), u"3 accommodation choices already sent to staff.");
    EXPECT_FALSE(page->proceedButton()->isVisibleTo(page));
    int accommodationCases = 0;
    for (const SupportCase& supportCase : window.store->supportCasesForStudent(kStudent))
        accommodationCases += supportCase.category == u"Accommodation" ? 1 : 0;
    EXPECT_EQ(accommodationCases, 1) << "a double press opens one case";
}

// A partner listing no catalogue holds: the choice keeps what it shows and sends.
TEST(AccommodationPage, ASelectedPartnerListingIsShownKeptAndSentToStaff)
{
    StayWindow window(true);
    AccommodationPage* page = window.open();
    window.feed.answer(0, feedPage(2, 901, false));
    window.waitForLoads();
    ASSERT_EQ(page->resultCards().size(), 2);
    const AccommodationListing chosen = page->resultCards()[0]->listing();
    const AccommodationListing dropped = page->resultCards()[1]->listing();
    // The listing exists only in the feed, so the choice has to keep its own copy of title and
    // price.
    ASSERT_FALSE(window.store->accommodationById(chosen.id)) << "the listing must be one only the feed knows";

    for (AccommodationCard* card : page->resultCards()) {
        QTest::mouseClick(card->selectionButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return window.notice().endsWith(u" added to your selected accommodations."); }));
        // The notice is dismissed so that the next wait sees a fresh one.
        window.app->notices().dismiss();
    }
    ASSERT_TRUE(waitUntil([&] { return page->choiceCards().size() == 2; }));
    EXPECT_EQ(page->selectedChip()->label(), u"2 chosen");

    // Removing one takes it out of the stored choice too.
    SelectedAccommodationChoiceCard* second = nullptr;
    for (SelectedAccommodationChoiceCard* card : page->choiceCards())
        if (card->property("listingId").toString() == dropped.id)
            second = card;
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.notice().endsWith(u" was removed from your selected accommodations."); }));
    ASSERT_TRUE(waitUntil([&] { return page->choiceCards().size() == 1; }));

    // The student document stores partner choices under selectedPartnerListings, keyed by listing
    // id.
    const DocumentSnapshot stored
        = await(window.db->collection(QStringLiteral("students")).doc(kStudent).get());
    const ValueMap kept = stored.data.value(QStringLiteral("selectedPartnerListings")).toMap();
    ASSERT_TRUE(kept.contains(chosen.id));
    EXPECT_FALSE(kept.contains(dropped.id));
    EXPECT_EQ(kept.value(chosen.id).toMap().value(QStringLiteral("title")).toText(), chosen.title);
    EXPECT_EQ(kept.value(chosen.id).toMap().value(QStringLiteral("price")).toText(), chosen.price);

    QTest::mouseClick(page->proceedButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.notice() == u"Your selected accommodation choices were sent to staff."; }));
    QStringList summaries;
    for (const SupportCase& supportCase : window.store->supportCasesForStudent(kStudent))
        if (supportCase.category == u"Accommodation")
            summaries.append(supportCase.summary);
    ASSERT_EQ(summaries.size(), 1);
    // The staff case names the partner listing by its title and its id.
    EXPECT_TRUE(summaries.first().contains(chosen.title)) << summaries.first().toStdString();
    EXPECT_TRUE(summaries.first().contains(chosen.id));
    // Once sent, the choice is locked for this student.
    EXPECT_TRUE(window.store->isAccommodationRequestLocked(chosen.id, kStudent));
}

TEST(AccommodationPage, EveryButtonOfTheResultsAndTheDetailsTakesAThemeKind)
{
    StayWindow window;
    window.student->selectedAccommodationIds.insert(accommodationRepository().first().id);
    AccommodationPage* page = window.open();
    window.feed.answer(0, feedPage(2, 1, false));
    window.waitForLoads();
    ASSERT_FALSE(page->resultCards().isEmpty());
    ASSERT_EQ(page->choiceCards().size(), 1);
    // unstyledButtons lists buttons that have no theme kind, so an empty list means every button
    // has one.
    EXPECT_EQ(test::unstyledButtons(page), QStringList());

    QTest::mouseClick(page->resultCards().first()->detailsButton(), Qt::LeftButton);
    QApplication::processEvents();
    // The details button pushes a detail screen, which is then the top of the navigator.
    QWidget* detail = window.app->navigator().top();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(test::unstyledButtons(detail), QStringList());
}

TEST(AccommodationPage, RemoveTakesAPendingChoiceOff)
{
    StayWindow window;
    window.feed.down = true;
    const AccommodationListing first = accommodationRepository().first();
    window.student->selectedAccommodationIds.insert(first.id);
    AccommodationPage* page = window.open();
    window.waitForLoads();
    ASSERT_EQ(page->choiceCards().size(), 1);
    QTest::mouseClick(page->choiceCards().first()->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window.notice().isEmpty(); }));
    EXPECT_EQ(window.notice(), first.title + QStringLiteral(" was removed from your selected accommodations."));
    test::settle();
    // The removed choice's card is either deleted or hidden.
    EXPECT_TRUE(page->choiceCards().isEmpty() || !page->choiceCards().first()->isVisible());
    EXPECT_EQ(page->selectedChip()->label(), u"0 chosen");
}

TEST(AccommodationPage, AFailedProceedShowsItsTextAndOffersTheButtonAgain)
{
    StayWindow window(true);
    window.feed.down = true;
    window.student->selectedAccommodationIds.insert(accommodationRepository().first().id);
    AccommodationPage* page = window.open();
    window.waitForLoads();
    // The next 5 writes to the students collection fail, so sending the choices fails.
    window.db->faults().failWrites(QStringLiteral("students"), 5);
    QTest::mouseClick(page->proceedButton(), Qt::LeftButton);
    EXPECT_FALSE(page->proceedButton()->isEnabled()) << "disabled while it runs";
    ASSERT_TRUE(waitUntil([&] { return !window.notice().isEmpty(); }));
    EXPECT_NE(window.notice(), u"Your selected accommodation choices were sent to staff.");
    // After the failure the button is enabled again, so the student can retry.
    EXPECT_TRUE(page->proceedButton()->isEnabled());
}

// Choosing a stay puts a card for it above the results: the pressed button keeps the
// focus and stays in view, and sending the choices hands the focus to the first one.
TEST(AccommodationPage, SelectingAndProceedingKeepTheFocusWhereTheStudentIs)
{
    // A short window, so a choice card added above the results can push the pressed button out of
    // view.
    StayWindow window(false, QSize(1280, 560));
    window.feed.down = true;
    AccommodationPage* page = window.open();
    window.waitForLoads();
    ASSERT_GE(page->resultCards().size(), 3);
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("accommodationScroll"));
    ASSERT_NE(scroll, nullptr);
    // True only when the widget's whole rectangle lies inside the scroll viewport.
    const auto inView = [&](QWidget* widget) {
        const QRect view(QPoint(), scroll->viewport()->size());
        return view.contains(QRect(widget->mapTo(scroll->viewport(), QPoint()), widget->size()));
    };
    AccommodationCard* card = page->resultCards()[1];
    QPushButton* select = card->selectionButton();
    // At the foot of the view, where a card added above pushes it out.
    scroll->ensureWidgetVisible(select, 0, 0);
    select->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(inView(select));
    QTest::keyClick(select, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return window.notice().endsWith(u" added to your selected accommodations."); }));
    test::settle();
    ASSERT_EQ(page->choiceCards().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), select);
    EXPECT_EQ(select->text(), u"Selected to proceed");
    EXPECT_TRUE(inView(select));

    page->proceedButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->proceedButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return window.notice() == u"Your selected accommodation choices were sent to staff."; }));
    test::settle();
    EXPECT_FALSE(page->proceedButton()->isVisibleTo(page));
    ASSERT_EQ(page->choiceCards().size(), 1);
    // After sending, focus moves to the first choice card's details button.
    EXPECT_EQ(QApplication::focusWidget(), page->choiceCards().first()->detailsButton());
}

// The helpers behind the filters, on the texts listings really hold.
TEST(AccommodationSearch, LabelsTokensAndPrices)
{
    // Blank text means not specified. Dates and ranges count as scheduled, and "now" or immediate
    // wording counts as available now. Any other text is shown trimmed.
    const struct {
        const char* availability;
        const char* label;
    } labels[] = {
        { "  ", "Availability not specified" },
        { "From 1 September", "Scheduled availability" },
        { "Sep 2026 to Aug 2027", "Scheduled availability" },
        { "Available now", "Available now" },
        { "Immediate move-in", "Available now" },
        { " Limited rooms ", "Limited rooms" },
    };
    for (const auto& row : labels) {
        AccommodationListing l;
        l.availability = QString::fromUtf8(row.availability);
        EXPECT_EQ(accommodationAvailabilityLabel(l), QString::fromUtf8(row.label)) << row.availability;
    }

    AccommodationListing l;
    l.type = QStringLiteral("Shared House");
    // With no room type, the listing's type is the only token.
    EXPECT_EQ(accommodationRoomTypeTokens(l), QStringList({ "Shared House" }));
    // Split on "·", "," and "/", trimmed, with empty pieces and repeats dropped, so "Studio"
    // appears once.
    l.roomType = QStringLiteral("Studio · 1 bed, Studio / Ensuite ·");
    EXPECT_EQ(accommodationRoomTypeTokens(l), QStringList({ "Studio", "1 bed", "Ensuite" }));

    // Commas are thousands separators and a range gives both ends: "1,200.50-1,450" becomes 1200.5
    // and 1450.
    EXPECT_EQ(accommodationPriceNumbers(QStringLiteral("GBP 1,200.50-1,450/month")), QList<double>({ 1200.5, 1450 }));
    EXPECT_TRUE(accommodationPriceNumbers(QStringLiteral("Price on request")).isEmpty());
    // A bound is trimmed and its commas removed. Text with no number gives no bound.
    EXPECT_EQ(accommodationPriceBound(QStringLiteral(" 1,000 ")), 1000.0);
    EXPECT_FALSE(accommodationPriceBound(QStringLiteral("any")).has_value());
}

// Staff, by role or by an address of the staff domain, also see unpublished listings.
TEST(AccommodationPage, StaffViewIncludesUnpublishedListings)
{
    struct Row {
        const char* name;
        UserRole role;
        const char* signedIn;
        int shown;
    };
    // A student role with an address on the staff domain sees the draft too, just as the staff
    // role does.
    const Row rows[] = {
        { "Student", UserRole::student, "student@example.com", 1 },
        { "StaffRole", UserRole::staff, "someone@example.com", 2 },
        { "StaffDomain", UserRole::student, "advisor@velmora.test", 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StayWindow window;
        window.feed.down = true;
        AccommodationListing draft = residence(
            QStringLiteral("d1"), QStringLiteral("Draft House"), QStringLiteral("Leeds"), QStringLiteral("GBP 1/week"));
        draft.isPublished = false;
        window.store->accommodations = { draft,
            residence(QStringLiteral("p1"), QStringLiteral("Open House"), QStringLiteral("York"),
                QStringLiteral("GBP 2/week")) };
        window.store->currentRole = row.role;
        window.store->currentUserEmail = QString::fromUtf8(row.signedIn);
        AccommodationPage* page = window.open();
        window.waitForLoads();
        EXPECT_EQ(page->resultCards().size(), row.shown);
    }
}

} // namespace
} // namespace velmora
