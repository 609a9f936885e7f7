// The staff students tab: the hero counts, the search, the card contents and the paging
// window, driven by clicks and keys.

#include "tests/staff/hero_stat.h"
#include "tests/staff/staff_harness.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/link_buttons.h"
#include "app/staff/workspace/staff_document_row.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_students_tab.h"
#include "app/staff/workspace/student_case_card.h"
#include "app/staff/workspace/student_casework.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Opens the workspace as the given member and clicks the navigation button whose label is
// "Students", finding it by its index in the bar's labels. Returns null when the workspace does
// not open, or when the current tab is not a students tab.
StaffStudentsTab* openStudents(StaffHarness& harness, const QString& email = kStaffAddress)
{
    StaffShell* shell = harness.openWorkspace(email);
    if (!shell)
        return nullptr;
    StaffChoiceBar* bar = shell->navigationBar();
    QTest::mouseClick(bar->button(int(bar->labels().indexOf("Students"))), Qt::LeftButton);
    settle();
    return qobject_cast<StaffStudentsTab*>(shell->currentTab());
}

// Reads the "studentName" label of each card in the order cards() gives, so tests can check both
// which students are shown and their order.
QStringList studentNames(StaffStudentsTab* tab)
{
    QStringList names;
    for (StudentCaseCard* card : tab->cards())
        names.append(card->findChild<QLabel*>(QStringLiteral("studentName"))->text());
    return names;
}

// Types the query key by key, then settles so the tab has refiltered before anything is asserted.
void search(StaffStudentsTab* tab, const QString& text)
{
    typeInto(tab->searchField(), text);
    settle();
}

// With no students, the chip uses the plural for zero, the hero shows "0", and the empty text is
// shown.
TEST(StaffStudentsTab, EmptyStoreShowsZeroAndTheEmptyText)
{
    StaffHarness harness;
    StaffStudentsTab* tab = openStudents(harness);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->matchChip()->label(), "0 students");
    EXPECT_EQ(heroStat(tab->hero(), "Students"), "0");
    EXPECT_TRUE(tab->emptyText()->isVisible());
    EXPECT_EQ(tab->emptyText()->text(), "No students matched the current search.");
}

// One search row: name becomes the test's suffix, names are the expected cards in order, and chip
// is the expected match label.
struct SearchCase {
    const char* name;
    QString query;
    QStringList names;
    QString chip;
};

class StudentSearch : public ::testing::TestWithParam<SearchCase> { };

