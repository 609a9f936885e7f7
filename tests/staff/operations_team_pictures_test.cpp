// Pictures of the incident, lead and event editors, the success wall and the team tab
// for a person to look at: set VELMORA_SCREENSHOTS to a folder and run this suite under
// xvfb-run; without it the tests skip.

#include "tests/staff/staff_harness.h"
#include "tests/staff/staff_records.h"
#include "tests/support/pictures.h"

#include "app/records/support_case.h"
#include "app/shell/kit/time_picker_dialog.h"
#include "app/staff/operations/event_webinar_editor_dialog.h"
#include "app/staff/operations/incident_editor_dialog.h"
#include "app/staff/operations/lead_editor_dialog.h"
#include "app/staff/operations/success_stories_page.h"
#include "app/staff/workspace/staff_navigation_bar.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Builds one testimonial card. The university and course are fixed, so cards on the wall differ
// only in student, outcome, story, country, intake, featured flag and age. daysAgo counts back
// from the clock, so 5 dates the story five days before now.
TestimonialEntry fullStory(const QString& id, const QString& student, const QString& outcome, const QString& text,
    const QString& country, const QString& intake, bool featured, int daysAgo)
{
    TestimonialEntry entry;
    entry.id = id;
    entry.studentLabel = student;
    entry.outcomeTitle = outcome;
    entry.story = text;
    entry.universityName = QStringLiteral("Northgate University");
    entry.courseName = QStringLiteral("MSc Data Science");
    entry.country = country;
    entry.intake = intake;
    entry.featured = featured;
    entry.createdAt = Clock::current().now().addDays(-daysAgo);
    return entry;
}

void populateTeamAndStories(StaffHarness& harness)
{
    // Read once so that every advisor time and case date below is measured from the same instant.
    const QDateTime now = Clock::current().now();
    // Four advisors with mixed flags and last-seen values (now, none, 40 minutes back, 3 minutes
    // back), so the team tab shows rows in different states.
    harness.store.staffAdvisors = {
        advisor(kAdminName, kAdminAddress, "Admissions", true, true, now),
        advisor("Amara Perera", "amara@velmora.test", "Accommodation", true, false, std::nullopt),
        advisor("Lena Hart", "lena@velmora.test", "Documents", false, true, now.addSecs(-40 * 60)),
        advisor("Rowan Hughes", kStaffAddress, "Visa", true, true, now.addSecs(-3 * 60)),
    };
    // Cases 0 to 2 go to kStaffAddress and 3 and 4 go to Lena. Only case 4 is Resolved, so Rowan
    // holds three open cases and Lena one open and one resolved. Case i was opened i days ago.
    for (int i = 0; i < 5; ++i) {
        SupportCase open;
        open.id = QStringLiteral("case-%1").arg(i);
        open.studentEmail = QStringLiteral("student%1@example.com").arg(i);
        open.assignedStaffEmail = i < 3 ? kStaffAddress : QStringLiteral("lena@velmora.test");
        open.status = i == 4 ? QStringLiteral("Resolved") : QStringLiteral("Open");
        open.createdAt = now.addDays(-i);
        harness.store.supportCases.append(open);
    }
    // Three stories: t1 is featured, and t3 leaves country and intake empty, so the wall shows a
    // card without them.
    harness.store.testimonials = {
        fullStory("t1", "A. Verandi", "Offer from Northgate in three weeks",
            "We planned the personal statement together and the offer arrived before the deadline.", "Sri Lanka",
            "September 2026", true, 5),
        fullStory("t2", "K. Mensah", "Scholarship of 4,000 GBP",
            "The scholarship essay was reviewed twice by the team.", "Ghana", "January 2027", false, 2),
        fullStory("t3", "Velmora Student", "Visa granted first time", "Documents were checked line by line.", "", "",
            false, 9),
    };
}

// Parameterised by window size; each size writes its own set of files.
class OperationsTeamPictures : public testing::TestWithParam<QSize> { };

