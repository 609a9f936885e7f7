/*
 * Tests the document support page against a scripted file picker that the fixture registers as a
 * harness service before the page is built, so the page's upload buttons ask that picker for
 * files. Each fixture adds kAna to the store and pushes a page opened with a padded, capitalised
 * address, and the tests expect uploads to land on kAna's record. The tests read the hero stats by
 * label and the tile for each document by its name. They cover the checks a picked file must pass
 * before the store, a held pick, leaving the page mid-pick, and stored entries outside the
 * required list.
 */
#include "app/shell/kit/adaptive_wrap_grid.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/section_card.h"
#include "app/student/workspace/document_support_page.h"
#include "platform/os/scripted_file_picker.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/await.h"
#include "tests/support/button_kinds.h"
#include "tests/support/people.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::kAna;
using test::ShellHarness;
using test::waitUntil;

// The document name is the key for its tile: uploadButton, statusText and hasUploadedDocument all
// take it.
const QString kPassport = QStringLiteral("Passport copy");

struct DocumentsFixture {
    // The picker is added before the page exists so the page finds it. add returns the base
    // FilePicker reference, so it is cast back to reach cancelNext, chooseNext and gate.
    DocumentsFixture()
        : picker(static_cast<ScriptedFilePicker&>(
            harness.services.add<FilePicker>(QStringLiteral("file-picker"), std::make_unique<ScriptedFilePicker>())))
    {
        harness.store.ensureStudent(kAna);
        page = new DocumentSupportPage(harness.store, QStringLiteral(" Ana@Example.com "));
        harness.navigator().push(page);
        // One event pass lets the new page lay out and draw before a test reads it.
        QApplication::processEvents();
    }

    // Finds a hero stat by its label, not its position. An unknown label gives an empty string, so
    // a renamed stat fails the comparison instead of crashing.
    QString stat(const QString& label) const
    {
        for (const SummaryStat& stat : page->hero()->stats())
            if (stat.label == label)
                return stat.value;
        return {};
    }

    // Clicks the tile's button, then runs two event passes so the picker request has started
    // before the caller checks the tile.
    void press(const QString& document)
    {
        page->uploadButton(document)->click();
        QApplication::processEvents();
        QApplication::processEvents();
    }

    ShellHarness harness;
    ScriptedFilePicker& picker;
    // Held as a QPointer because a test pops the page and lets it be deleted, after which this
    // reads null.
    QPointer<DocumentSupportPage> page;
};

TEST(DocumentSupportPage, NewStudentHasSevenPendingAndNoIntake)
{
    DocumentsFixture f;
    EXPECT_EQ(f.stat(QStringLiteral("Required")), u"7");
    EXPECT_EQ(f.stat(QStringLiteral("Uploaded")), u"0");
    EXPECT_EQ(f.stat(QStringLiteral("Pending")), u"7");
    EXPECT_FALSE(f.page->intakeSection()->isVisibleTo(f.page));
    for (const StudentDocument& document : requiredStudentDocuments())
        EXPECT_TRUE(f.page->uploadButton(document.name)->isVisibleTo(f.page)) << document.name.toStdString();
    // unstyledButtons lists every button on the page whose kind the theme does not draw, so any
    // entry fails the test.
    EXPECT_EQ(test::unstyledButtons(f.page), QStringList()) << "every button takes a kind the theme draws";
}