// Zane has a fourth field, "January 2027", so a query can match text beyond the name, email and
// country. The hero's count ignores the query and stays at three.
TEST_P(StudentSearch, MatchesTheJoinedFields)
{
    const SearchCase& c = GetParam();
    StaffHarness harness;
    harness.addStudent(QStringLiteral("zoe Park"), QStringLiteral("zoe@example.com"), QStringLiteral("Korea"));
    harness.addStudent(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"), QStringLiteral("Nigeria"));
    harness.addStudent(QStringLiteral("Zane Moor"), QStringLiteral("zane@example.com"), QStringLiteral("India"),
        QStringLiteral("January 2027"));
    StaffStudentsTab* tab = openStudents(harness);
    ASSERT_NE(tab, nullptr);
    search(tab, c.query);
    EXPECT_EQ(studentNames(tab), c.names);
    EXPECT_EQ(tab->matchChip()->label(), c.chip);
    EXPECT_EQ(tab->emptyText()->isVisible(), c.names.isEmpty());
    EXPECT_EQ(heroStat(tab->hero(), "Students"), "3") << "the hero counts every student";
}

// "   " trims to nothing, so all three show, sorted by code unit: "Zane" comes before "zoe"
// because capital Z sorts before lowercase z. "obi amara@" matches only where the name and email
// are joined, ignoring case. "  JANUARY " matches Zane's extra field once trimmed. One match gives
// the singular "1 student".
INSTANTIATE_TEST_SUITE_P(StaffStudentsTab, StudentSearch,
    ::testing::Values(
        SearchCase { "SpacesOnlyKeepsAllInCodeUnitOrder", "   ", { "Amara Obi", "Zane Moor", "zoe Park" },
            "3 students" },
        SearchCase { "AcrossTheNameEmailBoundary", "obi amara@", { "Amara Obi" }, "1 student" },
        SearchCase { "CaseIgnoredAndTrimmed", "  JANUARY ", { "Zane Moor" }, "1 student" },
        SearchCase { "NoMatch", "nobody", {}, "0 students" }),
    [](const auto& info) { return std::string(info.param.name); });

// Each address gets a fresh harness and the same one-case student. Only the admin sees Delete and
// the "Update Case" label. Case deletion and task assignment are there for both.
TEST(StaffStudentsTab, DeleteShowsForTheMainAdministratorOnlyAndCaseDeletionForEveryone)
{
    for (const QString& email : { kAdminAddress, kStaffAddress }) {
        StaffHarness harness;
        auto student = harness.addStudent(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"));
        StudentApplicationCase applicationCase;
        applicationCase.id = QStringLiteral("case-1");
        applicationCase.universityName = QStringLiteral("Northgate University");
        applicationCase.courseName = QStringLiteral("MSc Data Science");
        student->applicationCases.append(applicationCase);
        StaffStudentsTab* tab = openStudents(harness, email);
        ASSERT_NE(tab, nullptr);
        StudentCaseCard* card = tab->cardFor(QStringLiteral("amara@example.com"));
        ASSERT_NE(card, nullptr);
        const bool admin = email == kAdminAddress;
        EXPECT_EQ(card->button(QStringLiteral("deleteStudent"))->isVisible(), admin) << email.toStdString();
        EXPECT_EQ(card->button(QStringLiteral("updateCase"))->text(), admin ? "Update Case" : "Update Progress");
        ASSERT_NE(card->caseButton(QStringLiteral("case-1"), QStringLiteral("deleteCase")), nullptr);
        EXPECT_TRUE(card->caseButton(QStringLiteral("case-1"), QStringLiteral("deleteCase"))->isVisible());
        EXPECT_TRUE(card->button(QStringLiteral("assignTask"))->isEnabled());
    }
}

// assigned is the stored counselor value; shown is what the chip should print after "Counselor: ".
struct CounselorCase {
    const char* name;
    QString assigned;
    QString shown;
};

class CounselorChip : public ::testing::TestWithParam<CounselorCase> { };

// The directory holds one advisor. The chip names the counselor only when the stored value is an
// address found in that directory. A plain name, or an address that is not listed, shows
// "Unassigned".
TEST_P(CounselorChip, NamesOnlyADirectoryAddress)
{
    const CounselorCase& c = GetParam();
    StaffHarness harness;
    StaffAdvisor advisor;
    advisor.email = QStringLiteral("lena@velmora.test");
    advisor.name = QStringLiteral("Lena Hart");
    harness.store.staffAdvisors = { advisor };
    auto student = harness.addStudent(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"));
    student->assignedCounselor = c.assigned;
    StaffStudentsTab* tab = openStudents(harness);
    ASSERT_NE(tab, nullptr);
    auto* chip = tab->cardFor(student->email)->findChild<InfoChip*>(QStringLiteral("counselorChip"));
    EXPECT_EQ(chip->label(), "Counselor: " + c.shown);
}

INSTANTIATE_TEST_SUITE_P(StaffStudentsTab, CounselorChip,
    ::testing::Values(CounselorCase { "Unassigned", "Unassigned", "Unassigned" },
        CounselorCase { "NameWithoutAt", "Lena Hart", "Unassigned" },
        CounselorCase { "AddressOutsideTheDirectory", "gone@velmora.test", "Unassigned" },
        CounselorCase { "DirectoryAddress", "lena@velmora.test", "Lena Hart" }),
    [](const auto& info) { return std::string(info.param.name); });

// A student with nothing extra shows no optional sections, zero counts and "Not started" for every
// status.
TEST(StaffStudentsTab, BareStudentShowsNoOptionalSectionsAndFiveNotesShowThree)
{
    StaffHarness harness;
    auto student = harness.addStudent(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"));
    StaffStudentsTab* tab = openStudents(harness);
    ASSERT_NE(tab, nullptr);
    StudentCaseCard* card = tab->cardFor(student->email);
    EXPECT_TRUE(card->sectionTitles().isEmpty());
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("studentCounts"))->text(),
        "Saved universities: 0 | Applications: 0 | Uploaded docs: 0 | Private chat: 0 | Contact log: 0");
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("studentStatusLine"))->text(),
        "Visa: Not started | Accommodation: Not started | Jobs: Not started");

    QList<StaffNoteEntry> notes;
    // Builds notes 5 down to 1, each 60 s older than the last: note 5 is 60 s old and note 1 is
    // 300 s old. The list is therefore already newest first, and the three shown are its first
    // three.
    for (int i = 5; i >= 1; --i) {
        StaffNoteEntry note;
        note.id = QStringLiteral("note-%1").arg(i);
        note.authorName = QStringLiteral("Lena");
        note.note = QStringLiteral("Note %1").arg(i);
        note.createdAt = QDateTime::currentDateTime().addSecs(-60 * (6 - i));
        notes.append(note);
    }
    harness.store.staffNotesByStudent[QStringLiteral("amara@example.com")] = notes;
    harness.notifyAndSettle();
    EXPECT_EQ(card->sectionTitles(), QStringList { "Internal staff notes" });
    QStringList shown;
    for (QLabel* title : card->findChildren<QLabel*>(QStringLiteral("previewSubtitle")))
        shown.append(title->text());
    EXPECT_EQ(shown, (QStringList { "Note 5", "Note 4", "Note 3" }));
}

