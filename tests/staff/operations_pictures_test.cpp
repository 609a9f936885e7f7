// Pictures of the operations tab and the casework dialogs for a person to look at: set
// VELMORA_SCREENSHOTS to a folder and run this suite under xvfb-run; without it the
// tests skip.

#include "tests/staff/staff_harness.h"
#include "tests/support/people.h"
#include "tests/support/pictures.h"

#include "app/records/seed_catalogue.h"
#include "app/staff/operations/staff_operations_tab.h"
#include "app/staff/workspace/application_manager_dialog.h"
#include "app/staff/workspace/course_recommendation_dialog.h"
#include "app/staff/workspace/staff_more_tab.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_tabs.h"
#include "app/staff/workspace/student_case_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Fills the harness store with one student holding two application cases, one staff advisor, eight
// leads, nine communication log entries, three events and twelve audit entries, so each operations
// segment and casework dialog has rows to draw. All times are offsets from the current clock.
void populateCaseworkAndLeads(StaffHarness& harness)
{
    const QDateTime now = QDateTime::currentDateTime();
    auto amara = harness.addStudent(QStringLiteral("Amara Perera"), kAmara, QStringLiteral("Sri Lanka"));
    // The counselor address is the same kStaffAddress that the test later passes to openWorkspace.
    amara->assignedCounselor = kStaffAddress;
    amara->applicationStage = QStringLiteral("Applications in progress");
    const QStringList universities = { "University of Northfield", "Coastbridge Institute of Technology" };
    // Case 0 is submitted, has every checklist item received and carries a status note. Case 1 has
    // documents pending, every item requested and no note. Their deadlines fall 20 and 50 days
    // out.
    for (int i = 0; i < 2; ++i) {
        StudentApplicationCase c;
        c.id = QStringLiteral("case-%1").arg(i);
        c.universityName = universities[i];
        c.courseName = i ? QStringLiteral("MEng Mechanical Engineering") : QStringLiteral("MSc Data Science");
        c.stage = i ? QStringLiteral("Documents pending") : QStringLiteral("Submitted");
        c.offerStatus = i ? QStringLiteral("Awaiting submission") : QStringLiteral("Submitted");
        c.deadline = now.addDays(20 + 30 * i);
        c.statusNote = i ? QString() : QStringLiteral("Decision expected within three weeks.");
        for (const char* label : { "Passport copy", "Academic transcripts", "Personal statement" }) {
            ApplicationChecklistItem item;
            item.label = QString::fromLatin1(label);
            item.status = i ? QStringLiteral("Requested") : QStringLiteral("Received");
            c.documentChecklist.append(item);
        }
        amara->applicationCases.append(c);
    }
    // Assigning the list replaces any advisors already in the store with this single one, whose
    // email is kStaffAddress.
    StaffAdvisor rowan;
    rowan.email = kStaffAddress;
    rowan.name = QStringLiteral("Rowan Hughes");
    harness.store.staffAdvisors = { rowan };

    const QStringList names = { "Kwame Mensah", "Priya Nair", "Lucas Silva", "Mei Chen", "Sofia Rossi" };
    const QStringList statuses = { "New", "Contacted", "Consultation booked", "Converted", "Lost" };
    // Eight leads cycle through five names and five statuses with modulo, so lead 5 repeats the
    // first name and status and lead 7 the third. Owner name is empty when i is divisible by 3
    // (leads 0, 3, 6), study interest is set only on odd leads, and notes only on leads 0 and 4.
    for (int i = 0; i < 8; ++i) {
        LeadRecord lead;
        lead.id = QStringLiteral("lead-%1").arg(i);
        lead.name = names[i % names.size()];
        // The email is the lowercased first word of the name, so repeated names give repeated
        // emails, for example leads 0 and 5.
        lead.email = lead.name.section(' ', 0, 0).toLower() + QStringLiteral("@example.com");
        // The loop index becomes the last digit, giving numbers ending 120 through 127.
        lead.phone = QStringLiteral("+44 7700 90012%1").arg(i);
        lead.source = i % 2 ? QStringLiteral("Instagram") : QStringLiteral("Website");
        lead.status = statuses[i % statuses.size()];
        lead.followUpDate = now.addDays(i + 1);
        lead.counselorOwnerEmail = kStaffAddress;
        lead.counselorOwnerName = i % 3 ? QStringLiteral("Rowan Hughes") : QString();
        lead.studyInterest = i % 2 ? QStringLiteral("MSc Data Science") : QString();
        lead.notes = i % 4 == 0 ? QStringLiteral("Asked about January intake and scholarships.") : QString();
        harness.store.leads.append(lead);
    }
    const QStringList channels = { "Phone call", "WhatsApp", "Email", "Consultation", "Portal chat", "Internal note" };
    // Entries are filed under the lowercased student name, so names that repeat (entries 0 and 5)
    // share one list. occurredAt steps back 1, 6, 11 … hours, and entry 8 is 41 hours old.
    for (int i = 0; i < 9; ++i) {
        CommunicationLogEntry entry;
        entry.id = QStringLiteral("comm-%1").arg(i);
        entry.channel = channels[i % channels.size()];
        entry.direction = i % 2 ? QStringLiteral("Inbound") : QStringLiteral("Outbound");
        entry.summary = QStringLiteral("Discussed the offer conditions and the CAS timeline");
        entry.staffName = QStringLiteral("Rowan Hughes");
        entry.studentName = names[i % names.size()];
        entry.occurredAt = now.addSecs(-3600 * (i * 5 + 1));
        entry.nextStep = i % 2 ? QStringLiteral("Send the bank statement template") : QString();
        harness.store.communicationLogByStudent[entry.studentName.toLower()].append(entry);
    }
    const QStringList categories = { "Visa briefing", "Open day", "Pre-departure" };
    // The events start 3, 7 and 11 days ahead. The middle one is in person with no meeting link,
    // and the last one is left unpublished.
    for (int i = 0; i < 3; ++i) {
        EventWebinarRecord event;
        event.id = QStringLiteral("event-%1").arg(i);
        event.title = QStringLiteral("%1 for the September intake").arg(categories[i]);
        event.category = categories[i];
        event.startsAt = now.addDays(3 + i * 4);
        event.location = i == 1 ? QStringLiteral("Manchester office") : QStringLiteral("Online");
        event.meetingUrl = i == 1 ? QString() : QStringLiteral("https://meet.example.com/briefing-%1").arg(i);
        event.notes = QStringLiteral("Bring passports, the offer letter and the CAS checklist; questions are taken at "
                                     "the end of the session.");
        event.isPublished = i != 2;
        harness.store.events.append(event);
    }
    // The entries alternate between booked consultations and application updates. Each is 30
    // minutes older than the one before, so entry 11 is six hours old.
    for (int i = 0; i < 12; ++i) {
        AuditTrailEntry entry;
        entry.id = QStringLiteral("audit-%1").arg(i);
        entry.action = i % 2 ? QStringLiteral("Updated application case") : QStringLiteral("Booked consultation");
        entry.targetType = i % 2 ? QStringLiteral("Application") : QStringLiteral("Consultation");
        entry.targetLabel = names[i % names.size()] + QStringLiteral(" · University of Manchester MSc Data Science");
        entry.actorLabel = QStringLiteral("Rowan Hughes");
        entry.detail = QStringLiteral("Stage Submitted, offer Conditional.");
        entry.createdAt = now.addSecs(-1800 * (i + 1));
        harness.store.auditTrail.append(entry);
    }
    harness.store.universities = universityRepository();
}

