#include "app/shell/kit/hero_summary.h"
#include "app/student/discovery/accommodation_detail_page.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::kAna;
using test::ShellHarness;
using test::waitUntil;

AccommodationListing sunriseHouseWithId(const QString& id)
{
    AccommodationListing listing;
    listing.id = id;
    listing.title = QStringLiteral("Sunrise House");
    listing.city = QStringLiteral("Leeds");
    return listing;
}

SupportCase accommodationCase(const QString& summary, const QString& status = QStringLiteral("Open"))
{
    SupportCase supportCase;
    supportCase.category = QStringLiteral(" accommodation ");
    supportCase.summary = summary;
    supportCase.status = status;
    return supportCase;
}

TEST(AccommodationSupportRequested, MatchesTheWholeListingIdOfAnOpenCase)
{
    const QString amber1 = QStringLiteral("Accommodation help requested for A in B. Listing ID: amber-1.");
    EXPECT_TRUE(accommodationSupportRequested({ accommodationCase(amber1) }, QStringLiteral("amber-1")));
    EXPECT_FALSE(accommodationSupportRequested({ accommodationCase(amber1) }, QStringLiteral("amber-12")));
    EXPECT_FALSE(accommodationSupportRequested(
        { accommodationCase(QStringLiteral("Help for C. Listing ID: amber-12.")) }, QStringLiteral("amber-1")));
    for (const char* closed : { "Closed", "RESOLVED", "completed" })
        EXPECT_FALSE(accommodationSupportRequested(
            { accommodationCase(amber1, QString::fromUtf8(closed)) }, QStringLiteral("amber-1")))
            << closed;
    SupportCase other = accommodationCase(amber1);
    other.category = QStringLiteral("Admissions");
    EXPECT_FALSE(accommodationSupportRequested({ other }, QStringLiteral("amber-1")));
    EXPECT_FALSE(accommodationSupportRequested(
        { accommodationCase(QStringLiteral("Choices sent. Listing IDs: amber-1.")) }, QStringLiteral("amber-1")));
}

TEST(AccommodationDetailPage, WithoutAStudentThereAreNoButtonsAndLeaseFallsBack)
{
    ShellHarness harness;
    auto* page = new AccommodationDetailPage(
        harness.store, nullptr, sunriseHouseWithId(QStringLiteral("amber-1")), QStringLiteral("  "));
    harness.navigator().push(page);
    EXPECT_EQ(page->selectionButton(), nullptr);
    EXPECT_EQ(page->supportButton(), nullptr);
    EXPECT_EQ(page->hero()->stats().at(2).value, u"Check listing");
}

TEST(AccommodationDetailPage, SupportRequestHoldsUntilStaffResolveIt)
{
    ShellHarness harness;
    harness.store.ensureStudent(kAna);
    auto* page
        = new AccommodationDetailPage(harness.store, nullptr, sunriseHouseWithId(QStringLiteral("amber-1")), kAna);
    harness.navigator().push(page);
    QApplication::processEvents();
    ASSERT_EQ(page->supportButton()->text(), u"Request support");

    page->supportButton()->click();
    page->supportButton()->click(); // a double press opens one case
    ASSERT_TRUE(waitUntil([&] { return !harness.notice().isEmpty(); }));
    EXPECT_EQ(harness.notice(), u"Accommodation support request sent to staff.");
    const QList<SupportCase> cases = harness.store.supportCasesForStudent(kAna);
    ASSERT_EQ(cases.size(), 1);
    EXPECT_EQ(cases.first().summary, u"Accommodation help requested for Sunrise House in Leeds. Listing ID: amber-1.");
    QApplication::processEvents();
    EXPECT_EQ(page->supportButton()->text(), u"Support requested");
    EXPECT_FALSE(page->supportButton()->isEnabled());

    // Another listing's page stays free.
    auto* other
        = new AccommodationDetailPage(harness.store, nullptr, sunriseHouseWithId(QStringLiteral("amber-12")), kAna);
    EXPECT_TRUE(other->supportButton()->isEnabled());
    delete other;

    for (SupportCase& supportCase : harness.store.supportCases)
        supportCase.status = QStringLiteral("Resolved");
    harness.store.notify();
    QApplication::processEvents();
    EXPECT_EQ(page->supportButton()->text(), u"Request support");
    EXPECT_TRUE(page->supportButton()->isEnabled());
}

TEST(AccommodationDetailPage, SentListingLocksSelectionButNotSupport)
{
    ShellHarness harness;
    harness.store.ensureStudent(kAna);
    const AccommodationListing amber = sunriseHouseWithId(QStringLiteral("amber-1"));
    auto* page = new AccommodationDetailPage(harness.store, nullptr, amber, kAna);
    harness.navigator().push(page);
    QApplication::processEvents();
    page->selectionButton()->setFocus(Qt::TabFocusReason);
    page->selectionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !harness.notice().isEmpty(); }));
    EXPECT_EQ(harness.notice(), u"Sunrise House added to your selected accommodations.");
    QApplication::processEvents();
    EXPECT_EQ(page->selectionButton()->text(), u"Selected to proceed");
    EXPECT_TRUE(page->selectionButton()->hasFocus()) << "the button is disabled while the choice is stored";

    // As the search page's "Proceed with Selected" leaves it.
    harness.store.studentByEmail(kAna).accommodationRequestListingIds.insert(amber.id);
    harness.store.notify();
    QApplication::processEvents();
    EXPECT_EQ(page->selectionButton()->text(), u"Sent to staff");
    EXPECT_FALSE(page->selectionButton()->isEnabled());
    EXPECT_TRUE(page->supportButton()->isEnabled());
}

} // namespace
} // namespace velmora
