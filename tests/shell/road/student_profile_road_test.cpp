// A student's journey against the embedded services: open a university from the
// explorer, save it and choose a course, send it to staff, edit the profile while a
// staff change arrives, file a data-rights request, read and delete a notification; a
// new sign-in finds all of it stored.

#include "tests/shell/road/road_journey.h"
#include "tests/support/people.h"

#include "app/records/university.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/road/login_page.h"
#include "app/student/discovery/explore_course_cards.h"
#include "app/student/discovery/student_explore_page.h"
#include "app/student/discovery/university_detail_page.h"
#include "app/student/workspace/student_notifications_page.h"
#include "app/student/workspace/student_profile_page.h"
#include "app/student/workspace/student_shell.h"
#include "platform/database/document_database.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Finance is copied from the data course, so it keeps the same level and duration and differs only
// in name. The data course must stay first in the list, because the final check compares the
// stored choice with the slug of the first course.
University leeds()
{
    University u;
    u.id = QStringLiteral("leeds");
    u.name = QStringLiteral("University of Leeds");
    u.city = QStringLiteral("Leeds");
    u.country = QStringLiteral("UK");
    u.destination = QStringLiteral("England");
    Course data;
    data.name = QStringLiteral("MSc Data Science");
    data.level = QStringLiteral("Postgraduate");
    data.duration = QStringLiteral("1 year");
    Course finance = data;
    finance.name = QStringLiteral("MSc Finance");
    u.courses = { data, finance };
    return u;
}

// Helpers on top of RoadJourney. Every click settles the window before the next step. Every wait
// on an asynchronous result goes through runUntil, because the embedded services answer later than
// the click.
class StudentProfileRoad : public RoadJourney {
protected:
    // Seeding and the staff-side merge write to the document database directly, with no store or
    // screen in between.
    DocumentDatabase& database() const { return window.services.get<DocumentDatabase>(); }

    // A failed ASSERT in this void helper returns only from the helper. The caller's own later
    // checks are what stop the test.
    void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    // If the sign-in page does not open, the EXPECT records the failure and the helper returns
    // nullptr, which the caller's ASSERT_NE then stops on.
    StudentShell* signInStudent()
    {
        LoginPage* login = openSignIn(UserRole::student);
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        signIn(login, kAmara, QString::fromUtf8(kRoadPassword));
        return arriveAt<StudentShell>();
    }

    // The top page is remembered before the click. The wait compares pointers, so it ends as soon
    // as any other widget is on top.
    void goBack()
    {
        QWidget* top = window.top();
        click(top->findChild<QPushButton*>(QStringLiteral("backButton")));
        ASSERT_TRUE(runUntil([&] { return window.top() != top; }));
    }
};