// Zero-padded names ("Student 00" to "Student 29") make code-unit order match numeric order. Of 30
// students, 24 show first, and the button reports 30 - 24 = 6 left.
TEST(StaffStudentsTab, ShowsAWindowOfCardsAndLoadsMoreOnRequest)
{
    StaffHarness harness;
    for (int i = 0; i < 30; ++i)
        harness.addStudent(
            QStringLiteral("Student %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("s%1@example.com").arg(i));
    StaffStudentsTab* tab = openStudents(harness);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->cards().size(), 24);
    EXPECT_EQ(tab->matchChip()->label(), "30 students");
    ASSERT_TRUE(tab->loadMoreButton()->isVisible());
    EXPECT_EQ(tab->loadMoreButton()->text(), "Load more students (6 left)");
    // A QPointer turns null if the card is deleted, so comparing it after "load more" shows the
    // first card was kept, not rebuilt.
    QPointer<StudentCaseCard> first = tab->cards().first();

    QTest::mouseClick(tab->loadMoreButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(tab->cards().size(), 30);
    EXPECT_FALSE(tab->loadMoreButton()->isVisible());
    EXPECT_EQ(tab->cards().first(), first.data()) << "cards are kept per student";

    // Every student matches "student", yet the window drops back to 24 because the query changed.
    search(tab, QStringLiteral("student"));
    EXPECT_EQ(tab->cards().size(), 24) << "a new query starts the window again";
}

// Ada sorts before the others, so Cal moves from index 1 to index 2 and keeps the same card
// object.
TEST(StaffStudentsTab, ANewStudentMovesCardsWithoutRebuildingThem)
{
    StaffHarness harness;
    harness.addStudent(QStringLiteral("Bea Stone"), QStringLiteral("bea@example.com"));
    harness.addStudent(QStringLiteral("Cal Reyes"), QStringLiteral("cal@example.com"));
    StaffStudentsTab* tab = openStudents(harness);
    ASSERT_NE(tab, nullptr);
    QPointer<StudentCaseCard> cal = tab->cardFor(QStringLiteral("cal@example.com"));
    harness.addStudent(QStringLiteral("Ada Lane"), QStringLiteral("ada@example.com"));
    harness.notifyAndSettle();
    EXPECT_EQ(studentNames(tab), (QStringList { "Ada Lane", "Bea Stone", "Cal Reyes" }));
    EXPECT_EQ(tab->cardFor(QStringLiteral("cal@example.com")), cal.data());
    EXPECT_EQ(tab->cards().at(2), cal.data());
}

// A query that swaps the students on show: a student who comes back finds the card set
// aside for them, and a card whose student leaves is filled for a student who enters,
// with nothing of its former student left on it.
TEST(StaffStudentsTab, CardsFollowTheirStudentsAcrossQueries)
{
    StaffHarness harness;
    harness.addStudent(QStringLiteral("Ada Lane"), QStringLiteral("ada@example.com"));
    harness.addStudent(QStringLiteral("Bea Stone"), QStringLiteral("bea@example.com"));
    StaffNoteEntry note;
    note.id = QStringLiteral("note-ada");
    note.authorName = QStringLiteral("Lena");
    note.note = QStringLiteral("Wants a January start");
    note.createdAt = QDateTime::currentDateTime();
    harness.store.staffNotesByStudent[QStringLiteral("ada@example.com")] = { note };
    StaffStudentsTab* tab = openStudents(harness);
    ASSERT_NE(tab, nullptr);
    // Setting the text in one call gives a single change per query, where typing would give one
    // per key.
    const auto query = [&](const QString& text) {
        tab->searchField()->setText(text);
        settle();
    };
    QPointer<StudentCaseCard> ada = tab->cardFor(QStringLiteral("ada@example.com"));
    ASSERT_NE(ada, nullptr);

    // Filtering Ada out and back in must return her original card, still showing her notes
    // section.
    query(QStringLiteral("bea"));
    query(QStringLiteral("ada"));
    EXPECT_EQ(tab->cards(), QList<StudentCaseCard*> { ada.data() });
    EXPECT_EQ(ada->sectionTitles(), QStringList { "Internal staff notes" });

    // Eve is added while every student is on show. The query "eve" then hides Ada, and Ada's card
    // object is filled for Eve.
    harness.addStudent(QStringLiteral("Eve Hart"), QStringLiteral("eve@example.com"));
    harness.notifyAndSettle();
    query(QStringLiteral("eve"));
    // The only card on show is the object that was Ada's. It is no longer registered for Ada,
    // carries Eve's name, and has none of Ada's notes.
    ASSERT_EQ(tab->cards(), QList<StudentCaseCard*> { ada.data() });
    EXPECT_TRUE(ada->isVisible());
    EXPECT_EQ(tab->cardFor(QStringLiteral("ada@example.com")), nullptr);
    EXPECT_EQ(ada->findChild<QLabel*>(QStringLiteral("studentName"))->text(), "Eve Hart");
    EXPECT_TRUE(ada->sectionTitles().isEmpty());
    // The signal's second argument is the student's email. The reused card must report Eve, not
    // Ada.
    QSignalSpy pressed(ada.data(), &StudentCaseCard::actionPressed);
    QTest::mouseClick(ada->button(QStringLiteral("addNote")), Qt::LeftButton);
    ASSERT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed.first().at(1).toString(), "eve@example.com");
    // Escape on the dialog's parent closes it, so the test ends with no dialog open.
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
    QTest::keyClick(harness.dialog()->parentWidget(), Qt::Key_Escape);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
}

// The chat opener is replaced with one that records its arguments and returns a bare page, so the
// push can still be counted.
TEST(StaffStudentsTab, OpenChatPassesTheSenderOrTheFallbackName)
{
    StaffHarness harness;
    harness.addStudent(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"));
    QStringList calls;
    StudentCaseworkOpeners openers;
    openers.chatPage = [&](const QString& thread, const QString& sender, const QString& name, bool fromStaff) {
        calls.append(QStringList { thread, sender, name, fromStaff ? "staff" : "student" }.join('|'));
        return new ScreenPage(QStringLiteral("Chat"));
    };
    StudentCaseworkOpeners::install(openers);
    StaffStudentsTab* tab = openStudents(harness);
    ASSERT_NE(tab, nullptr);
    // With no current user email, the sender passed is empty and the name falls back to "Velmora
    // Staff", as the expected call shows.
    harness.store.currentUserEmail.reset();
    QTest::mouseClick(
        tab->cardFor(QStringLiteral("amara@example.com"))->button(QStringLiteral("openChat")), Qt::LeftButton);
    settle();
    // The empty openers go back in right after the click, before any expectation can end the test.
    StudentCaseworkOpeners::install({});
    EXPECT_EQ(calls, QStringList { "amara@example.com||Velmora Staff|staff" });
    EXPECT_EQ(harness.navigator().depth(), 3);
}

// Each dialog must open and be closed with Escape before the next button is tried, because
// harness.dialog() tracks a single dialog.
TEST(StaffStudentsTab, CaseworkButtonsOpenTheirDialogs)
{
    StaffHarness harness;
    harness.addStudent(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"));
    StaffStudentsTab* tab = openStudents(harness);
    ASSERT_NE(tab, nullptr);
    StudentCaseCard* card = tab->cardFor(QStringLiteral("amara@example.com"));
    // Every casework dialog opens from its button.
    for (const char* name : { "updateCase", "addNote", "logContact", "uploadDocument", "recommendCourses",
             "manageApplications", "dataTools" }) {
        QPushButton* button = card->button(QString::fromLatin1(name));
        EXPECT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; })) << name;
        QTest::keyClick(harness.dialog()->parentWidget(), Qt::Key_Escape);
        ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; })) << name;
    }
}

