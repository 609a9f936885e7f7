// The course recommendation and document upload dialogs of a student's case card.

#include "app/records/document_upload.h"
#include "app/records/university.h"
#include "app/staff/workspace/course_recommendation_dialog.h"
#include "app/staff/workspace/staff_upload_document_dialog.h"
#include "tests/staff/workspace/casework_dialog_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velmora::test {
namespace {

// Every course made here has the same duration; only name and level vary.
Course courseAtLevel(const QString& name, const QString& level = QStringLiteral("Postgraduate"))
{
    Course c;
    c.name = name;
    c.level = level;
    c.duration = QStringLiteral("1 year");
    return c;
}

// Course names are padded to two digits, for example "Northfield Course 03". A search for "course
// 3" therefore matches 30 to 35 but not 03.
University universityWithCourses(const QString& id, const QString& name, int courses, bool published = true)
{
    University u;
    u.id = id;
    u.name = name;
    u.isPublished = published;
    for (int i = 1; i <= courses; ++i)
        u.courses.append(courseAtLevel(QStringLiteral("%1 Course %2").arg(name).arg(i, 2, 10, QLatin1Char('0'))));
    return u;
}

// Northfield has 35 courses, "abbey" is lowercase with 2, Hidden is unpublished, and Coastbridge
// has 4. Coastbridge is at index 3, which a later test unpublishes.
class CourseRecommendationTest : public CaseworkDialogFixture {
protected:
    CourseRecommendationTest()
    {
        shell.store->universities
            = { universityWithCourses("nf", "Northfield", 35), universityWithCourses("ab", "abbey", 2),
                  universityWithCourses("hid", "Hidden", 3, false), universityWithCourses("cb", "Coastbridge", 4) };
    }
    StaffCourseRecommendationDialog* openDialog()
    {
        return open<StaffCourseRecommendationDialog>(
            openCourseRecommendationDialog(shell.page, *shell.store, kCaseStudent, kCaseStudentName));
    }
    // Returns nullptr when no listed box has that text, for example when a search hides it.
    static QCheckBox* box(StaffCourseRecommendationDialog* dialog, const QString& name)
    {
        for (QCheckBox* b : dialog->courseBoxes())
            if (b->text() == name)
                return b;
        return nullptr;
    }
    // Texts of the boxes listed right now, in their shown order.
    static QStringList listed(StaffCourseRecommendationDialog* dialog)
    {
        QStringList names;
        for (QCheckBox* b : dialog->courseBoxes())
            names.append(b->text());
        return names;
    }
    // Sorted, so the comparison does not depend on the order the recommendations were sent in.
    QStringList recommended() const
    {
        QStringList names;
        for (const StaffCourseRecommendation& r : student().staffCourseRecommendations)
            names.append(r.courseName);
        names.sort();
        return names;
    }
};

// The unpublished university is left out, and the rest sort by code unit, so capitalised names
// come before "abbey". Nothing is chosen at first, the course area is hidden and Send is disabled.
// Clearing the store's universities and notifying empties the choice.
TEST_F(CourseRecommendationTest, PublishedUniversitiesInCodeUnitOrderAndNothingToSendBeforeAChoice)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QStringList names;
    for (int i = 0; i < dialog->universityChoice()->count(); ++i)
        names.append(dialog->universityChoice()->itemText(i));
    EXPECT_EQ(names, QStringList({ "Coastbridge", "Northfield", "abbey" }));
    EXPECT_EQ(dialog->universityChoice()->currentIndex(), -1);
    EXPECT_FALSE(dialog->courseArea()->isVisible());
    EXPECT_FALSE(dialog->sendButton()->isEnabled());

    shell.store->universities.clear();
    shell.store->notify();
    settle();
    EXPECT_EQ(dialog->universityChoice()->count(), 0);
}

