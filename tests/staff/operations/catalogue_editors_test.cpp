// The catalogue editors driven by keys and clicks over a store without backend: the
// required fields, ids, list fields, edits that keep what the editor does not show, the
// store's refusals and the field widths.

#include "tests/shell/shell_harness.h"

#include "app/staff/operations/admin_field.h"
#include "app/staff/operations/catalogue_editors.h"
#include "platform/os/scripted_file_picker.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace velmora::test {
namespace {

// Fills every field the course editor asks for, so a test only has to vary the name. It serves
// both as text to type into the editor and as a course already in the store.
Course courseWithRequirements(const QString& name)
{
    Course c;
    c.name = name;
    c.level = QStringLiteral("Postgraduate");
    c.duration = QStringLiteral("1 year");
    c.fee = QStringLiteral("GBP 1");
    c.summary = QStringLiteral("Summary");
    c.academicRequirements = QStringLiteral("A 2:1");
    c.englishRequirements = QStringLiteral("IELTS 6.5");
    return c;
}

// Builds a university that the editor can open and save unchanged. It has an id, a name, a city, a
// country, a destination and a description, and leaves its courses, image and publish flag at
// their defaults.
University describedUniversity(const QString& id, const QString& name)
{
    University u;
    u.id = id;
    u.name = name;
    u.city = QStringLiteral("Manchester");
    u.country = QStringLiteral("UK");
    u.destination = QStringLiteral("England");
    u.description = QStringLiteral("A university.");
    return u;
}

// Each test gets its own ShellHarness, so a store emptied or filled in one test never leaks into
// the next.
class CatalogueEditorsTest : public ::testing::Test {
protected:
    CatalogueEditorsTest()
    {
        // The built-in catalogue would hide what each test adds.
        shell.store.universities.clear();
        // Accommodation listings are cleared too, so the one listing that
        // EditingAListingKeepsTheDetailsTheEditorDoesNotShow stores is the only one there.
        shell.store.accommodations.clear();
    }

    // Returns the first editor of this type still on show under the shell's scope, or null if none
    // has opened.
    template <typename Dialog> Dialog* openedDialog()
    {
        // Settling first lets a dialog that the calling code has only just asked for be created
        // and shown before the search.
        settle();
        // A dialog answered earlier may not be deleted yet.
        for (Dialog* dialog : shell.scope->findChildren<Dialog*>())
            if (!dialog->isFinished())
                return dialog;
        // Callers ASSERT on null, so a dialog that never opened stops the test there instead of
        // crashing on a null pointer.
        return nullptr;
    }

    // Replaces a field's text by typing it key by key, so the editor sees the same key events that
    // a person would make.
    static void type(CatalogueEditor* dialog, const QString& label, const QString& text)
    {
        AdminField* field = dialog->field(label);
        // Because this helper returns void, a missing label ends only this helper. The test goes
        // on and fails at its later checks.
        ASSERT_NE(field, nullptr) << label.toStdString();
        // Clearing first matters for prefilled fields: the Level field starts as "Undergraduate",
        // and typing without clearing would append to that text.
        field->setText(QString());
        QTest::keyClicks(field->editor(), text);
    }

    static void clickSave(CatalogueEditor* dialog)
    {
        // The click goes through the real button, so a disabled Save ignores it just as it would
        // for a person.
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // Save runs asynchronously. Settling lets its notice, its store write and its closing land
        // before the test checks any of them.
        settle();
    }