// The record is removed without a notify, so the card and its button stay on screen. The click
// must find no student, show the notice and never call the opener.
TEST(StaffStudentsTab, AnActionForAStudentGoneMeanwhileOnlyTellsSo)
{
    StaffHarness harness;
    harness.addStudent(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"));
    int opened = 0;
    StudentCaseworkOpeners openers;
    openers.addNote = [&](QWidget*, const StudentRecord&, bool) { ++opened; };
    StudentCaseworkOpeners::install(openers);
    StaffStudentsTab* tab = openStudents(harness);
    ASSERT_NE(tab, nullptr);
    QPushButton* note = tab->cardFor(QStringLiteral("amara@example.com"))->button(QStringLiteral("addNote"));
    harness.store.students.clear(); // gone, and no refresh yet
    QTest::mouseClick(note, Qt::LeftButton);
    StudentCaseworkOpeners::install({});
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(harness.notice(), "This student record is no longer available.");
}

TEST(StaffDocumentRow, ALateAnswerForTheRowsFormerFileIsDropped)
{
    StaffHarness harness;
    // The outer optional is unset until the test answers; the inner optional is the lookup's
    // result.
    struct Question {
        QString fileName;
        std::shared_ptr<std::optional<std::optional<QString>>> answer;
    };
    std::vector<Question> questions;
    int answered = 0;
    // A fake lookup that records each question and then polls every 2 ms until the test sets its
    // answer, so the test picks the order in which answers arrive.
    auto lookup = [&questions, &answered](QString fileName, QString) -> QCoro::Task<std::optional<QString>> {
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        questions.push_back({ fileName, answer });
        while (!answer->has_value())
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        ++answered;
        // Unwraps the outer optional, which is set by now, and returns the inner result.
        co_return **answer;
    };
    auto* row = new StaffDocumentRow(harness.store, QStringLiteral("amara@example.com"), QStringLiteral("Passport"),
        QStringLiteral("passport.pdf"), lookup);
    auto* page = new ScreenPage(QStringLiteral("Row"));
    page->scrollColumn()->addWidget(row);
    harness.navigator().push(page);
    settle();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(qobject_cast<QPushButton*>(row->control())->text(), "Loading...");

    // Changing the file starts a second lookup while the first is still waiting. The second is
    // answered first and shown as a download button.
    row->setDocument(QStringLiteral("Passport"), QStringLiteral("passport (2).pdf"));
    ASSERT_EQ(questions.size(), 2u);
    *questions[1].answer = std::optional<QString>(QStringLiteral("file:///new.pdf"));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ExternalResourceButton*>(row->control()) != nullptr; }));
    *questions[0].answer = std::optional<QString>(QStringLiteral("file:///old.pdf"));
    // The lookups look for their answers every 2 ms: the former one has found its answer
    // once both have, whatever the machine's speed.
    ASSERT_TRUE(waitUntil([&] { return answered == 2; }));
    // Once the first lookup has returned its old URL, settling gives the row every chance to apply
    // it. The URL must stay the new one.
    settle();
    auto* download = qobject_cast<ExternalResourceButton*>(row->control());
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->url(), "file:///new.pdf") << "the former file's late answer is dropped";
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// Adds one student with a single application case, "case-1", whose university and course make up
// the case-deletion notice.
std::shared_ptr<StudentRecord> studentWithCase(StaffHarness& harness)
{
    auto student = harness.addStudent(QStringLiteral("Amara Obi"), QStringLiteral("amara@example.com"));
    StudentApplicationCase applicationCase;
    applicationCase.id = QStringLiteral("case-1");
    applicationCase.universityName = QStringLiteral("Northgate University");
    applicationCase.courseName = QStringLiteral("MSc Data Science");
    student->applicationCases.append(applicationCase);
    return student;
}

