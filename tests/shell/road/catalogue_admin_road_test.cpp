// The catalogue on the whole road against the embedded services: the main
// administrator made with the operator tool adds a draft university and a course,
// imports a course pack for it and publishes it; a student finds neither course before
// the publication and both after it. On either backend, clicks held in Edit University
// while an import's notice shows land and store the university published.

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
#include "app/staff/workspace/staff_more_tab.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_overview_tab.h"
#include "app/student/discovery/student_explore_page.h"
#include "app/student/discovery/university_card.h"
#include "platform/os/scripted_file_picker.h"

#include "tests/support/local_backend.h"

#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

const QString kImani = QStringLiteral("imani@example.com");
// This is the id the catalogue is expected to give a university saved as "Northbridge Institute of
// Technology": the name lower-cased, with hyphens between the words.
const QString kUniversityId = QStringLiteral("northbridge-institute-of-technology");

// The fixture gathers the sign-in, tab, dialog and search steps both catalogue tests share. Its
// documents backend defaults to the embedded one.
class CatalogueRoad : public RoadJourney {
protected:
    explicit CatalogueRoad(RoadWindow::Documents documents = RoadWindow::Documents::Embedded)
        : RoadJourney(documents)
    {
    }

    // GoogleTest's ASSERT only works in void functions, so the helper records failures with EXPECT
    // and returns nullptr for the caller to assert on.
    StaffShell* signInAdmin(const QString& email = kAdmin, const QString& password = QString::fromUtf8(kRoadPassword))
    {
        LoginPage* login = openSignIn(UserRole::staff);
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        signIn(login, email, password);
        auto* dashboard = arriveAt<StaffDashboard>();
        EXPECT_NE(dashboard, nullptr);
        if (!dashboard)
            return nullptr;
        auto* shell = dashboard->findChild<StaffShell*>();
        // The navigation bar can be empty when the dashboard first appears, so the test waits for
        // its buttons.
        EXPECT_TRUE(runUntil([&] { return shell->navigationBar() && shell->navigationBar()->count() > 0; }));
        return shell;
    }

    // The runUntil result is ignored here; a tab of the wrong type comes back as nullptr for the
    // caller to check.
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
        // University cards exist only once the catalogue has finished loading, so every caller
        // gets a filled section.
        EXPECT_TRUE(runUntil([&] { return !window.store().catalogLoading; }));
        return section;
    }

    template <typename Dialog> Dialog* openedDialog()
    {
        runUntil([&] { return qobject_cast<Dialog*>(window.frame().topDialog()) != nullptr; });
        return qobject_cast<Dialog*>(window.frame().topDialog());
    }

    // Select-all followed by Delete clears any prefilled text, so the field ends up holding
    // exactly the given text. A missing label fails only this call.
    static void fill(CatalogueEditor* editor, const QString& label, const QString& text)
    {
        AdminField* field = editor->field(label);
        ASSERT_NE(field, nullptr) << label.toStdString();
        field->editor()->setFocus();
        QTest::keyClick(field->editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field->editor(), Qt::Key_Delete);
        QTest::keyClicks(field->editor(), text);
    }

    // The editor counts as saved once no dialog is on top. On failure, the notice is printed, and
    // it usually carries the save error.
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

    // This reuses the email and password that registerStudent set.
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
        // The second button of the student bar opens the explorer, which is then awaited as a
        // visible page.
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
        // The test first waits for the filter to take the query. Then it waits past the search
        // pause by 100 ms, so the delayed search has run before the cards are read.
        runUntil([&] { return page->filters().query == query; });
        processEventsFor(StudentExplorePage::kSearchPauseMs + 100);
        QStringList ids;
        // Only visible cards count, because cards filtered out by the search remain children of
        // the page.
        for (UniversityCard* card : page->findChildren<UniversityCard*>())
            if (card->isVisible())
                ids.append(card->content().university.id);
        return ids;
    }

    // The picker is registered as each test's fixture is built, so every test here can queue files
    // for it.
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
    // Each field is found by its label and refilled before saving.
    for (const auto& [label, text] :
        std::vector<std::pair<QString, QString>> { { "University name", "Northbridge Institute of Technology" },
            { "City", "Manchester" }, { "Country", "UK" }, { "Destination", "England" },
            { "Country group", "United Kingdom" }, { "Description", "A technical institute in the north." } })
        fill(universityEditor, label, text);
    // A new university starts as published. Clicking the switch at (8, 8) turns it off, so the
    // university is saved as a draft.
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
    // The card's data is re-read on each poll, because the card is rebuilt after the course is
    // saved.
    ASSERT_TRUE(runUntil([&] { return section->cardFor(kUniversityId)->university().courses.size() == 1; }));

    // The course pack goes in from the overview.
    auto* overview = chooseTab<StaffOverviewTab>(shell, "Overview");
    ASSERT_NE(overview, nullptr);
    // The pack names the existing university by id and adds one course to it. It is queued before
    // the button opens the picker.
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
    // The dialog's buttons are searched by text; if several match, the last one wins.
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
    // While the university is a draft, neither the course added by hand nor the imported one makes
    // it show up in a search.
    EXPECT_FALSE(exploreFinds(student, "Tidal Robotics").contains(kUniversityId));
    EXPECT_FALSE(exploreFinds(student, "Harbour Systems").contains(kUniversityId));
    signOut();

    shell = signInAdmin();
    ASSERT_NE(shell, nullptr);
    section = openCatalogue(shell);
    ASSERT_TRUE(runUntil([&] { return section->cardFor(kUniversityId) != nullptr; }));
    card = section->cardFor(kUniversityId);
    // Two courses: the one typed in the editor and the one from the pack.
    EXPECT_EQ(card->university().courses.size(), 2);
    QTest::mouseClick(card->editButton(), Qt::LeftButton);
    universityEditor = openedDialog<UniversityEditorDialog>();
    ASSERT_NE(universityEditor, nullptr);
    QTest::mouseClick(universityEditor->publishedSwitch(), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(universityEditor->publishedSwitch()->isChecked());
    save(universityEditor);
    // The poll checks the card exists before reading it, since the section may rebuild its cards
    // after the save.
    ASSERT_TRUE(runUntil(
        [&] { return section->cardFor(kUniversityId) && section->cardFor(kUniversityId)->university().isPublished; }));
    signOut();

    student = signInStudent();
    ASSERT_NE(student, nullptr);
    // After publication, both searches list the university. The same searches returned nothing
    // before.
    EXPECT_TRUE(exploreFinds(student, "Tidal Robotics").contains(kUniversityId));
    EXPECT_TRUE(exploreFinds(student, "Harbour Systems").contains(kUniversityId));
}