TEST_P(OperationsTeamPictures, EditorsWallAndTeamTab)
{
    // Skips before any harness is built, so nothing is set up when no folder is given.
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    const QSize size = GetParam();
    // A size of 1280x860 gives the suffix "-1280x860.png", which keeps each size's files apart.
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    StaffHarness harness(size);
    populateTeamAndStories(harness);
    StaffShell* shell = harness.openWorkspace(kAdminAddress);
    ASSERT_NE(shell, nullptr);
    StaffChoiceBar* bar = shell->navigationBar();
    // indexOf returns -1 when the main bar has no "Team" label; that is the sign of the narrow
    // layout.
    int team = int(bar->labels().indexOf("Team"));
    if (team < 0) {
        // The narrow layout keeps the team under "More".
        QTest::mouseClick(bar->button(int(bar->labels().indexOf("More"))), Qt::LeftButton);
        settle();
        // The assignment inside the condition leaves team at the found index in a secondary bar.
        // If no bar has "Team", nothing is clicked and the picture shows whatever More opened.
        for (StaffChoiceBar* segments : shell->findChildren<StaffChoiceBar*>())
            if (segments != bar && (team = int(segments->labels().indexOf("Team"))) >= 0) {
                QTest::mouseClick(segments->button(team), Qt::LeftButton);
                break;
            }
    } else {
        QTest::mouseClick(bar->button(team), Qt::LeftButton);
    }
    // Settles after either branch's click so the picture shows the team tab laid out.
    settle();
    savePicture(harness.scope.get(), "team-tab" + suffix);
    // Scrolls every scroll area to its end, so the second picture shows the bottom of the team
    // list.
    for (QScrollArea* area : shell->findChildren<QScrollArea*>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    savePicture(harness.scope.get(), "team-tab-end" + suffix);

    // The page on top of the navigator is the parent every editor below opens from.
    QWidget* from = harness.navigator().top();
    // Hands the editor's task to the store so it runs while the test waits. It takes the picture
    // once a dialog is on show, then closes it with Escape and settles, so each editor opens on
    // its own before the next wait begins.
    const auto dialog = [&](QCoro::Task<> task, const QString& name) {
        harness.store.detach(std::move(task), "pictures");
        harness.waitFor([&] { return harness.dialog() != nullptr; });
        savePicture(harness.scope.get(), name + suffix);
        QTest::keyClick(harness.dialog()->parentWidget(), Qt::Key_Escape);
        settle();
    };
    // Turns an editor's Task<bool> into Task<> so it fits the dialog helper; the answer is
    // dropped.
    const auto ignore = [](QCoro::Task<bool> task) -> QCoro::Task<> { co_await std::move(task); };
    // Every field is filled so the incident editor is pictured with text in each.
    IncidentRecord incident;
    incident.id = QStringLiteral("incident-1");
    incident.title = QStringLiteral("Phone number shared in a community post");
    incident.type = QStringLiteral("Privacy");
    incident.status = QStringLiteral("In review");
    incident.targetArea = QStringLiteral("Community");
    incident.detail = QStringLiteral("A student posted another student's phone number in the housing group.");
    incident.assignedToEmail = QStringLiteral("lena@velmora.test");
    dialog(ignore(showIncidentEditor(from, incident)), "incident-editor");
    // std::nullopt opens the lead editor with no existing lead.
    dialog(ignore(showLeadEditor(from, std::nullopt)), "lead-editor");
    EventWebinarRecord event;
    event.id = QStringLiteral("event-1");
    event.title = QStringLiteral("Visa questions answered");
    event.summary = QStringLiteral("For students with an offer: what to bring, when to apply and how long it takes.");
    event.category = QStringLiteral("Webinar");
    event.startsAt = QDateTime(QDate(2026, 4, 10), QTime(17, 0));
    event.location = QStringLiteral("Online");
    event.capacity = 0;
    event.hostLabel = QStringLiteral("Visa desk");
    event.meetingUrl = QStringLiteral("https://meet.example.com/visa");
    dialog(ignore(showEventWebinarEditor(from, event)), "event-editor");
    // pickTime's result is awaited and thrown away inside this wrapper, which gives the helper the
    // Task<> it takes.
    const auto askTime = [&]() -> QCoro::Task<> { co_await pickTime(from, QTime(17, 0)); };
    dialog(askTime(), "time-picker");

    // The wall is pushed only after every editor has closed, so it is pictured on its own.
    harness.navigator().push(new SuccessStoriesPage);
    settle();
    savePicture(harness.scope.get(), "success-wall" + suffix);
    // Empties the stories and lets the page react, so the second wall picture shows its empty
    // state.
    harness.store.testimonials.clear();
    harness.notifyAndSettle();
    savePicture(harness.scope.get(), "success-wall-empty" + suffix);
}

// One wide and one narrow window. The name generator makes test names such as "1280x860", because
// gtest names cannot hold the parameter itself.
INSTANTIATE_TEST_SUITE_P(Sizes, OperationsTeamPictures, testing::Values(QSize(1280, 860), QSize(600, 900)),
    [](const auto& info) { return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height()); });

} // namespace
} // namespace velmora::test
