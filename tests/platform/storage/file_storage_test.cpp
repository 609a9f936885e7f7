#include "platform/backend/backend_core.h"
#include "platform/storage/embedded_file_storage.h"
#include "tests/support/await.h"
#include "tests/support/service_failure.h"
#include "tests/support/temp_dir.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::await;
using test::failureCode;

class FileStorageTest : public ::testing::Test {
protected:
    void SetUp() override { await(storage.open()); }

    // Every object file below the data folder, relative to it (the path record kept
    // beside each object is left out; pathRecords counts those).
    QStringList filesInDataFolder() const
    {
        QStringList files;
        QDirIterator it(data.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (QFileInfo(file).fileName() != u".path")
                files.append(file.mid(data.path().size() + 1));
        }
        return files;
    }

    // The path records, and with them what the data folder holds of removed objects.
    int pathRecords() const
    {
        int count = 0;
        QDirIterator it(
            data.path(), { QStringLiteral(".path") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    // Folders left below the storage folder.
    int folders() const
    {
        int count = 0;
        QDirIterator it(storage.rootFolder(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    QByteArray bytesAt(const QString& address) const
    {
        QFile file(QUrl(address).toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    test::TempDataDir data;
    EmbeddedFileStorage storage { data.path() + QStringLiteral("/storage") };
};

struct RefusedPath {
    const char* name;
    QString path;
};

const RefusedPath kRefusedPaths[] = {
    { "Empty", QString() },
    { "ParentSegment", QStringLiteral("students/../../escaped.txt") },
    { "OnlyParent", QStringLiteral("..") },
    { "CurrentSegment", QStringLiteral("students/./a.txt") },
    { "LeadingSlash", QStringLiteral("/etc/passwd") },
    { "TrailingSlash", QStringLiteral("students/") },
    { "EmptySegment", QStringLiteral("students//a.txt") },
    { "Nul", QStringLiteral("students/a") + QChar(0) + QStringLiteral("b.txt") },
    { "Newline", QStringLiteral("students/a\nb.txt") },
    { "Tab", QStringLiteral("students/a\tb.txt") },
    { "Delete", QStringLiteral("students/a\x7f") },
    { "LoneSurrogate", QStringLiteral("students/a") + QChar(0xd800) },
    { "TooLong", QStringLiteral("students/") + QString(1020, u'x') },
};

class RefusedStoragePath : public FileStorageTest, public ::testing::WithParamInterface<RefusedPath> { };

TEST_P(RefusedStoragePath, IsRefusedByEveryCallAndWritesNothing)
{
    const QString path = GetParam().path;
    EXPECT_EQ(failureCode(storage.upload(path, "bytes")), u"invalid-argument");
    EXPECT_EQ(failureCode(storage.downloadUrl(path)), u"invalid-argument");
    EXPECT_EQ(failureCode(storage.remove(path)), u"invalid-argument");
    EXPECT_TRUE(filesInDataFolder().isEmpty()) << filesInDataFolder().join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Storage, RefusedStoragePath, ::testing::ValuesIn(kRefusedPaths),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileStorageTest, OddButValidKeysStayInsideTheStorageFolderWithTheirFileType)
{
    const QStringList paths = {
        QStringLiteral("students/ana@example.com/documents/My CV (final).pdf"),
        QStringLiteral("students/ana@example.com/documents/..pdf"),
        QStringLiteral("students/ana@example.com/documents/..."),
        QStringLiteral("students/ana@example.com/documents/.profile"),
        QStringLiteral("students/ana@example.com/documents/a\\..\\..\\b.txt"),
        QStringLiteral("students/ana@example.com/documents/Résumé €.docx"),
        QStringLiteral("students/ana@example.com/documents/") + QString(300, u'n') + QStringLiteral(".png"),
    };
    const QString root = QFileInfo(storage.rootFolder()).canonicalFilePath() + u'/';
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = path.toUtf8();
        await(storage.upload(path, bytes));
        const QString address = await(storage.downloadUrl(path));
        const QUrl url(address);
        ASSERT_TRUE(url.isLocalFile()) << address.toStdString();
        const QFileInfo file(url.toLocalFile());
        EXPECT_TRUE(file.canonicalFilePath().startsWith(root)) << address.toStdString();
        EXPECT_FALSE(file.fileName().startsWith(u'.'));
        EXPECT_LE(file.fileName().size(), 120);
        EXPECT_EQ(bytesAt(address), bytes);
    }
    EXPECT_TRUE(QFileInfo(QUrl(await(storage.downloadUrl(paths[0]))).toLocalFile()).fileName().endsWith(u".pdf"));
    EXPECT_TRUE(QFileInfo(QUrl(await(storage.downloadUrl(paths[6]))).toLocalFile()).fileName().endsWith(u".png"));
    EXPECT_EQ(filesInDataFolder().size(), paths.size());
}

TEST_F(FileStorageTest, UploadReplacesTheObjectAtTheSameAddress)
{
    const QString path = QStringLiteral("students/ana@example.com/documents/passport.pdf");
    await(storage.upload(path, "first version", QStringLiteral("application/pdf")));
    const QString first = await(storage.downloadUrl(path));
    await(storage.upload(path, "second"));
    const QString second = await(storage.downloadUrl(path));
    EXPECT_EQ(first, second);
    EXPECT_EQ(bytesAt(second), "second");
    EXPECT_EQ(filesInDataFolder().size(), 1);
}

TEST_F(FileStorageTest, KeysDifferingInLetterCaseAreDifferentObjects)
{
    await(storage.upload(QStringLiteral("chat/File.txt"), "upper"));
    await(storage.upload(QStringLiteral("chat/file.txt"), "lower"));
    EXPECT_EQ(bytesAt(await(storage.downloadUrl(QStringLiteral("chat/File.txt")))), "upper");
    EXPECT_EQ(bytesAt(await(storage.downloadUrl(QStringLiteral("chat/file.txt")))), "lower");
}

TEST_F(FileStorageTest, MissingObjectFailsForAddressAndDelete)
{
    const QString path = QStringLiteral("students/ana@example.com/staff_documents/offer.pdf");
    EXPECT_EQ(failureCode(storage.downloadUrl(path)), u"object-not-found");
    EXPECT_EQ(failureCode(storage.remove(path)), u"object-not-found");

    await(storage.upload(path, "offer"));
    await(storage.remove(path));
    EXPECT_EQ(failureCode(storage.downloadUrl(path)), u"object-not-found");
    EXPECT_EQ(failureCode(storage.remove(path)), u"object-not-found");
    EXPECT_TRUE(filesInDataFolder().isEmpty());
    EXPECT_EQ(pathRecords(), 0);
}

TEST_F(FileStorageTest, DeletingOneObjectLeavesItsNeighbours)
{
    await(storage.upload(QStringLiteral("a/one.txt"), "1"));
    await(storage.upload(QStringLiteral("a/two.txt"), "2"));
    await(storage.remove(QStringLiteral("a/one.txt")));
    EXPECT_EQ(bytesAt(await(storage.downloadUrl(QStringLiteral("a/two.txt")))), "2");
}

TEST_F(FileStorageTest, CallsCompleteOnTheEventLoopAndCanBeHeldOrFailed)
{
    auto first = storage.upload(QStringLiteral("a/first.txt"), "first");
    EXPECT_FALSE(first.isReady());
    await(std::move(first));

    storage.gate().hold();
    auto held = storage.upload(QStringLiteral("a/held.txt"), "held");
    test::settle();
    EXPECT_FALSE(held.isReady());
    EXPECT_EQ(filesInDataFolder().size(), 1);
    storage.gate().release();
    await(std::move(held));
    EXPECT_EQ(filesInDataFolder().size(), 2);

    storage.gate().failNext(QStringLiteral("storage-io"), {}, QStringLiteral("remove"));
    EXPECT_EQ(failureCode(storage.downloadUrl(QStringLiteral("a/held.txt"))), QString());
    EXPECT_EQ(failureCode(storage.remove(QStringLiteral("a/held.txt"))), u"storage-io");
    EXPECT_EQ(failureCode(storage.remove(QStringLiteral("a/held.txt"))), QString());
}

TEST(FileStorage, IsUnavailableUntilOpened)
{
    test::TempDataDir data;
    EmbeddedFileStorage storage(data.path() + QStringLiteral("/storage"));
    EXPECT_EQ(failureCode(storage.upload(QStringLiteral("a/b.txt"), "x")), u"unavailable");

    EmbeddedBackendCore backend({ [&storage] { return storage.open(); } });
    BackendOptions options;
    options.projectId = QStringLiteral("velmora-test");
    await(backend.initialize(options));
    EXPECT_TRUE(storage.isOpen());
    await(storage.upload(QStringLiteral("a/b.txt"), "x"));
}

TEST(FileStorage, FolderThatCannotBeMadeFailsTheOpening)
{
    test::TempDataDir data;
    QFile blocker(data.file(QStringLiteral("storage")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EmbeddedFileStorage storage(blocker.fileName());
    EXPECT_EQ(failureCode(storage.open()), u"storage-io");
    EXPECT_FALSE(storage.isOpen());
}

TEST_F(FileStorageTest, RemoveAllTakesWholeFoldersOnly)
{
    const QStringList gone = { QStringLiteral("students/ana@example.com/documents/cv.pdf"),
        QStringLiteral("students/ana@example.com/documents/cv (2).pdf"),
        QStringLiteral("students/ana@example.com/direct_messages/a.png") };
    const QStringList kept = { QStringLiteral("students/ana@example.com.au/documents/cv.pdf"),
        QStringLiteral("students/ben@example.com/documents/cv.pdf"), QStringLiteral("students/ana@example.com") };
    for (const QString& path : gone + kept)
        await(storage.upload(path, path.toUtf8()));

    EXPECT_EQ(await(storage.removeAll(QStringLiteral("students/ana@example.com"))), QStringList());

    for (const QString& path : gone)
        EXPECT_EQ(failureCode(storage.downloadUrl(path)), u"object-not-found") << path.toStdString();
    for (const QString& path : kept)
        EXPECT_EQ(bytesAt(await(storage.downloadUrl(path))), path.toUtf8());
    EXPECT_EQ(filesInDataFolder().size(), kept.size());
    EXPECT_EQ(pathRecords(), kept.size());
    EXPECT_EQ(await(storage.removeAll(QStringLiteral("nothing/here"))), QStringList());
    EXPECT_EQ(failureCode(storage.removeAll(QStringLiteral("students/../x"))), u"invalid-argument");

    for (const QString& path : kept)
        await(storage.remove(path));
    EXPECT_EQ(pathRecords(), 0);
    EXPECT_EQ(folders(), 0);
}

} // namespace
} // namespace velmora
