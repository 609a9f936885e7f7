// Pictures of the university detail page, the profile page with its privacy sections
// and request dialog, and the notifications page: set VELMORA_SCREENSHOTS to a folder
// and run this suite; without it the tests skip.

#include "tests/student/workspace/workspace_harness.h"
#include "tests/support/pictures.h"

#include "app/records/deployment_settings.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/student/discovery/university_detail_page.h"
#include "app/student/workspace/student_notifications_page.h"
#include "app/student/workspace/student_profile_page.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Settles first so layouts and sizes are final, then maps the target's top-left corner into the
// scroll area's content widget and scrolls so the target sits 10 pixels below the visible top. For
// example, a target whose top is at y = 540 in the content gives a scroll bar value of 530; a
// value past the bar's range is clamped by QScrollBar.
void scrollTo(ScreenPage* page, QWidget* target)
{
    settle();
    QScrollArea* area = page->scrollArea();
    area->verticalScrollBar()->setValue(target->mapTo(area->widget(), QPoint(0, 0)).y() - 10);
}

// Each call builds a fresh copy of the same university, so callers can take courses.front() from a
// new copy and get the same first course, MSc Data Science, that the store holds.
University pictureUniversity()
{
    University u;
    u.id = "leeds";
    u.name = "University of Leeds";
    u.city = "Leeds";
    u.country = "UK";
    u.destination = "England";
    u.accommodation = "First-year residences guaranteed";
    u.visaSupport = "Student visa guidance";
    u.jobs = "Strong graduate placements";
    for (const char* name : { "MSc Data Science", "MSc Data Analytics", "MSc Artificial Intelligence", "MSc Finance",
             "BSc Computer Science" }) {
        Course c;
        c.name = name;
        // The level comes from the name's prefix: "BSc Computer Science" becomes Undergraduate and
        // the four MSc names become Postgraduate.
        c.level = QString(name).startsWith("BSc") ? "Undergraduate" : "Postgraduate";
        c.duration = "1 year";
        c.fee = "GBP 29,750";
        c.intake = "September";
        c.campus = "Main campus";
        c.tags = { "data" };
        u.courses.append(c);
    }
    return u;
}

// Fills the store for one signed-in student with one university, one residence, one application
// case, updates, notifications, a pinned broadcast and a privacy request. The two detail pictures
// differ only in `locked`, which adds Leeds to the student's application requests.
void populateProfile(VelmoraStore& store, bool locked)
{
    store.sessionReady = true;
    store.currentRole = UserRole::student;
    store.currentUserEmail = kStudentEmail;
    store.universities = { pictureUniversity() };
    ++store.catalogRevision;
    AccommodationListing listing;
    listing.id = "l1";
    listing.title = "Leeds Central Residence";
    listing.universityId = "leeds";
    listing.type = "University Residence";
    listing.walkingDistance = "8 min walk";
    listing.price = "GBP 175/week";
    store.accommodations = { listing };

    // addStudent returns a reference into the store, so every field set through `s` lands in the
    // store's record.
    StudentRecord& s = addStudent(store);
    s.phone = "+94 77 123 4567";
    s.countryOfOrigin = "Sri Lanka";
    s.currentCity = "Colombo";
    s.studyInterest = "Data science";
    s.shortlistedUniversityIds.insert("leeds");
    // The selected course for Leeds is the slug of the first course, MSc Data Science; the case
    // below uses the same slug.
    s.selectedCourseByUniversity.insert("leeds", pictureUniversity().courses.front().slug());
    if (locked)
        s.applicationRequestUniversityIds.insert("leeds");
    StudentApplicationCase c;
    c.id = "case-1";
    c.universityId = "leeds";
    c.universityName = "University of Leeds";
    c.courseSlug = pictureUniversity().courses.front().slug();
    c.courseName = "MSc Data Science";
    c.deadline = QDateTime::currentDateTimeUtc().addDays(5);
    ApplicationChecklistItem passport;
    passport.label = "Passport";
    c.documentChecklist = { passport };
    s.applicationCases = { c };
    s.budgetPlanner.tuitionFee = 29750;
    s.budgetPlanner.livingCost = 12000;

    // Three live updates, one, two and three hours old: only the newest (i = 0, "Course saved for
    // review") stays unread.
    for (int i = 0; i < 3; ++i) {
        StudentUpdateEntry u;
        u.id = QString("u%1").arg(i);
        u.title = i == 0 ? "Course saved for review" : "Document uploaded";
        u.detail = "You selected MSc Data Science at University of Leeds.";
        u.timestamp = QDateTime::currentDateTimeUtc().addSecs(-3600 * (i + 1));
        u.isRead = i > 0;
        s.liveUpdates.append(u);
    }
    const char* kinds[] = { "Application", "Consultation", "General" };
    // Notifications of kinds Application, Consultation and General, made 10, 20 and 30 minutes
    // ago; only the General one (i = 2) is read.
    for (int i = 0; i < 3; ++i) {
        StudentNotificationEntry n;
        n.id = QString("n%1").arg(i);
        n.kind = kinds[i];
        n.title = QString(kinds[i]) + " update";
        n.detail = "Staff replied to your request.";
        n.createdAt = QDateTime::currentDateTimeUtc().addSecs(-600 * (i + 1));
        n.isRead = i == 2;
        s.notifications.append(n);
    }
    BroadcastMessage pinned;
    pinned.title = "September intake deadlines";
    pinned.detail = "Most universities close applications in June.";
    pinned.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
    pinned.pinned = true;
    store.broadcasts = { pinned };

    // The request was opened 40 days ago, its target passed 9 days ago and it is still "In
    // review", so the tracker picture shows an open request past its target.
    SupportCase request;
    request.id = "privacy-1";
    request.studentEmail = kStudentEmail;
    request.category = "Privacy & data rights";
    request.summary = "Data copy or export request submitted by Amara Perera.";
    request.status = "In review";
    request.createdAt = QDateTime::currentDateTimeUtc().addDays(-40);
    request.targetResponseAt = QDateTime::currentDateTimeUtc().addDays(-9);
    store.supportCases = { request };
}

