// An agency on two desktops: a student on one, an advisor on the other, each its own
// application with its own data folder, reaching different server processes of one
// shared backend. What the student does appears on the advisor's screen, and the
// advisor's change reaches the student, by push message at once and in the
// notifications.

#include "tests/shell/road/road_journey.h"

#include "app/staff/workspace/staff_consultations_tab.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_document_row.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/student_case_card.h"
#include "app/staff/workspace/student_case_dialogs.h"
#include "app/shell/kit/link_buttons.h"
#include "app/student/workspace/document_support_page.h"
#include "app/student/workspace/student_profile_page.h"

#include "platform/os/scripted_file_picker.h"
#include "platform/push/push_messaging.h"
#include "tests/support/local_backend.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Runs one journey through two RoadWindow instances, each driven by its own RoadDriver: the
// student's window on server 0 and the advisor's on the server that secondServer starts. The
// fixture builds both windows, gives the student's services a scripted file picker, adds the
// advisor account, seeds the catalogue and switches push delivery on before SetUp brings each
// window to its chooser. The test's steps depend on each other and must run in order: the student
// books, uploads, enables push and starts listening, then the advisor checks the booking and the
// file and changes the stage, then the student's side is checked. Each step that waits on the
// other desktop polls with runUntil.
const QString kAdvisor = QStringLiteral("advisor@velmora.co.uk");
const QString kPassport = QStringLiteral("Passport copy");
const QByteArray kPassportBytes = QByteArrayLiteral("%PDF-1.7 passport of Nadia Fernando");

// The second server process of the shared backend, started once for the test program.
int secondServer()
{
    // A function-local static runs startServer only the first time any fixture is built, so every
    // later test in the program reuses the same server index rather than starting another process.
    static const int index = sharedBackend().startServer();
    return index;
}

class TwoDesktopsRoad : public ::testing::Test {
protected:
    // Members are initialised in declaration order, which matches this list, so both windows exist
    // before the drivers are bound to them.
    TwoDesktopsRoad()
        : studentWindow(true, QSize(1000, 800), RoadWindow::Documents::Remote, 0)
        , advisorWindow(true, QSize(1280, 860), RoadWindow::Documents::Remote, secondServer(), true)
        , student(studentWindow)
        , advisor(advisorWindow)
    {
        // The unique_ptr hands the picker to the window's service registry, and the returned
        // reference is cast back so the test can script what the next pick returns.
        picker = &static_cast<ScriptedFilePicker&>(studentWindow.services.add<FilePicker>(
            QStringLiteral("FilePickerPlugin"), std::make_unique<ScriptedFilePicker>()));
        advisorWindow.addAccount(kAdvisor);
        // The seeding and the push setting are both written once, into the backend the two windows
        // share; await blocks until the setting is stored, so it is in place before anything that
        // could send a push.
        seedCatalogue(studentWindow);
        // The agency's administrator has set push delivery up.
        await(advisorWindow.staffDocuments()
                  .doc(QStringLiteral("publicConfig/runtimeServices"))
                  .set({ { QStringLiteral("pushDeliveryEnabled"), true } }));
    }

    void SetUp() override
    {
        student.startAtChooser();
        // A fatal failure inside a helper only returns from that helper, so this check stops the
        // advisor from starting after the student failed to reach the chooser.
        ASSERT_FALSE(HasFatalFailure());
        advisor.startAtChooser();
    }

    // Shows a tab of the advisor's workspace by its label, as a click on the bar does.
    template <typename Tab> Tab* openStaffTab(const QString& label)
    {
        // Gives nullptr and records a failure when the dashboard, its shell or a filled bar is
        // missing; EXPECT_NE is used because ASSERT cannot sit in a function that returns a value.
        auto* dashboard = qobject_cast<StaffDashboard*>(advisorWindow.router()->currentChild());
        StaffShell* shell = dashboard ? dashboard->findChild<StaffShell*>() : nullptr;
        EXPECT_NE(shell, nullptr);
        // The bar gets its buttons after the dashboard is shown, so the click waits until there is
        // at least one.
        if (!shell || !runUntil([&] { return shell->navigationBar() && shell->navigationBar()->count() > 0; }))
            return nullptr;
        StaffChoiceBar* bar = shell->navigationBar();
        QTest::mouseClick(bar->button(int(bar->labels().indexOf(label))), Qt::LeftButton);
        advisorWindow.settleLaunch();
        // The cast gives nullptr when the shown tab is of another type than the caller asked for.
        return qobject_cast<Tab*>(shell->currentTab());
    }

