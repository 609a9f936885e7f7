// Pictures of the post-arrival guidance page in both travel modes for a person to look
// at: set VELMORA_SCREENSHOTS to a folder and run under xvfb-run; else they skip.

#include "app/student/discovery/post_arrival_support_page.h"
#include "platform/core/settings.h"
#include "tests/student/discovery/discovery_harness.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class PostArrivalPictures : public DiscoveryTest, public testing::WithParamInterface<QSize> { };

// Photographs the page in travel-card mode, then after switching to railcards. Each shot is a file
// named by its view and the window width.
TEST_P(PostArrivalPictures, TravelCardsAndRailcards)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "VELMORA_SCREENSHOTS is not set";
    Settings settings = discoverySettings();
    // The guide links come from the packaged config, so the pictures show the shipped links.
    settings.officialGuideLinks = Settings::load(sourcePath(QStringLiteral("config/velmora.json"))).officialGuideLinks;
    ScopedDeploymentSettings guides(settings);
    const QSize size = GetParam();
    // For example, a width of 600 gives "-600.png".
    const QString suffix = QStringLiteral("-%1.png").arg(size.width());
    shell->resize(size);
    auto* host = new ScreenPage(QStringLiteral("UK Life"));
    auto* page = new PostArrivalSupportPage(QString::fromLatin1(kEmail));
    host->bodyLayout()->addWidget(page);
    shell->navigator().replaceAll(host);
    runQueuedEvents();
    processEventsFor(500);
    const QDir dir(shotDir());
    // The top shot shows the visible window; the full shots grab the scroll area's content widget,
    // so they include what lies below the fold.
    ASSERT_TRUE(shell->scope->grab().save(dir.filePath(QStringLiteral("uk-life-top") + suffix)));
    ASSERT_TRUE(page->scrollArea()->widget()->grab().save(dir.filePath(QStringLiteral("uk-life-full") + suffix)));
    QTest::mouseClick(page->railcardsSegment(), Qt::LeftButton);
    runQueuedEvents();
    processEventsFor(500);
    ASSERT_TRUE(page->scrollArea()->widget()->grab().save(dir.filePath(QStringLiteral("uk-life-railcards") + suffix)));
}

// Named by width only, so the two sizes must differ in width.
INSTANTIATE_TEST_SUITE_P(Sizes, PostArrivalPictures, testing::Values(QSize(1280, 860), QSize(600, 900)),
    [](const auto& info) { return std::to_string(info.param.width()); });

} // namespace
} // namespace velmora::test
