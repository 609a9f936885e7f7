// Both workspaces by keys alone, in one window against the embedded services: a new
// student registers, sends a course choice to staff, books a consultation on the
// second topic and the second slot, and posts in the community; a staff member finds
// a student's case and logs a contact. Tab, Space, Return and Escape only: no mouse
// event, no call into the store behind the screens.

#include "tests/shell/road/road_journey.h"

#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/staff/workspace/staff_tabs.h"
#include "app/staff/workspace/student_case_card.h"
#include "app/staff/workspace/student_case_dialogs.h"
#include "app/student/discovery/student_community_page.h"
#include "app/student/discovery/student_explore_page.h"
#include "app/student/discovery/university_detail_page.h"
#include "app/student/workspace/consultation_page.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>

#include <functional>

namespace velmora::test {
namespace {

// Adds keyboard helpers on top of RoadJourney: they find the focused widget, walk the focus with
// Tab until a test condition holds, and describe the focus when a step fails. The `window`,
// `settle`, `runUntil`, `chooser` and `arriveAt` used here belong to RoadJourney.
class KeyboardJourney : public RoadJourney {
protected:
    // Every helper reads the focus afresh through this call instead of keeping a widget pointer.
    // The result is null when no widget has the focus.
    static QWidget* focused() { return QApplication::focusWidget(); }

    // Controls are matched by this accessible Name, the text a screen reader announces for them.
    // It returns an empty string for a null widget or for one that has no accessible interface.
    static QString spokenName(QWidget* widget)
    {
        QAccessibleInterface* reader = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
        return reader ? reader->text(QAccessible::Name) : QString();
    }

    // Presses Tab until the focused widget is one `reached` accepts; false when a full
    // round of the page never gets there.
    bool tabTo(const std::function<bool(QWidget*)>& reached, Qt::KeyboardModifiers modifiers = {})
    {
        // A person's next key comes after the window has shown what the last one did:
        // controls that a page lays out on a later turn are on show by then.
        settle();
        // The condition is checked before each press, so a target that already has the focus costs
        // no key. The 400-press cap turns a target that Tab never reaches into a false result
        // instead of an endless loop.
        for (int step = 0; step < 400; ++step) {
            if (focused() && reached(focused()))
                return true;
            // When nothing has the focus, the key goes to the top page so that Tab can still start
            // the focus chain.
            QTest::keyClick(focused() ? focused() : window.top(), Qt::Key_Tab, modifiers);
        }
        return false;
    }
    bool tabTo(QWidget* target)
    {
        // Matches by identity, so only this exact widget ends the walk.
        return tabTo([target](QWidget* w) { return w == target; });
    }
    // The control a screen reader calls `name`.
    bool tabToNamed(const QString& name)
    {
        // Capturing `name` by reference is fine here because tabTo finishes before this function
        // returns.
        return tabTo([&name](QWidget* w) { return spokenName(w) == name; });
    }
    // The default key is Space, which presses a focused button and toggles a focused check box.
    // Return and Escape are passed in explicitly.
    static void press(Qt::Key key = Qt::Key_Space) { QTest::keyClick(focused(), key); }

    // Where the focus is, for a failure's message.
    std::string where() const
    {
        // With no focus, the message gathers the likely causes: whether the window is active,
        // whether the page is disabled, whether a dialog or pop-up is open, and what the view's
        // own focus child is.
        QWidget* focus = focused();
        if (!focus)
            return std::string(QApplication::activeWindow() ? "the focus is on no widget" : "the window is not active")
                + (window.top()->isEnabled() ? "" : ", the page takes no input")
                + (window.frame().topDialog() ? ", a dialog is open" : "")
                + (QApplication::activePopupWidget() ? ", a pop-up is open" : "") + ", the window's focus child is "
                + (window.view->focusWidget() ? window.view->focusWidget()->metaObject()->className() : "none");
        // With a focus, the message reads as class#objectName followed by the spoken name in
        // quotes, so a failure shows both the widget and what a screen reader would say.
        return "the focus is on " + std::string(focus->metaObject()->className()) + '#'
            + focus->objectName().toStdString() + " \"" + spokenName(focus).toStdString() + '"';
    }

    // The page of type `Page` that `shown` is or holds.
    template <typename Page> static Page* pageIn(QWidget* shown)
    {
        // The cast comes first so that a page shown directly matches. Otherwise the shown widget's
        // children are searched. The result is null when `shown` is null or holds no such page.
        if (auto* page = qobject_cast<Page*>(shown))
            return page;
        return shown ? shown->findChild<Page*>() : nullptr;
    }