// What one picked file leads to: a refusal never reaches the store.
TEST(DocumentSupportPage, PickedFilesAreCheckedBeforeTheStore)
{
    struct Row {
        const char* name;
        QString fileName;
        qint64 size;
        bool cancel;
        QString notice;
        bool stored;
    };
    const QString blocked
        = QStringLiteral("This file type is blocked. Please upload a PDF, image, or Word document instead.");
    const QString unsupported = QStringLiteral("Supported formats are PDF, PNG, JPG, JPEG, DOC, and DOCX.");
    const QString tooLarge = QStringLiteral("This file is too large for the secure student upload flow.");
    // The cap is 12 × 1024 × 1024 = 12,582,912 bytes. That exact size is stored and one byte more
    // is refused. A zip gets the blocked message, while a text file or a name with no dot gets the
    // formats message.
    const Row rows[] = {
        { "Zip", QStringLiteral("papers.zip"), 10, false, blocked, false },
        { "Text", QStringLiteral("notes.txt"), 10, false, unsupported, false },
        { "NoDot", QStringLiteral("passport"), 10, false, unsupported, false },
        { "ThirteenMegabytes", QStringLiteral("passport.pdf"), 13LL * 1024 * 1024, false, tooLarge, false },
        { "OneByteOver", QStringLiteral("passport.pdf"), 12'582'913, false, tooLarge, false },
        { "ExactlyTheCap", QStringLiteral("passport.pdf"), 12'582'912, false,
            QStringLiteral("Passport copy uploaded as passport.pdf"), true },
        { "Cancel", QString(), 0, true, QString(), false },
    };
    for (const Row& row : rows) {
        // Each row builds a fresh fixture, so an upload stored by one row cannot change the next
        // row's status or button.
        DocumentsFixture f;
        if (row.cancel)
            f.picker.cancelNext();
        else
            f.picker.chooseNext({ row.fileName, QByteArray(row.size, 'x') });
        f.press(kPassport);
        // A cancelled pick shows no notice, so the row.cancel term lets that case pass at once.
        // Its expected notice is the empty string.
        ASSERT_TRUE(waitUntil([&] { return !f.harness.notice().isEmpty() || row.cancel; })) << row.name;
        EXPECT_EQ(f.harness.notice(), row.notice) << row.name;
        EXPECT_EQ(f.harness.store.hasUploadedDocument(kPassport, kAna), row.stored) << row.name;
        // One more event pass lets the page redraw from the store before its tile is read.
        QApplication::processEvents();
        EXPECT_EQ(f.page->statusText(kPassport), row.stored ? u"Uploaded" : u"Pending") << row.name;
        EXPECT_EQ(f.page->uploadButton(kPassport)->isVisibleTo(f.page), !row.stored) << row.name;
        // In every case, refused, cancelled or stored, the button is enabled again once the pick
        // ends.
        EXPECT_TRUE(f.page->uploadButton(kPassport)->isEnabled()) << row.name;
    }
}

TEST(DocumentSupportPage, HeldPickDisablesOnlyItsTile)
{
    DocumentsFixture f;
    // While the gate holds, the picker does not answer, so the pick stays in progress.
    f.picker.gate().hold();
    f.picker.chooseNext({ QStringLiteral("passport.pdf"), QByteArrayLiteral("%PDF-1") });
    f.press(kPassport);
    EXPECT_FALSE(f.page->uploadButton(kPassport)->isEnabled());
    EXPECT_TRUE(f.page->uploadButton(QStringLiteral("CV / Resume"))->isEnabled());
    // A second press while the first runs starts nothing.
    f.page->uploadButton(kPassport)->click();
    f.picker.gate().release();
    ASSERT_TRUE(waitUntil([&] { return !f.harness.notice().isEmpty(); }));
    EXPECT_EQ(f.picker.requests().size(), 1u);
    EXPECT_EQ(f.stat(QStringLiteral("Uploaded")), u"1");
    EXPECT_TRUE(f.page->intakeSection()->isVisibleTo(f.page));
    // The first stored document makes the intake section appear, with one tile.
    EXPECT_EQ(f.page->intakeGrid()->tiles().size(), 1);
}

TEST(DocumentSupportPage, LeavingThePageDuringAHeldPickStillShowsTheNotice)
{
    DocumentsFixture f;
    f.picker.gate().hold();
    f.picker.chooseNext({ QStringLiteral("passport.pdf"), QByteArrayLiteral("%PDF-1") });
    f.press(kPassport);
    ASSERT_TRUE(f.harness.navigator().pop());
    // Popping only schedules the page's deletion. Sending the deferred deletes destroys it before
    // the gate opens, so the pick finishes with no page left.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    f.picker.gate().release();
    ASSERT_TRUE(waitUntil([&] { return !f.harness.notice().isEmpty(); }));
    EXPECT_EQ(f.harness.notice(), u"Passport copy uploaded as passport.pdf");
    EXPECT_TRUE(f.harness.store.hasUploadedDocument(kPassport, kAna));
}

TEST(DocumentSupportPage, ExtraStoredEntriesShowInIntakeButNeverMakePendingNegative)
{
    DocumentsFixture f;
    // Nine entries outside the required list, plus the passport, are written straight into the
    // student record. The notify afterwards stands in for a store change.
    StudentRecord& ana = f.harness.store.studentByEmail(kAna);
    for (int i = 0; i < 9; ++i)
        ana.uploadedDocuments.insert(QStringLiteral("Extra %1").arg(i), QStringLiteral("bank_statement_%1.pdf").arg(i));
    ana.uploadedDocuments.insert(kPassport, QStringLiteral("passport.pdf"));
    f.harness.store.notify();
    QApplication::processEvents();
    // Only required documents count: Uploaded is 1 and Pending is 7 − 1 = 6, while the intake grid
    // shows all 10 stored entries.
    EXPECT_EQ(f.stat(QStringLiteral("Uploaded")), u"1");
    EXPECT_EQ(f.stat(QStringLiteral("Pending")), u"6");
    EXPECT_EQ(f.page->intakeGrid()->tiles().size(), 10);
}

} // namespace
} // namespace velmora