// The administrator imports a course file into a draft university ("Imported 195
// courses and skipped 3 rows." shows), opens Edit University while the notice shows,
// ticks "Published" and presses Save, each press held as a person holds it and
// released where it was made; the university is stored published. On the embedded
// database and on the shared backend alike, at a wide window and a narrow one.
class CatalogueNoticeRoad : public CatalogueRoad, public ::testing::WithParamInterface<RoadWindow::Documents> {
protected:
    // Each instantiation passes its backend to the base fixture, so the window is built on that
    // backend.
    CatalogueNoticeRoad()
        : CatalogueRoad(GetParam())
    {
    }

    bool remote() const { return GetParam() == RoadWindow::Documents::Remote; }

    // A course file of 195 courses and 3 rows without a level, named after `round`.
    static QByteArray courseFile(const QString& round)
    {
        QByteArray csv = "course_name,level,duration,fee,summary\n";
        for (int i = 0; i < 198; ++i)
            csv += QStringLiteral("%1 Course %2,%3,1 year,GBP 1,S\n")
                       .arg(round)
                       .arg(i, 3, 10, QLatin1Char('0'))
                       .arg(i % 66 == 65 ? QString() : QStringLiteral("Postgraduate"))
                       .toUtf8();
        return csv;
    }

    // The catalogue section as the window's width shows it: the wide layout's
    // "Catalogue" tab, or the "Catalogue" segment of the narrow layout's "More" tab.
    StaffCatalogAdminSection* showCatalogue(StaffShell* shell)
    {
        StaffChoiceBar* bar = shell->navigationBar();
        // The wide layout lists "Catalogue" in the bar itself; otherwise the section sits behind
        // "More".
        if (bar->labels().contains(QStringLiteral("Catalogue")))
            return openCatalogue(shell);
        QTest::mouseClick(bar->button(int(bar->labels().indexOf(QStringLiteral("More")))), Qt::LeftButton);
        StaffMoreTab* more = nullptr;
        if (!runUntil([&] { return (more = qobject_cast<StaffMoreTab*>(shell->currentTab())) != nullptr; }))
            return nullptr;
        StaffChoiceBar* segments = more->segments();
        QTest::mouseClick(
            segments->button(int(segments->labels().indexOf(QStringLiteral("Catalogue")))), Qt::LeftButton);
        StaffCatalogAdminSection* section = nullptr;
        // findVisible searches only inside the More tab, and only for a shown section.
        runUntil([&] { return (section = findVisible<StaffCatalogAdminSection>(more)) != nullptr; });
        settle();
        EXPECT_TRUE(runUntil([&] { return !window.store().catalogLoading; }));
        return section;
    }

    bool storedPublished(const QString& id)
    {
        // The document is read straight from storage, so the check covers what was saved and not
        // what the card shows.
        const auto stored = await(window.staffDocuments().doc(QStringLiteral("universities/") + id).get());
        return stored[QStringLiteral("isPublished")].toBool();
    }
};

