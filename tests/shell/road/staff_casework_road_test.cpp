// Casework on the whole road against the embedded services: a registered student's
// card in the staff workspace logs a contact, adds a note, recommends a course and
// shares a document; the contact shows in the operations tab's Comms, and the student,
// signed in afterwards over the same data folder, finds the course and the document.

#include "tests/shell/road/road_journey.h"

#include "app/shell/kit/section_card.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/legal/legal_links.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/login_page.h"
#include "app/shell/road/student_register_page.h"
#include "app/staff/operations/operations_row_list.h"
#include "app/staff/operations/staff_operations_tab.h"
#include "app/staff/workspace/course_recommendation_dialog.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/staff/workspace/staff_tabs.h"
#include "app/staff/workspace/staff_upload_document_dialog.h"
#include "app/staff/workspace/student_case_card.h"
#include "app/staff/workspace/student_case_dialogs.h"
#include "app/student/workspace/student_shell.h"
#include "platform/database/document_database.h"
#include "platform/os/scripted_file_picker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using StaffCaseworkRoad = RoadJourney;

// Whether a section card titled `title` somewhere under `root` shows a text holding `text`.
bool sectionShows(QWidget* root, const QString& title, const QString& text)
{
    // Walks every SectionCard under root, skipping hidden cards and those with another title. It
    // returns true at the first visible QLabel or Paragraph whose text contains text, and false
    // when none does, so the runUntil waits that call it keep polling until the content appears.
    for (SectionCard* card : root->findChildren<SectionCard*>()) {
        if (card->title() != title || !card->isVisible())
            continue;
        for (QLabel* label : card->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(text))
                return true;
        for (Paragraph* paragraph : card->findChildren<Paragraph*>())
            if (paragraph->isVisible() && paragraph->text().contains(text))
                return true;
    }
    return false;
}

// Waits for a top dialog of type Dialog and returns it, or null if none appears before runUntil
// gives up; topDialog is read again after the wait because the predicate keeps no result.
template <typename Dialog> Dialog* dialogOn(RoadWindow& window)
{
    if (!runUntil([&] { return qobject_cast<Dialog*>(window.frame().topDialog()) != nullptr; }))
        return nullptr;
    return qobject_cast<Dialog*>(window.frame().topDialog());
}

// True once the frame shows no dialog; false if one is still open when runUntil gives up.
bool dialogClosed(RoadWindow& window)
{
    return runUntil([&] { return window.frame().topDialog() == nullptr; });
}