// Northfield lists only 20 of its 35 courses until a search narrows them. Ticks on 03 and 05
// survive a search that hides them, and 31 is ticked from a search result. A search of only spaces
// counts as empty, and a search with no match shows the no-match text. Send carries all three
// ticks and the note.
TEST_F(CourseRecommendationTest, ATickedCourseHiddenBySearchIsStillSent)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    chooseWithKeys(dialog->universityChoice(), QStringLiteral("Northfield"));
    settle();
    ASSERT_TRUE(dialog->courseArea()->isVisible());
    ASSERT_EQ(dialog->courseBoxes().size(), 20);
    EXPECT_EQ(listed(dialog).first(), QStringLiteral("Northfield Course 01"));
    EXPECT_EQ(listed(dialog).last(), QStringLiteral("Northfield Course 20"));

    QTest::mouseClick(box(dialog, "Northfield Course 03"), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseClick(box(dialog, "Northfield Course 05"), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(dialog->sendButton()->isEnabled());
    QTest::keyClicks(dialog->searchField(), QStringLiteral("course 3"));
    settle();
    EXPECT_EQ(listed(dialog),
        QStringList({ "Northfield Course 30", "Northfield Course 31", "Northfield Course 32", "Northfield Course 33",
            "Northfield Course 34", "Northfield Course 35" }));
    QTest::mouseClick(box(dialog, "Northfield Course 31"), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::keyClicks(dialog->noteField(), QStringLiteral("Strong fit for your data background"));

    // A search of spaces lists every course again, the ticks still in place.
    dialog->searchField()->clear();
    QTest::keyClicks(dialog->searchField(), QStringLiteral("   "));
    settle();
    EXPECT_EQ(dialog->courseBoxes().size(), 20);
    EXPECT_TRUE(box(dialog, "Northfield Course 03")->isChecked());

    // The field still holds the three spaces, so this text is typed after them.
    QTest::keyClicks(dialog->searchField(), QStringLiteral("nothing like this"));
    settle();
    EXPECT_TRUE(dialog->noMatchText()->isVisible());

    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    waitUntil([this] { return saved; });
    EXPECT_EQ(recommended(), QStringList({ "Northfield Course 03", "Northfield Course 05", "Northfield Course 31" }));
    // The notice counts the courses sent, 3 here.
    EXPECT_EQ(shell.notice(), QStringLiteral("Recommended 3 course(s) for Ama Owusu."));
    // Only the first recommendation's note is checked.
    EXPECT_EQ(student().staffCourseRecommendations.first().note, QStringLiteral("Strong fit for your data background"));
}

// Choosing another university clears both the ticks and the search text, lists only the new one's
// courses, and disables Send again.
TEST_F(CourseRecommendationTest, AnotherUniversityClearsTicksAndSearch)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    chooseWithKeys(dialog->universityChoice(), QStringLiteral("Northfield"));
    QTest::mouseClick(box(dialog, "Northfield Course 02"), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::keyClicks(dialog->searchField(), QStringLiteral("course"));
    chooseWithKeys(dialog->universityChoice(), QStringLiteral("abbey"));
    settle();
    EXPECT_TRUE(dialog->selectedSlugs().empty());
    EXPECT_TRUE(dialog->searchField()->text().isEmpty());
    EXPECT_EQ(listed(dialog), QStringList({ "abbey Course 01", "abbey Course 02" }));
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
}

// Unpublishing the chosen university and notifying drops it from the list (3 to 2), clears the
// choice and hides the courses, so the earlier tick can no longer be sent.
TEST_F(CourseRecommendationTest, AnUnpublishedSelectionIsDroppedOnTheNextRefresh)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    chooseWithKeys(dialog->universityChoice(), QStringLiteral("Coastbridge"));
    QTest::mouseClick(box(dialog, "Coastbridge Course 01"), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(dialog->sendButton()->isEnabled());
    shell.store->universities[3].isPublished = false;
    shell.store->notify();
    settle();
    EXPECT_EQ(dialog->universityChoice()->count(), 2);
    EXPECT_EQ(dialog->universityChoice()->currentIndex(), -1);
    EXPECT_FALSE(dialog->courseArea()->isVisible());
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
}

// A write failure under "students" leaves the dialog on top with a notice. Send is enabled with
// its usual text, Cancel is enabled and the tick is kept, so the user can simply retry.
TEST_F(CourseRecommendationTest, AFailedSendShowsItsTextAndGivesTheControlsBack)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    chooseWithKeys(dialog->universityChoice(), QStringLiteral("abbey"));
    QTest::mouseClick(box(dialog, "abbey Course 01"), Qt::LeftButton, {}, QPoint(8, 8));
    shell.db->faults().failWrites(QStringLiteral("students"));
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    waitForNotice();
    EXPECT_EQ(shell.app->topDialog(), dialog);
    EXPECT_FALSE(shell.notice().isEmpty());
    EXPECT_TRUE(dialog->sendButton()->isEnabled());
    EXPECT_EQ(dialog->sendButton()->text(), QStringLiteral("Send recommendations"));
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_TRUE(box(dialog, "abbey Course 01")->isChecked());
}

// While the write is held, both buttons are disabled and Send reads "Sending...". The second click
// adds nothing, so after release there is one audit entry and one recommendation.
TEST_F(CourseRecommendationTest, AHeldSendDisablesBothButtonsAndASecondClickSendsNothingMore)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    chooseWithKeys(dialog->universityChoice(), QStringLiteral("abbey"));
    QTest::mouseClick(box(dialog, "abbey Course 02"), Qt::LeftButton, {}, QPoint(8, 8));
    auto hold = shell.db->faults().hold(DatabaseAccess::Write, QStringLiteral("students"));
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    waitUntil([&] { return hold->reached(); });
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_EQ(dialog->sendButton()->text(), QStringLiteral("Sending..."));
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    settle();
    hold->release();
    waitUntil([this] { return saved; });
    EXPECT_EQ(audited(QStringLiteral("Recommended courses to student")).size(), 1);
    EXPECT_EQ(recommended(), QStringList { "abbey Course 02" });
}

