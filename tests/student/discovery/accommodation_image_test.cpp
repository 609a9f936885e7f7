/*
 * Tests how a listing's image address becomes a request and a picture.
 * resolveAccommodationImageSource joins a relative path to the configured partner image host.
 * AccommodationResolvedImage shows a placeholder, fetches the address through the HTTP client it
 * is given, and swaps in the decoded photo only when the answer decodes. The fetch goes through
 * FakeHttpClient, which returns canned answers per address prefix and has a gate that can hold
 * them back, or through a real NetworkHttpClient against a loopback QHttpServer. The helpers build
 * in-memory PNGs, settings and one-field listings.
 */
#include "app/records/deployment_settings.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/accommodation_image.h"
#include "platform/os/fake_http_client.h"
#include "platform/network/network_http_client.h"
#include "tests/support/await.h"

#include <QApplication>
#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::processEventsFor;
using test::settle;
using test::waitUntil;

// Encodes a solid image of the given size as PNG in memory, so decode scaling can be checked from
// known source dimensions.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Only the image host is set, so a relative address such as "/a.jpg" has a host to be completed
// against.
Settings imageSettings()
{
    Settings settings;
    settings.partner.imageHost = QStringLiteral("https://img.partner.example");
    return settings;
}

// The id stays fixed, so each test varies only the image address and the title. The default title
// is the one the placeholder label is expected to show.
AccommodationListing listingWith(const QString& imageUrl, const QString& title = QStringLiteral("Sunrise House"))
{
    AccommodationListing listing;
    listing.id = QStringLiteral("amber-1");
    listing.title = title;
    listing.imageUrl = imageUrl;
    return listing;
}

bool waitForPhoto(const AccommodationResolvedImage& image)
{
    // Yields waitUntil's result, so an ASSERT on it fails the test when the photo never appears.
    return waitUntil([&] { return image.showsPhoto(); });
}

TEST(AccommodationImageSource, CompletesEveryListingsAddress)
{
    ScopedDeploymentSettings settings(imageSettings());
    EXPECT_EQ(resolveAccommodationImageSource(listingWith(QStringLiteral("/a.jpg"))).url,
        u"https://img.partner.example/a.jpg");
    EXPECT_FALSE(resolveAccommodationImageSource(listingWith(QStringLiteral("  "))).hasImage());
}

// Addresses that are never requested: each keeps the placeholder and sends nothing.
TEST(AccommodationPhoto, RefusedAddressesRequestNothing)
{
    // Default settings carry no image host, so the relative addresses below have nothing to be
    // joined to.
    Settings noHost;
    ScopedDeploymentSettings settings(noHost);
    VelmoraStore store(false);
    FakeHttpClient http;
    // An answer is registered so that a missing photo can only mean the address was refused. The
    // empty requests() list at the end proves that nothing was sent.
    http.respond(QString(), 200, pngBytes(10, 10));
    // These cover an empty address, a file scheme, a data URI, and two relative paths with no host
    // to complete them.
    for (const char* address : { "", "file:///etc/hosts", "data:image/png;base64,AAAA", "/path/a.jpg", "a.jpg" }) {
        AccommodationResolvedImage image(store, &http, listingWith(QString::fromUtf8(address)), 960);
        // One turn of the event loop lets any queued fetch start before the checks run.
        QApplication::processEvents();
        EXPECT_FALSE(image.showsPhoto()) << address;
        EXPECT_TRUE(image.placeholder()->isVisibleTo(&image)) << address;
    }
    EXPECT_TRUE(http.requests().empty());
}

TEST(AccommodationPhoto, PlaceholderNamesTheListingOrThePhoto)
{
    VelmoraStore store(false);
    // No HTTP client is passed, because an empty address never needs one.
    AccommodationResolvedImage titled(store, nullptr, listingWith(QString()), 960);
    EXPECT_EQ(titled.placeholder()->label(), u"Sunrise House");
    AccommodationResolvedImage untitled(store, nullptr, listingWith(QString(), QString()), 960);
    EXPECT_EQ(untitled.placeholder()->label(), u"Accommodation photo");
}

