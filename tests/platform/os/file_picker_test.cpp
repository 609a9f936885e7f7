/*
 * Drives the file dialog picker through real QFileDialog windows found among the application's
 * top-level widgets, and exercises the scripted double. Each dialog test calls pickOne first,
 * waits for the dialog to appear through the event loop, then selects, accepts, rejects or deletes
 * it, and only then awaits the pick. The name filter text, the inclusive size cap and both ways of
 * cancelling are checked along the way.
 */
#include "platform/os/file_dialog_picker.h"
#include "platform/os/scripted_file_picker.h"
#include "tests/support/await.h"
#include "tests/support/service_failure.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::await;

// The dialog the picker opened, once the event loop has shown it.
QFileDialog* openDialog()
{
    // pickOne shows the dialog from the event loop, so up to 50 settle passes are tried before
    // giving up with nullptr, which every caller ASSERTs against.
    for (int attempt = 0; attempt < 50; ++attempt) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        test::settle();
    }
    return nullptr;
}

TEST(FilePicker, NameFilterListsTheExtensions)
{
    EXPECT_EQ(nameFilterFor({ QStringLiteral("Documents"), { QStringLiteral("pdf"), QStringLiteral("png") } }),
        u"Documents (*.pdf *.png)");
    // A missing label falls back to "Files", and with no extensions there is no filter at all,
    // even when a label is given.
    EXPECT_EQ(nameFilterFor({ QString(), { QStringLiteral("json") } }), u"Files (*.json)");
    EXPECT_EQ(nameFilterFor({ QStringLiteral("Anything"), {} }), QString());
}

TEST(FilePicker, ChosenFileComesBackWithItsNameAndBytes)
{
    test::TempDataDir data;
    QFile file(data.file(QStringLiteral("transcript.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.7 transcript");
    file.close();

    FileDialogPicker picker;
    auto picking = picker.pickOne({ QStringLiteral("Documents"), { QStringLiteral("pdf") } });
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList { QStringLiteral("Documents (*.pdf)") });
    dialog->setDirectory(data.path());
    dialog->selectFile(file.fileName());
    // QFileDialog keeps accept() protected. Calling it through QDialog reaches the public form,
    // and the call still runs the file dialog's override.
    static_cast<QDialog*>(dialog)->accept();

    const std::optional<PickedFile> picked = await(std::move(picking));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->name, u"transcript.pdf");
    EXPECT_EQ(picked->bytes, "%PDF-1.7 transcript");
}

TEST(FilePicker, AFileLargerThanTheCapIsRefusedBeforeItIsRead)
{
    test::TempDataDir data;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(data.file(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // The files are exactly 2 * 1024 * 1024 bytes and one byte more, so the cap is shown to be
    // inclusive: the larger is refused, and the other is read in full by readPickedFile.
    const QString large = write("scan.pdf", QByteArray(2 * 1024 * 1024 + 1, 'x'));
    const QString atTheCap = write("letter.pdf", QByteArray(2 * 1024 * 1024, 'x'));

    FileDialogPicker picker(2 * 1024 * 1024);
    auto picking = picker.pickOne();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(data.path());
    dialog->selectFile(large);
    static_cast<QDialog*>(dialog)->accept();
    try {
        await(std::move(picking));
        ADD_FAILURE() << "a file over the cap was read";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), u"file-too-large");
        EXPECT_EQ(error.message(), u"The file scan.pdf is larger than 2 MB and cannot be used.");
    }
    EXPECT_EQ(readPickedFile(atTheCap, 2 * 1024 * 1024).bytes.size(), 2 * 1024 * 1024);
}

TEST(FilePicker, CancelGivesNothing)
{
    FileDialogPicker picker;
    auto picking = picker.pickOne();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    EXPECT_FALSE(await(std::move(picking)).has_value());
}

TEST(FilePicker, DialogDestroyedUnderThePickCountsAsCancel)
{
    FileDialogPicker picker;
    auto picking = picker.pickOne();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Deleting the dialog before it answers must still settle the pick, as no file instead of an
    // error.
    delete dialog;
    EXPECT_FALSE(await(std::move(picking)).has_value());
}

TEST(FilePicker, ScriptedDoubleAnswersInOrderAndCancelsWhenUnscripted)
{
    ScriptedFilePicker picker;
    // Scripted answers are used in order: a chosen file, then a cancel. The third pick has nothing
    // scripted and cancels too, and every pick, with its filter, is kept in requests().
    picker.chooseNext({ QStringLiteral("a.pdf"), "A" });
    picker.cancelNext();
    EXPECT_EQ(await(picker.pickOne())->name, u"a.pdf");
    EXPECT_FALSE(await(picker.pickOne()).has_value());
    EXPECT_FALSE(await(picker.pickOne({ QStringLiteral("Images"), { QStringLiteral("png") } })).has_value());
    ASSERT_EQ(picker.requests().size(), 3u);
    EXPECT_EQ(picker.requests()[2].extensions, QStringList { QStringLiteral("png") });
    // failNext on the gate makes the next pick fail with the given code.
    picker.gate().failNext(QStringLiteral("file-unreadable"));
    EXPECT_EQ(test::failureCode(picker.pickOne()), u"file-unreadable");
}

} // namespace
} // namespace velmora
