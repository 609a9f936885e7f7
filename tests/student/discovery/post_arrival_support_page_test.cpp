// The post-arrival guidance page: the travel section by region and mode, the topic
// cards, the guide links read from the deployment settings, and the help request.

#include "app/student/discovery/post_arrival_support_page.h"

#include "app/records/support_case.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/status_banner.h"
#include "platform/core/settings.h"
#include "platform/database/database_faults.h"
#include "tests/student/discovery/cloud_discovery_harness.h"
#include "tests/student/discovery/discovery_harness.h"
#include "tests/support/temp_dir.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Discovery settings with the packaged config's guide links, which the page reads for its link
// buttons.
Settings guideSettings()
{
    Settings settings = discoverySettings();
    settings.officialGuideLinks = Settings::load(sourcePath(QStringLiteral("config/velmora.json"))).officialGuideLinks;
    return settings;
}

// findChildren searches every level below within, so chips in nested widgets count too.
QStringList chipLabels(QWidget* within)
{
    QStringList out;
    for (InfoChip* chip : within->findChildren<InfoChip*>())
        out << chip->label();
    return out;
}

QStringList buttonTexts(QWidget* within)
{
    QStringList out;
    for (GuideLinkButton* button : within->findChildren<GuideLinkButton*>())
        out << button->text();
    return out;
}

// Each option card carries its name in the optionName property; the order follows optionCards().
QStringList optionNames(PostArrivalSupportPage* page)
{
    QStringList out;
    for (QWidget* card : page->optionCards())
        out << card->property("optionName").toString();
    return out;
}

// Returns nullptr when no card has that title; the callers dereference it directly.
QWidget* topic(PostArrivalSupportPage* page, const QString& title)
{
    for (QWidget* card : page->topicCards()) {
        if (card->property("topicTitle").toString() == title)
            return card;
    }
    return nullptr;
}

class PostArrivalPageTest : public DiscoveryTest {
protected:
    // The settings stay installed through guides_ until the test ends. emplace destroys any
    // earlier scoped settings before installing the new ones.
    PostArrivalSupportPage* open(Settings settings = guideSettings())
    {
        guides_.emplace(settings);
        shell->resize(QSize(1280, 860));
        auto* host = new ScreenPage();
        page = new PostArrivalSupportPage(QString::fromLatin1(kEmail));
        host->bodyLayout()->addWidget(page);
        shell->navigator().replaceAll(host);
        runQueuedEvents();
        return page;
    }

    std::optional<ScopedDeploymentSettings> guides_;
    PostArrivalSupportPage* page = nullptr;
};

TEST_F(PostArrivalPageTest, OpensOnLondonTravelCards)
{
    open();
    // The page opens on London with travel cards, and the region menu lists eight regions in a
    // fixed order.
    EXPECT_EQ(page->regionMenu()->currentText(), "London");
    EXPECT_EQ(menuTexts(page->regionMenu()),
        QStringList({ "London", "Greater Manchester", "West Midlands / Birmingham", "Cambridge", "Leeds", "Liverpool",
            "Glasgow", "Other UK cities" }));
    EXPECT_TRUE(page->travelCardsSegment()->isChecked());
    EXPECT_EQ(
        optionNames(page), QStringList({ "Oyster card", "16+ Oyster Photocard", "18+ Student Oyster photocard" }));
    EXPECT_TRUE(page->operatorChips()->isVisible());
    EXPECT_EQ(
        chipLabels(page->operatorChips()), QStringList({ "TfL", "Contactless bank card / Apple Pay", "Recommended" }));
    EXPECT_TRUE(page->banner()->message().startsWith("London students can use Oyster"));
    // Travel-card options carry no chips of their own.
    for (QWidget* card : page->optionCards())
        EXPECT_TRUE(chipLabels(card).isEmpty()) << "local travel cards have no saving or coverage";
}

TEST_F(PostArrivalPageTest, RailcardsShowTheirBannerAndChipsWithoutOperatorChips)
{
    open();
    // Switching to railcards shows their banner and hides the operator chips. Each of the three
    // railcards carries the same three chips.
    QTest::mouseClick(page->railcardsSegment(), Qt::LeftButton);
    runQueuedEvents();
    EXPECT_TRUE(page->railcardsSegment()->isChecked());
    EXPECT_TRUE(page->banner()->message().startsWith("Railcards are useful for national train travel"));
    EXPECT_FALSE(page->operatorChips()->isVisible());
    EXPECT_EQ(optionNames(page), QStringList({ "16-25 Railcard", "26-30 Railcard", "Disabled Railcard" }));
    for (QWidget* card : page->optionCards())
        EXPECT_EQ(chipLabels(card), QStringList({ "1/3 off train fares", "National trains", "Recommended" }));

    // The region menu changes nothing visible in railcard mode.
    chooseByKeys(page->regionMenu(), QStringLiteral("Glasgow"));
    EXPECT_EQ(optionNames(page), QStringList({ "16-25 Railcard", "26-30 Railcard", "Disabled Railcard" }));
}

