// Pictures of the support hub and the community page for a person to look at: set
// VELMORA_SCREENSHOTS to a folder and run under xvfb-run; without it the test skips.

#include "app/records/deployment_settings.h"
#include "app/records/seed_catalogue.h"
#include "app/student/discovery/student_community_page.h"
#include "app/student/workspace/student_support_hub.h"
#include "platform/core/clock.h"
#include "tests/student/workspace/workspace_harness.h"
#include "tests/support/pictures.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The whole scrolled content of a page that scrolls itself.
QWidget* content(QWidget* page)
{
    // findChild searches every descendant and returns the first scroll area it meets, so a page
    // with several captures only the first one's content; a page with none is captured whole.
    auto* area = page->findChild<QScrollArea*>();
    return area ? area->widget() : page;
}

// Fills the store with one student and what the hub and the community page list: three shortlisted
// universities, one support case, three upcoming events with the first booked, and two posts in
// one group. It also marks the community as loaded.
void populateSupportAndCommunity(VelmoraStore& store)
{
    // s refers to the record the store keeps through its shared pointer, so later edits such as
    // the booking made after the events land in the stored student.
    StudentRecord& s = addStudent(store);
    s.countryOfOrigin = QStringLiteral("Sri Lanka");
    // Takes the first three entries of the repository, so the repository must hold at least three.
    for (int i = 0; i < 3; ++i)
        s.shortlistedUniversityIds.insert(universityRepository()[i].id);
    store.universities = universityRepository();
    SupportCase c;
    c.id = QStringLiteral("case-1");
    c.studentEmail = kStudentEmail;
    c.studentName = s.name;
    c.category = QStringLiteral("Accommodation");
    c.summary = QStringLiteral("Student asked Velmora to proceed with selected accommodation options: Leeds Central "
                               "Studios · Leeds.");
    c.status = QStringLiteral("In progress");
    c.createdAt = Clock::current().now();
    store.supportCases = { c };
    // days is how far after the clock's now each event starts: 3, 9 and 14 days.
    const struct {
        const char* title;
        const char* category;
        int days;
        qint64 capacity;
    } events[] = { { "Visa briefing for September starters", "Visa briefing", 3, 40 },
        { "Packing and arrival checklist", "Pre-departure", 9, 120 }, { "Open day: Leeds", "Open day", 14, 60 } };
    int n = 0;
    for (const auto& e : events) {
        EventWebinarRecord record;
        // The pre-increment numbers the ids event-1 to event-3. n then picks per event: only the
        // third is in Leeds and only the first has a meeting link.
        record.id = QStringLiteral("event-%1").arg(++n);
        record.title = QString::fromUtf8(e.title);
        record.category = QString::fromUtf8(e.category);
        record.summary = QStringLiteral("What to prepare, the usual questions and time for your own.");
        record.startsAt = Clock::current().now().addDays(e.days);
        record.location = n == 3 ? QStringLiteral("Leeds") : QStringLiteral("Online");
        record.capacity = e.capacity;
        record.meetingUrl = n == 1 ? QStringLiteral("https://meet.example/velmora") : QString();
        store.events.append(record);
    }
    // event-1 is the visa briefing three days out, so the student shows one booked event.
    s.bookedEventIds.insert(QStringLiteral("event-1"));
    CommunityPost post;
    post.id = QStringLiteral("post-1");
    post.groupId = QStringLiteral("origin-sri-lanka");
    post.groupLabel = QStringLiteral("Sri Lanka students");
    post.authorLabel = QStringLiteral("Nimal");
    post.text = QStringLiteral("Anyone flying from Colombo in early September?");
    // 3 * 3600 = 10800 seconds, so the post is three hours old.
    post.createdAt = Clock::current().now().addSecs(-3 * 3600);
    post.isPinned = true;
    // The copy keeps the first post's group, label and time and changes only its id, author, text
    // and pin.
    CommunityPost second = post;
    second.id = QStringLiteral("post-2");
    second.authorLabel = QStringLiteral("Dilani");
    second.text = QStringLiteral("The arrival checklist in the profile helped me a lot.");
    second.isPinned = false;
    store.communityPosts = { post, second };
    store.communityLoaded = true;
}

TEST(StudentSupportPictures, HubAtBothSizesAndCommunityBeforeAndAfterJoining)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    for (const QSize size : { QSize(1280, 900), QSize(600, 900) }) {
        // Each size gets a fresh harness and store, so the data is filled again on every pass.
        ShellHarness harness(nullptr, size);
        Settings settings = DeploymentSettings::current();
        settings.officialGuideLinks.insert(QStringLiteral("visa"), QStringLiteral("https://www.gov.uk/student-visa"));
        ScopedDeploymentSettings withLinks(settings);
        populateSupportAndCommunity(harness.store);
        // For the narrow pass this gives "-600x900.png".
        const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
        auto* hub = new StudentSupportHub(kStudentEmail);
        harness.navigator().push(hub);
        // Settles first so the hub's queued work has run before it is drawn.
        settle();
        // One picture of the window as shown, then one of the whole scrolled content of the hub.
        savePicture(harness.scope.get(), "student-support" + suffix);
        savePicture(content(hub), "student-support-full" + suffix);
    }

    ShellHarness harness(nullptr, QSize(1280, 900));
    populateSupportAndCommunity(harness.store);
    auto* page = new StudentCommunityPage(kStudentEmail);
    harness.navigator().push(page);
    settle();
    savePicture(content(page), "student-community-before.png");
    // Ticks the consent box, then presses join, and settles before the after pictures are taken.
    QTest::mouseClick(page->consentBox(), Qt::LeftButton);
    QTest::mouseClick(page->joinButton(), Qt::LeftButton);
    settle();
    savePicture(harness.scope.get(), "student-community-after-1280x900.png");
    savePicture(content(page), "student-community-after.png");
}

} // namespace
} // namespace velmora::test