TEST_F(StudentProfileRoad, ChoicesProfileRequestAndInboxAreStoredForTheNextSignIn)
{
    // Each course is written under universities/leeds/courses/ with its slug as the key, alongside
    // the university document, so the explorer and the detail page both find it.
    window.addAccount(kAmara);
    const University university = leeds();
    await(database().doc(QStringLiteral("universities/leeds")).set(university.toMap()));
    for (const Course& course : university.courses)
        await(database().doc(QStringLiteral("universities/leeds/courses/") + course.slug()).set(course.toMap()));

    StudentShell* shell = signInStudent();
    ASSERT_NE(shell, nullptr);

    // The explorer's card opens the detail page.
    click(shell->navigationBar()->button(QStringLiteral("Explore")));
    // The first visible viewDetailsButton is taken. Only Leeds is seeded, so it belongs to Leeds.
    QPushButton* details = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            details = findVisible<QPushButton>(shell, QStringLiteral("viewDetailsButton"));
            return details != nullptr;
        }));
    click(details);
    auto* detail = qobject_cast<UniversityDetailPage*>(window.top());
    ASSERT_NE(detail, nullptr);
    // Saving is what the final check finds in shortlistedUniversityIds, while the course selection
    // below ends up in selectedCourseByUniversity.
    click(detail->saveButton());
    ASSERT_TRUE(runUntil([&] { return detail->saveButton()->text() == "Saved"; }));
    // The card is found by course name and kept as a pointer into courseCards(). If two cards
    // matched, the last one would win.
    const UniversityDetailPage::CourseCard* data = nullptr;
    for (const UniversityDetailPage::CourseCard& card : detail->courseCards())
        if (card.course.name == "MSc Data Science")
            data = &card;
    ASSERT_NE(data, nullptr);
    click(data->select);
    ASSERT_TRUE(runUntil([&] {
        return window.notice()
            == "MSc Data Science saved for University of Leeds. Staff can now see this choice and help apply.";
    }));
    goBack();

    // Marked in the explorer and sent with "Proceed with Selected".
    ExploreSelectedCourseCard* selected = nullptr;
    // After going back, the explorer shows the chosen course on a card named with the university
    // id as suffix, found by polling.
    ASSERT_TRUE(runUntil([&] {
        selected = findVisible<ExploreSelectedCourseCard>(shell, QStringLiteral("selectedCourseCard-leeds"));
        return selected != nullptr;
    }));
    click(selected->toggleButton());
    click(findVisible<QPushButton>(shell, QStringLiteral("proceedButton")));
    ASSERT_TRUE(runUntil(
        [&] { return window.notice() == "Your selected course choices were sent to staff for application support."; }));
    EXPECT_TRUE(window.store().isApplicationChoiceLocked(kAmara, "leeds"));

    // The profile: a typed phone number outlives a staff change read into the store.
    click(shell->profileButton());
    auto* profile = qobject_cast<StudentProfilePage*>(window.top());
    ASSERT_NE(profile, nullptr);
    // The third form field is the one whose text must still match the stored phone after the next
    // sign-in.
    QLineEdit* phone = profile->formFields()[2];
    typeInto(phone, QStringLiteral("+94 77 555 0101"));
    // The stage is merged straight into the student's document and then reloaded into the store.
    // The hero's second stat proves the reload reached the page, and the phone check proves the
    // reload left unsaved typing alone.
    ValueMap staffChange;
    staffChange.insert(QStringLiteral("applicationStage"), QStringLiteral("Application review"));
    await(database().doc(QStringLiteral("students/") + kAmara).merge(staffChange));
    await(window.store().loadStudentFromCloud(kAmara));
    ASSERT_TRUE(runUntil([&] { return profile->hero()->stats().at(1).value == "Application review"; }));
    EXPECT_EQ(phone->text(), "+94 77 555 0101");
    // Saving after the reload stores the typed phone, and the merged stage is still present when
    // the record is read back at the end.
    click(profile->saveProfileButton());
    ASSERT_TRUE(runUntil([&] { return window.notice() == "Student profile updated."; }));

    // A data-rights request.
    click(profile->privacyRequestButtons()[1]);
    DialogCard* dialog = window.frame().topDialog();
    ASSERT_NE(dialog, nullptr);
    // The text goes into the dialog's first plain text edit. The stored request summary is later
    // expected to contain it after "Details: ".
    QTest::keyClicks(dialog->findChild<QPlainTextEdit*>(), QStringLiteral("Everything you hold, please."));
    QPushButton* send = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "Send request")
            send = button;
    click(send);
    ASSERT_TRUE(runUntil(
        [&] { return window.notice() == "Your Data copy or export request has been sent to Velmora."; }));
    goBack();

    // The inbox: read one notification, delete another.
    click(shell->notificationsButton());
    auto* inbox = qobject_cast<StudentNotificationsPage*>(window.top());
    ASSERT_NE(inbox, nullptr);
    QList<StudentInboxTile*> tiles = inbox->notificationTiles();
    ASSERT_GE(tiles.size(), 2);
    // The ids are read before anything changes, because after marking and deleting, the tiles are
    // looked up again by id rather than by position.
    const QString readId = tiles[0]->property("entryId").toString();
    const QString deletedId = tiles[1]->property("entryId").toString();
    click(tiles[0]->markReadButton());
    // A tile marked as read no longer offers a mark-read button, which makes nullptr the signal
    // that the change reached the page.
    ASSERT_TRUE(runUntil([&] { return inbox->notificationTile(readId)->markReadButton() == nullptr; }));
    click(inbox->notificationTile(deletedId)->deleteButton());
    ASSERT_TRUE(runUntil([&] { return inbox->notificationTile(deletedId) == nullptr; }));
    // Pending work gets 300 ms to run before the page is left and the session ends.
    processEventsFor(300);
    goBack();

    signOut();
    shell = signInStudent();
    ASSERT_NE(shell, nullptr);
    // The new session loads the record asynchronously, so the phone number is polled before the
    // other fields are read.
    ASSERT_TRUE(runUntil(
        [&] {
            const StudentRecord* s = window.store().findStudent(kAmara);
            return s && s->phone == "+94 77 555 0101";
        }));
    const StudentRecord* stored = window.store().findStudent(kAmara);
    EXPECT_EQ(stored->applicationStage, "Application review");
    EXPECT_TRUE(stored->shortlistedUniversityIds.contains("leeds"));
    EXPECT_TRUE(stored->applicationRequestUniversityIds.contains("leeds"));
    ASSERT_NE(stored->selectedCourseByUniversity.find("leeds"), nullptr);
    // The expected slug is that of MSc Data Science, the course selected on the detail page.
    EXPECT_EQ(*stored->selectedCourseByUniversity.find("leeds"), university.courses.front().slug());
    bool readKept = false;
    // Every stored notification must differ from the deleted id. readKept stays false if the read
    // notification is missing altogether.
    for (const StudentNotificationEntry& n : stored->notifications) {
        EXPECT_NE(n.id, deletedId);
        if (n.id == readId)
            readKept = n.isRead;
    }
    EXPECT_TRUE(readKept);
    // Privacy requests are polled on their own, since they may arrive after the student record.
    ASSERT_TRUE(runUntil([&] { return !window.store().privacyRequestsForStudent(kAmara).isEmpty(); }));
    EXPECT_TRUE(window.store().privacyRequestsForStudent(kAmara).front().summary.contains(
        "Details: Everything you hold, please."));
}

} // namespace
} // namespace velmora::test
