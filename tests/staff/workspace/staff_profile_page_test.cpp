// "Staff Settings": the member's own directory entry, filled once and kept while typed.

#include "tests/staff/hero_stat.h"
#include "tests/staff/staff_harness.h"

#include "app/records/staff_advisor.h"
#include "app/shell/kit/hero_summary.h"
#include "app/staff/workspace/staff_profile_page.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Builds a directory entry for the signed-in staff address with the given name, specialty and
// availability.
StaffAdvisor ownProfile(const QString& name, const QString& specialty, bool available)
{
    StaffAdvisor a;
    a.email = kStaffAddress;
    a.name = name;
    a.specialty = specialty;
    a.isAvailable = available;
    return a;
}

// A signed-in profile page ready to test. The store is seeded before the page is constructed, so
// the page fills its form from that entry. With no entry the directory is left as the harness has
// it.
struct ProfileWindow {
    StaffHarness harness;
    StaffProfilePage* page = nullptr;

    explicit ProfileWindow(std::optional<StaffAdvisor> entry)
    {
        harness.signIn(kStaffAddress);
        if (entry)
            harness.store.staffAdvisors = { *entry };
        page = new StaffProfilePage(kStaffAddress);
        harness.navigator().push(page);
        settle();
    }

    // Reads the entry for the staff address back from the store; it is empty when none has been
    // saved.
    std::optional<StaffAdvisor> saved() const { return harness.store.staffAdvisorByEmail(kStaffAddress); }

    void save()
    {
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        // Because this is an ASSERT inside a void helper, a timeout returns only from this helper,
        // and the calling test goes on to its later checks.
        ASSERT_TRUE(harness.waitFor([&] { return harness.notice() == QStringLiteral("Staff profile updated."); }));
    }
};

// One fill case: the directory entry to seed, or none, and what the form and the hero's stats
// should show for it.
struct FillRow {
    const char* name;
    std::optional<StaffAdvisor> entry;
    const char* nameField;
    int specialtyIndex; // -1: no choice shown
    bool available;
    const char* specialtyStat;
    const char* availabilityStat;
};

class StaffProfileFill : public ::testing::TestWithParam<FillRow> { };

// Checks the form and the hero stats against the row. The email field always shows the signed-in
// address and cannot be edited, whatever the entry holds.
TEST_P(StaffProfileFill, FormShowsTheEntryOrItsDefaults)
{
    const FillRow& row = GetParam();
    ProfileWindow window(row.entry);
    EXPECT_EQ(window.page->nameField()->text(), row.nameField);
    EXPECT_EQ(window.page->emailField()->text(), kStaffAddress);
    EXPECT_FALSE(window.page->emailField()->isEnabled());
    EXPECT_EQ(window.page->specialtyBox()->currentIndex(), row.specialtyIndex);
    EXPECT_EQ(window.page->availableSwitch()->isChecked(), row.available);
    EXPECT_EQ(heroStat(window.page->hero(), "Specialty"), row.specialtyStat);
    EXPECT_EQ(heroStat(window.page->hero(), "Availability"), row.availabilityStat);
    EXPECT_EQ(heroStat(window.page->hero(), "Source"), "Velmora database");
}

// With no entry the form shows the local part of the address, the first specialty choice and
// "Available". A specialty that is not among the choices leaves the box at -1, but the hero still
// shows the stored value.
INSTANTIATE_TEST_SUITE_P(Rows, StaffProfileFill,
    ::testing::Values(FillRow { "NoEntry", std::nullopt, "rowan", 0, true, "Admissions", "Available" },
        FillRow { "Entry", ownProfile("Rowan Hale", "Visa", false), "Rowan Hale", 1, false, "Visa", "Offline" },
        FillRow { "SpecialtyOutsideTheChoices", ownProfile("Rowan Hale", "Finance", true), "Rowan Hale", -1, true,
            "Finance", "Available" }),
    [](const auto& info) { return std::string(info.param.name); });