// The window size is the parameter, and its width and height go into every saved file name.
class OperationsPictures : public testing::TestWithParam<QSize> { };

TEST_P(OperationsPictures, TabAndCaseworkDialogs)
{
    // With no output folder set, the test skips instead of failing.
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    const QSize size = GetParam();
    // For example, QSize(1280, 860) gives "-1280x860.png".
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    StaffHarness harness(size);
    populateCaseworkAndLeads(harness);
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    ASSERT_NE(shell, nullptr);
    StaffChoiceBar* bar = shell->navigationBar();
    // indexOf gives -1 when the operations label is not on the bar, and that sends the click
    // through the More tab's own segment bar.
    const int ops = int(bar->labels().indexOf(staffTabLabel(StaffTab::operations)));
    if (ops >= 0) {
        QTest::mouseClick(bar->button(ops), Qt::LeftButton);
    } else {
        // Narrow windows hold the tab in "More".
        QTest::mouseClick(bar->button(int(bar->labels().indexOf(staffTabLabel(StaffTab::more)))), Qt::LeftButton);
        // Settling first lets the click take effect before the More tab is looked up.
        settle();
        auto* more = shell->findChild<StaffMoreTab*>();
        ASSERT_NE(more, nullptr);
        QTest::mouseClick(more->segments()->button(int(more->segments()->labels().indexOf("Ops"))), Qt::LeftButton);
    }
    settle();
    auto* tab = shell->findChild<StaffOperationsTab*>();
    ASSERT_NE(tab, nullptr);
    // The switch at the top of the view, the rows under it.
    const auto showRows = [&] {
        settle();
        auto* area = shell->findChild<QScrollArea*>(QStringLiteral("staffWorkspaceScroll"));
        if (area)
            area->verticalScrollBar()->setValue(tab->segmentScroller()->mapTo(area->widget(), QPoint(0, 0)).y() - 12);
    };
    // Each segment gets its own picture, named for instance "operations-leads-1280x860.png".
    for (const QString& segment : QStringList { "Leads", "Comms", "Events", "Audit" }) {
        tab->selectSegment(segment);
        showRows();
        savePicture(harness.scope.get(), "operations-" + segment.toLower() + suffix);
    }

    QWidget* from = harness.navigator().top();
    // ignore drops each dialog task's bool result. open detaches that task on the store and
    // returns once harness.dialog() reports a dialog, so the dialog is still showing when the
    // picture is taken.
    const auto ignore = [](QCoro::Task<bool> task) -> QCoro::Task<> { co_await std::move(task); };
    const auto open = [&](QCoro::Task<bool> task) {
        harness.store.detach(ignore(std::move(task)), "pictures");
        harness.waitFor([&] { return harness.dialog() != nullptr; });
    };
    // Escape must dismiss the dialog before the next open. Otherwise the waitFor in open would be
    // satisfied at once by the dialog still showing.
    const auto close = [&] {
        QTest::keyClick(harness.dialog()->parentWidget(), Qt::Key_Escape);
        settle();
    };
    open(openStudentCaseDialog(from, harness.store, kAmara, false));
    savePicture(harness.scope.get(), "case-dialog-staff" + suffix);
    close();
    open(openApplicationManagerDialog(from, harness.store, kAmara));
    savePicture(harness.scope.get(), "application-manager" + suffix);
    close();
    // The recommendation dialog is driven before its picture: Down moves the university choice off
    // its first entry, "m" narrows the search, and the first course box is ticked.
    open(openCourseRecommendationDialog(from, harness.store, kAmara, QStringLiteral("Amara Perera")));
    auto* recommend = qobject_cast<StaffCourseRecommendationDialog*>(harness.dialog());
    ASSERT_NE(recommend, nullptr);
    recommend->universityChoice()->setFocus();
    QTest::keyClick(recommend->universityChoice(), Qt::Key_Down);
    settle();
    QTest::keyClicks(recommend->searchField(), QStringLiteral("m"));
    settle();
    // If the search leaves no course boxes, the picture is taken with nothing ticked. The click
    // lands at 8,8, near the box's top-left corner.
    if (!recommend->courseBoxes().isEmpty())
        QTest::mouseClick(recommend->courseBoxes().first(), Qt::LeftButton, {}, QPoint(8, 8));
    savePicture(harness.scope.get(), "recommendation-search" + suffix);
    close();
}

// The three sizes are two heights at the same wide width plus one narrow window, and the name
// generator gives test names such as "1280x560".
INSTANTIATE_TEST_SUITE_P(Sizes, OperationsPictures,
    testing::Values(QSize(1280, 860), QSize(1280, 560), QSize(600, 900)),
    [](const auto& info) { return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height()); });

} // namespace
} // namespace velmora::test
