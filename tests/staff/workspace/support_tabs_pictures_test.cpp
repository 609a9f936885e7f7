// Pictures of the staff consultations and support tabs for a person to look at: set
// VELMORA_SCREENSHOTS to a folder and run under xvfb-run; without it the test skips.

#include "tests/staff/staff_harness.h"
#include "tests/support/pictures.h"

#include "app/staff/workspace/staff_navigation_bar.h"
#include "platform/core/clock.h"

#include <QDir>
#include <QScrollArea>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

SupportCase inboxCase(const QString& id, const QString& name, const QString& category, const QString& assignee,
    const QString& summary, const QString& status = QStringLiteral("Open"))
{
    SupportCase c;
    c.id = id;
    c.studentEmail = id + QStringLiteral("@example.com");
    c.studentName = name;
    c.category = category;
    c.summary = summary;
    c.assignedStaffEmail = assignee;
    c.status = status;
    c.createdAt = Clock::current().now().addDays(-3);
    return c;
}

// Age is given in hours and turned into seconds before now: 30 hours ago becomes 108000 seconds
// earlier. Every post goes into the same group.
CommunityPost communityPost(
    const char* id, const char* author, const char* text, int hoursAgo, bool hidden, int reports, bool pinned)
{
    CommunityPost p;
    p.id = QString::fromLatin1(id);
    p.groupId = QStringLiteral("origin-ghana");
    p.groupLabel = QStringLiteral("Ghana students");
    p.authorLabel = QString::fromUtf8(author);
    p.text = QString::fromUtf8(text);
    p.createdAt = Clock::current().now().addSecs(-3600 * hoursAgo);
    p.isHidden = hidden;
    p.reportCount = reports;
    p.isPinned = pinned;
    return p;
}

// Fills the store with one advisor, three support cases, four community posts and four
// consultations. The posts mix the states the tab has to draw: hidden, reported and pinned.
void populateSupportDesk(StaffHarness& harness)
{
    StaffAdvisor rowan;
    rowan.email = kStaffAddress;
    rowan.name = QStringLiteral("Rowan Hughes");
    harness.store.staffAdvisors = { rowan };
    SupportCase privacy
        = inboxCase(QStringLiteral("amara"), QStringLiteral("Amara Perera"), QStringLiteral("Privacy & data rights"),
            kStaffAddress, QStringLiteral("Please send me a copy of every record you hold about me."));
    // A target response two days in the past, while the case was opened three days ago, makes this
    // case overdue when the picture is taken.
    privacy.targetResponseAt = Clock::current().now().addDays(-2);
    privacy.updatedAt = Clock::current().now().addSecs(-5 * 3600);
    harness.store.supportCases = { privacy,
        inboxCase(QStringLiteral("kwame"), QStringLiteral("Kwame Mensah"), QStringLiteral("Accommodation"),
            kStaffAddress, QStringLiteral("Student asked Velmora to proceed with selected accommodation options.")),
        inboxCase(QStringLiteral("mei"), QStringLiteral("Mei Chen"), QStringLiteral("Staff chat"), QString(),
            QStringLiteral("Student opened private chat with Velmora staff from the support hub.")) };
    harness.store.communityPosts = { communityPost("p1", "Kofi", "Does anyone know a good SIM deal near campus?", 2,
                                         false, 0, false),
        communityPost("p2", "Ama", "Message me on WhatsApp for cheap flights", 5, true, 0, false),
        communityPost("p3", "Yaw", "Welcome week meet-up on Saturday at the union, all welcome!", 30, false, 0, true),
        communityPost("p4", "Esi", "This landlord asked for a deposit in cash.", 8, false, 5, false) };
    // Marking the community as loaded keeps the seeded posts in place of a fetch.
    harness.store.communityLoaded = true;
    const QStringList topics = { "Visa guidance", "University & course guidance", "Accommodation" };
    const QStringList names = { "Amara Perera", "Kwame Mensah", "Mei Chen", "Sofia Rossi" };
    // Topics cycle by i modulo three, so consultation 3 gets "Visa guidance" again. Odd i take the
    // Wednesday slot, and only i == 3 is cancelled.
    for (int i = 0; i < 4; ++i) {
        ConsultationRecord c;
        c.id = QStringLiteral("consultation-%1").arg(i);
        c.studentName = names[i];
        c.studentEmail = QStringLiteral("s%1@example.com").arg(i);
        c.topic = topics[i % topics.size()];
        c.timeSlot = i % 2 ? QStringLiteral("Wednesday, 2:00 PM") : QStringLiteral("Monday, 10:00 AM");
        c.status = i == 3 ? QStringLiteral("Cancelled") : QStringLiteral("Scheduled");
        harness.store.consultations.append(c);
    }
}

// Skips unless shotDir() names a folder. Each tab is opened by its label and then settled before
// two pictures are saved: one of the harness window at 1280 by 900 and one of the whole tab. The
// lower-cased label goes into the file name, as in "staff-consults-full.png".
TEST(StaffSupportPictures, ConsultsAndSupportTabsWide)
{
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    StaffHarness harness(QSize(1280, 900));
    populateSupportDesk(harness);
    StaffShell* shell = harness.openWorkspace(kStaffAddress);
    ASSERT_NE(shell, nullptr);
    StaffChoiceBar* bar = shell->navigationBar();
    for (const char* label : { "Consults", "Support" }) {
        QTest::mouseClick(bar->button(int(bar->labels().indexOf(label))), Qt::LeftButton);
        settle();
        const QString name = QString::fromLatin1(label).toLower();
        savePicture(harness.scope.get(), "staff-" + name + "-1280x900.png");
        savePicture(shell->currentTab(), "staff-" + name + "-full.png");
    }
}

} // namespace
} // namespace velmora::test
