// The catalogue on the whole road against the embedded services: the main
// administrator made with the operator tool adds a draft university and a course,
// imports a course pack for it and publishes it; a student finds neither course before
// the publication and both after it.

#include "tests/shell/road/road_journey.h"
#include "tests/support/people.h"

#include "app/shell/legal/legal_links.h"
#include "app/shell/road/student_register_page.h"
#include "app/staff/operations/admin_field.h"
#include "app/staff/operations/catalogue_editors.h"
#include "app/staff/operations/listing_admin_tile.h"
#include "app/staff/operations/staff_catalog_admin_section.h"
#include "app/staff/operations/university_admin_card.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_overview_tab.h"
#include "app/student/discovery/student_explore_page.h"
#include "app/student/discovery/university_card.h"
#include "platform/os/scripted_file_picker.h"

#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

const QString kImani = QStringLiteral("imani@example.com");
const QString kUniversityId = QStringLiteral("northbridge-institute-of-technology");

class CatalogueRoad : public RoadJourney {
protected:
    StaffShell* signInAdmin()
    {
        LoginPage* login = openSignIn(UserRole::staff);
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        signIn(login, kAdmin, QString::fromUtf8(kRoadPassword));
        auto* dashboard = arriveAt<StaffDashboard>();
        EXPECT_NE(dashboard, nullptr);
        if (!dashboard)
            return nullptr;
        auto* shell = dashboard->findChild<StaffShell*>();
        EXPECT_TRUE(runUntil([&] { return shell->navigationBar() && shell->navigationBar()->count() > 0; }));
        return shell;
    }

    template <typename Tab> Tab* chooseTab(StaffShell* shell, const QString& label)
    {
        StaffChoiceBar* bar = shell->navigationBar();
        QTest::mouseClick(bar->button(int(bar->labels().indexOf(label))), Qt::LeftButton);
        runUntil([&] { return qobject_cast<Tab*>(shell->currentTab()) != nullptr; });
        return qobject_cast<Tab*>(shell->currentTab());
    }

    StaffCatalogAdminSection* openCatalogue(StaffShell* shell)
    {
        auto* section = chooseTab<StaffCatalogAdminSection>(shell, "Catalogue");
        settle();
        EXPECT_TRUE(runUntil([&] { return !window.store().catalogLoading; }));
        return section;
    }

    template <typename Dialog> Dialog* openedDialog()
    {
        runUntil([&] { return qobject_cast<Dialog*>(window.frame().topDialog()) != nullptr; });
        return qobject_cast<Dialog*>(window.frame().topDialog());
    }

    static void fill(CatalogueEditor* editor, const QString& label, const QString& text)
    {
        AdminField* field = editor->field(label);
        ASSERT_NE(field, nullptr) << label.toStdString();
        field->editor()->setFocus();
        QTest::keyClick(field->editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field->editor(), Qt::Key_Delete);
        QTest::keyClicks(field->editor(), text);
    }

    void save(CatalogueEditor* editor)
    {
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() == nullptr; }))
            << window.notice().toStdString();
    }

    StudentShell* registerStudent()
    {
        LoginPage* login = openSignIn(UserRole::student);
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        QTest::mouseClick(login->createAccountButton(), Qt::LeftButton);
        auto* registration = qobject_cast<StudentRegisterPage*>(window.top());
        EXPECT_NE(registration, nullptr);
        if (!registration)
            return nullptr;
        typeInto(registration->nameField()->edit(), "Imani Okafor");
        typeInto(registration->emailField()->edit(), kImani);
        typeInto(registration->phoneField()->edit(), "+234 803 123 4567");
        typeInto(registration->passwordField()->edit(), kStudentPassword);
        QTest::mouseClick(registration->termsCard()->checkBox(), Qt::LeftButton);
        QTest::mouseClick(registration->createButton(), Qt::LeftButton);
        return arriveAt<StudentShell>();
    }

    StudentShell* signInStudent()
    {
        LoginPage* login = openSignIn(UserRole::student);
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        signIn(login, kImani, kStudentPassword);
        return arriveAt<StudentShell>();
    }

    // The universities the explorer lists for a search, once the live catalogue is in.
    QStringList exploreFinds(StudentShell* shell, const QString& query)
    {
        QTest::mouseClick(shell->navigationBar()->buttons()[1], Qt::LeftButton);
        StudentExplorePage* page = nullptr;
        runUntil([&] { return (page = findVisible<StudentExplorePage>(shell)) != nullptr; });
        EXPECT_NE(page, nullptr);
        if (!page)
            return {};
        settle();
        EXPECT_TRUE(runUntil([&] { return !window.store().catalogLoading; }));
        auto* search = page->findChild<QLineEdit*>("exploreSearch");
        typeInto(search, query);
        runUntil([&] { return page->filters().query == query; });
        processEventsFor(StudentExplorePage::kSearchPauseMs + 100);
        QStringList ids;
        for (UniversityCard* card : page->findChildren<UniversityCard*>())
            if (card->isVisible())
                ids.append(card->content().university.id);
        return ids;
    }

    ScriptedFilePicker& picker = static_cast<ScriptedFilePicker&>(
        window.services.add<FilePicker>("FilePickerPlugin", std::make_unique<ScriptedFilePicker>()));
};