// Returns the first push button under root whose text matches exactly, or null when none does.
QPushButton* buttonLabelled(QWidget* root, const QString& text)
{
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// studentDeletion picks the button to press: delete student or delete case-1.
struct Refusal {
    const char* name;
    bool studentDeletion;
    const char* answer; // "cancel", "escape" or "scrim"
};

class DeletionRefused : public ::testing::TestWithParam<Refusal> { };

// Opens as the admin so the delete-student button is shown. Each way of refusing must close the
// dialog, leave the student and the case in place, and show no notice.
TEST_P(DeletionRefused, ChangesNothingAndTellsNothing)
{
    const Refusal& c = GetParam();
    StaffHarness harness;
    auto student = studentWithCase(harness);
    StaffStudentsTab* tab = openStudents(harness, kAdminAddress);
    ASSERT_NE(tab, nullptr);
    StudentCaseCard* card = tab->cardFor(student->email);
    QTest::mouseClick(c.studentDeletion ? card->button(QStringLiteral("deleteStudent"))
                                        : card->caseButton(QStringLiteral("case-1"), QStringLiteral("deleteCase")),
        Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
    DialogCard* dialog = harness.dialog();
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
        c.studentDeletion ? "Delete student record?" : "Delete application case?");
    const QString answer = QString::fromLatin1(c.answer);
    // Escape goes to the focused widget if there is one, otherwise to the dialog. The scrim case
    // clicks the dialog's parent at (3, 3), near its top-left corner.
    if (answer == "cancel")
        QTest::mouseClick(buttonLabelled(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    else if (answer == "escape")
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() == nullptr; }));
    settle();
    EXPECT_EQ(harness.store.students.size(), 1);
    EXPECT_EQ(student->applicationCases.size(), 1);
    EXPECT_EQ(harness.notice(), "");
}

