// Pictures of the accommodation screens and the documents page for a person to look
// at: set VELMORA_SCREENSHOTS to a folder and run this suite; without it the tests skip.

#include "app/records/deployment_settings.h"
#include "app/shell/machinery/screen_page.h"
#include "app/student/discovery/accommodation_detail_page.h"
#include "app/student/discovery/accommodation_page.h"
#include "app/student/workspace/document_support_page.h"
#include "platform/os/fake_http_client.h"
#include "platform/os/scripted_file_picker.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/await.h"
#include "tests/student/student_people.h"
#include "tests/support/pictures.h"

#include <QBuffer>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::savePicture;
using test::shotDir;

using test::kStudent;
using test::ShellHarness;
using test::waitUntil;

// A made-up photo: a warm gradient with a few windows.
QByteArray photoBytes(int seed)
{
    // The seed only shifts the hue: seed * 47 mod 360 at the top-left and 40 degrees further at
    // the bottom-right. For seed 2 that is 94 and 134, so each of the six houses gets a different
    // colour.
    QImage image(960, 540, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 960, 540);
    sky.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 70, 235));
    sky.setColorAt(1, QColor::fromHsv((seed * 47 + 40) % 360, 120, 150));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(250, 245, 235));
    painter.setPen(Qt::NoPen);
    // A pale block for the building. Its grid of three rows by four columns of 70x60 windows,
    // spaced 120 across and 100 down, ends at x = 690 and y = 460, inside the block's 220..740 by
    // 160..540.
    painter.drawRect(220, 160, 520, 380);
    painter.setBrush(QColor(60, 90, 110));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            painter.drawRect(260 + col * 120, 200 + row * 100, 70, 60);
    // Painting is ended before the image is encoded, so the PNG holds every drawn shape.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a body in the partner page shape: data.meta.next plus a data.result array. Houses get ids
// 1 to 6 and weekly prices of 140 + id * 15, so 155 to 230. Their image links match the addresses
// PictureWindow registers with photos.
QByteArray feedBody()
{
    const char* const houses[][4] = {
        { "Headingley Court, Leeds", "studio", "Available now", "Bright studios a short walk from campus." },
        { "Canal Wharf Rooms, Manchester", "ensuite", "From 1 September", "Ensuite rooms by the canal." },
        { "Old Town Studios, Edinburgh", "studio", "Available now", "Stone-built studios near the Royal Mile." },
        { "Harbourside House, Bristol", "ensuite", "From 15 September", "Shared kitchens and a roof terrace." },
        { "Park View, Sheffield", "studio", "Available now", "Quiet rooms facing the park." },
        { "Riverside Halls, Glasgow", "ensuite", "From 1 September", "Halls with a gym and study rooms." },
    };
    QByteArray items;
    int id = 1;
    for (const auto& house : houses) {
        // A comma goes before every item except the first, which keeps the array valid JSON.
        if (id > 1)
            items += ',';
        // The first arg fills every %1 with the id, including the location number and the image
        // address. Later args fill the lowest remaining markers, %2 to %6 in order. The texts are
        // inserted without JSON escaping, so a house text containing a quote would break the body.
        items += QStringLiteral(R"({"id":%1,"name":"%2","location_name":"%1 College Road",)"
                                R"("pricing":{"price":%3,"duration":"weekly","currency_code":"GBP"},)"
                                R"("meta":{"unit_types":["%4"]},"available_from_text":"%5",)"
                                R"("description":[{"value":"%6"}],)"
                                R"("image_featured_link":"https://img.example/house-%1.png"})")
                     .arg(id)
                     .arg(QString::fromUtf8(house[0]))
                     .arg(140 + id * 15)
                     .arg(QString::fromUtf8(house[1]), QString::fromUtf8(house[2]), QString::fromUtf8(house[3]))
                     .toUtf8();
        ++id;
    }
    // The next marker tells the page that more results exist.
    return "{\"data\":{\"meta\":{\"next\":2},\"result\":[" + items + "]}}";
}

// A shell harness of the given window size, with a fake HTTP client registered as the "http"
// service and answering the feed and the photos. harness must stay declared before feed, because
// feed's initializer reaches into harness.services.
struct PictureWindow {
    explicit PictureWindow(QSize size)
        : harness(nullptr, size)
        , feed(static_cast<FakeHttpClient&>(
              harness.services.add<HttpClient>(QStringLiteral("http"), std::make_unique<FakeHttpClient>())))
    {
        // The partner base address points at the fake feed. The settings object is kept in scoped
        // for as long as the window lives, so every page built in a test sees it.
        Settings settings = test::shellSettings();
        settings.partner.apiBaseUrl = QStringLiteral("https://partner.example");
        settings.partner.partnerId = QStringLiteral("velmora-12345678");
        scoped = std::make_unique<ScopedDeploymentSettings>(settings);
        // Registers the feed body for the partner base address, then a distinct PNG for each of
        // the six image links.
        feed.respond(QStringLiteral("https://partner.example"), 200, feedBody());
        for (int i = 1; i <= 6; ++i)
            feed.respond(QStringLiteral("https://img.example/house-%1.png").arg(i), 200, photoBytes(i));
        // The student must exist in the store before studentByEmail is called or a page for
        // kStudent is built.
        harness.store.ensureStudent(kStudent);
    }

    ShellHarness harness;
    FakeHttpClient& feed;
    std::unique_ptr<ScopedDeploymentSettings> scoped;
};

// Each test runs once per window size given in INSTANTIATE_TEST_SUITE_P.
class AccommodationPictures : public testing::TestWithParam<QSize> { };

TEST_P(AccommodationPictures, SearchPageWithChoices)
{
    // Without a picture folder nothing is rendered, so the whole test is skipped.
    if (shotDir().isEmpty())
        GTEST_SKIP() << "VELMORA_SCREENSHOTS is not set";
    const QSize size = GetParam();
    // For example, 1400x1000 gives "-1400x1000.png", so pictures of different sizes never
    // overwrite each other.
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    PictureWindow window(size);
    StudentRecord& student = window.harness.store.studentByEmail(kStudent);
    // Two listings are marked as selected and one as requested, so the picture shows those states
    // next to plain listings.
    student.selectedAccommodationIds.insert(QStringLiteral("acc1"));
    student.selectedAccommodationIds.insert(QStringLiteral("acc4"));
    student.accommodationRequestListingIds.insert(QStringLiteral("acc1"));
    // The page sits in a ScreenPage body, and replaceAll makes that screen the only one on the
    // navigator.
    auto* screen = new ScreenPage();
    auto* page = new AccommodationPage(kStudent);
    screen->bodyLayout()->addWidget(page);
    window.harness.navigator().replaceAll(screen);
    // Pictures are taken only after all six feed listings have arrived and loading has finished.
    ASSERT_TRUE(waitUntil([&] { return page->listings().size() == 6 && !page->isLoading(); }));
    savePicture(window.harness.scope.get(), "accommodation-search" + suffix, 700);
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("accommodationScroll"));
    // Scrolling to the maximum makes the second picture show the end of the results list.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    savePicture(window.harness.scope.get(), "accommodation-search-results" + suffix, 700);
}