    ShellHarness shell;
};

// Types the name, City and Description fields. Together with the default Country, they let a new
// university save. The keys are appended, not replaced, so this is only for a freshly opened,
// empty editor.
void fillUniversity(CatalogueEditor* dialog, const QString& name)
{
    for (const auto& [label, text] : std::vector<std::pair<QString, QString>> {
             { QStringLiteral("University name"), name }, { QStringLiteral("City"), QStringLiteral("London") },
             { QStringLiteral("Description"), QStringLiteral("Strand campus.") } })
        QTest::keyClicks(dialog->field(label)->editor(), text);
}

// Checks AdminField::widthFor(requested, window) row by row. A request is kept on a wide window,
// cut down on a narrow one, never cut below 180, and a request already under 180 is left as it is.
TEST(AdminField, WidthFollowsTheWindowWithAFloor)
{
    struct Row {
        const char* name;
        int requested;
        int window;
        int expected;
    };
    for (const Row& row :
        { Row { "wide window keeps the request", 290, 1000, 290 }, Row { "300 window caps at 204", 290, 300, 204 },
            Row { "250 window stops at the 180 floor", 290, 250, 180 },
            Row { "request below the floor stays", 120, 250, 120 } }) {
        EXPECT_EQ(AdminField::widthFor(row.requested, row.window), row.expected) << row.name;
        // Building a real field with the same arguments must give the same width, so the widget's
        // size and the static calculation cannot drift apart.
        EXPECT_EQ(AdminField(QStringLiteral("City"), 1, row.requested, row.window).width(), row.expected) << row.name;
    }
}

// Seen in Edit University and Add Course: the long fields ended some pixels right (or
// left) of the two columns above them. Every field ends at the left column's edge or at
// the right column's, the long ones at the right column's.
TEST_F(CatalogueEditorsTest, LongFieldsEndWhereTheTwoColumnsEnd)
{
    // All three dialogs open at one window size, so their column edges are compared under the same
    // layout.
    shell.resize(QSize(1280, 860));
    shell.store.universities = { describedUniversity(QStringLiteral("uom"), QStringLiteral("Manchester")) };
    const auto check = [&](CatalogueEditor* dialog, const char* name) {
        ASSERT_NE(dialog, nullptr) << name;
        settle();
        // At least three fields are needed: two short ones to fix the column edges, and at least
        // one more to check against them.
        QList<AdminField*> fields = dialog->findChildren<AdminField*>();
        ASSERT_GE(fields.size(), 3) << name;
        // Sorting by row and then by x makes fields[0] the top-left field and fields[1] the field
        // beside it in the first row.
        std::sort(fields.begin(), fields.end(), [](const AdminField* a, const AdminField* b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        // geometry().right() is the last pixel column inside the field, so the edges compare
        // exactly and not off by one.
        const int left = fields[0]->geometry().right();
        ASSERT_EQ(fields[1]->y(), fields[0]->y()) << name << ": the short fields stand two a row";
        const int right = fields[1]->geometry().right();
        int long_ = 0;
        for (const AdminField* field : fields) {
            const int end = field->geometry().right();
            // Every field, short or long, must end on one of the two column edges taken from the
            // first row.
            EXPECT_TRUE(end == left || end == right) << name << ": \"" << field->label().toStdString() << "\" ends at "
                                                     << end << ", the columns at " << left << " and " << right;
            // A field counts as long when it starts in the left column but is wider than a short
            // field. Such a field spans both columns, so it must end at the right column's edge.
            if (field->x() == fields[0]->x() && field->width() > fields[0]->width()) {
                ++long_;
                EXPECT_EQ(end, right) << name << ": " << field->label().toStdString();
            }
        }
        // Requiring at least one long field stops the check from passing on a dialog that laid out
        // only short fields.
        EXPECT_GT(long_, 0) << name;
        // Cancelling and settling removes this dialog from view before the next editor opens, so
        // openedDialog finds the new one.
        dialog->finish(CatalogueEditor::Cancelled);
        settle();
    };
    // Each editor's task is kept and awaited only at the end. A cancelled editor's task completes
    // with false.
    auto university = editUniversity(shell.app, shell.store.universities[0]);
    check(openedDialog<UniversityEditorDialog>(), "Edit University");
    auto course = editCourse(shell.app, shell.store.universities[0]);
    check(openedDialog<CourseEditorDialog>(), "Add Course");
    auto listing = editAccommodation(shell.app);
    check(openedDialog<AccommodationEditorDialog>(), "Add Accommodation");
    EXPECT_FALSE(await(std::move(university)));
    EXPECT_FALSE(await(std::move(course)));
    EXPECT_FALSE(await(std::move(listing)));
}

// The administrator imports a course file, then opens Edit University while its notice
// shows: a held click on Published ticks it and one on Save stores it published. Each
// press is released where it was made, after a person's pause.
TEST_F(CatalogueEditorsTest, WhileANoticeShowsHeldClicksOnPublishedAndSaveLand)
{
    // The same clicks are tried on a roomy window and on a small one, where the body has to scroll
    // to reach Published.
    for (const QSize size : { QSize(1280, 800), QSize(600, 500) }) {
        SCOPED_TRACE(size.width());
        shell.resize(size);
        University draft = describedUniversity(QStringLiteral("uom"), QStringLiteral("Manchester"));
        // The university starts as a draft, so a click that ticks Published shows up in the stored
        // record.
        draft.isPublished = false;
        shell.store.universities = { draft };
        // The notice goes up before the editor opens, as it would after an import, so it is
        // already showing while the dialog is used.
        showNotice(shell.app, QStringLiteral("Imported 195 courses and skipped 3 rows."));
        auto task = editUniversity(shell.app, shell.store.universities[0]);
        auto* dialog = openedDialog<UniversityEditorDialog>();
        ASSERT_NE(dialog, nullptr);
        QCheckBox* published = dialog->publishedSwitch();
        // Zero margins scroll just far enough to show the switch. On the small window it would
        // otherwise sit below the visible body.
        dialog->bodyScroll()->ensureWidgetVisible(published, 0, 0);
        settle();
        // The notice must still be showing, or the clicks below would not be tested against it.
        ASSERT_FALSE(shell.notice().isEmpty());
        // The dialog's rectangle, mapped into the app's coordinates, must not overlap the notice
        // area.
        EXPECT_FALSE(QRect(dialog->mapTo(shell.app, QPoint(0, 0)), dialog->size())
                         .intersects(shell.app->notices().geometry()))
            << "the notice covers the dialog";

        // Presses a control, waits 120 ms as a person would, then releases at the same point on
        // the app. childAt first checks that the control, and nothing laid over it, is the topmost
        // widget there.
        const auto holdAndRelease = [&](QWidget* control, QPoint at) {
            const QPoint pressed = control->mapTo(shell.app, at);
            ASSERT_EQ(shell.app->childAt(pressed), control);
            QTest::mousePress(control, Qt::LeftButton, {}, at);
            processEventsFor(120);
            // The release point is mapped back from the app's coordinates, so it stays where the
            // press was made even if the control moved during the pause.
            QTest::mouseRelease(control, Qt::LeftButton, {}, control->mapFrom(shell.app, pressed));
            settle();
        };
        // The style gives where the tick box itself is drawn, and the press goes to that box's
        // centre rather than to the label.
        QStyleOptionButton box;
        box.initFrom(published);
        holdAndRelease(published, published->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, published).center());
        EXPECT_TRUE(published->isChecked()) << "the click on Published was lost";
        holdAndRelease(dialog->saveButton(), dialog->saveButton()->rect().center());
        // The task completes with true only when Save stored the university and closed the editor.
        EXPECT_TRUE(await(std::move(task)));
        ASSERT_EQ(shell.store.universities.size(), 1);
        EXPECT_TRUE(shell.store.universities[0].isPublished) << "the university stayed a draft";
        // Dismissing the notice lets the next window size start from a fresh notice.
        shell.app->notices().dismiss();
    }
}

TEST_F(CatalogueEditorsTest, BlankRequiredFieldsShowTheNoticeAndKeepTheDialogOpen)
{
    // At 300 pixels wide, fields follow the widthFor row "300 window caps at 204", which the City
    // check below relies on.
    shell.resize(QSize(300, 700));
    auto task = editUniversity(shell.app);
    auto* dialog = openedDialog<UniversityEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field(QStringLiteral("City"))->width(), 204);
    // A new university's Country starts as "UK", so only the name, City and Description have to be
    // typed.
    EXPECT_EQ(dialog->field(QStringLiteral("Country"))->text(), QStringLiteral("UK"));
    // Spaces alone do not fill a field.
    fillUniversity(dialog, QStringLiteral("   "));
    // Save must refuse: after trimming, the spaces in the name leave it empty.
    clickSave(dialog);
    EXPECT_EQ(shell.notice(), QStringLiteral("Please complete all required fields."));
    EXPECT_FALSE(dialog->isFinished());
    // The refused editor stays open until cancelled, and cancelling completes its task with false
    // and stores nothing.
    dialog->finish(CatalogueEditor::Cancelled);
    EXPECT_FALSE(await(std::move(task)));
    EXPECT_EQ(shell.store.universities.size(), 0);

    // A course editor needs a university to add the course to.
    shell.store.universities = { describedUniversity(QStringLiteral("uom"), QStringLiteral("Manchester")) };
    auto courseTask = editCourse(shell.app, shell.store.universities[0]);
    auto* courseDialog = openedDialog<CourseEditorDialog>();
    ASSERT_NE(courseDialog, nullptr);
    // A new course's Level starts as "Undergraduate", so Level is the one required course field
    // not left blank here.
    EXPECT_EQ(courseDialog->field(QStringLiteral("Level"))->text(), QStringLiteral("Undergraduate"));
    // Only the name is typed, so the other required course fields stay blank and the course notice
    // is shown instead of the university one.
    type(courseDialog, QStringLiteral("Course name"), QStringLiteral("MSc Data"));
    clickSave(courseDialog);
    EXPECT_EQ(shell.notice(), QStringLiteral("Please complete all required course fields."));
    EXPECT_FALSE(courseDialog->isFinished());
    courseDialog->finish(CatalogueEditor::Cancelled);
    EXPECT_FALSE(await(std::move(courseTask)));
}

// A new university's id is built from the typed name. For example, "King's College London" is
// lower-cased, and the apostrophe and each space each become a hyphen, giving
// "king-s-college-london".
TEST_F(CatalogueEditorsTest, NewUniversityIdIsTheSlugOfTheNameAsTyped)
{
    auto task = editUniversity(shell.app);
    auto* dialog = openedDialog<UniversityEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    fillUniversity(dialog, QStringLiteral("King's College London"));
    clickSave(dialog);
    EXPECT_TRUE(await(std::move(task)));
    ASSERT_EQ(shell.store.universities.size(), 1);
    EXPECT_EQ(shell.store.universities[0].id, QStringLiteral("king-s-college-london"));
    // The country group is filled from the Country field, so the default "UK" is stored under
    // "United Kingdom".
    EXPECT_EQ(shell.store.universities[0].countryGroup, QStringLiteral("United Kingdom"));
    // A new university is published unless the switch is turned off.
    EXPECT_TRUE(shell.store.universities[0].isPublished);
}

TEST_F(CatalogueEditorsTest, ANewUniversityOnATakenIdIsRefusedAndTheDialogStays)
{
    // The stored university has a different name but the id that the typed name turns into. The
    // refusal therefore follows the id, not the name.
    shell.store.universities = { describedUniversity(QStringLiteral("king-s-college-london"), QStringLiteral("KCL")) };
    auto task = editUniversity(shell.app);
    auto* dialog = openedDialog<UniversityEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    fillUniversity(dialog, QStringLiteral("King's College London"));
    clickSave(dialog);
    EXPECT_EQ(shell.notice(),
        QStringLiteral("A university with this name is already in the catalogue. Edit that university instead."));
    EXPECT_FALSE(dialog->isFinished());
    // Save is enabled again after the refusal, so the administrator can change the name and retry
    // without reopening.
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    // The university already stored keeps its own name: the refused save wrote nothing.
    EXPECT_EQ(shell.store.universities[0].name, QStringLiteral("KCL"));
    dialog->finish(CatalogueEditor::Cancelled);
    EXPECT_FALSE(await(std::move(task)));
}

TEST_F(CatalogueEditorsTest, EditingAUniversityKeepsCoursesAddedMeanwhileAndItsId)
{
    shell.store.universities = { describedUniversity(QStringLiteral("uom"), QStringLiteral("Manchester")) };
    auto task = editUniversity(shell.app, shell.store.universities[0]);
    auto* dialog = openedDialog<UniversityEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    // An import lands while the editor is open.
    shell.store.universities[0].courses = { courseWithRequirements(QStringLiteral("MSc Data")) };
    type(dialog, QStringLiteral("University name"), QStringLiteral("University of Manchester"));
    clickSave(dialog);
    EXPECT_TRUE(await(std::move(task)));
    ASSERT_EQ(shell.store.universities.size(), 1);
    // Renaming keeps the id made when the university was created; the id is not rebuilt from the
    // new name.
    EXPECT_EQ(shell.store.universities[0].id, QStringLiteral("uom"));
    EXPECT_EQ(shell.store.universities[0].name, QStringLiteral("University of Manchester"));
    // The one course added while the editor was open survives the save.
    EXPECT_EQ(shell.store.universities[0].courses.size(), 1);
}

TEST_F(CatalogueEditorsTest, AnUnchangedSaveClosesWithoutAWrite)
{
    shell.store.universities = { describedUniversity(QStringLiteral("uom"), QStringLiteral("Manchester")) };
    // The spy counts each changed signal from the store, so any write during the save would show
    // here.
    QSignalSpy changes(&shell.store, &VelmoraStore::changed);
    auto task = editUniversity(shell.app, shell.store.universities[0]);
    auto* dialog = openedDialog<UniversityEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    // Typed and typed back: the text is what it was.
    QTest::keyClicks(dialog->field(QStringLiteral("City"))->editor(), QStringLiteral("x"));
    QTest::keyClick(dialog->field(QStringLiteral("City"))->editor(), Qt::Key_Backspace);
    clickSave(dialog);
    EXPECT_TRUE(await(std::move(task)));
    EXPECT_EQ(changes.count(), 0);
}

// One typed line is read two ways. Documents split at "|", ";" and ",", while tags split only at
// commas. In both, pieces are trimmed and empty ones dropped.
TEST_F(CatalogueEditorsTest, DocumentsSplitAtThreeDelimitersAndTagsAtCommasOnly)
{
    shell.store.universities = { describedUniversity(QStringLiteral("uom"), QStringLiteral("Manchester")) };
    auto task = editCourse(shell.app, shell.store.universities[0]);
    auto* dialog = openedDialog<CourseEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    const Course filled = courseWithRequirements(QStringLiteral("MSc Data Science"));
    type(dialog, QStringLiteral("Course name"), filled.name);
    type(dialog, QStringLiteral("Level"), filled.level);
    type(dialog, QStringLiteral("Duration"), filled.duration);
    type(dialog, QStringLiteral("Fee"), filled.fee);
    type(dialog, QStringLiteral("Summary"), filled.summary);
    type(dialog, QStringLiteral("Academic requirements"), filled.academicRequirements);
    type(dialog, QStringLiteral("English requirements"), filled.englishRequirements);
    // This text gives the documents Passport, Transcripts and CV. The trailing comma leaves an
    // empty piece, and no empty document is stored for it.
    type(dialog, QStringLiteral("Documents required (comma separated)"), QStringLiteral("Passport | Transcripts; CV,"));
    type(dialog, QStringLiteral("Tags (comma separated)"), QStringLiteral("Passport | Transcripts; CV,"));
    clickSave(dialog);
    EXPECT_TRUE(await(std::move(task)));
    ASSERT_EQ(shell.store.universities[0].courses.size(), 1);
    const Course& saved = shell.store.universities[0].courses[0];
    EXPECT_EQ(saved.documentsRequired,
        QStringList({ QStringLiteral("Passport"), QStringLiteral("Transcripts"), QStringLiteral("CV") }));
    // As a tag, the same text has one comma, so it stays one tag; the empty piece after the comma
    // is dropped and the space around it trimmed.
    EXPECT_EQ(saved.tags, QStringList({ QStringLiteral("Passport | Transcripts; CV") }));
}

// Names are compared without regard to case: "msc data" clashes with the stored "MSc Data". A
// rename onto another course's name is refused too.
TEST_F(CatalogueEditorsTest, DuplicateCourseNamesAreRefusedAndARenameLeavesOneCourse)
{
    University uom = describedUniversity(QStringLiteral("uom"), QStringLiteral("Manchester"));
    // Two stored courses: the first is the name to clash with, and the second is the course to
    // rename.
    uom.courses
        = { courseWithRequirements(QStringLiteral("MSc Data")), courseWithRequirements(QStringLiteral("MSc AI")) };
    shell.store.universities = { uom };

    struct Row {
        const char* name;
        std::optional<Course> edited;
        QString newName;
    };
    // A row with no edited course opens the editor for a new course; a row with a course opens
    // that course for editing.
    for (const Row& row : { Row { "new course on a taken name", std::nullopt, QStringLiteral("msc data") },
             Row { "rename onto another course", uom.courses[1], QStringLiteral("MSc Data") } }) {
        auto task = editCourse(shell.app, uom, row.edited);
        auto* dialog = openedDialog<CourseEditorDialog>();
        ASSERT_NE(dialog, nullptr) << row.name;
        if (!row.edited) {
            // The other required fields are filled, so the duplicate name is the only reason left
            // for Save to refuse.
            const Course filled = courseWithRequirements(QString());
            type(dialog, QStringLiteral("Duration"), filled.duration);
            type(dialog, QStringLiteral("Fee"), filled.fee);
            type(dialog, QStringLiteral("Summary"), filled.summary);
            type(dialog, QStringLiteral("Academic requirements"), filled.academicRequirements);
            type(dialog, QStringLiteral("English requirements"), filled.englishRequirements);
        }
        type(dialog, QStringLiteral("Course name"), row.newName);
        clickSave(dialog);
        // The notice names the university as it is stored.
        EXPECT_EQ(shell.notice(), QStringLiteral("A course with this name already exists at Manchester.")) << row.name;
        EXPECT_FALSE(dialog->isFinished()) << row.name;
        dialog->finish(CatalogueEditor::Cancelled);
        EXPECT_FALSE(await(std::move(task)));
        // Neither refusal adds or replaces a course.
        EXPECT_EQ(shell.store.universities[0].courses.size(), 2) << row.name;
    }

    // Renamed onto a free name, the second course is replaced where it stands. The count stays
    // two, the first course is untouched, and fields the rename did not touch keep their values.
    auto task = editCourse(shell.app, uom, uom.courses[1]);
    auto* dialog = openedDialog<CourseEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    type(dialog, QStringLiteral("Course name"), QStringLiteral("MSc Machine Learning"));
    clickSave(dialog);
    EXPECT_TRUE(await(std::move(task)));
    const QList<Course>& courses = shell.store.universities[0].courses;
    ASSERT_EQ(courses.size(), 2);
    EXPECT_EQ(courses[0].name, QStringLiteral("MSc Data"));
    EXPECT_EQ(courses[1].name, QStringLiteral("MSc Machine Learning"));
    EXPECT_EQ(courses[1].academicRequirements, QStringLiteral("A 2:1"));
}

// Every field of the listing is set, including lists and an image, so any field the editor drops
// on save would show as a difference.
TEST_F(CatalogueEditorsTest, EditingAListingKeepsTheDetailsTheEditorDoesNotShow)
{
    AccommodationListing listing;
    listing.id = QStringLiteral("acc1");
    listing.title = QStringLiteral("Oak House");
    listing.universityId = QStringLiteral("uom");
    listing.city = QStringLiteral("Manchester");
    listing.type = QStringLiteral("Private Residence");
    listing.price = QStringLiteral("GBP 175/week");
    listing.summary = QStringLiteral("Near campus.");
    listing.listingUrl = QStringLiteral("https://example.com/oak");
    listing.address = QStringLiteral("1 Oak Road");
    listing.country = QStringLiteral("UK");
    listing.deposit = QStringLiteral("GBP 200");
    listing.availability = QStringLiteral("September");
    listing.leaseDuration = QStringLiteral("51 weeks");
    listing.facts = { QStringLiteral("Gym") };
    listing.distances = { QStringLiteral("5 min to campus") };
    listing.unitOptions = { QStringLiteral("Studio") };
    listing.commonAmenities = { QStringLiteral("Lounge") };
    listing.roomAmenities = { QStringLiteral("Desk") };
    listing.billsIncluded = { QStringLiteral("Wifi") };
    listing.imageUrl = QStringLiteral("oak.png");
    shell.store.accommodations = { listing };

    auto task = editAccommodation(shell.app, listing);
    auto* dialog = openedDialog<AccommodationEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    // An image already stored on the listing shows as ready as soon as the editor opens.
    EXPECT_TRUE(dialog->imageReadyShown());
    type(dialog, QStringLiteral("Price"), QStringLiteral("GBP 180/week"));
    clickSave(dialog);
    EXPECT_TRUE(await(std::move(task)));
    // The expected listing is the stored one with only the new price.
    AccommodationListing expected = listing;
    expected.price = QStringLiteral("GBP 180/week");
    ASSERT_EQ(shell.store.accommodations.size(), 1);
    // toMap puts every field side by side, so one comparison covers the whole listing and not only
    // the fields the editor shows.
    EXPECT_EQ(shell.store.accommodations[0].toMap(), expected.toMap());
}

TEST_F(CatalogueEditorsTest, UploadedImageIsShownReadyAndSavedWithTheUniversity)
{
    // A ScriptedFilePicker is registered under "file-picker", so Upload receives the file queued
    // by chooseNext instead of opening a system file dialog.
    auto& picker = static_cast<ScriptedFilePicker&>(
        shell.services.add<FilePicker>(QStringLiteral("file-picker"), std::make_unique<ScriptedFilePicker>()));
    // The file is queued before the click, because the picker hands out whatever is queued when
    // Upload asks.
    picker.chooseNext(PickedFile { QStringLiteral("logo.png"), QByteArray("png") });
    auto task = editUniversity(shell.app);
    auto* dialog = openedDialog<UniversityEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    // A new university has no image, so nothing shows as ready before the upload.
    EXPECT_FALSE(dialog->imageReadyShown());
    QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(dialog->imageReadyShown());
    // Upload stays enabled after a pick, so another image can replace this one.
    EXPECT_TRUE(dialog->uploadButton()->isEnabled());
    fillUniversity(dialog, QStringLiteral("Oak University"));
    clickSave(dialog);
    EXPECT_TRUE(await(std::move(task)));
    ASSERT_EQ(shell.store.universities.size(), 1);
    // The university is stored with the picked file's name as its image.
    EXPECT_EQ(shell.store.universities[0].imageUrl, QStringLiteral("logo.png"));
}

} // namespace
} // namespace velmora::test