TEST_F(CatalogueRoad, AdministratorPublishesADraftUniversityThatAStudentThenFinds)
{
    window.addAccount(kAdmin);
    StaffShell* shell = signInAdmin();
    ASSERT_NE(shell, nullptr);
    StaffCatalogAdminSection* section = openCatalogue(shell);
    ASSERT_NE(section, nullptr);

    QTest::mouseClick(section->addUniversityButton(), Qt::LeftButton);
    auto* universityEditor = openedDialog<UniversityEditorDialog>();
    ASSERT_NE(universityEditor, nullptr);
    for (const auto& [label, text] :
        std::vector<std::pair<QString, QString>> { { "University name", "Northbridge Institute of Technology" },
            { "City", "Manchester" }, { "Country", "UK" }, { "Destination", "England" },
            { "Country group", "United Kingdom" }, { "Description", "A technical institute in the north." } })
        fill(universityEditor, label, text);
    ASSERT_TRUE(universityEditor->publishedSwitch()->isChecked());
    QTest::mouseClick(universityEditor->publishedSwitch(), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_FALSE(universityEditor->publishedSwitch()->isChecked());
    save(universityEditor);
    ASSERT_TRUE(runUntil([&] { return section->cardFor(kUniversityId) != nullptr; }));
    UniversityAdminCard* card = section->cardFor(kUniversityId);
    EXPECT_EQ(card->publishChip()->text(), "Draft");

    QTest::mouseClick(card->addCourseButton(), Qt::LeftButton);
    auto* courseEditor = openedDialog<CourseEditorDialog>();
    ASSERT_NE(courseEditor, nullptr);
    for (const auto& [label, text] :
        std::vector<std::pair<QString, QString>> { { "Course name", "MSc Tidal Robotics" }, { "Level", "Postgraduate" },
            { "Duration", "1 year" }, { "Fee", "GBP 21,000" }, { "Summary", "Robots for coasts." },
            { "Academic requirements", "A 2:1 in engineering" }, { "English requirements", "IELTS 6.5" } })
        fill(courseEditor, label, text);
    save(courseEditor);
    ASSERT_TRUE(runUntil([&] { return section->cardFor(kUniversityId)->university().courses.size() == 1; }));

    // The course pack goes in from the overview.
    auto* overview = chooseTab<StaffOverviewTab>(shell, "Overview");
    ASSERT_NE(overview, nullptr);
    picker.chooseNext(PickedFile { "pack.json",
        QStringLiteral(R"({"universities": [{"university_id": "%1", "courses": [{"course_name": "BSc Harbour )"
                       R"(Systems", "level": "Undergraduate", "duration": "3 years", "fee": "GBP 19000", )"
                       R"("summary": "Ports and their machines."}]}]})")
            .arg(kUniversityId)
            .toUtf8() });
    ASSERT_TRUE(runUntil([&] { return overview->coursePackButton()->isEnabled(); }));
    QTest::mouseClick(overview->coursePackButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() != nullptr; }));
    QPushButton* importPack = nullptr;
    for (QPushButton* button : window.frame().topDialog()->findChildren<QPushButton*>())
        if (button->text() == "Import pack")
            importPack = button;
    ASSERT_NE(importPack, nullptr);
    QTest::mouseClick(importPack, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.notice().startsWith("Imported"); }));
    EXPECT_EQ(window.notice(), "Imported 1 courses into 1 existing universities.");
    signOut();

    // Still a draft: the student finds neither course.
    StudentShell* student = registerStudent();
    ASSERT_NE(student, nullptr);
    EXPECT_FALSE(exploreFinds(student, "Tidal Robotics").contains(kUniversityId));
    EXPECT_FALSE(exploreFinds(student, "Harbour Systems").contains(kUniversityId));
    signOut();

    shell = signInAdmin();
    ASSERT_NE(shell, nullptr);
    section = openCatalogue(shell);
    ASSERT_TRUE(runUntil([&] { return section->cardFor(kUniversityId) != nullptr; }));
    card = section->cardFor(kUniversityId);
    EXPECT_EQ(card->university().courses.size(), 2);
    QTest::mouseClick(card->editButton(), Qt::LeftButton);
    universityEditor = openedDialog<UniversityEditorDialog>();
    ASSERT_NE(universityEditor, nullptr);
    QTest::mouseClick(universityEditor->publishedSwitch(), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(universityEditor->publishedSwitch()->isChecked());
    save(universityEditor);
    ASSERT_TRUE(runUntil(
        [&] { return section->cardFor(kUniversityId) && section->cardFor(kUniversityId)->university().isPublished; }));
    signOut();

    student = signInStudent();
    ASSERT_NE(student, nullptr);
    EXPECT_TRUE(exploreFinds(student, "Tidal Robotics").contains(kUniversityId));
    EXPECT_TRUE(exploreFinds(student, "Harbour Systems").contains(kUniversityId));
}

} // namespace
} // namespace velmora::test