struct RegionRow {
    const char* region;
    QStringList options;
    // The expected first operator chip; the second is expected to be "Contactless" in every row.
    const char* operatorChip;
};

class PostArrivalRegions : public PostArrivalPageTest, public ::testing::WithParamInterface<RegionRow> { };

TEST_P(PostArrivalRegions, RegionShowsItsOwnOptions)
{
    const RegionRow& row = GetParam();
    open();
    // The region is picked by arrow keys, so each step in between is also a choice the page must
    // handle.
    chooseByKeys(page->regionMenu(), QString::fromUtf8(row.region));
    EXPECT_EQ(optionNames(page), row.options);
    EXPECT_EQ(chipLabels(page->operatorChips()).value(0), row.operatorChip);
    EXPECT_EQ(chipLabels(page->operatorChips()).value(1), "Contactless");
}

// Rows are named by their index, 0 to 2.
INSTANTIATE_TEST_SUITE_P(Rows, PostArrivalRegions,
    ::testing::Values(
        RegionRow { "Other UK cities", { "Local bus, tram, and rail products" }, "Local transport authority" },
        RegionRow { "Glasgow", { "ZoneCard / Smartcard", "Student discounts" }, "SPT" },
        RegionRow { "Leeds", { "MCard", "Student MCard" }, "West Yorkshire Metro" }),
    [](const auto& info) { return std::to_string(info.index); });

TEST(PostArrivalGuides, UnknownRegionFallsBackToLondon)
{
    // Both the lowercase "london" and an unknown region give the London guide.
    EXPECT_EQ(travelGuideFor(QStringLiteral("london")).region, "London");
    EXPECT_EQ(travelGuideFor(QStringLiteral("Atlantis")).region, "London");
    EXPECT_EQ(travelGuideFor(QStringLiteral("Leeds")).operatorName, "West Yorkshire Metro");
}

TEST_F(PostArrivalPageTest, TopicCardsShowTwoStepsAndAtMostTwoLinks)
{
    open();
    // Six topic cards. Bank and SIM show no link buttons, and the two cards with links each show
    // exactly two.
    ASSERT_EQ(page->topicCards().size(), 6);
    EXPECT_TRUE(buttonTexts(topic(page, "Bank account setup")).isEmpty());
    EXPECT_TRUE(buttonTexts(topic(page, "SIM card and mobile setup")).isEmpty());
    EXPECT_EQ(buttonTexts(topic(page, "Beneficial membership cards")), QStringList({ "UNiDAYS", "Student Beans" }));
    EXPECT_EQ(
        buttonTexts(topic(page, "Travel advice in the UK")), QStringList({ "National Rail", "TfL journey planning" }));
    // The GP card shows two step bullets.
    EXPECT_EQ(topic(page, "Register with a GP")->findChildren<DetailBullet*>().size(), 2);
}

struct LinkRow {
    const char* name;
    const char* address; // nullptr: the key is missing
    bool systemFails;
    bool opened;
};

class PostArrivalLinks : public PostArrivalPageTest, public ::testing::WithParamInterface<LinkRow> { };

// Replaces the gpRegistration link with the row's address, or removes it when the address is null.
// The test then clicks the GP card's link button and checks whether the launcher opened it. In the
// missing-key row the button must still exist, since the ASSERT requires it.
TEST_P(PostArrivalLinks, OnlyWebAddressesOpen)
{
    const LinkRow& row = GetParam();
    Settings settings = guideSettings();
    settings.officialGuideLinks.remove(QStringLiteral("gpRegistration"));
    if (row.address)
        settings.officialGuideLinks.insert(QStringLiteral("gpRegistration"), QString::fromUtf8(row.address));
    open(settings);
    shell->launcher.setSystemFails(row.systemFails);
    auto* button = topic(page, "Register with a GP")->findChild<GuideLinkButton*>();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    runQueuedEvents();
    // Only a readable http or https address that the launcher accepts gets opened. Every other row
    // opens nothing and shows the same notice.
    EXPECT_EQ(shell->launcher.opened().size(), row.opened ? 1u : 0u);
    EXPECT_EQ(shell->notice(), row.opened ? QString() : QStringLiteral("Could not open the link right now."));
}