TEST_P(AccommodationPictures, DetailWithAndWithoutPhoto)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "VELMORA_SCREENSHOTS is not set";
    const QSize size = GetParam();
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    PictureWindow window(size);
    auto* screen = new ScreenPage();
    auto* page = new AccommodationPage(kStudent);
    screen->bodyLayout()->addWidget(page);
    window.harness.navigator().replaceAll(screen);
    ASSERT_TRUE(waitUntil([&] { return page->listings().size() == 6 && !page->isLoading(); }));
    // The first loaded listing has a photo URL that the fake client answers, so this detail page
    // shows a real image.
    AccommodationListing listing = page->listings().first();
    auto* withPhoto = new AccommodationDetailPage(window.harness.store, &window.feed, listing, kStudent);
    window.harness.navigator().push(withPhoto);
    savePicture(window.harness.scope.get(), "accommodation-detail-photo" + suffix, 700);
    // With the image address cleared and a new id, the second detail page shows its placeholder.
    // It is pushed on top of the first.
    listing.imageUrl.clear();
    listing.id = QStringLiteral("amber-without-photo");
    auto* withoutPhoto = new AccommodationDetailPage(window.harness.store, &window.feed, listing, kStudent);
    window.harness.navigator().push(withoutPhoto);
    savePicture(window.harness.scope.get(), "accommodation-detail-placeholder" + suffix, 700);
}

TEST_P(AccommodationPictures, DocumentsBeforeAndAfterAnUpload)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "VELMORA_SCREENSHOTS is not set";
    const QSize size = GetParam();
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    PictureWindow window(size);
    // The scripted picker is registered as the "file-picker" service before the documents page is
    // created.
    auto& picker = static_cast<ScriptedFilePicker&>(
        window.harness.services.add<FilePicker>(QStringLiteral("file-picker"), std::make_unique<ScriptedFilePicker>()));
    auto* page = new DocumentSupportPage(window.harness.store, kStudent);
    window.harness.navigator().replaceAll(page);
    savePicture(window.harness.scope.get(), "documents-before" + suffix, 700);
    // Queues the next choice: a file name and bytes that start like a PDF.
    picker.chooseNext({ QStringLiteral("passport-scan.pdf"), QByteArrayLiteral("%PDF-1.4") });
    page->uploadButton(QStringLiteral("Passport copy"))->click();
    // A non-empty notice is the sign that the upload has been handled, so the after picture is
    // taken only then.
    ASSERT_TRUE(waitUntil([&] { return !window.harness.notice().isEmpty(); }));
    savePicture(window.harness.scope.get(), "documents-after" + suffix, 700);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AccommodationPictures,
    testing::Values(QSize(1400, 1000), QSize(1280, 560), QSize(600, 900)),
    [](const testing::TestParamInfo<QSize>& info) {
        // Turns each size into a test name such as "W1400H1000".
        return QStringLiteral("W%1H%2").arg(info.param.width()).arg(info.param.height()).toStdString();
    });

} // namespace
} // namespace velmora