TEST(AccommodationPhoto, HttpsPhotoIsDecodedToTheDecodeWidth)
{
    ScopedDeploymentSettings settings(imageSettings());
    VelmoraStore store(false);
    FakeHttpClient http;
    // A 200x100 source decoded to width 960 keeps its aspect ratio: 960 * 100 / 200 = 480.
    http.respond(QStringLiteral("https://img.partner.example/"), 200, pngBytes(200, 100));
    AccommodationResolvedImage image(store, &http, listingWith(QStringLiteral("/photo.png")), 960);
    ASSERT_TRUE(waitForPhoto(image));
    EXPECT_EQ(image.photo().width(), 960);
    EXPECT_EQ(image.photo().height(), 480);
    EXPECT_FALSE(image.placeholder()->isVisibleTo(&image));
    // The same address again keeps the photo and asks for nothing.
    image.setListing(listingWith(QStringLiteral("/photo.png"), QStringLiteral("Renamed")));
    EXPECT_TRUE(image.showsPhoto());
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST(AccommodationPhoto, UndecodableOrFailingAnswersKeepThePlaceholder)
{
    VelmoraStore store(false);
    FakeHttpClient http;
    // The three addresses cover a 200 answer that is not an image, a 404 that carries a valid PNG,
    // and a host with no registered answer.
    http.respond(QStringLiteral("https://a.example/"), 200, "not a picture");
    http.respond(QStringLiteral("https://b.example/"), 404, pngBytes(4, 4));
    for (const char* address : { "https://a.example/x.png", "https://b.example/x.png", "https://c.example/none.png" }) {
        AccommodationResolvedImage image(store, &http, listingWith(QString::fromUtf8(address)), 960);
        settle();
        EXPECT_FALSE(image.showsPhoto()) << address;
        EXPECT_TRUE(image.placeholder()->isVisibleTo(&image)) << address;
    }
    // Each failing address was asked once, which shows that a refusal comes from the answer and
    // not from skipping the request.
    EXPECT_EQ(http.requests().size(), 3u);
}

TEST(AccommodationPhoto, LateAnswerForAnAddressNoLongerShownIsDropped)
{
    VelmoraStore store(false);
    FakeHttpClient http;
    http.respond(QStringLiteral("https://a.example/"), 200, pngBytes(20, 10));
    // Holding the gate keeps the answer for old.png from landing before the listing changes.
    http.gate().hold();
    AccommodationResolvedImage image(store, &http, listingWith(QStringLiteral("https://a.example/old.png")), 960);
    // The listing now has no image, so the held answer arrives for an address that is no longer
    // shown.
    image.setListing(listingWith(QString()));
    http.gate().release();
    settle();
    EXPECT_FALSE(image.showsPhoto());
}

TEST(AccommodationPhoto, LoopbackPhotoLoadsAndOneOverTheCapDoesNot)
{
    QHttpServer server;
    const QByteArray small = pngBytes(30, 30);
    server.route(QStringLiteral("/small.png"), [small] { return QHttpServerResponse("image/png", small); });
    server.route(QStringLiteral("/large.png"),
        [small] { return QHttpServerResponse("image/png", small + QByteArray(2000, '\0')); });
    const int port = server.listen(QHostAddress::LocalHost);
    VelmoraStore store(false);
    // The second option is small.size() + 1000. The small answer fits under it, and the large one
    // (small + 2000) does not.
    NetworkHttpClient http({ 5000, small.size() + 1000 });
    AccommodationResolvedImage loaded(
        store, &http, listingWith(QStringLiteral("http://127.0.0.1:%1/small.png").arg(port)), 100);
    ASSERT_TRUE(waitForPhoto(loaded));
    EXPECT_EQ(loaded.photo().width(), 100);
    AccommodationResolvedImage capped(
        store, &http, listingWith(QStringLiteral("http://127.0.0.1:%1/large.png").arg(port)), 100);
    // A refused answer raises no event to wait on, so the loop simply runs for a fixed 300 ms
    // before checking.
    processEventsFor(300);
    EXPECT_FALSE(capped.showsPhoto());
}

} // namespace
} // namespace velmora
