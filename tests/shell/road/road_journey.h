#pragma once

// A journey along the main road in one window against the embedded services: choose a
// workspace, sign in, arrive, sign out.

#include "tests/shell/road/road_fixture.h"

#include "app/records/seed_catalogue.h"
#include "app/shell/legal/legal_links.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/login_page.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/road/student_register_page.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/student/workspace/consultation_page.h"
#include "app/student/workspace/student_chat_page.h"
#include "app/student/workspace/student_profile_page.h"
#include "app/student/workspace/student_shell.h"
#include "platform/database/document_database.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {

// The student the journeys register through the form, and the password students pick
// there.
inline const QString kNadia = QStringLiteral("nadia@example.com");
inline const QString kStudentPassword = QStringLiteral("first steps 1");

// The built-in catalogue, written into the window's database the way the seeding tool
// writes it.
inline void seedCatalogue(RoadWindow& window)
{
    DocumentDatabase& db = window.staffDocuments();
    for (const University& university : universityRepository()) {
        const DocumentReference document = db.collection(QStringLiteral("universities")).doc(university.id);
        await(document.set(university.toMap()));
        for (const Course& course : university.courses)
            await(document.collection(QStringLiteral("courses")).doc(course.slug()).set(course.toMap()));
    }
}

// Drives one window along the road: choose a workspace, register or sign in, arrive,
// sign out.
class RoadDriver {
public:
    explicit RoadDriver(RoadWindow& window)
        : window(window)
    {
    }

    // Starts the window and waits for the role chooser.
    void startAtChooser()
    {
        window.start();
        ASSERT_NE(window.awaitChooser(), nullptr);
    }

    RoleGatewayPage* chooser() const { return qobject_cast<RoleGatewayPage*>(window.router()->currentChild()); }

    LoginPage* openSignIn(UserRole role)
    {
        RoleGatewayPage* page = chooser();
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        QTest::mouseClick(
            role == UserRole::staff ? page->staffCard() : page->studentCard(), Qt::LeftButton, {}, QPoint(40, 40));
        return qobject_cast<LoginPage*>(window.top());
    }

    void signIn(LoginPage* page, const QString& email, const QString& password)
    {
        typeInto(page->emailField()->edit(), email);
        typeInto(page->passwordField()->edit(), password);
        QTest::keyClick(page->passwordField()->edit(), Qt::Key_Return);
    }

    // Fills the registration form from the student sign-in page, ticks the terms and
    // presses "Create".
    void registerStudent(const QString& name, const QString& email, const QString& password)
    {
        LoginPage* login = openSignIn(UserRole::student);
        ASSERT_NE(login, nullptr);
        QTest::mouseClick(login->createAccountButton(), Qt::LeftButton);
        auto* registration = qobject_cast<StudentRegisterPage*>(window.top());
        ASSERT_NE(registration, nullptr);
        typeInto(registration->nameField()->edit(), name);
        typeInto(registration->emailField()->edit(), email);
        typeInto(registration->phoneField()->edit(), "+94 77 123 4567");
        typeInto(registration->passwordField()->edit(), password);
        QTest::mouseClick(registration->termsCard()->checkBox(), Qt::LeftButton);
        QTest::mouseClick(registration->createButton(), Qt::LeftButton);
    }

    // Waits for the fresh router that a sign-in or registration puts in place, and for
    // it to show its destination.
    template <typename Destination> Destination* arriveAt()
    {
        EXPECT_TRUE(runUntil([&] { return window.router() && window.navigator().depth() == 1; }))
            << window.notice().toStdString();
        window.settleLaunch();
        return qobject_cast<Destination*>(window.router()->currentChild());
    }

    // Signs in from the chooser as staff and waits for the staff workspace and its tabs;
    // null, with the window's notice in the failure, where the road stops short.
    StaffShell* signInToStaffWorkspace(const QString& email)
    {
        LoginPage* login = openSignIn(UserRole::staff);
        if (!login)
            return nullptr;
        signIn(login, email, QString::fromUtf8(kRoadPassword));
        auto* dashboard = arriveAt<StaffDashboard>();
        auto* shell = dashboard ? dashboard->findChild<StaffShell*>() : nullptr;
        EXPECT_NE(shell, nullptr) << window.notice().toStdString();
        if (!shell || !runUntil([&] { return shell->navigationBar() && shell->navigationBar()->count() > 0; }))
            return nullptr;
        return shell;
    }