// ---- Upload -------------------------------------------------------------------------

class UploadDocumentTest : public CaseworkDialogFixture {
protected:
    StaffUploadDocumentDialog* openDialog()
    {
        return open<StaffUploadDocumentDialog>(openStaffUploadDocumentDialog(shell.page, *shell.store, kCaseStudent));
    }
    // Queues the file the scripted picker hands back next, then waits until Choose is enabled
    // again before returning.
    void choose(StaffUploadDocumentDialog* dialog, const QString& name, QByteArray bytes = "%PDF-1.7 offer")
    {
        picker.chooseNext({ name, std::move(bytes) });
        QTest::mouseClick(dialog->chooseButton(), Qt::LeftButton);
        waitUntil([dialog] { return dialog->chooseButton()->isEnabled(); });
    }
};

// The first accepted file fills the blank title with its name. A second accepted file replaces the
// file but not the title, which is no longer blank. A refused file shows the message
// assessDocumentUpload gives for it and keeps the earlier file.
TEST_F(UploadDocumentTest, AnAcceptedFileFillsOnlyABlankTitleAndARefusedOneKeepsTheEarlierChoice)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileLabel()->text(), QStringLiteral("No file selected yet"));
    choose(dialog, QStringLiteral("offer-letter.pdf"));
    EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("offer-letter.pdf"));
    EXPECT_EQ(dialog->fileName(), QStringLiteral("offer-letter.pdf"));

    choose(dialog, QStringLiteral("cas-statement.pdf"));
    EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("offer-letter.pdf"));
    EXPECT_EQ(dialog->fileName(), QStringLiteral("cas-statement.pdf"));

    choose(dialog, QStringLiteral("installer.exe"), "MZ");
    EXPECT_EQ(shell.notice(), assessDocumentUpload(QStringLiteral("installer.exe"), QByteArray("MZ")).message);
    EXPECT_FALSE(shell.notice().isEmpty());
    EXPECT_EQ(dialog->fileName(), QStringLiteral("cas-statement.pdf"));
}

