/*
 * Checks the file storage contract against both the embedded storage and the shared test backend's
 * remote storage, with StorageMaker giving each test a fresh data folder and, for the remote kind,
 * an emptied files table. StorageContract opens its storage in SetUp and counts stored objects
 * either as files below the data folder or as rows the shared backend reports. RefusedStoragePath
 * crosses both kinds with every malformed key and expects all four calls to fail and write
 * nothing. Results are read back through download addresses, which are file URLs read straight
 * from disk. EmbeddedStorageFolder looks at the embedded storage's own folder layout and at its
 * gate, which can hold or fail calls.
 */
#include "platform/backend/backend_core.h"
#include "platform/storage/embedded_file_storage.h"
#include "tests/platform/storage/either_storage.h"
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
using test::StorageKind;

// Reads the bytes behind a download address. A file that cannot be opened gives the marker text
// "<unreadable>", so an expected empty object never matches by accident.
QByteArray bytesAt(const QString& address)
{
    QFile file(QUrl(address).toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Download addresses are file URLs, so the local path lets a test check that the file itself is
// gone after a removal.
QString localFileOf(const QString& address)
{
    return QUrl(address).toLocalFile();
}

// The file storage's contract, on the embedded storage and on the shared backend's.
class StorageContract : public ::testing::TestWithParam<StorageKind> {
protected:
    // Every contract test starts on an opened storage; storage_ is built from maker_ at
    // construction, which works only because maker_ is declared first.
    void SetUp() override { await(test::StorageMaker::open(storage())); }

    FileStorage& storage() { return *storage_; }
    bool remote() const { return GetParam() == StorageKind::Remote; }

    // The objects stored: files of the storage folder, or rows on the server.
    int storedObjects() const
    {
        // On the server an object is a row, and the maker emptied the table, so the count covers
        // this test alone.
        if (remote())
            return test::sharedBackend().storedFileCount();
        int count = 0;
        // Counts hidden files too, because keys such as ".profile" may map to them; the ".path"
        // record kept beside each embedded object is not an object and is skipped.
        QDirIterator it(maker_.dataDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            count += QFileInfo(it.next()).fileName() != u".path" ? 1 : 0;
        return count;
    }

    // Declared before storage_ on purpose: members initialise in declaration order and make()
    // needs the maker's data folder.
    test::StorageMaker maker_ { GetParam() };
    std::unique_ptr<FileStorage> storage_ = maker_.make();
};

// One malformed key, with a name that becomes part of the test name and so must be a valid
// identifier.
struct RefusedPath {
    const char* name;
    QString path;
};

// Each entry breaks one rule of a key: parent or current segments, slashes at either end or
// doubled, control or delete characters, a lone surrogate, or a length of 9 + 1020 = 1029
// characters.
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

struct RefusedPathCase {
    StorageKind kind;
    RefusedPath path;
};

// Every kind paired with every refused path: 2 kinds times 13 paths gives 26 cases.
std::vector<RefusedPathCase> refusedPathCases()
{
    std::vector<RefusedPathCase> cases;
    for (StorageKind kind : { StorageKind::Embedded, StorageKind::Remote })
        for (const RefusedPath& path : kRefusedPaths)
            cases.push_back({ kind, path });
    return cases;
}

// A plain fixture, because the parameter carries both kind and path; each test builds its own
// maker from the kind.
class RefusedStoragePath : public ::testing::TestWithParam<RefusedPathCase> { };

TEST_P(RefusedStoragePath, IsRefusedByEveryCallAndWritesNothing)
{
    test::StorageMaker maker(GetParam().kind);
    std::unique_ptr<FileStorage> storage = maker.make();
    await(test::StorageMaker::open(*storage));
    const QString path = GetParam().path.path;
    // Every call is tried on the same path, since one check that refuses does not prove that the
    // others do.
    EXPECT_EQ(failureCode(storage->upload(path, "bytes")), u"invalid-argument");
    EXPECT_EQ(failureCode(storage->downloadUrl(path)), u"invalid-argument");
    EXPECT_EQ(failureCode(storage->remove(path)), u"invalid-argument");
    EXPECT_EQ(failureCode(storage->removeAll(path)), u"invalid-argument");
    // The only file allowed under the data folder is the session file the remote sign-in writes;
    // the embedded kind must leave the folder empty.
    QDirIterator files(maker.dataDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_EQ(QFileInfo(file).fileName(), QString::fromLatin1(RemoteSession::kFileName)) << file.toStdString();
    }
    // The server must also hold no rows, which can be checked exactly because the maker emptied
    // the files table first.
    if (GetParam().kind == StorageKind::Remote) {
        EXPECT_EQ(test::sharedBackend().storedFileCount(), 0);
    }
}

// Names each case as kind plus path name, for example "RemoteTooLong".
INSTANTIATE_TEST_SUITE_P(Storage, RefusedStoragePath, ::testing::ValuesIn(refusedPathCases()),
    [](const auto& info) { return test::storageKindName(info.param.kind) + info.param.path.name; });

TEST_P(StorageContract, OddButValidKeysStayInsideTheAddressFolderWithTheirFileType)
{
    // Every key is legal but risky as a file name: spaces and brackets, leading dots, only dots,
    // backslash segments, non-ASCII letters, and a name of over 300 letters.
    const QStringList paths = {
        QStringLiteral("students/ana@example.com/documents/My CV (final).pdf"),
        QStringLiteral("students/ana@example.com/documents/..pdf"),
        QStringLiteral("students/ana@example.com/documents/..."),
        QStringLiteral("students/ana@example.com/documents/.profile"),
        QStringLiteral("students/ana@example.com/documents/a\\..\\..\\b.txt"),
        QStringLiteral("students/ana@example.com/documents/Résumé €.docx"),
        QStringLiteral("students/ana@example.com/documents/") + QString(300, u'n') + QStringLiteral(".png"),
    };
    // The trailing slash stops a sibling folder whose name merely starts with the same text from
    // passing the startsWith check.
    const QString root = QFileInfo(test::StorageMaker::addressFolder(storage())).canonicalFilePath() + u'/';
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Each object holds its own key as UTF-8, so two keys landing on one file show up as wrong
        // contents.
        const QByteArray bytes = path.toUtf8();
        await(storage().upload(path, bytes));
        const QString address = await(storage().downloadUrl(path));
        const QUrl url(address);
        ASSERT_TRUE(url.isLocalFile()) << address.toStdString();
        const QFileInfo file(url.toLocalFile());
        EXPECT_TRUE(file.canonicalFilePath().startsWith(root)) << address.toStdString();
        // The stored file must not be hidden, must keep its name within 120 characters, and must
        // not be readable by group or others or writable by others.
        EXPECT_FALSE(file.fileName().startsWith(u'.'));
        EXPECT_LE(file.fileName().size(), 120);
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
        EXPECT_EQ(bytesAt(address), bytes);
    }
    // The key's file type survives in the file name: ".pdf" for the CV, and ".png" even for the
    // 300-letter name that had to be shortened.
    EXPECT_TRUE(QFileInfo(localFileOf(await(storage().downloadUrl(paths[0])))).fileName().endsWith(u".pdf"));
    EXPECT_TRUE(QFileInfo(localFileOf(await(storage().downloadUrl(paths[6])))).fileName().endsWith(u".png"));
    // One object per key, so none of the odd keys collided with another.
    EXPECT_EQ(storedObjects(), paths.size());
}

TEST_P(StorageContract, UploadReplacesTheObjectAtTheSameAddress)
{
    const QString path = QStringLiteral("students/ana@example.com/documents/passport.pdf");
    // The first upload names a content type and the second does not; both must land at the same
    // address.
    await(storage().upload(path, "first version", QStringLiteral("application/pdf")));
    const QString first = await(storage().downloadUrl(path));
    await(storage().upload(path, "second"));
    const QString second = await(storage().downloadUrl(path));
    EXPECT_EQ(first, second);
    EXPECT_EQ(bytesAt(second), "second");
    // An empty upload is a valid object and replaces the earlier bytes rather than removing the
    // object.
    await(storage().upload(path, QByteArray()));
    EXPECT_EQ(bytesAt(await(storage().downloadUrl(path))), QByteArray());
    EXPECT_EQ(storedObjects(), 1);
}

TEST_P(StorageContract, KeysDifferingInLetterCaseAreDifferentObjects)
{
    // Only the letter case of "File" differs; a storage that folded case would return "lower" for
    // both.
    const QString upper = QStringLiteral("students/ana@example.com/direct_messages/File.txt");
    const QString lower = QStringLiteral("students/ana@example.com/direct_messages/file.txt");
    await(storage().upload(upper, "upper"));
    await(storage().upload(lower, "lower"));
    EXPECT_EQ(bytesAt(await(storage().downloadUrl(upper))), "upper");
    EXPECT_EQ(bytesAt(await(storage().downloadUrl(lower))), "lower");
}

TEST_P(StorageContract, MissingObjectFailsForAddressAndDelete)
{
    const QString path = QStringLiteral("students/ana@example.com/staff_documents/offer.pdf");
    EXPECT_EQ(failureCode(storage().downloadUrl(path)), u"object-not-found");
    EXPECT_EQ(failureCode(storage().remove(path)), u"object-not-found");

    await(storage().upload(path, "offer"));
    // The address is kept before removal so the test can check that the local copy is deleted too.
    const QString address = await(storage().downloadUrl(path));
    await(storage().remove(path));
    EXPECT_EQ(failureCode(storage().downloadUrl(path)), u"object-not-found");
    EXPECT_EQ(failureCode(storage().remove(path)), u"object-not-found");
    // Nothing of it stays on this machine either.
    EXPECT_FALSE(QFile::exists(localFileOf(address)));
    EXPECT_EQ(storedObjects(), 0);
}

TEST_P(StorageContract, DeletingOneObjectLeavesItsNeighbours)
{
    const QString one = QStringLiteral("students/ana@example.com/direct_messages/one.txt");
    const QString two = QStringLiteral("students/ana@example.com/direct_messages/two.txt");
    await(storage().upload(one, "1"));
    await(storage().upload(two, "2"));
    await(storage().remove(one));
    EXPECT_EQ(bytesAt(await(storage().downloadUrl(two))), "2");
}

TEST_P(StorageContract, CallsCompleteOnTheEventLoop)
{
    const QString path = QStringLiteral("students/ana@example.com/documents/first.txt");
    // Checked right after each call: no result may be ready before the event loop runs, for either
    // kind.
    auto upload = storage().upload(path, "first");
    EXPECT_FALSE(upload.isReady());
    await(std::move(upload));
    auto address = storage().downloadUrl(path);
    EXPECT_FALSE(address.isReady());
    await(std::move(address));
    auto removal = storage().remove(path);
    EXPECT_FALSE(removal.isReady());
    await(std::move(removal));
}

TEST_P(StorageContract, IsUnavailableUntilOpenedAndOpensWithTheBackend)
{
    test::TempDataDir data;
    // A second storage on its own data folder, never opened, shows the state before opening.
    std::unique_ptr<FileStorage> closed = maker_.make(data.path());
    auto refused = closed->upload(QStringLiteral("students/ana@example.com/documents/b.txt"), "x");
    EXPECT_FALSE(refused.isReady());
    EXPECT_EQ(failureCode(std::move(refused)), u"unavailable");

    // The backend core is given an opener for the closed storage, and the upload after initialize
    // succeeding shows that initialize ran it.
    EmbeddedBackendCore backend({ [&closed] { return test::StorageMaker::open(*closed); } });
    BackendOptions options;
    options.projectId = QStringLiteral("velmora-test");
    await(backend.initialize(options));
    await(closed->upload(QStringLiteral("students/ana@example.com/documents/b.txt"), "x"));
}

TEST_P(StorageContract, FolderThatCannotBeMadeFailsTheOpening)
{
    test::TempDataDir data;
    std::unique_ptr<FileStorage> blocked = maker_.make(data.path());
    // A plain file placed where the address folder should go makes creating that folder fail.
    QFile blocker(test::StorageMaker::addressFolder(*blocked));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Once opening fails, the storage stays as if never opened, so later calls report
    // "unavailable" rather than an I/O error.
    EXPECT_EQ(failureCode(test::StorageMaker::open(*blocked)), u"storage-io");
    EXPECT_EQ(
        failureCode(blocked->upload(QStringLiteral("students/ana@example.com/documents/b.txt"), "x")), u"unavailable");
}

TEST_P(StorageContract, RemoveAllTakesWholeFoldersOnly)
{
    const QStringList gone = { QStringLiteral("students/ana@example.com/documents/cv.pdf"),
        QStringLiteral("students/ana@example.com/documents/cv (2).pdf"),
        QStringLiteral("students/ana@example.com/direct_messages/a.png") };
    QStringList kept = { QStringLiteral("students/ana@example.com.au/documents/cv.pdf"),
        QStringLiteral("students/ben@example.com/documents/cv.pdf") };
    // On the server no one may store an object at a student's folder path itself.
    if (!remote())
        kept.append(QStringLiteral("students/ana@example.com"));
    // Local files are collected before removal, because their addresses cannot be asked for
    // afterwards.
    QStringList goneFiles;
    for (const QString& path : gone + kept)
        await(storage().upload(path, path.toUtf8()));
    for (const QString& path : gone)
        goneFiles.append(localFileOf(await(storage().downloadUrl(path))));

    EXPECT_EQ(await(storage().removeAll(QStringLiteral("students/ana@example.com"))), QStringList());

    for (const QString& path : gone)
        EXPECT_EQ(failureCode(storage().downloadUrl(path)), u"object-not-found") << path.toStdString();
    for (const QString& file : goneFiles)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    for (const QString& path : kept)
        EXPECT_EQ(bytesAt(await(storage().downloadUrl(path))), path.toUtf8());
    EXPECT_EQ(storedObjects(), kept.size());
    // Removing a folder that holds nothing is not an error and gives the same empty list.
    EXPECT_EQ(await(storage().removeAll(QStringLiteral("students/nobody@example.com"))), QStringList());
    EXPECT_EQ(failureCode(storage().removeAll(QStringLiteral("students/../x"))), u"invalid-argument");
}

// Two instantiations, so test names carry an "Embedded/" or "Remote/" prefix.
INSTANTIATE_TEST_SUITE_P(Embedded, StorageContract, ::testing::Values(StorageKind::Embedded));
INSTANTIATE_TEST_SUITE_P(Remote, StorageContract, ::testing::Values(StorageKind::Remote));

// What the embedded storage keeps in its folder, and its test switches.
class EmbeddedStorageFolder : public ::testing::Test {
protected:
    void SetUp() override { await(storage.open()); }

    // Every object file below the data folder, relative to it (the path record kept
    // beside each object is left out; pathRecords counts those).
    QStringList filesInDataFolder() const
    {
        // Paths are made relative to the data folder by cutting its length plus the separator.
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
        // Only the ".path" records are counted, so a record left behind by a removed object shows
        // up here even when its object file is gone.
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
        // Counts every subfolder below the storage root; the test expects none to remain once all
        // objects are removed.
        QDirIterator it(storage.rootFolder(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    test::TempDataDir data;
    // Built after data, which is declared first, so the data folder exists when the storage takes
    // its path.
    EmbeddedFileStorage storage { data.path() + QStringLiteral("/storage") };
};

TEST_F(EmbeddedStorageFolder, CallsCanBeHeldOrFailed)
{
    await(storage.upload(QStringLiteral("a/first.txt"), "first"));
    // While held, an upload stays pending: after settling the event loop it is still not ready,
    // and only the first file exists.
    storage.gate().hold();
    auto held = storage.upload(QStringLiteral("a/held.txt"), "held");
    test::settle();
    EXPECT_FALSE(held.isReady());
    EXPECT_EQ(filesInDataFolder().size(), 1);
    storage.gate().release();
    await(std::move(held));
    EXPECT_EQ(filesInDataFolder().size(), 2);

    // The failure is aimed at "remove": the downloadUrl call before it passes, the next remove
    // fails, and the remove after that succeeds, so a failure is used up once.
    storage.gate().failNext(QStringLiteral("storage-io"), {}, QStringLiteral("remove"));
    EXPECT_EQ(failureCode(storage.downloadUrl(QStringLiteral("a/held.txt"))), QString());
    EXPECT_EQ(failureCode(storage.remove(QStringLiteral("a/held.txt"))), u"storage-io");
    EXPECT_EQ(failureCode(storage.remove(QStringLiteral("a/held.txt"))), QString());
}

TEST_F(EmbeddedStorageFolder, RemovedObjectsLeaveNoRecordOrFolderBehind)
{
    const QStringList paths = { QStringLiteral("students/ana@example.com/documents/cv.pdf"),
        QStringLiteral("students/ana@example.com/direct_messages/a.png"), QStringLiteral("students/ana@example.com"),
        QStringLiteral("students/ben@example.com/documents/cv.pdf") };
    for (const QString& path : paths)
        await(storage.upload(path, path.toUtf8()));
    EXPECT_EQ(pathRecords(), paths.size());
    EXPECT_EQ(await(storage.removeAll(QStringLiteral("students/ana@example.com"))), QStringList());
    // removeAll took the two objects inside ana's folder but kept the object at the folder path
    // itself and ben's, leaving 2 records.
    EXPECT_EQ(pathRecords(), 2);
    await(storage.remove(QStringLiteral("students/ana@example.com")));
    await(storage.remove(QStringLiteral("students/ben@example.com/documents/cv.pdf")));
    EXPECT_TRUE(filesInDataFolder().isEmpty());
    EXPECT_EQ(pathRecords(), 0);
    EXPECT_EQ(folders(), 0);
}

} // namespace
} // namespace velmora
