/*
 * Tests the conversion of partner inventory JSON into AccommodationListing values, the completion
 * of relative image addresses, the reading of one inventory page, and fetching pages over HTTP.
 * Each test first installs partner settings through ScopedDeploymentSettings, because the image
 * host and the site link used by the conversion come from them. Field rows are compared one field
 * at a time through a function pointer. The feed tests use three clients: a loopback QHttpServer
 * that records the query and headers and answers by page number, a TCP server that never answers,
 * and FakeHttpClient.
 */
#include "app/records/deployment_settings.h"
#include "app/records/json_reader.h"
#include "app/student/discovery/amber_inventory.h"
#include "platform/os/fake_http_client.h"
#include "platform/network/network_http_client.h"
#include "tests/support/await.h"
#include "tests/support/service_failure.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora {
namespace {

using test::await;
using test::failureCode;

// imageHost is used to complete relative image paths, and siteLink is the listing address used
// when an inventory has no link of its own.
Settings partnerSettings(const QString& apiBaseUrl = QStringLiteral("https://partner.example"))
{
    Settings settings;
    settings.partner.apiBaseUrl = apiBaseUrl;
    settings.partner.partnerId = QStringLiteral("velmora-12345678");
    settings.partner.imageHost = QStringLiteral("https://img.partner.example");
    settings.partner.siteLink = QStringLiteral("https://book.partner.example/?partner_id=velmora-12345678");
    return settings;
}

ValueMap object(const char* json)
{
    return records::readJson(QByteArray(json)).toMap();
}

// Parses the JSON text into a map and converts it as one inventory object.
AccommodationListing convert(const char* json)
{
    return amberInventoryToAccommodationListing(object(json));
}

// Returns the message of any std::exception thrown by the call, or an empty string if nothing was
// thrown. Callers treat empty as success, so a throw with an empty message would look like no
// failure.
QString thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Each row: an inventory object and the field it must produce.
struct FieldCase {
    const char* name;
    const char* json;
    // Picks the field a row checks. List fields are joined with '|', so one string comparison
    // checks both the items and their order.
    QString (*field)(const AccommodationListing&);
    QString expected;
};

QString city(const AccommodationListing& l)
{
    return l.city;
}
QString price(const AccommodationListing& l)
{
    return l.price;
}
QString deposit(const AccommodationListing& l)
{
    return l.deposit;
}
QString availability(const AccommodationListing& l)
{
    return l.availability;
}
QString lease(const AccommodationListing& l)
{
    return l.leaseDuration;
}
QString summary(const AccommodationListing& l)
{
    return l.summary;
}
QString image(const AccommodationListing& l)
{
    return l.imageUrl;
}
QString type(const AccommodationListing& l)
{
    return l.type;
}
QString roomType(const AccommodationListing& l)
{
    return l.roomType;
}
QString listingUrl(const AccommodationListing& l)
{
    return l.listingUrl;
}
QString title(const AccommodationListing& l)
{
    return l.title;
}
QString features(const AccommodationListing& l)
{
    return l.features.join(u'|');
}
QString units(const AccommodationListing& l)
{
    return l.unitOptions.join(u'|');
}
QString distances(const AccommodationListing& l)
{
    return l.distances.join(u'|');
}
QString facts(const AccommodationListing& l)
{
    return l.facts.join(u'|');
}
QString common(const AccommodationListing& l)
{
    return l.commonAmenities.join(u'|');
}
QString id(const AccommodationListing& l)
{
    return l.id;
}

// The summary expected when no description entry yields text.
const char* const kUnsupported = "Live partner accommodation listing available through the Velmora housing feed.";

// Rows are named by name, which becomes the gtest name, so names must be unique and alphanumeric.
// Some traced rules: "Sunrise," ends in a comma, so the city comes from location_name untrimmed. A
// single price beats a range, and the default currency is GBP with duration "term". Features are
// made distinct after trimming and then capped at six: Gym, Wifi, gym, bike store, a, b. The
// distinct check is case-sensitive, since "gym" stays. Facts are capped at four after dropping a
// repeat and an empty value.
const FieldCase kFieldCases[] = {
    { "CityAfterLastComma", R"({"id":1,"name":"Sunrise House, Leeds"})", city, "Leeds" },
    { "CityFromLocationWithoutComma", R"({"id":1,"name":"Sunrise","location_name":"Manchester"})", city, "Manchester" },
    { "CityUkWithoutEither", R"({"id":1})", city, "UK" },
    { "CityFromLocationWhenNameEndsInComma", R"({"id":1,"name":"Sunrise,","location_name":" York "})", city, " York " },
    { "TitleUntrimmed", R"({"id":1,"name":" Sunrise "})", title, " Sunrise " },
    { "TitleFallback", R"({"id":1})", title, "Accommodation listing" },
    { "IdFromNumber", R"({"id":42})", id, "amber-42" },
    { "EqualRangeIsOneAmount", R"({"id":1,"pricing":{"min_price":150,"max_price":150,"duration":"weekly"}})", price,
        "GBP 150/week" },
    { "OnlyMinimumIsOnRequest", R"({"id":1,"pricing":{"min_price":150}})", price, "Price on request" },
    { "RangeWithAvailableFirst",
        R"({"id":1,"pricing":{"min_available_price":150,"min_price":1,"max_price":210,"duration":"weekly"}})", price,
        "GBP 150-210/week" },
    { "SingleBeatsRange", R"({"id":1,"pricing":{"price":185,"min_price":1,"max_price":2,"currency":"pound"}})", price,
        "GBP 185/term" },
    { "UsdCurrency", R"({"id":1,"pricing":{"price":1,"currency":"usd","duration":"monthly"}})", price, "USD 1/month" },
    { "OtherCurrencyUpperCased", R"({"id":1,"pricing":{"price":1,"currency":" cad ","duration":" Weeks "}})", price,
        "CAD 1/weeks" },
    { "HalfAmountTwoDecimals", R"({"id":1,"pricing":{"price":99.5}})", price, "GBP 99.50/term" },
    { "WholeDoubleNoDecimals", R"({"id":1,"pricing":{"price":100.0}})", price, "GBP 100/term" },
    { "PriceAsTextReadsAsMissing", R"({"id":1,"pricing":{"price":"120","min_price":100,"max_price":130}})", price,
        "GBP 100-130/term" },
    { "DepositFromToken", R"({"id":1,"pricing":{"deposit":null,"refundable_token":250,"currency":"eur"}})", deposit,
        "EUR 250 deposit" },
    { "NoDeposit", R"({"id":1,"pricing":{}})", deposit, "" },
    { "AvailabilityRange", R"({"id":1,"available_from":"01-10-2025","meta":{"max_available_from":"30-06-2026"}})",
        availability, "1 Oct 2025 to 30 Jun 2026" },
    { "AvailabilityEqualEnds", R"({"id":1,"meta":{"available_from":"01-10-2025","max_available_from":"1-10-2025"}})",
        availability, "From 1 Oct 2025" },
    { "AvailabilityOnlyEnd", R"({"id":1,"meta":{"max_available_from":"30-06-2026"}})", availability,
        "Up to 30 Jun 2026" },
    { "IsoDateUnchanged", R"({"id":1,"meta":{"min_available_from":" 2025-10-01 "}})", availability, "From 2025-10-01" },
    { "BadMonthUnchanged", R"({"id":1,"meta":{"min_available_from":"13-13-2025"}})", availability, "From 13-13-2025" },
    { "CommaDateUnchanged", R"({"id":1,"meta":{"min_available_from":"1 Oct, 2025"}})", availability,
        "From 1 Oct, 2025" },
    { "ObjectDateFallsThrough", R"({"id":1,"available_from":"05-09-2025","meta":{"min_available_from":{"a":1}}})",
        availability, "From 5 Sep 2025" },
    { "LeaseRange",
        R"({"id":1,"meta":{"min_lease_duration":44,"max_lease_duration":51,"lease_duration_unit":"weekly"}})", lease,
        "44-51 week" },
    { "LeaseAvailableOnly", R"({"id":1,"meta":{"min_lease_duration":44,"available_lease_duration":51}})", lease,
        "51 term" },
    { "LeaseNone", R"({"id":1,"meta":{}})", lease, "" },
    { "SummaryStripsHtml",
        R"({"id":1,"description":[{"value":"<p> </p>"},{"value":"<p>Bright&nbsp;rooms &amp;\n  gym</p>"}]})", summary,
        "Bright rooms & gym" },
    { "SummaryFallback", R"({"id":1,"description":[{"value":"<br/>"},7]})", summary, kUnsupported },
    { "ImageFromSlashPath", R"({"id":1,"inventory_featured_image_path":"/a/b.jpg"})", image,
        "https://img.partner.example/a/b.jpg" },
    { "ImageNone", R"({"id":1})", image, "" },
    { "ImageFeaturedBeforeFirst",
        R"({"id":1,"images":[{"path":"inventories/first.jpg"},{"featured":true,"path":"inventories/f.jpg"}]})", image,
        "https://img.partner.example/inventories/f.jpg" },
    { "ImageProtocolRelative", R"({"id":1,"image_featured_link":"//cdn.example/x.png"})", image,
        "https://cdn.example/x.png" },
    { "ImageAbsoluteTrimmed", R"({"id":1,"image_featured_link":"  https://cdn.example/x.png "})", image,
        "https://cdn.example/x.png" },
    { "TypeDefault", R"({"id":1})", type, "Student accommodation" },
    { "TypeTitleCased", R"({"id":1,"meta":{"unit_type":"ENSUITE__room"}})", type, "Ensuite Room" },
    { "RoomTypesFirstThree", R"({"id":1,"meta":{"unit_types":["studio","2b",5,"","ensuite_room","x"]}})", roomType,
        "Studio · 2 bed · Ensuite Room" },
    { "RoomTypesNone", R"({"id":1,"meta":{"unit_types":[]}})", roomType, "Room options available" },
    { "LinkFallsBackToSite", R"({"id":1,"partner_inventory_url":"  ","partner_link":""})", listingUrl,
        "https://book.partner.example/?partner_id=velmora-12345678" },
    { "FeaturesDistinctThenCapped",
        R"({"id":1,"features":[{"type":"x","values":[{"name":"Gym"},{"name":" Gym "},{"name":"Wifi"}]}],
          "tags":["gym","bike_store","Wifi","a","b","c","d"]})",
        features, "Gym|Wifi|gym|bike store|a|b" },
    { "AmenitiesByType",
        R"({"id":1,"features":[{"type":"common_amenities","values":[{"name":"Gym"}]},
          {"type":"unit_amenities","values":[{"name":"Desk"}]},{"type":"common_amenities","values":[{"name":"Gym"},{"name":"Cinema"}]}]})",
        common, "Gym|Cinema" },
    { "EmptyActiveChildrenWins", R"({"id":1,"active_children":[],"children":[{"name":"Studio"}]})", units, "" },
    { "ChildrenWhenActiveAbsent",
        R"({"id":1,"children":[{"name":" Studio ","message":"Last few","pricing":{"price":200,"duration":"weekly"},
          "meta":{"available_from":"05-09-2025"}},{"name":"Twin","pricing":{}}]})",
        units, "Studio · Last few · GBP 200/week · From 5 Sep 2025|Twin" },
    { "EightEqualOptionsCountOnce",
        R"({"id":1,"children":[{"name":"A"},{"name":"A"},{"name":"A"},{"name":"A"},{"name":"A"},{"name":"A"},{"name":"A"},{"name":"A"},{"name":"B"}]})",
        units, "A|B" },
    { "DistanceLines",
        R"({"id":1,"meta":{"distances":[{"place":"Campus","distance":"5 min"},{"place":" Station "},{"distance":"2 km"},{}]}})",
        distances, "Campus · 5 min|Station|2 km" },
    { "FactsCappedAfterDistinct",
        R"({"id":1,"meta":{"facts":[{"value":"a"},{"value":"a"},{"value":"b"},{"value":""},{"value":"c"},{"value":"d"},{"value":"e"}]}})",
        facts, "a|b|c|d" },
};