// Upload refuses a title with no file, and a file with a title of only spaces, with the same
// notice. dismiss() clears the first notice so the second check sees a fresh one. Nothing is
// shared and the dialog stays open.
TEST_F(UploadDocumentTest, UploadWithoutTitleOrFileGivesTheNoticeAndWritesNothing)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->titleField(), QStringLiteral("Offer letter"));
    QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shell.notice(), QStringLiteral("Add a title and choose a file before uploading."));

    choose(dialog, QStringLiteral("offer.pdf"));
    dialog->titleField()->clear();
    QTest::keyClicks(dialog->titleField(), QStringLiteral("   "));
    shell.app->notices().dismiss();
    QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shell.notice(), QStringLiteral("Add a title and choose a file before uploading."));
    EXPECT_TRUE(student().sharedDocuments.isEmpty());
    EXPECT_EQ(shell.app->topDialog(), dialog);
}

// A chosen name with parent-folder steps is stored with no "/" or ".", yet still ends in the
// file's own name, and it is recorded as uploaded by the signed-in advisor.
TEST_F(UploadDocumentTest, ANameClimbingOutOfItsFolderArrivesAsASafeName)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    choose(dialog, QStringLiteral("../../secrets/offer.pdf"));
    // choose() filled the blank title from the file, so it is cleared before the real title is
    // typed.
    dialog->titleField()->clear();
    QTest::keyClicks(dialog->titleField(), QStringLiteral("Offer letter"));
    QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
    waitUntil([this] { return saved; });
    ASSERT_EQ(student().sharedDocuments.size(), 1) << shell.notice().toStdString();
    const SharedDocument& shared = student().sharedDocuments.first();
    EXPECT_EQ(shared.title, QStringLiteral("Offer letter"));
    EXPECT_EQ(shared.uploadedBy, kCaseAdvisor);
    EXPECT_FALSE(shared.fileName.contains(QLatin1Char('/')));
    EXPECT_FALSE(shared.fileName.contains(QStringLiteral("..")));
    EXPECT_TRUE(shared.fileName.endsWith(QStringLiteral("offer.pdf")));
    EXPECT_EQ(shell.notice(), QStringLiteral("Document uploaded to the student portal."));
}

// After the failure, the title filled from the file, the chosen file and both buttons are all as
// they were before the click.
TEST_F(UploadDocumentTest, AFailedUploadKeepsTitleAndFileAndGivesTheButtonsBack)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    choose(dialog, QStringLiteral("offer.pdf"));
    shell.db->faults().failWrites(QStringLiteral("students"));
    QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
    waitForNotice();
    EXPECT_EQ(
        shell.notice(), QStringLiteral("The document could not be uploaded right now. Please try again shortly."));
    EXPECT_EQ(shell.app->topDialog(), dialog);
    EXPECT_TRUE(dialog->uploadButton()->isEnabled());
    EXPECT_EQ(dialog->uploadButton()->text(), QStringLiteral("Upload"));
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("offer.pdf"));
    EXPECT_EQ(dialog->fileName(), QStringLiteral("offer.pdf"));
}

// While the write is held, both buttons are disabled and Upload reads "Uploading...". The second
// click adds no second document.
TEST_F(UploadDocumentTest, AHeldUploadDisablesTheButtonsAndASecondClickAddsNothing)
{
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    choose(dialog, QStringLiteral("offer.pdf"));
    auto hold = shell.db->faults().hold(DatabaseAccess::Write, QStringLiteral("students"));
    QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
    waitUntil([&] { return hold->reached(); });
    EXPECT_FALSE(dialog->uploadButton()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_EQ(dialog->uploadButton()->text(), QStringLiteral("Uploading..."));
    QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
    settle();
    hold->release();
    waitUntil([this] { return saved; });
    EXPECT_EQ(student().sharedDocuments.size(), 1);
}

} // namespace
} // namespace velmora::test
