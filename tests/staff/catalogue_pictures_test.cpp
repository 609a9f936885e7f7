// Pictures of the staff overview and the catalogue section for a person to look at: set
// VELMORA_SCREENSHOTS to a folder and run this suite under xvfb-run; without it the
// tests skip.

#include "tests/staff/staff_harness.h"
#include "tests/support/pictures.h"

#include "app/records/broadcast_message.h"
#include "app/records/seed_catalogue.h"
#include "app/staff/operations/catalogue_editors.h"
#include "app/staff/operations/staff_catalog_admin_section.h"
#include "app/staff/operations/university_admin_card.h"
#include "app/staff/workspace/staff_more_tab.h"
#include "app/staff/workspace/staff_navigation_bar.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Saves screenshots of the staff workspace at two window sizes, for the admin address and for the
// staff address. It captures the overview at three scroll depths and the catalogue section with
// both of its segments. For the admin only, it also captures an expanded university card, the
// course and university editors, the delete confirmation and the CSV help. Each screen is reached
// by clicking, either on the navigation bar or through the More tab, and each dialog is closed
// with Escape before the next opens. populateBroadcasts fills the overview first, and scrollTo
// sets every workspace scroll area to a fraction of its range.
void scrollTo(StaffShell* shell, double fraction)
{
    // Every area with that name is moved. The product is truncated toward zero, so 0.45 of a
    // maximum of 1000 gives 450.
    for (QScrollArea* area : shell->findChildren<QScrollArea*>("staffWorkspaceScroll"))
        area->verticalScrollBar()->setValue(int(area->verticalScrollBar()->maximum() * fraction));
}

void populateBroadcasts(StaffHarness& harness)
{
    const QStringList stages = { "Discovery", "Counselling", "Application planning", "Applications in progress",
        "Offer received", "CAS and visa", "Ready to travel" };
    // Student i takes stage i mod 7, so the 40 students cycle through all seven stages; every
    // third one (i = 0, 3, 6 ...) also has a visa in progress.
    for (int i = 0; i < 40; ++i) {
        auto student
            = harness.addStudent(QStringLiteral("Student %1").arg(i), QStringLiteral("student%1@example.com").arg(i));
        student->applicationStage = stages[i % stages.size()];
        if (i % 3 == 0)
            student->visaStatus = QStringLiteral("In progress");
    }
    for (int i = 0; i < 5; ++i) {
        BroadcastMessage message;
        // Broadcast 0 is the pinned one, broadcast 1 is the only one filtered to a stage and a
        // country, and broadcast i was created i + 1 hours ago, which makes 0 the newest.
        message.title = i == 0 ? QStringLiteral("September intake deadlines are two weeks away")
                               : QStringLiteral("Update %1 for applicants").arg(i);
        message.detail = QStringLiteral("Upload your transcripts and passport scans so that your counsellor can "
                                        "submit your applications before the partner deadline.");
        message.createdAt = QDateTime::currentDateTimeUtc().addSecs(-3600 * (i + 1));
        message.stageFilter = i == 1 ? QStringLiteral("Offer received") : QStringLiteral("All");
        message.countryFilter = i == 1 ? QStringLiteral("India") : QStringLiteral("All");
        message.pinned = i == 0;
        harness.store.broadcasts.append(message);
    }
}

// The parameter is the window size for the harness.
class CataloguePictures : public testing::TestWithParam<QSize> { };

