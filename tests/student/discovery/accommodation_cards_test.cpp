#include "app/student/discovery/accommodation_cards.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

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