TEST(StudentProfilePictures, DetailProfileRequestAndNotifications)
{
    // Pictures are taken only when a folder is given; otherwise the test skips before it builds
    // any window.
    if (shotDir().isEmpty())
        GTEST_SKIP() << "set VELMORA_SCREENSHOTS to take pictures";
    // The lambda is called at once, so the settings, with the search address added, stay installed
    // for the whole test.
    ScopedDeploymentSettings settings([] {
        Settings s = shellSettings();
        s.webSearchUrl = "https://search.example/?q=";
        return s;
    }());
    // Each pass builds its own harness and store, so the locked pass starts clean. It saves two
    // pictures per pass, the top of the page and the course search, giving detail-open,
    // detail-open-courses, detail-locked and detail-locked-courses.
    for (const bool locked : { false, true }) {
        ShellHarness harness(nullptr, QSize(1280, 900));
        populateProfile(harness.store, locked);
        auto* detail = new UniversityDetailPage(harness.store, kStudentEmail, pictureUniversity(), "data");
        harness.navigator().push(detail);
        savePicture(harness.scope.get(), locked ? "detail-locked.png" : "detail-open.png", 700);
        scrollTo(detail, detail->searchField());
        savePicture(harness.scope.get(), locked ? "detail-locked-courses.png" : "detail-open-courses.png", 700);
    }

    // The profile and notifications pictures share this third harness, filled without the lock.
    ShellHarness harness(nullptr, QSize(1280, 900));
    populateProfile(harness.store, false);
    auto* profile = new StudentProfilePage(harness.store, kStudentEmail);
    harness.navigator().push(profile);
    savePicture(harness.scope.get(), "profile-top.png", 700);
    scrollTo(profile, profile->findChild<QWidget*>("profileFormCard"));
    savePicture(harness.scope.get(), "profile-form.png", 700);
    scrollTo(profile, profile->section("Privacy and data controls"));
    savePicture(harness.scope.get(), "profile-privacy.png", 700);
    scrollTo(profile, profile->section("Privacy request tracker"));
    savePicture(harness.scope.get(), "profile-tracker.png", 700);
    // Presses the second privacy request button so that its dialog is in the next picture.
    QTest::mouseClick(profile->privacyRequestButtons()[1], Qt::LeftButton);
    savePicture(harness.scope.get(), "profile-request-dialog.png", 700);
    // The dialog is dismissed and the work settled before the notifications page is pushed, so the
    // dialog does not show in that picture.
    harness.app->topDialog()->finish(DialogCard::kDismissed);
    settle();

    harness.navigator().push(new StudentNotificationsPage(harness.store, kStudentEmail));
    savePicture(harness.scope.get(), "notifications.png", 700);

    // A separate 600-pixel-wide harness with its own store, for the profile page's narrow layout.
    ShellHarness narrow(nullptr, QSize(600, 900));
    populateProfile(narrow.store, false);
    narrow.navigator().push(new StudentProfilePage(narrow.store, kStudentEmail));
    savePicture(narrow.scope.get(), "profile-narrow.png", 700);
}

} // namespace
} // namespace velmora::test