    // Opens the More menu from the keyboard and takes `entry` in it with the arrow keys.
    void chooseFromMore(const QString& entry)
    {
        // ASSERT in a void helper only returns from the helper. Callers follow it with
        // HasFatalFailure() to stop the test.
        ASSERT_TRUE(tabToNamed(QStringLiteral("More"))) << where();
        // The timer is queued before the key that opens the menu, so it runs on a later turn once
        // the pop-up exists. If no QMenu is the active pop-up, it does nothing, and the caller's
        // later check for the page fails.
        QTimer::singleShot(0, [entry] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // The platform hands the pop-up the activation on a later turn; keys that
            // close it before then would leave the closed pop-up active once it comes.
            runUntil([menu] { return QGuiApplication::focusWindow() == menu->windowHandle(); });
            // Each Down moves the menu's active action by one. The loop stops once the active
            // action's text equals `entry`, or after 10 steps. Return then triggers whatever
            // action is active, even if `entry` was never found.
            for (int step = 0; step < 10 && !(menu->activeAction() && menu->activeAction()->text() == entry); ++step)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // Return on the focused More control opens the menu that the queued timer then drives.
        press(Qt::Key_Return);
        settle();
    }

    // Walks the chooser, the sign-in page and the registration page by keys alone. It returns the
    // student shell, or null after recording a non-fatal failure, so callers ASSERT on the result.
    StudentShell* registerByKeys()
    {
        // Each step can `return missed(...)`. This records which control Tab never reached,
        // together with where the focus was.
        const auto missed = [this](const char* what) -> StudentShell* {
            ADD_FAILURE() << "Tab never reaches " << what << "; " << where();
            return nullptr;
        };
        RoleGatewayPage* page = chooser();
        // EXPECT and an explicit return stand in for ASSERT, which cannot be used in a function
        // that returns a pointer.
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        if (!tabTo(page->studentCard()->enterButton()))
            return missed("the student card");
        press();
        auto* login = qobject_cast<LoginPage*>(window.top());
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        EXPECT_EQ(focused(), login->emailField()->edit()) << "the sign-in page opens in its e-mail field";
        if (!tabTo(login->createAccountButton()))
            return missed("\"New student? Create an account\"");
        press();
        auto* registration = qobject_cast<StudentRegisterPage*>(window.top());
        EXPECT_NE(registration, nullptr);
        if (!registration)
            return nullptr;
        // tabTo wraps around the page, so each field is reached whatever its place in the Tab
        // order. The text then goes to the field that holds the focus.
        const QList<std::pair<AuthFormField*, QString>> typed { { registration->nameField(), "Nadia Fernando" },
            { registration->emailField(), kNadia }, { registration->phoneField(), "+94 77 123 4567" },
            { registration->passwordField(), kStudentPassword } };
        for (const auto& [field, text] : typed) {
            if (!tabTo(field->edit()))
                return missed("a registration field");
            QTest::keyClicks(focused(), text);
        }
        // Space on the focused terms check box ticks it.
        if (!tabTo(registration->termsCard()->checkBox()))
            return missed("the terms box");
        press();
        // Return in the intake field submits the form. arriveAt then waits for the student shell
        // to appear.
        if (!tabTo(registration->intakeField()->edit()))
            return missed("the intake field");
        press(Qt::Key_Return);
        return arriveAt<StudentShell>();
    }
};

TEST_F(KeyboardJourney, AStudentChoosesACourseBooksTheSecondTopicAndSlotAndPosts)
{
    seedCatalogue(window);
    // The 600-pixel width is meant to put the shell into its narrow layout. The wait below
    // confirms the layout before any Tab is pressed.
    window.view->resize(600, 800);
    StudentShell* student = registerByKeys();
    ASSERT_NE(student, nullptr) << window.notice().toStdString();
    ASSERT_TRUE(runUntil([&] { return student->isNarrowLayout(); }));
    VelmoraStore& store = window.store();

    // A course choice, sent to staff from the explorer.
    ASSERT_TRUE(tabTo(student->navigationBar()->button("Explore"))) << where();
    press();
    auto* explorer = pageIn<StudentExplorePage>(student->shownPage());
    ASSERT_NE(explorer, nullptr);
    // The search box is found by its object name and is then reached with Tab like any other
    // control.
    auto* search = explorer->findChild<QLineEdit*>(QStringLiteral("exploreSearch"));
    ASSERT_TRUE(tabTo(search)) << where();
    QTest::keyClicks(focused(), "University of Manchester");
    // Search results can appear on a later turn, so the whole Tab walk is retried until a details
    // button exists and takes the focus.
    ASSERT_TRUE(runUntil([&] { return tabTo([](QWidget* w) { return w->objectName() == "viewDetailsButton"; }); }))
        << where();
    press();
    auto* detail = qobject_cast<UniversityDetailPage*>(window.top());
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(tabTo([](QWidget* w) { return w->objectName() == "selectCourseButton"; })) << where();
    QWidget* select = focused();
    press();
    // The store is polled only to observe the result. The choice itself was made by the key press
    // alone.
    ASSERT_TRUE(runUntil([&] {
        return store.selectedCourseForUniversity(kNadia, detail->university().id).has_value();
    })) << window.notice().toStdString();
    // The focus waits on the page while the choice is saved, and comes back after.
    ASSERT_TRUE(runUntil([&] { return select->isEnabled(); }));
    EXPECT_EQ(focused(), select) << "the focus stays on the button that chose the course; " << where();
    // Escape leaves the detail page. settleLaunch lets the router show the student shell again
    // before the next check.
    press(Qt::Key_Escape);
    window.settleLaunch();
    ASSERT_EQ(window.router()->currentChild(), student);
    // The toggle's spoken name changes its prefix from "Select for proceed: " to "Included for
    // proceed: " when Space is pressed. The focus has to stay on the toggle through that change.
    ASSERT_TRUE(tabTo([](QWidget* w) { return spokenName(w).startsWith("Select for proceed: "); })) << where();
    QWidget* mark = focused();
    press();
    EXPECT_TRUE(spokenName(mark).startsWith("Included for proceed: "));
    EXPECT_EQ(focused(), mark);
    ASSERT_TRUE(tabToNamed(QStringLiteral("Proceed with Selected"))) << where();
    press();
    ASSERT_TRUE(runUntil([&] { return !store.applicationRequestLabels(kNadia).isEmpty(); }))
        << window.notice().toStdString();

    // A consultation on the second topic and the second slot.
    chooseFromMore(QStringLiteral("Consultation booking"));
    // Stops the test if chooseFromMore failed one of its own assertions.
    ASSERT_FALSE(HasFatalFailure());
    auto* consult = pageIn<ConsultationPage>(window.top());
    ASSERT_NE(consult, nullptr);
    // The test uses index 1 of the slot cards, so it waits until at least two are shown.
    ASSERT_TRUE(runUntil([&] { return consult->slotCards().size() >= 2; }));
    ASSERT_TRUE(tabTo(consult->topicCards().at(1))) << where();
    press(Qt::Key_Space);
    // The topic is read from the same list by the same index, so the expected value follows the
    // page's order.
    const QString topic = ConsultationPage::topics().at(1);
    EXPECT_EQ(consult->selectedTopic(), topic);
    ConsultationChoiceCard* slot = consult->slotCards().at(1);
    // The slot's label is read before the press so that it can be compared with both the page's
    // selection and the stored record.
    const QString slotLabel = slot->property("displayLabel").toString();
    ASSERT_TRUE(tabTo(slot)) << where();
    // Return on a slot card selects it, just as Space did for the topic card.
    press(Qt::Key_Return);
    EXPECT_EQ(consult->selectedSlot(), slotLabel);
    ASSERT_TRUE(tabTo(consult->notesField())) << where();
    QTest::keyClicks(focused(), "Which documents do I need?");
    // Tab has to move the focus out of the plain-text notes field. The unchanged text checked
    // below proves that no tab character was inserted.
    press(Qt::Key_Tab);
    EXPECT_EQ(consult->notesField()->toPlainText(), "Which documents do I need?");
    ASSERT_EQ(focused(), consult->bookButton()) << "Tab leaves the notes for the button";
    press();
    ASSERT_TRUE(runUntil([&] { return consult->historyRows().size() == 1; })) << window.notice().toStdString();
    // Only one history row exists at this point, so the first stored consultation is the one just
    // booked.
    const ConsultationRecord& booked = store.consultations.first();
    EXPECT_EQ(booked.topic, topic);
    EXPECT_EQ(booked.timeSlot, slotLabel);
    ASSERT_TRUE(runUntil([&] { return consult->bookButton()->isEnabled(); }));
    EXPECT_EQ(focused(), consult->bookButton()) << "the focus stays on the button that booked";
    press(Qt::Key_Escape);
    settle();

    // A post in the community group of the chosen university.
    chooseFromMore(QStringLiteral("Community"));
    ASSERT_FALSE(HasFatalFailure());
    auto* community = pageIn<StudentCommunityPage>(window.top());
    ASSERT_NE(community, nullptr);
    ASSERT_TRUE(tabTo(community->nicknameField())) << where();
    QTest::keyClicks(focused(), "Nadia F");
    ASSERT_TRUE(tabTo(community->consentBox())) << where();
    press();
    ASSERT_TRUE(tabTo(community->joinButton())) << where();
    press();
    // The post field becomes visible only after joining, so the test waits for it before tabbing
    // there.
    ASSERT_TRUE(runUntil([&] { return community->postField()->isVisible(); })) << window.notice().toStdString();
    ASSERT_TRUE(tabTo(community->postField())) << where();
    QTest::keyClicks(focused(), "Anyone else starting in Manchester?");
    press(Qt::Key_Tab);
    ASSERT_TRUE(tabTo(community->postButton())) << where();
    press();
    ASSERT_TRUE(runUntil([&] {
        return !store.communityPosts.isEmpty()
            && store.communityPosts.first().text == "Anyone else starting in Manchester?";
    })) << window.notice().toStdString();
    ASSERT_TRUE(runUntil([&] { return community->postButton()->isEnabled(); }));
    EXPECT_EQ(focused(), community->postButton()) << "never the way out of the community";
    // A second Space on the still-focused post button must not leave the community. The opt-in
    // flag checked afterwards is the proof.
    press();
    settle();
    EXPECT_TRUE(store.findStudent(kNadia)->communityOptIn) << "a second Space leaves nothing";
}

TEST_F(KeyboardJourney, AStaffMemberFindsAStudentsCaseAndLogsAContact)
{
    // A student who registered earlier, as the database holds them.
    const ValueMap nadia { { QStringLiteral("name"), QStringLiteral("Nadia Fernando") },
        { QStringLiteral("email"), kNadia }, { QStringLiteral("phone"), QStringLiteral("+94 77 123 4567") },
        { QStringLiteral("countryOfOrigin"), QStringLiteral("Sri Lanka") },
        { QStringLiteral("intake"), QStringLiteral("January 2027") }, { QStringLiteral("acceptedPolicies"), true } };
    // Writes the student's document straight into the database under the `students/` path with the
    // e-mail as its id. The write is awaited, so it exists before staff sign in.
    await(window.services.get<DocumentDatabase>().doc(QStringLiteral("students/") + kNadia).set(nadia));
    window.addAccount("admin@velmora.test");

    RoleGatewayPage* page = chooser();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(tabTo(page->staffCard()->enterButton())) << where();
    press();
    auto* login = qobject_cast<LoginPage*>(window.top());
    ASSERT_NE(login, nullptr);
    ASSERT_EQ(focused(), login->emailField()->edit());
    QTest::keyClicks(focused(), "admin@velmora.test");
    ASSERT_TRUE(tabTo(login->passwordField()->edit())) << where();
    QTest::keyClicks(focused(), QString::fromUtf8(kRoadPassword));
    press(Qt::Key_Return);
    auto* dashboard = arriveAt<StaffDashboard>();
    ASSERT_NE(dashboard, nullptr) << window.notice().toStdString();
    auto* shell = dashboard->findChild<StaffShell*>();
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(runUntil([&] { return shell->navigationBar() && shell->navigationBar()->count() > 0; }));

    StaffChoiceBar* bar = shell->navigationBar();
    // The Students button is found by the position of its label in the bar's labels.
    ASSERT_TRUE(tabTo(bar->button(int(bar->labels().indexOf("Students"))))) << where();
    press();
    auto* tab = qobject_cast<StaffStudentsTab*>(shell->currentTab());
    ASSERT_NE(tab, nullptr);
    // Case cards load on a later turn, so the test waits for this student's card before looking up
    // its button.
    ASSERT_TRUE(runUntil([&] { return tab->cardFor(kNadia) != nullptr; }));
    QPushButton* logContact = tab->cardFor(kNadia)->button("logContact");
    ASSERT_TRUE(tabTo(logContact)) << where();
    // The button's spoken name has to include the student's name, so that a screen reader tells
    // one card's button from another's.
    EXPECT_TRUE(spokenName(logContact).contains("Nadia Fernando")) << "the name says whose case it is";
    press();
    auto* contact = qobject_cast<CommunicationLogDialog*>(window.frame().topDialog());
    ASSERT_NE(contact, nullptr);
    ASSERT_TRUE(tabTo(contact->summaryField())) << where();
    QTest::keyClicks(focused(), "Called about the CAS interview");
    press(Qt::Key_Tab);
    ASSERT_TRUE(tabTo(contact->nextStepField())) << where();
    QTest::keyClicks(focused(), "Book a mock interview");
    // Return in the next-step field submits the dialog. The dialog closing and the stored log
    // entry are then awaited in that order.
    press(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() == nullptr; })) << window.notice().toStdString();
    ASSERT_TRUE(runUntil([&] {
        const auto log = window.store().communicationLogByStudent.find(kNadia);
        return log != window.store().communicationLogByStudent.end() && !log->second.isEmpty()
            && log->second.first().summary == "Called about the CAS interview";
    }));
    // The card is looked up again before comparing, so the check does not depend on the earlier
    // pointer still being valid.
    EXPECT_EQ(focused(), tab->cardFor(kNadia)->button("logContact")) << "back on the button that opened the dialog";
}

} // namespace
} // namespace velmora::test