TEST_P(CataloguePictures, OverviewSectionCardEditorsAndConfirmation)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    const QSize size = GetParam();
    // For example, QSize(1280, 860) gives "-1280x860.png", which keeps the two sizes' files apart.
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    for (const QString& who : { kAdminAddress, kStaffAddress }) {
        const QString role = who == kAdminAddress ? QStringLiteral("admin") : QStringLiteral("staff");
        // A fresh harness and fresh data for each role, so the staff run starts from nothing the
        // admin run changed.
        StaffHarness harness(size);
        populateBroadcasts(harness);
        StaffShell* shell = harness.openWorkspace(who);
        ASSERT_NE(shell, nullptr);
        savePicture(harness.scope.get(), "overview-top-" + role + suffix);
        scrollTo(shell, 0.45);
        savePicture(harness.scope.get(), "overview-middle-" + role + suffix);
        scrollTo(shell, 1.0);
        savePicture(harness.scope.get(), "overview-end-" + role + suffix);

        StaffChoiceBar* bar = shell->navigationBar();
        const int catalogue = int(bar->labels().indexOf("Catalogue"));
        // indexOf gives -1 when the bar has no Catalogue button, and that sends the test through
        // More.
        if (catalogue >= 0) {
            QTest::mouseClick(bar->button(catalogue), Qt::LeftButton);
        } else {
            // Narrow windows keep the catalogue under "More".
            QTest::mouseClick(bar->button(int(bar->labels().indexOf("More"))), Qt::LeftButton);
            settle();
            auto* more = qobject_cast<StaffMoreTab*>(shell->currentTab());
            ASSERT_NE(more, nullptr);
            StaffChoiceBar* segments = more->segments();
            QTest::mouseClick(segments->button(int(segments->labels().indexOf("Catalogue"))), Qt::LeftButton);
        }
        settle();
        // The test waits for the catalogue's own load to finish, then swaps in the seeded
        // repositories and notifies, so the pictures show the seed catalogue.
        harness.waitFor([&] { return !harness.store.catalogLoading; });
        harness.store.universities = universityRepository();
        harness.store.accommodations = accommodationRepository();
        harness.notifyAndSettle();
        StaffCatalogAdminSection* section = shell->findChild<StaffCatalogAdminSection*>();
        ASSERT_NE(section, nullptr);
        scrollTo(shell, 0.0);
        savePicture(harness.scope.get(), "catalogue-" + role + suffix);
        QTest::mouseClick(section->accommodationSegment(), Qt::LeftButton);
        settle();
        savePicture(harness.scope.get(), "catalogue-listings-" + role + suffix);
        QTest::mouseClick(section->universitiesSegment(), Qt::LeftButton);
        settle();
        // The remaining pictures are taken for the admin only.
        if (role != QStringLiteral("admin"))
            continue;

        UniversityAdminCard* card = section->universityCards().first();
        QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
        settle();
        scrollTo(shell, 0.0);
        // ensureWidgetVisible scrolls the card's showing text into view with 120 pixels of
        // vertical margin.
        for (QScrollArea* area : shell->findChildren<QScrollArea*>("staffWorkspaceScroll"))
            area->ensureWidgetVisible(card->showingText(), 0, 120);
        savePicture(harness.scope.get(), "catalogue-expanded-card" + suffix);

        QWidget* from = harness.navigator().top();
        // Detaches the editor task through the store, waits until a dialog exists, saves it, then
        // sends Escape to the dialog's parent so the next picture starts with no dialog.
        const auto dialog = [&](QCoro::Task<> task, const QString& name) {
            harness.store.detach(std::move(task), "pictures");
            harness.waitFor([&] { return harness.dialog() != nullptr; });
            savePicture(harness.scope.get(), name + suffix);
            QTest::keyClick(harness.dialog()->parentWidget(), Qt::Key_Escape);
            settle();
        };
        // Wraps a Task<bool> as a Task<> so it fits the dialog helper; the bool result is dropped.
        const auto ignore = [](QCoro::Task<bool> task) -> QCoro::Task<> { co_await std::move(task); };
        dialog(ignore(editCourse(from, card->university(), card->university().courses.first())),
            "catalogue-course-editor");
        dialog(ignore(editUniversity(from)), "catalogue-university-editor");
        // The delete confirmation and the CSV help come from the card's own buttons rather than
        // direct calls, and each is closed with Escape like the editors.
        QTest::mouseClick(card->deleteButton(), Qt::LeftButton);
        harness.waitFor([&] { return harness.dialog() != nullptr; });
        savePicture(harness.scope.get(), "catalogue-delete-confirmation" + suffix);
        QTest::keyClick(harness.dialog()->parentWidget(), Qt::Key_Escape);
        settle();
        QTest::mouseClick(card->csvFormatButton(), Qt::LeftButton);
        harness.waitFor([&] { return harness.dialog() != nullptr; });
        savePicture(harness.scope.get(), "catalogue-csv-help" + suffix);
        QTest::keyClick(harness.dialog()->parentWidget(), Qt::Key_Escape);
        settle();
    }
}

// The name generator turns each size into a test name such as 600x900.
INSTANTIATE_TEST_SUITE_P(Sizes, CataloguePictures, testing::Values(QSize(1280, 860), QSize(600, 900)),
    [](const auto& info) { return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height()); });

} // namespace
} // namespace velmora::test