INSTANTIATE_TEST_SUITE_P(StaffStudentsTab, DeletionRefused,
    ::testing::Values(Refusal { "StudentCancel", true, "cancel" }, Refusal { "StudentEscape", true, "escape" },
        Refusal { "StudentScrim", true, "scrim" }, Refusal { "CaseCancel", false, "cancel" },
        Refusal { "CaseEscape", false, "escape" }, Refusal { "CaseScrim", false, "scrim" }),
    [](const auto& info) { return std::string(info.param.name); });

// The student is removed and the tab refreshed while the confirmation is still open. The card
// goes, but confirming must still end in the not-available notice.
TEST(StaffStudentsTab, AStudentGoneUnderAnOpenConfirmationGivesTheNotice)
{
    StaffHarness harness;
    auto student = studentWithCase(harness);
    StaffStudentsTab* tab = openStudents(harness, kAdminAddress);
    ASSERT_NE(tab, nullptr);
    QTest::mouseClick(tab->cardFor(student->email)->button(QStringLiteral("deleteStudent")), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
    harness.store.students.clear();
    harness.notifyAndSettle();
    EXPECT_EQ(tab->cardFor(QStringLiteral("amara@example.com")), nullptr);
    QTest::mouseClick(harness.dialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return !harness.notice().isEmpty(); }));
    EXPECT_EQ(harness.notice(), "This student record is no longer available.");
}

