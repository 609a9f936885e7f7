#include "app/student/discovery/accommodation_cards.h"
#include "app/shell/kit/text_block.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include <QFontMetricsF>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::kAna;
using test::ShellHarness;
using test::waitUntil;

AccommodationListing sunriseHouse(const QString& roomType = {}, const QString& type = {})
{
    AccommodationListing listing;
    listing.id = QStringLiteral("amber-1");
    listing.title = QStringLiteral("Sunrise House");
    listing.city = QStringLiteral("Leeds");
    listing.roomType = roomType;
    listing.type = type;
    return listing;
}

TEST(AccommodationCardLines, RoomTypeLineDropsRepeatsIgnoringCase)
{
    const struct {
        const char* roomType;
        const char* type;
        const char* expected;
    } rows[] = {
        { "Studio · 1 bed", "studio", "Studio · 1 bed" },
        { "  ", "Ensuite", "Ensuite" },
        { "Studio, Twin/ Ensuite", "Private Residence", "Studio · Twin · Ensuite · Private Residence" },
        { "", "", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(accommodationRoomTypeLine(sunriseHouse(QString::fromUtf8(row.roomType), QString::fromUtf8(row.type))),
            QString::fromUtf8(row.expected))
            << row.roomType;
}

TEST(AccommodationCardLines, AddressLineFallsBack)
{
    AccommodationListing l = sunriseHouse();
    EXPECT_EQ(accommodationAddressLine(l), u"Address available in details");
    l.walkingDistance = QStringLiteral(" 8 min walk ");
    EXPECT_EQ(accommodationAddressLine(l), u"8 min walk");
    l.address = QStringLiteral(" 1 Park Row ");
    EXPECT_EQ(accommodationAddressLine(l), u"1 Park Row");
}

TEST(AccommodationCard, WithoutAStudentSelectionIsDisabledButDetailsOpen)
{
    ShellHarness harness;
    auto* card = new AccommodationCard(harness.store, nullptr, sunriseHouse(), QString());
    auto* page = new ScreenPage(QStringLiteral("Search"));
    page->scrollColumn()->addWidget(card);
    harness.navigator().push(page);
    QApplication::processEvents();
    EXPECT_EQ(card->selectionButton()->text(), u"Select this accommodation");
    EXPECT_FALSE(card->selectionButton()->isEnabled());
    const int depth = harness.navigator().depth();
    card->detailsButton()->click();
    EXPECT_EQ(harness.navigator().depth(), depth + 1);
}

TEST(AccommodationCard, SelectingTwiceAddsThenRemoves)
{
    ShellHarness harness;
    harness.store.ensureStudent(kAna);
    auto* card = new AccommodationCard(harness.store, nullptr, sunriseHouse(), kAna);
    auto* page = new ScreenPage(QStringLiteral("Search"));
    page->scrollColumn()->addWidget(card);
    harness.navigator().push(page);
    QApplication::processEvents();
    card->selectionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return card->selectionButton()->text() == u"Selected to proceed"; }));
    EXPECT_EQ(harness.notice(), u"Sunrise House added to your selected accommodations.");
    card->selectionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return card->selectionButton()->text() == u"Select this accommodation"; }));
    EXPECT_EQ(harness.notice(), u"Sunrise House removed from your selected accommodations.");
}

TEST(AccommodationCard, ActionsStackBelow430Pixels)
{
    ShellHarness harness;
    AccommodationCard card(harness.store, nullptr, sunriseHouse(), kAna);
    card.show();
    card.resize(429 + 28, 500);
    EXPECT_FALSE(card.actionsSideBySide());
    card.resize(430 + 28, 500);
    EXPECT_TRUE(card.actionsSideBySide());
}

// A partner listing with long texts keeps to the card's line caps at any tile width:
// title 2 lines, price 2 (one for a short price), summary 3, address 4.
TEST(AccommodationCard, LongTextsKeepToTheirLineCaps)
{
    AccommodationListing listing = sunriseHouse(QStringLiteral("Studio"), QStringLiteral("Private Residence"));
    listing.title = QStringLiteral("Sunrise House Premium Studios and Shared Apartments by the River Aire Waterfront");
    listing.price = QStringLiteral("GBP 200/week");
    listing.summary = QString(QStringLiteral("A quiet building close to the campus with study rooms and a gym. ")).repeated(12);
    listing.address = QString(QStringLiteral("Unit 4, Riverside Works, Kirkstall Road, ")).repeated(6);
    for (const int width : { 340, 420, 640 }) {
        ShellHarness harness;
        auto* card = new AccommodationCard(harness.store, nullptr, listing, kAna);
        card->setFixedWidth(width);
        auto* page = new ScreenPage(QStringLiteral("Search"));
        page->scrollColumn()->addWidget(card, 0, Qt::AlignLeft);
        harness.navigator().push(page);
        QApplication::processEvents();
        QApplication::processEvents();

        const auto lines = [&](const QString& text) {
            for (const Paragraph* paragraph : card->findChildren<Paragraph*>())
                if (paragraph->text() == text)
                    return double(paragraph->height()) / QFontMetricsF(paragraph->style().font).height();
            ADD_FAILURE() << "no text " << text.toStdString();
            return 0.0;
        };
        SCOPED_TRACE(width);
        EXPECT_LE(lines(listing.title), 2.2);
        EXPECT_LE(lines(listing.price), 1.2) << "a short price stays on one line";
        EXPECT_LE(lines(listing.summary), 3.2);
        EXPECT_LE(lines(accommodationAddressLine(listing)), 4.2);
        EXPECT_LT(card->height(), 640) << "the caps bound the card's height";
    }
}

TEST(SelectedAccommodationChoiceCard, SentChoiceOffersNoRemove)
{
    int removed = 0;
    SelectedAccommodationChoiceCard sent(
        sunriseHouse(), true, [] {}, [&removed] { ++removed; });
    EXPECT_EQ(sent.chipText(), u"Sent to staff");
    EXPECT_EQ(sent.removeButton(), nullptr);
    SelectedAccommodationChoiceCard chosen(
        sunriseHouse(), false, [] {}, [&removed] { ++removed; });
    EXPECT_EQ(chosen.chipText(), u"Selected");
    ASSERT_NE(chosen.removeButton(), nullptr);
    chosen.removeButton()->click();
    EXPECT_EQ(removed, 1);
}

} // namespace
} // namespace velmora