    // Shows the staff's Students tab and waits until `student`'s card is on it.
    StaffStudentsTab* showStudents(StaffShell* shell, const QString& student)
    {
        StaffChoiceBar* bar = shell->navigationBar();
        QTest::mouseClick(bar->button(int(bar->labels().indexOf("Students"))), Qt::LeftButton);
        auto* tab = qobject_cast<StaffStudentsTab*>(shell->currentTab());
        EXPECT_NE(tab, nullptr);
        if (!tab || !runUntil([&] { return tab->cardFor(student) != nullptr; }))
            return nullptr;
        return tab;
    }

    // Shows a tab of the student's workspace by its label.
    void openTab(StudentShell* shell, const QString& label)
    {
        const int index = int(shell->tabLabels().indexOf(label));
        ASSERT_GE(index, 0) << label.toStdString();
        QTest::mouseClick(shell->navigationBar()->buttons().at(index), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return shell->shownIndex() == index; }));
        window.settleLaunch();
    }

    // The page of type Page the shown tab is or holds.
    template <typename Page> static Page* shownPage(StudentShell* shell)
    {
        if (auto* page = qobject_cast<Page*>(shell->shownPage()))
            return page;
        return shell->shownPage()->findChild<Page*>();
    }

    // Picks a topic and the first offered slot, types a note and books; the page's
    // history then holds one more row.
    void book(ConsultationPage* page, const QString& topic, const QString& note)
    {
        ASSERT_TRUE(runUntil([&] { return !page->slotCards().isEmpty(); }))
            << "no consultation slot is offered to a new student";
        const int before = int(page->historyRows().size());
        for (ConsultationChoiceCard* card : page->topicCards())
            if (card->label() == topic)
                QTest::mouseClick(card, Qt::LeftButton);
        ASSERT_EQ(page->selectedTopic(), topic);
        QTest::mouseClick(page->slotCards().first(), Qt::LeftButton);
        typeInto(page->notesField(), note);
        QTest::mouseClick(page->bookButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return page->historyRows().size() == before + 1; }))
            << window.notice().toStdString();
    }

    // A student signs out from the profile page, staff from their workspace.
    void signOut()
    {
        QPointer<SessionRouter> before = window.router();
        QWidget* workspace = window.router()->currentChild();
        if (auto* student = qobject_cast<StudentShell*>(workspace)) {
            QTest::mouseClick(student->profileButton(), Qt::LeftButton);
            auto* profile = qobject_cast<StudentProfilePage*>(window.top());
            ASSERT_NE(profile, nullptr);
            QPushButton* button = profile->signOutButton();
            EXPECT_EQ(button->text(), "Sign out of student workspace");
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (auto* button = workspace->findChild<QPushButton*>(QStringLiteral("signOutButton"))) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            // The staff workspace signs out from its settings menu.
            auto* settings = workspace->findChild<QToolButton*>(QStringLiteral("staffSettingsButton"));
            ASSERT_NE(settings, nullptr);
            QTest::mouseClick(settings, Qt::LeftButton);
            auto* menu = workspace->findChild<QMenu*>(QStringLiteral("staffSettingsMenu"));
            ASSERT_TRUE(menu && runUntil([menu] { return menu->isVisible(); }));
            QAction* signOut = menu->findChild<QAction*>(QStringLiteral("signOut"));
            ASSERT_NE(signOut, nullptr);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(signOut).center());
        }
        ASSERT_TRUE(runUntil([&] { return window.router() && window.router() != before.data(); }));
        EXPECT_EQ(window.router()->currentKey(), "launch-experience");
        window.settleLaunch();
        EXPECT_NE(window.awaitChooser(), nullptr);
    }

    RoadWindow& window;
};

// The window a journey owns, made before the driver that holds it.
struct OwnRoadWindow {
    OwnRoadWindow(RoadWindow::Documents documents, int server)
        : ownWindow(true, QSize(1000, 800), documents, server)
    {
    }
    RoadWindow ownWindow;
};

class RoadJourney : public ::testing::Test, private OwnRoadWindow, public RoadDriver {
protected:
    explicit RoadJourney(RoadWindow::Documents documents = RoadWindow::Documents::Embedded, int server = 0)
        : OwnRoadWindow(documents, server)
        , RoadDriver(ownWindow)
    {
    }

    void SetUp() override { startAtChooser(); }
};

} // namespace velmora::test