    RoadWindow studentWindow;
    RoadWindow advisorWindow;
    RoadDriver student;
    RoadDriver advisor;
    ScriptedFilePicker* picker = nullptr;
};

TEST_F(TwoDesktopsRoad, BookingAndUploadReachTheAdvisorAndTheCaseChangeReachesTheStudentByPush)
{
    // The student registers, books a consultation and uploads a passport.
    student.registerStudent("Nadia Fernando", kNadia, kStudentPassword);
    StudentShell* studentShell = student.arriveAt<StudentShell>();
    ASSERT_NE(studentShell, nullptr) << studentWindow.notice().toStdString();
    student.openTab(studentShell, "Consult");
    auto* consult = RoadDriver::shownPage<ConsultationPage>(studentShell);
    ASSERT_NE(consult, nullptr);
    student.book(consult, "Visa guidance", "Which documents do I need?");
    // book asserts internally, and a failure there only ends the helper, so the test stops here
    // itself.
    ASSERT_FALSE(HasFatalFailure());

    student.openTab(studentShell, "Documents");
    auto* documents = RoadDriver::shownPage<DocumentSupportPage>(studentShell);
    ASSERT_NE(documents, nullptr);
    // Queues the file name and bytes that the next pick returns, so the upload button reads these
    // bytes and opens no dialog.
    picker->chooseNext({ QStringLiteral("passport.pdf"), kPassportBytes });
    QTest::mouseClick(documents->uploadButton(kPassport), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return studentWindow.notice() == u"Passport copy uploaded as passport.pdf"; }))
        << studentWindow.notice().toStdString();

    // ... and turns push alerts on for this desktop.
    QTest::mouseClick(studentShell->profileButton(), Qt::LeftButton);
    settle();
    auto* profile = qobject_cast<StudentProfilePage*>(studentWindow.top());
    ASSERT_NE(profile, nullptr);
    profile->pushSwitch()->click();
    ASSERT_TRUE(runUntil([&] { return studentWindow.notice() == u"Push alerts are now active on this device."; }))
        << studentWindow.notice().toStdString();
    studentWindow.navigator().pop();
    settle();
    // The listener is connected only after push is active and the profile page is gone, so only
    // messages sent later are counted; pushed lives until the test ends, which keeps the captured
    // reference valid.
    QList<PushMessage> pushed;
    QObject::connect(&studentWindow.services.get<PushMessaging>(), &PushMessaging::foregroundMessage,
        [&pushed](const PushMessage& message) { pushed.append(message); });
    // Baseline for the last checks, which only need the count to have grown.
    const int unreadBefore = studentWindow.store().unreadNotificationCount(kNadia);

    // The advisor, on another desktop and another server, signs in and finds both.
    LoginPage* login = advisor.openSignIn(UserRole::staff);
    ASSERT_NE(login, nullptr);
    advisor.signIn(login, kAdvisor, QString::fromUtf8(kRoadPassword));
    ASSERT_NE(advisor.arriveAt<StaffDashboard>(), nullptr) << advisorWindow.notice().toStdString();
    // The student record reaches the advisor's store from the other server at its own pace, so it
    // is polled.
    ASSERT_TRUE(runUntil([&] { return advisorWindow.store().findStudent(kNadia) != nullptr; }))
        << "the student registered on the other desktop never reached the advisor";

    auto* consultations = openStaffTab<StaffConsultationsTab>(QStringLiteral("Consults"));
    ASSERT_NE(consultations, nullptr);
    ASSERT_TRUE(runUntil([&] {
        for (const StaffConsultationsTab::Row& row : consultations->rows())
            if ((row.title->text() + row.subtitle->text()).contains(u"Nadia Fernando"))
                return true;
        return false;
    })) << "the advisor does not see the student's booking";

    auto* students = openStaffTab<StaffStudentsTab>(QStringLiteral("Students"));
    ASSERT_NE(students, nullptr);
    StudentCaseCard* card = nullptr;
    // The pointer is assigned inside the lambda, so the poll that succeeds leaves the card in
    // hand.
    ASSERT_TRUE(runUntil([&] { return (card = students->cardFor(kNadia)) != nullptr; }));
    StaffDocumentRow* passport = nullptr;
    ASSERT_TRUE(runUntil([&] {
        for (StaffDocumentRow* row : card->findChildren<StaffDocumentRow*>())
            if (row->fileName() == u"passport.pdf" && row->control() == row->downloadButton())
                passport = row;
        return passport != nullptr;
    })) << "the advisor cannot reach the student's upload";
    // Counting the opened entries before the click lets the wait look for exactly one new entry,
    // whose local file is then compared byte for byte with what the student uploaded.
    const size_t openedBefore = advisorWindow.launcher->opened().size();
    QTest::mouseClick(passport->downloadButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return advisorWindow.launcher->opened().size() == openedBefore + 1; }))
        << advisorWindow.notice().toStdString();
    QFile opened(advisorWindow.launcher->opened().back().toLocalFile());
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly)) << opened.fileName().toStdString();
    EXPECT_EQ(opened.readAll(), kPassportBytes) << "the advisor opened another file than the student uploaded";

    // The advisor moves the case on.
    QTest::mouseClick(card->button(QStringLiteral("updateCase")), Qt::LeftButton);
    StudentCaseDialog* dialog = nullptr;
    ASSERT_TRUE(runUntil(
        [&] { return (dialog = qobject_cast<StudentCaseDialog*>(advisorWindow.frame().topDialog())) != nullptr; }));
    const QString stage = QStringLiteral("Offer received");
    // findText gives -1 for a missing entry; asserting first stops setCurrentIndex from being
    // handed -1.
    ASSERT_GE(dialog->stageChoice()->findText(stage), 0);
    dialog->stageChoice()->setCurrentIndex(dialog->stageChoice()->findText(stage));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // The advisor's own store must show the new stage before the student's side is checked.
    ASSERT_TRUE(runUntil([&] { return advisorWindow.store().findStudent(kNadia)->applicationStage == stage; }))
        << advisorWindow.notice().toStdString();
    settle();

    // The student's desktop is told at once...
    ASSERT_TRUE(runUntil([&] { return !pushed.isEmpty(); })) << "no push message reached the student's desktop";
    EXPECT_TRUE(pushed.first().hasNotification);
    EXPECT_TRUE(pushed.first().data.value(QStringLiteral("body")).toText().contains(stage))
        << pushed.first().data.value(QStringLiteral("body")).toText().toStdString();

    // ... and the student, signing in again on their own desktop, sees the change.
    student.signOut();
    ASSERT_FALSE(HasFatalFailure());
    LoginPage* again = student.openSignIn(UserRole::student);
    ASSERT_NE(again, nullptr);
    student.signIn(again, kNadia, kStudentPassword);
    studentShell = student.arriveAt<StudentShell>();
    ASSERT_NE(studentShell, nullptr);
    // After signing in again the student's store refills asynchronously, so the stage is polled
    // before the notifications are read.
    ASSERT_TRUE(runUntil([&] {
        const StudentRecord* self = studentWindow.store().findStudent(kNadia);
        return self && self->applicationStage == stage;
    }));
    bool told = false;
    // told stays true once any entry's detail starts with the stage sentence.
    for (const StudentNotificationEntry& entry : studentWindow.store().notificationsForStudent(kNadia))
        told = told || entry.detail.startsWith(QStringLiteral("Your overall case stage is now ") + stage);
    EXPECT_TRUE(told) << "the student was not told of the new stage";
    EXPECT_GT(studentWindow.store().unreadNotificationCount(kNadia), unreadBefore);
    // The badge shows unread notifications plus unread live updates together, passed through
    // badgeText.
    EXPECT_EQ(studentShell->badge()->text(),
        StudentShell::badgeText(studentWindow.store().unreadNotificationCount(kNadia)
            + studentWindow.store().unreadLiveUpdateCount(kNadia)));
}

} // namespace
} // namespace velmora::test