// Presses `control` where a person does (a check box on its box), holds the button while
// the window runs on, and releases at the same place of the window: a control that moved
// meanwhile gets the release beside the place pressed.
void heldClick(QWidget* window, QWidget* control)
{
    // For a check box, the press aims at the centre of its indicator rather than the centre of the
    // whole widget.
    QPoint at = control->rect().center();
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        at = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    }
    const QPoint pressed = control->mapTo(window, at);
    // childAt returns the deepest widget at that window point. If anything covers the control,
    // such as a notice, the assertion stops the click there.
    const QWidget* under = window->childAt(pressed);
    ASSERT_EQ(under, control) << "the control to press is not under " << pressed.x() << "," << pressed.y()
                              << " of a window " << window->width() << "x" << window->height() << ": "
                              << (under ? under->metaObject()->className() : "nothing is");
    QTest::mousePress(control, Qt::LeftButton, {}, at);
    processEventsFor(120);
    // The release point is the same window point mapped back into the control. If the control
    // moved during the 120 ms hold, the release falls outside it, and a button does not register
    // the click.
    QTest::mouseRelease(control, Qt::LeftButton, {}, control->mapFrom(window, pressed));
    settle();
}

TEST_P(CatalogueNoticeRoad, WhileTheImportNoticeShowsHeldClicksOnPublishedAndSaveStoreItPublished)
{
    const QString imported = QStringLiteral("Imported 195 courses and skipped 3 rows.");
    struct Round {
        QSize window;
        const char* university;
    };
    // Each round pairs a window size with its own university, so the wide layout and the narrow
    // one each publish a separate draft.
    const Round rounds[] { { QSize(1280, 800), "uom" }, { QSize(600, 500), "kcl" } };
    for (const Round& round : rounds) {
        // The drafts are written straight to storage before sign-in, so both are in the catalogue
        // when it first loads.
        University draft;
        draft.id = QString::fromLatin1(round.university);
        draft.name = QStringLiteral("University ") + draft.id;
        draft.city = QStringLiteral("Manchester");
        draft.country = QStringLiteral("UK");
        draft.destination = QStringLiteral("England");
        draft.description = QStringLiteral("A university.");
        draft.isPublished = false;
        await(window.staffDocuments().doc(QStringLiteral("universities/") + draft.id).set(draft.toMap()));
    }
    // On the shared backend the main administrator's account is the one the operator
    // tool made for the staff's reads above.
    const QString admin = remote() ? QString::fromLatin1(LocalBackend::kMainAdminEmail) : kAdmin;
    // Only the embedded backend needs the account added; the shared backend already has it.
    if (!remote())
        window.addAccount(admin);
    StaffShell* shell = signInAdmin(
        admin, remote() ? QString::fromLatin1(LocalBackend::kOperatorPassword) : QString::fromUtf8(kRoadPassword));
    ASSERT_NE(shell, nullptr);

    for (const Round& round : rounds) {
        const QString id = QString::fromLatin1(round.university);
        SCOPED_TRACE(id.toStdString());
        // Resizing switches between the wide and narrow staff layouts, which place the catalogue
        // differently.
        window.view->resize(round.window);
        settle();
        StaffCatalogAdminSection* section = showCatalogue(shell);
        ASSERT_NE(section, nullptr);
        ASSERT_TRUE(runUntil([&] { return section->cardFor(id) != nullptr; }));
        UniversityAdminCard* card = section->cardFor(id);
        picker.chooseNext(PickedFile { "courses.csv", courseFile(id) });
        QTest::mouseClick(card->importCsvButton(), Qt::LeftButton);
        // The notice must match exactly, counts included: 195 imported and 3 skipped.
        ASSERT_TRUE(runUntil([&] { return window.notice() == imported; })) << window.notice().toStdString();

        QTest::mouseClick(card->editButton(), Qt::LeftButton);
        auto* editor = openedDialog<UniversityEditorDialog>();
        ASSERT_NE(editor, nullptr);
        QCheckBox* published = editor->publishedSwitch();
        ASSERT_FALSE(published->isChecked());
        // A busy machine can spend the import's 4 seconds before the dialog is open: the
        // same sentence again gives both clicks a notice on screen.
        showNotice(editor, imported);
        settle();
        // The lowest the body shows the box: nearest the notice.
        editor->bodyScroll()->ensureWidgetVisible(published, 0, 0);
        settle();
        ASSERT_EQ(window.notice(), imported);

        // First the switch must tick under the held press, then Save must close the dialog.
        heldClick(window.view.get(), published);
        EXPECT_TRUE(published->isChecked()) << "the click on Published was lost";
        heldClick(window.view.get(), editor->saveButton());
        ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() == nullptr; })) << window.notice().toStdString();
        EXPECT_TRUE(storedPublished(id)) << "the university stayed a draft";
        // Dismissing the notice keeps the next round's wait for the same sentence from being
        // satisfied by this round's notice.
        window.frame().notices().dismiss();
    }
}

// The third argument names the instances "Embedded" and "Shared" in test output.
INSTANTIATE_TEST_SUITE_P(Backends, CatalogueNoticeRoad,
    ::testing::Values(RoadWindow::Documents::Embedded, RoadWindow::Documents::Remote),
    [](const auto& info) { return info.param == RoadWindow::Documents::Embedded ? "Embedded" : "Shared"; });

} // namespace
} // namespace velmora::test
