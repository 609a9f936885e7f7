// Accommodation on the whole road against the embedded services, with the partner
// feed on a loopback port nobody listens on: a student registers, searches (the
// built-in listings stand in and the feed is marked as failing), sends two listings to
// staff and uploads a passport scan; staff then see both on the student's card.

#include "tests/shell/road/road_journey.h"

#include "app/records/deployment_settings.h"
#include "app/shell/legal/legal_links.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/login_page.h"
#include "app/shell/road/student_register_page.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/staff/workspace/student_case_card.h"
#include "app/student/discovery/accommodation_cards.h"
#include "app/student/discovery/accommodation_page.h"
#include "app/student/workspace/document_support_page.h"
#include "app/student/workspace/student_shell.h"
#include "platform/network/network_http_client.h"
#include "platform/os/scripted_file_picker.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using AccommodationRoad = RoadJourney;

// A loopback port that was free a moment ago and is closed now.
quint16 closedLoopbackPort()
{
    // Listening with the default port lets the system pick a free loopback port, and closing the
    // server frees it again, so a connection there is refused at once instead of waiting for a
    // timeout. If listen fails, the expectation records it and serverPort returns 0.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// findChildren searches recursively by default, so every label inside the widget counts, however
// deeply it is nested. A whole card can then be searched as one block of text, whichever label
// holds which line.
QStringList labelTexts(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

// The test crosses both roles in one window. The student's actions are checked twice: on the staff
// card's labels, and directly in the store's support cases.
TEST_F(AccommodationRoad, StudentSendsTwoListingsAndAScanThatStaffThenSee)
{
    // A copy is edited, so the window's own settings stay as they were; the partner values reach
    // the app only through the scoped object below.
    Settings settings = window.settings;
    // Every partner request now goes to the closed port and fails. That failure is what makes the
    // page show the built-in listings and a sync warning.
    settings.partner.apiBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
    settings.partner.partnerId = QStringLiteral("velmora-12345678");
    ScopedDeploymentSettings partner(settings);
    // A network client is registered before any page opens, so the partner request made when the
    // Stay tab loads goes out through it.
    window.services.add<HttpClient>(
        QStringLiteral("HttpClientService"), std::make_unique<NetworkHttpClient>(HttpSettings { 3000, 1000000 }));
    // The cast is valid because the object just added is a ScriptedFilePicker. The test keeps the
    // reference so it can queue the file that the upload will receive.
    auto& picker = static_cast<ScriptedFilePicker&>(
        window.services.add<FilePicker>(QStringLiteral("FilePickerPlugin"), std::make_unique<ScriptedFilePicker>()));

    // The student registers and opens the Stay tab.
    LoginPage* login = openSignIn(UserRole::student);
    // Each page pointer is asserted before use, because the next steps click through it.
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login->createAccountButton(), Qt::LeftButton);
    auto* registration = qobject_cast<StudentRegisterPage*>(window.top());
    ASSERT_NE(registration, nullptr);
    typeInto(registration->nameField()->edit(), "Lena Okafor");
    typeInto(registration->emailField()->edit(), "lena@example.com");
    typeInto(registration->phoneField()->edit(), "+44 7700 900123");
    typeInto(registration->passwordField()->edit(), "first steps 1");
    // The terms box is ticked before Create is pressed, as the registration form expects.
    QTest::mouseClick(registration->termsCard()->checkBox(), Qt::LeftButton);
    QTest::mouseClick(registration->createButton(), Qt::LeftButton);
    auto* shell = arriveAt<StudentShell>();
    ASSERT_NE(shell, nullptr);

    QTest::mouseClick(shell->navigationBar()->button(QStringLiteral("Stay")), Qt::LeftButton);
    // The tab is switched through the event loop, so the test waits until the shown page really is
    // the accommodation page before casting it.
    ASSERT_TRUE(runUntil([&] { return qobject_cast<AccommodationPage*>(shell->shownPage()); }));
    auto* page = qobject_cast<AccommodationPage*>(shell->shownPage());
    // Both conditions are awaited together, so the cards read below are the final list and not a
    // state taken mid-load.
    ASSERT_TRUE(runUntil([&] { return page->statusPill()->text() == u"Sync issue" && !page->isLoading(); }));
    // With the feed failing, the source pill names the built-in database and no further page of
    // results is offered.
    EXPECT_EQ(page->sourcePill()->text(), u"Velmora database");
    EXPECT_FALSE(page->loadMoreButton()->isVisible());
    const QList<AccommodationCard*> cards = page->resultCards();
    // Two listings are needed, because the case summary is later checked for two ids.
    ASSERT_GE(cards.size(), 2);

    // Two listings selected, then sent together.
    const QString firstId = cards[0]->listing().id;
    const QString secondId = cards[1]->listing().id;
    // Each click waits for its button's text to change, so the second selection starts only once
    // the first is registered.
    for (AccommodationCard* card : { cards[0], cards[1] }) {
        QTest::mouseClick(card->selectionButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return card->selectionButton()->text() == u"Selected to proceed"; }));
    }
    ASSERT_TRUE(runUntil([&] { return page->proceedButton()->isVisible(); }));
    QTest::mouseClick(page->proceedButton(), Qt::LeftButton);
    // On failure, the notice actually shown is printed beside the expected one.
    ASSERT_TRUE(runUntil([&] { return window.notice() == u"Your selected accommodation choices were sent to staff."; }))
        << window.notice().toStdString();

    // A passport scan on the Documents tab.
    QTest::mouseClick(shell->navigationBar()->button(QStringLiteral("Documents")), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return qobject_cast<DocumentSupportPage*>(shell->shownPage()); }));
    auto* documents = qobject_cast<DocumentSupportPage*>(shell->shownPage());
    // The file is queued before the upload button is pressed, because the picker hands it to the
    // next pick.
    picker.chooseNext(PickedFile { QStringLiteral("passport-scan.pdf"), QByteArray("%PDF-1.4 scan") });
    QTest::mouseClick(documents->uploadButton(QStringLiteral("Passport copy")), Qt::LeftButton);
    // Success is read from the store record found by the student's email, not from the page.
    ASSERT_TRUE(runUntil([&] {
        const StudentRecord* student = window.store().findStudent(QStringLiteral("lena@example.com"));
        return student && !student->uploadedDocuments.isEmpty();
    }));
    // The event loop runs for 200 ms more before the student signs out.
    processEventsFor(200);
    signOut();

    // Staff find both on the student's card.
    window.addAccount("admin@velmora.test");
    login = openSignIn(UserRole::staff);
    ASSERT_NE(login, nullptr);
    signIn(login, "admin@velmora.test", QString::fromUtf8(kRoadPassword));
    auto* dashboard = arriveAt<StaffDashboard>();
    ASSERT_NE(dashboard, nullptr);
    auto* staff = dashboard->findChild<StaffShell*>();
    ASSERT_NE(staff, nullptr);
    // The dashboard can appear before its navigation bar has buttons, so the test waits for at
    // least one.
    ASSERT_TRUE(runUntil([&] { return staff->navigationBar() && staff->navigationBar()->count() > 0; }));
    StaffChoiceBar* bar = staff->navigationBar();
    // The tab is chosen by its label. If no "Students" label exists, indexOf gives -1.
    QTest::mouseClick(bar->button(int(bar->labels().indexOf("Students"))), Qt::LeftButton);
    auto* tab = qobject_cast<StaffStudentsTab*>(staff->currentTab());
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(runUntil([&] { return tab->cardFor("lena@example.com") != nullptr; }));
    StudentCaseCard* card = tab->cardFor("lena@example.com");
    // The labels are joined with newlines, so one contains check covers text split across labels.
    // On failure, every label's text is printed.
    ASSERT_TRUE(runUntil([&] {
        const QStringList texts = labelTexts(card);
        return texts.join(u'\n').contains(u"Accommodation: Staff review requested")
            && texts.join(u'\n').contains(u"passport-scan.pdf");
    })) << labelTexts(card).join(u'\n').toStdString();

    // This scans every support case for an accommodation case of this student whose summary
    // contains both selected ids. It returns true from inside the loop at the first match.
    const auto caseNamesBoth = [&] {
        for (const SupportCase& supportCase : window.store().supportCases)
            if (supportCase.category == u"Accommodation" && supportCase.studentEmail == u"lena@example.com"
                && supportCase.summary.contains(firstId) && supportCase.summary.contains(secondId))
                return true;
        return false;
    };
    // The scan is polled through runUntil, since the case may be stored after the card already
    // shows.
    EXPECT_TRUE(runUntil(caseNamesBoth));
}

} // namespace
} // namespace velmora::test