// Runs GivesTheField once for each row of kFieldCases.
class AmberConversion : public ::testing::TestWithParam<FieldCase> { };

TEST_P(AmberConversion, GivesTheField)
{
    // Settings come first, because the image and link rows depend on the partner image host and
    // site link.
    ScopedDeploymentSettings settings(partnerSettings());
    const FieldCase& row = GetParam();
    EXPECT_EQ(row.field(convert(row.json)), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, AmberConversion, ::testing::ValuesIn(kFieldCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AmberConversionKinds, WrongKindedTextListOrObjectFails)
{
    ScopedDeploymentSettings settings(partnerSettings());
    // Each object has one field of the wrong JSON kind: a number for a name, text for a list, a
    // list for an object, or text for a flag. Each must throw. A price given as text is read as
    // missing instead, as the PriceAsTextReadsAsMissing row shows.
    for (const char* json : { R"({"id":1,"name":5})", R"({"id":1,"tags":"a"})", R"({"id":1,"pricing":[]})",
             R"({"id":1,"meta":{"unit_type":1}})", R"({"id":1,"available":"yes"})",
             R"({"id":1,"features":[{"values":[{"name":3}]}]})" })
        EXPECT_FALSE(thrownText([json] { convert(json); }).isEmpty()) << json;
}

TEST(AmberConversionKinds, PublishedAndBookingFlags)
{
    ScopedDeploymentSettings settings(partnerSettings());
    // An object with only an id is published and gets fixed placeholder texts for booking support,
    // country and distance.
    const AccommodationListing plain = convert(R"({"id":1})");
    EXPECT_TRUE(plain.isPublished);
    EXPECT_EQ(plain.bookingSupport, u"Partner listing");
    EXPECT_EQ(plain.country, u"Country available in listing");
    EXPECT_EQ(plain.walkingDistance, u"Address available in listing");
    // available false clears isPublished, and meta.is_partnered switches the booking support text.
    const AccommodationListing partnered = convert(R"({"id":1,"available":false,"meta":{"is_partnered":true}})");
    EXPECT_FALSE(partnered.isPublished);
    EXPECT_EQ(partnered.bookingSupport, u"Amber partner booking");
}

TEST(AmberAssetAddress, CompletesRelativeAddresses)
{
    ScopedDeploymentSettings settings(partnerSettings());
    // Blank input gives an empty result. Only the lowercase "inventories/" prefix is completed
    // with the image host, so "Inventories/", absolute addresses and other relative paths come
    // back unchanged.
    const std::pair<const char*, const char*> rows[] = {
        { "", "" },
        { "  ", "" },
        { "inventories/a.jpg", "https://img.partner.example/inventories/a.jpg" },
        { "Inventories/a.jpg", "Inventories/a.jpg" },
        { "HTTPS://x/a.jpg", "HTTPS://x/a.jpg" },
        { "other/a.jpg", "other/a.jpg" },
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(normalizeAmberAssetUrl(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Builds a page of count Leeds houses with ids from firstId. The next marker is added only when
// withNext is set; otherwise meta is an empty object.
QByteArray pageBody(int count, bool withNext, int firstId = 1)
{
    QByteArray items;
    for (int i = 0; i < count; ++i) {
        if (i)
            items += ',';
        items += QStringLiteral(R"({"id":%1,"name":"House %1, Leeds","pricing":{"price":150,"duration":"weekly"}})")
                     .arg(firstId + i)
                     .toUtf8();
    }
    return "{\"data\":{\"meta\":{" + QByteArray(withNext ? "\"next\":2" : "") + "},\"result\":[" + items + "]}}";
}

TEST(AmberPage, MorePagesFromTheNextMarkerOrAFullPage)
{
    ScopedDeploymentSettings settings(partnerSettings());
    // A page of 24 listings counts as possibly followed by more even without a marker. A page of
    // 23 needs the marker. 24 matches the limit=24 the fetch sends.
    EXPECT_TRUE(readAmberInventoriesPage(pageBody(24, false)).hasMore);
    EXPECT_TRUE(readAmberInventoriesPage(pageBody(23, true)).hasMore);
    EXPECT_FALSE(readAmberInventoriesPage(pageBody(23, false)).hasMore);
    const AmberInventoriesPage last = readAmberInventoriesPage(pageBody(0, false));
    EXPECT_TRUE(last.listings.empty());
    EXPECT_FALSE(last.hasMore);
    // Bodies of the wrong shape, including a non-object, a non-object data and a null result, give
    // an empty page without throwing.
    for (const char* body : { "[]", "{}", R"({"data":5})", R"({"data":{"result":null}})", "null" }) {
        const AmberInventoriesPage page = readAmberInventoriesPage(body);
        EXPECT_TRUE(page.listings.empty()) << body;
        EXPECT_FALSE(page.hasMore) << body;
    }
}

TEST(AmberPage, SkipsObjectsWithoutUsableIdAndRepeatedIds)
{
    ScopedDeploymentSettings settings(partnerSettings());
    // Skipped entries: no id, a null id, a blank id and the non-object 7. The repeated id "a"
    // keeps the first object. Text and number ids both get the "amber-" prefix.
    const AmberInventoriesPage page = readAmberInventoriesPage(
        R"({"data":{"result":[{"name":"none"},{"id":null},{"id":"  "},7,{"id":"a","name":"first"},{"id":"a","name":"second"},{"id":2}]}})");
    ASSERT_EQ(page.listings.size(), 2u);
    EXPECT_EQ(page.listings[0].id, u"amber-a");
    EXPECT_EQ(page.listings[0].title, u"first");
    EXPECT_EQ(page.listings[1].id, u"amber-2");
}

// The partner's service on the loopback interface, answering by the page asked for.
class PartnerServer {
public:
    // The route path carries the partner id from partnerSettings, so a request reaches the handler
    // only if the fetch built the path right. The page number comes from the p query item; a page
    // with no stored answer gets an empty page, and a page with no stored status gets 200.
    PartnerServer()
    {
        server_.route(QStringLiteral("/api/v0/leads/partners/velmora-12345678/inventories"),
            [this](const QHttpServerRequest& request) {
                lastQuery = request.url().query(QUrl::FullyEncoded);
                accept = request.value("accept");
                userAgent = request.value("user-agent");
                const QString p = QUrlQuery(request.url()).queryItemValue(QStringLiteral("p"));
                const QByteArray body = answers.value(p.toInt(), pageBody(0, false));
                return QHttpServerResponse(
                    "application/json", body, statusFor.value(p.toInt(), QHttpServerResponse::StatusCode::Ok));
            });
        // Listens on a free loopback port chosen by the system and keeps the port for origin().
        port_ = server_.listen(QHostAddress::LocalHost);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    QMap<int, QByteArray> answers;
    QMap<int, QHttpServerResponse::StatusCode> statusFor;
    QString lastQuery;
    QByteArray accept;
    QByteArray userAgent;

private:
    QHttpServer server_;
    int port_ = 0;
};

TEST(AmberFeed, AsksForThePageWithEncodedPlaceAndHeaders)
{
    PartnerServer server;
    server.answers[1] = pageBody(24, false);
    server.answers[2] = pageBody(23, true, 25);
    // The base address ends in a slash, yet the fetch must still hit the route path for the
    // handler to record anything.
    ScopedDeploymentSettings settings(partnerSettings(server.origin() + u'/'));
    // The first value is the time limit and the second the response size cap, as the timeout and
    // too-large tests below rely on.
    NetworkHttpClient client({ 5000, 100000 });

    // The place is trimmed and then encoded: '+' becomes %2B, spaces %20 and '&' %26.
    const AmberInventoriesPage first = await(fetchAmberInventoriesPage(client, QStringLiteral(" Leeds+York & Co "), 1));
    EXPECT_EQ(server.lastQuery, u"p=1&limit=24&location_place_name=Leeds%2BYork%20%26%20Co");
    EXPECT_EQ(server.accept, "application/json");
    EXPECT_EQ(server.userAgent, "Velmora-App/1.0");
    ASSERT_EQ(first.listings.size(), 24u);
    EXPECT_EQ(first.listings[0].city, u"Leeds");
    EXPECT_EQ(first.listings[0].price, u"GBP 150/week");
    EXPECT_TRUE(first.hasMore);

    // A blank place leaves the location parameter out of the query.
    const AmberInventoriesPage second = await(fetchAmberInventoriesPage(client, QStringLiteral("   "), 2));
    EXPECT_EQ(server.lastQuery, u"p=2&limit=24");
    EXPECT_EQ(second.listings.size(), 23u);
    EXPECT_TRUE(second.hasMore);

    // Page 3 has no stored answer, so the server sends an empty page and hasMore is false.
    const AmberInventoriesPage last = await(fetchAmberInventoriesPage(client, QString(), 3));
    EXPECT_TRUE(last.listings.empty());
    EXPECT_FALSE(last.hasMore);
}

TEST(AmberFeed, FailuresCarryTheirOwnText)
{
    PartnerServer server;
    server.statusFor[1] = QHttpServerResponse::StatusCode::ServiceUnavailable;
    // The answers are a truncated body, an object whose name is a number (the error must mention
    // "name"), 2002 bytes against a 1000-byte cap, and a page where a missing id is skipped and a
    // text price reads as missing.
    server.answers[2] = "{\"data\":";
    server.answers[3] = R"({"data":{"result":[{"id":1},{"id":2,"name":12}]}})";
    server.answers[4] = QByteArray(2000, ' ') + "{}";
    server.answers[5] = R"({"data":{"result":[{"name":"no id"},{"id":3,"pricing":{"price":"120"}}]}})";
    ScopedDeploymentSettings settings(partnerSettings(server.origin()));
    NetworkHttpClient client({ 5000, 1000 });

    // A non-success status fails with a message that carries the status code.
    EXPECT_EQ(thrownText([&] { await(fetchAmberInventoriesPage(client, QString(), 1)); }),
        u"Amber partner feed returned 503.");
    EXPECT_FALSE(thrownText([&] { await(fetchAmberInventoriesPage(client, QString(), 2)); }).isEmpty());
    EXPECT_TRUE(thrownText([&] { await(fetchAmberInventoriesPage(client, QString(), 3)); }).contains(u"name"));
    EXPECT_EQ(failureCode(fetchAmberInventoriesPage(client, QString(), 4)), u"response-too-large");
    const AmberInventoriesPage tolerant = await(fetchAmberInventoriesPage(client, QString(), 5));
    ASSERT_EQ(tolerant.listings.size(), 1u);
    EXPECT_EQ(tolerant.listings[0].price, u"Price on request");
}

TEST(AmberFeed, HeldAnswerFailsAtTheTimeLimit)
{
    QTcpServer silent;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // Accepted sockets are kept open and never written to, so the request gets no answer until the
    // client's limit runs out.
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            sockets.emplace_back(socket);
    });
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ScopedDeploymentSettings settings(partnerSettings(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    // A 300 limit keeps the timeout test short.
    NetworkHttpClient client({ 300, 1000 });
    EXPECT_EQ(failureCode(fetchAmberInventoriesPage(client, QString(), 1)), u"timeout");
}

TEST(AmberFeed, FakeClientSeesThePartnerAddress)
{
    ScopedDeploymentSettings settings(partnerSettings());
    FakeHttpClient client;
    // The full address is matched, including the query: page 4, the limit of 24 and no location
    // parameter for an empty place.
    client.respond(
        QStringLiteral("https://partner.example/api/v0/leads/partners/velmora-12345678/inventories?p=4&limit=24"), 200,
        pageBody(1, false));
    EXPECT_EQ(await(fetchAmberInventoriesPage(client, QString(), 4)).listings.size(), 1u);
}

} // namespace
} // namespace velmora