TEST_F(StaffCaseworkRoad, StaffWorkOnACardReachesCommsAndTheStudentsOwnScreens)
{
    // add returns the picker as a FilePicker; the static_cast back is valid because the object
    // made here is a ScriptedFilePicker, which the upload step drives through chooseNext.
    auto& picker = static_cast<ScriptedFilePicker&>(
        window.services.add<FilePicker>(QStringLiteral("FilePickerPlugin"), std::make_unique<ScriptedFilePicker>()));
    DocumentDatabase& database = window.services.get<DocumentDatabase>();
    // One university with one course is stored before any screen reads the catalogue; the
    // recommendation dialog later waits for exactly one university and one course box.
    University northfield;
    northfield.id = QStringLiteral("northfield");
    northfield.name = QStringLiteral("Northfield University");
    Course analytics;
    analytics.name = QStringLiteral("MSc Health Analytics");
    analytics.level = QStringLiteral("Postgraduate");
    await(database.doc(QStringLiteral("universities/northfield")).set(northfield.toMap()));
    // The course is stored under its university's document, at a path ending in the course's slug.
    await(database.doc(QStringLiteral("universities/northfield/courses/") + analytics.slug()).set(analytics.toMap()));

    // The student registers through the screens, reaches her workspace and signs out, leaving a
    // record for the staff workspace to list.
    LoginPage* login = openSignIn(UserRole::student);
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login->createAccountButton(), Qt::LeftButton);
    auto* registration = qobject_cast<StudentRegisterPage*>(window.top());
    ASSERT_NE(registration, nullptr);
    typeInto(registration->nameField()->edit(), "Nadia Fernando");
    typeInto(registration->emailField()->edit(), kNadia);
    typeInto(registration->phoneField()->edit(), "+94 77 123 4567");
    typeInto(registration->passwordField()->edit(), kStudentPassword);
    QTest::mouseClick(registration->termsCard()->checkBox(), Qt::LeftButton);
    QTest::mouseClick(registration->createButton(), Qt::LeftButton);
    ASSERT_NE(arriveAt<StudentShell>(), nullptr);
    signOut();

    window.addAccount("admin@velmora.test");
    StaffShell* shell = signInToStaffWorkspace("admin@velmora.test");
    ASSERT_NE(shell, nullptr);
    StaffStudentsTab* tab = showStudents(shell, kNadia);
    ASSERT_NE(tab, nullptr);
    // The card is looked up from the tab each time it is needed instead of being held as a
    // pointer.
    const auto card = [&] { return tab->cardFor(kNadia); };

    // A logged contact.
    QTest::mouseClick(card()->button("logContact"), Qt::LeftButton);
    auto* contact = dialogOn<CommunicationLogDialog>(window);
    ASSERT_NE(contact, nullptr);
    QTest::keyClicks(contact->summaryField(), "Called about the CAS interview");
    QTest::keyClicks(contact->nextStepField(), "Book a mock interview");
    QTest::mouseClick(contact->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogClosed(window)) << window.notice().toStdString();

    // An internal note.
    QTest::mouseClick(card()->button("addNote"), Qt::LeftButton);
    auto* note = dialogOn<StaffNoteDialog>(window);
    ASSERT_NE(note, nullptr);
    QTest::keyClicks(note->noteField(), "Prefers calls after 5pm");
    QTest::mouseClick(note->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogClosed(window)) << window.notice().toStdString();

    // A recommended course: the dialog lists the catalogue once it has been read.
    QTest::mouseClick(card()->button("recommendCourses"), Qt::LeftButton);
    auto* recommend = dialogOn<StaffCourseRecommendationDialog>(window);
    ASSERT_NE(recommend, nullptr);
    // The university list fills only after the catalogue has been read, hence the wait for its
    // single entry.
    ASSERT_TRUE(runUntil([&] { return recommend->universityChoice()->count() == 1; }));
    recommend->universityChoice()->setFocus();
    // Key_Down on the focused box changes its selection as a keyboard user would, and the dialog
    // then lists that university's courses.
    QTest::keyClick(recommend->universityChoice(), Qt::Key_Down);
    ASSERT_TRUE(runUntil([&] { return recommend->courseBoxes().size() == 1; }));
    window.settleLaunch();
    // Clicked 8 pixels in from the box's top-left corner rather than at its centre, which is
    // QTest's default.
    QTest::mouseClick(recommend->courseBoxes().first(), Qt::LeftButton, {}, QPoint(8, 8));
    // On failure, the message gives the box's checked state, visibility and width, the number of
    // selected slugs and the box count.
    ASSERT_TRUE(recommend->sendButton()->isEnabled())
        << recommend->courseBoxes().first()->isChecked() << " " << recommend->courseBoxes().first()->isVisible() << " "
        << recommend->courseBoxes().first()->width() << " " << recommend->selectedSlugs().size() << " "
        << recommend->courseBoxes().size();
    QTest::keyClicks(recommend->noteField(), "Fits your nursing background");
    QTest::mouseClick(recommend->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogClosed(window)) << window.notice().toStdString();
    // The notice carries the number of courses sent and the student's name.
    EXPECT_EQ(window.notice(), "Recommended 1 course(s) for Nadia Fernando.");

    // A shared document.
    picker.chooseNext({ QStringLiteral("cas-checklist.pdf"), QByteArray("%PDF-1.7 checklist") });
    QTest::mouseClick(card()->button("uploadDocument"), Qt::LeftButton);
    auto* upload = dialogOn<StaffUploadDocumentDialog>(window);
    ASSERT_NE(upload, nullptr);
    QTest::mouseClick(upload->chooseButton(), Qt::LeftButton);
    // The dialog shows the file name once the picker has answered; the title and upload wait for
    // that.
    ASSERT_TRUE(runUntil([&] { return upload->fileName() == "cas-checklist.pdf"; }));
    typeInto(upload->titleField(), "CAS checklist");
    QTest::mouseClick(upload->uploadButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogClosed(window)) << window.notice().toStdString();
    EXPECT_EQ(window.notice(), "Document uploaded to the student portal.");

    // The contact in the operations tab's Comms.
    StaffChoiceBar* bar = shell->navigationBar();
    // The operations tab's button is found by the position of its label among the bar's labels.
    QTest::mouseClick(bar->button(int(bar->labels().indexOf(staffTabLabel(StaffTab::operations)))), Qt::LeftButton);
    auto* operations = qobject_cast<StaffOperationsTab*>(shell->currentTab());
    ASSERT_NE(operations, nullptr);
    QTest::mouseClick(operations->segmentButton("Comms"), Qt::LeftButton);
    OperationsRowList* comms = operations->rowList("Comms");
    ASSERT_NE(comms, nullptr);
    // The contact's summary is the row title and its next step ends the row detail after a line
    // break, as Next: followed by the step; the rows are polled until that row appears.
    ASSERT_TRUE(runUntil([&] {
        for (const OperationsRow& row : comms->shownRows())
            if (row.title == "Called about the CAS interview")
                return row.detail.endsWith("\nNext: Book a mock interview");
        return false;
    }));
    signOut();

    // The student, in a session of their own over the same data folder.
    login = openSignIn(UserRole::student);
    ASSERT_NE(login, nullptr);
    signIn(login, kNadia, kStudentPassword);
    auto* student = arriveAt<StudentShell>();
    ASSERT_NE(student, nullptr);
    QTest::mouseClick(student->navigationBar()->button("Explore"), Qt::LeftButton);
    // The recommendation shows on Explore under Recommended by staff, and the shared document on
    // Documents by its title rather than its file name.
    EXPECT_TRUE(runUntil([&] { return sectionShows(student, "Recommended by staff", "MSc Health Analytics"); }));
    QTest::mouseClick(student->navigationBar()->button("Documents"), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return sectionShows(student, "Documents from Velmora", "CAS checklist"); }));
}

} // namespace
} // namespace velmora::test