// Deletes the case first, then the student. Each confirmation gives its own notice: the case
// notice joins university and course with " · ", and the student notice names the student.
TEST(StaffStudentsTab, ConfirmedDeletionsLandAndTellSo)
{
    StaffHarness harness;
    auto student = studentWithCase(harness);
    StaffStudentsTab* tab = openStudents(harness, kAdminAddress);
    ASSERT_NE(tab, nullptr);
    QTest::mouseClick(tab->cardFor(student->email)->caseButton(QStringLiteral("case-1"), QStringLiteral("deleteCase")),
        Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
    EXPECT_NE(harness.dialog()->findChild<QLabel*>(QString())->text(), "");
    QTest::mouseClick(buttonLabelled(harness.dialog(), QStringLiteral("Delete")), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return !harness.notice().isEmpty(); }));
    EXPECT_EQ(harness.notice(), "Northgate University · MSc Data Science was removed.");
    EXPECT_TRUE(student->applicationCases.isEmpty());

    QTest::mouseClick(tab->cardFor(student->email)->button(QStringLiteral("deleteStudent")), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
    QTest::mouseClick(harness.dialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // Waits for this exact notice, since the earlier case notice is still non-empty.
    ASSERT_TRUE(harness.waitFor([&] { return harness.notice() == "Amara Obi was deleted from student records."; }));
    EXPECT_TRUE(harness.store.students.isEmpty());
    // The record left the store when the deletion ran; the cards clear only after the refresh.
    harness.notifyAndSettle();
    EXPECT_TRUE(tab->cards().isEmpty());
}

// The button is taken from Cal's card before Ada is added and the list rebuilt. Clicking it
// afterwards must still delete Cal's case and leave both students in the store.
TEST(StaffStudentsTab, AnActionAfterARebuildActsOnItsOwnStudent)
{
    StaffHarness harness;
    auto cal = harness.addStudent(QStringLiteral("Cal Reyes"), QStringLiteral("cal@example.com"));
    StudentApplicationCase applicationCase;
    applicationCase.id = QStringLiteral("case-cal");
    applicationCase.universityName = QStringLiteral("Harbour College");
    applicationCase.courseName = QStringLiteral("BA Design");
    cal->applicationCases.append(applicationCase);
    StaffStudentsTab* tab = openStudents(harness, kAdminAddress);
    ASSERT_NE(tab, nullptr);
    QPushButton* remove = tab->cards().first()->caseButton(QStringLiteral("case-cal"), QStringLiteral("deleteCase"));
    ASSERT_NE(remove, nullptr);
    harness.addStudent(QStringLiteral("Ada Lane"), QStringLiteral("ada@example.com"));
    harness.notifyAndSettle();
    ASSERT_EQ(studentNames(tab), (QStringList { "Ada Lane", "Cal Reyes" }));
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return harness.dialog() != nullptr; }));
    QTest::mouseClick(buttonLabelled(harness.dialog(), QStringLiteral("Delete")), Qt::LeftButton);
    ASSERT_TRUE(harness.waitFor([&] { return !harness.notice().isEmpty(); }));
    EXPECT_EQ(harness.notice(), "Harbour College · BA Design was removed.");
    EXPECT_TRUE(cal->applicationCases.isEmpty());
    EXPECT_EQ(harness.store.students.size(), 2);
}

} // namespace
} // namespace velmora::test