// An https address opens, and http opens once trimmed. A missing key, an empty value, a file
// address, an unparsable address and a launcher refusal each leave the link closed.
INSTANTIATE_TEST_SUITE_P(Rows, PostArrivalLinks,
    ::testing::Values(LinkRow { "Https", "https://www.nhs.uk/gp", false, true },
        LinkRow { "TrimmedHttp", "  http://www.nhs.uk/gp ", false, true }, LinkRow { "Missing", nullptr, false, false },
        LinkRow { "Empty", "", false, false }, LinkRow { "OtherScheme", "file:///etc/passwd", false, false },
        LinkRow { "Unreadable", "https://exa mple.com/%%", false, false },
        LinkRow { "LauncherRefuses", "https://www.nhs.uk/gp", true, false }),
    [](const auto& info) { return std::string(info.param.name); });

// The help button on a topic card opens a support case in the UK life category. It also adds a
// live update to the student and shows a notice naming the topic.
TEST_F(PostArrivalPageTest, HelpRequestOpensAUkLifeCase)
{
    open();
    addStudent();
    auto* help = topic(page, "Register with a GP")->findChild<QPushButton*>(QStringLiteral("askStaffForHelp"));
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !shell->store.supportCases.isEmpty(); }));
    runQueuedEvents();
    const SupportCase& opened = shell->store.supportCases.first();
    EXPECT_EQ(opened.category, "UK life");
    EXPECT_EQ(opened.studentEmail, kEmail);
    EXPECT_EQ(opened.summary, "Student requested staff help with UK arrival support for Register with a GP.");
    const StudentRecord* student = shell->store.findStudent(QString::fromLatin1(kEmail));
    ASSERT_FALSE(student->liveUpdates.isEmpty());
    EXPECT_EQ(student->liveUpdates.first().title, "UK life support requested");
    EXPECT_EQ(student->liveUpdates.first().detail,
        "Velmora staff are reviewing your register with a gp question and will help you next.");
    EXPECT_EQ(shell->notice(), "A staff request for Register with a GP has been created for you.");

    // A later press opens another case, as asked.
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell->store.supportCases.size() == 2; }));
}

class PostArrivalHeldHelp : public CloudDiscoveryTest { };

TEST_F(PostArrivalHeldHelp, HeldRequestPressedTwiceOpensOneCase)
{
    ScopedDeploymentSettings guides(guideSettings());
    addStudent();
    auto* host = new ScreenPage();
    auto* page = new PostArrivalSupportPage(QString::fromLatin1(kEmail));
    host->bodyLayout()->addWidget(page);
    // The page is hosted in an app and scope built here on the cloud store, so its writes go to
    // the embedded database.
    app = new VelmoraApp(host);
    scope = std::make_unique<VelmoraScope>(*store, services);
    scope->setChild(app);
    scope->resize(1280, 860);
    scope->show();
    runQueuedEvents();

    const auto hold = db->faults().hold(DatabaseAccess::Write, QString());
    QWidget* card = page->topicCards().first();
    auto* help = card->findChild<QPushButton*>(QStringLiteral("askStaffForHelp"));
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    // The help button stays disabled while its write is held, so the second press below opens no
    // second case.
    EXPECT_FALSE(help->isEnabled());
    QTest::mouseClick(help, Qt::LeftButton);
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return help->isEnabled(); }));
    runQueuedEvents();
    EXPECT_EQ(store->supportCases.size(), 1);
}

// Every guide link in the packaged config must parse in strict mode as https with a host. Every
// key the page asks for must be present, and the page uses 25 keys.
TEST(PostArrivalGuides, EveryPackagedGuideLinkIsHttpsAndEveryPageKeyIsPresent)
{
    const Settings settings = Settings::load(sourcePath(QStringLiteral("config/velmora.json")));
    for (auto it = settings.officialGuideLinks.cbegin(); it != settings.officialGuideLinks.cend(); ++it) {
        const QUrl url(it.value(), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            << it.key().toStdString() << " " << it.value().toStdString();
    }
    for (const QString& key : postArrivalGuideKeys())
        EXPECT_TRUE(settings.officialGuideLinks.contains(key)) << key.toStdString();
    EXPECT_EQ(postArrivalGuideKeys().size(), 25);
}

} // namespace
} // namespace velmora::test