// The defaults the form shows with no entry are exactly what the first save writes.
TEST(StaffProfilePage, SavingWithoutAnEntryCreatesIt)
{
    ProfileWindow window(std::nullopt);
    window.save();
    ASSERT_TRUE(window.saved().has_value());
    EXPECT_EQ(window.saved()->name, "rowan");
    EXPECT_EQ(window.saved()->specialty, "Admissions");
    EXPECT_TRUE(window.saved()->isAvailable);
}

// One save case: what to type and pick before saving, and the name and specialty expected in the
// store afterwards.
struct SaveRow {
    const char* name;
    const char* typedName; // nullptr: untouched
    int pickedSpecialty; // -1: untouched
    const char* savedName;
    const char* savedSpecialty;
};

class StaffProfileSave : public ::testing::TestWithParam<SaveRow> { };

TEST_P(StaffProfileSave, SavesWhatIsShownForTheOwnAddress)
{
    const SaveRow& row = GetParam();
    ProfileWindow window(ownProfile("Rowan Hale", "Finance", true));
    if (row.typedName)
        typeInto(window.page->nameField(), row.typedName);
    if (row.pickedSpecialty >= 0) {
        QComboBox* box = window.page->specialtyBox();
        box->setFocus();
        // Sends one Down press for each step from the current index up to the pick. In the third
        // row the box starts at -1 because "Finance" is not a choice, so four presses are sent to
        // reach index 3.
        for (int i = box->currentIndex(); i < row.pickedSpecialty; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    }
    window.save();
    ASSERT_TRUE(window.saved().has_value());
    EXPECT_EQ(window.saved()->name, row.savedName);
    EXPECT_EQ(window.saved()->specialty, row.savedSpecialty);
    // The save updates the existing entry for the address instead of adding a second one.
    EXPECT_EQ(window.harness.store.staffAdvisors.size(), 1);
}

// An untouched form keeps a stored specialty the box cannot show, an empty name falls back to the
// address's local part, and a padded name is saved trimmed. Index 3 is "Jobs".
INSTANTIATE_TEST_SUITE_P(Rows, StaffProfileSave,
    ::testing::Values(SaveRow { "UntouchedKeepsTheOutsideSpecialty", nullptr, -1, "Rowan Hale", "Finance" },
        SaveRow { "EmptyNameGivesTheLocalPart", "", -1, "rowan", "Finance" },
        SaveRow { "PickedSpecialty", " Rowan H ", 3, "Rowan H", "Jobs" }),
    [](const auto& info) { return std::string(info.param.name); });

// A store refresh must not overwrite a name the user is still typing, while the fields the user
// has not touched follow the store.
TEST(StaffProfilePage, TypedNameSurvivesANotificationWhileAnUntouchedSwitchFollowsTheStore)
{
    ProfileWindow window(ownProfile("Rowan Hale", "Visa", true));
    typeInto(window.page->nameField(), QStringLiteral("Rowan Typed"));
    window.harness.store.staffAdvisors = { ownProfile("Rowan Stored", "Jobs", false) };
    window.harness.notifyAndSettle();
    EXPECT_EQ(window.page->nameField()->text(), "Rowan Typed");
    EXPECT_FALSE(window.page->availableSwitch()->isChecked());
    EXPECT_EQ(window.page->specialtyBox()->currentText(), "Jobs");
    EXPECT_EQ(heroStat(window.page->hero(), "Availability"), "Offline");

    // Once saved the field follows the directory again.
    window.save();
    window.harness.store.staffAdvisors = { ownProfile("Rowan Later", "Jobs", false) };
    window.harness.notifyAndSettle();
    EXPECT_EQ(window.page->nameField()->text(), "Rowan Later");
}

TEST(StaffProfilePage, TheSettingsMenuOpensIt)
{
    StaffHarness harness;
    harness.openWorkspace(kStaffAddress);
    // The action is looked up by object name across the whole app, not inside a particular menu.
    auto* open = harness.app->findChild<QAction*>(QStringLiteral("settings"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    settle();
    auto* page = qobject_cast<StaffProfilePage*>(harness.navigator().top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "Staff Settings");
}

} // namespace
} // namespace velmora::test
