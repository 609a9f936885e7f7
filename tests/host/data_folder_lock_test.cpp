/*
 * Tests the lock that keeps a data folder to one holder, both on DataFolderLock objects in this
 * process and on the real program started twice on one folder. A lock holds the folder from a
 * successful acquire() until it is destroyed, so each test scopes its holders to say when the
 * folder is let go. A refused acquire() fills the given error text, which the tests match by its
 * start. The checks cover a lock file that is deleted, replaced, turned into a link or made a
 * folder, and a holder that is killed instead of ending normally.
 */
#include "host/data_folder_lock.h"

#include "tests/support/temp_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace velmora::host {
namespace {

// The path of a built program in the `bin` folder, as test::binaryPath resolves it.
QString program(const char* name)
{
    return test::binaryPath(QStringLiteral("bin/") + QString::fromLatin1(name));
}

TEST(DataFolderLock, ASecondHolderOfTheFolderIsRefusedUntilTheFirstLetsGo)
{
    test::TempDataDir data;
    QString error;
    {
        // `first` lives only in this block: its destructor lets the folder go, so `again` below
        // can take it.
        DataFolderLock first(data.path());
        ASSERT_TRUE(first.acquire(&error)) << error.toStdString();
        DataFolderLock second(data.path());
        EXPECT_FALSE(second.acquire(&error));
        EXPECT_TRUE(error.startsWith(u"Velmora is already open with this folder")) << error.toStdString();
        // Neither the group nor others may read the lock file: the masked permissions must be an
        // empty set.
        EXPECT_EQ(QFile::permissions(data.file(QString::fromLatin1(DataFolderLock::kFileName)))
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
    }
    DataFolderLock again(data.path());
    EXPECT_TRUE(again.acquire(&error)) << error.toStdString();
}

TEST(DataFolderLock, AFolderWhoseLockCannotBeOpenedIsRefusedAsUnlockable)
{
    test::TempDataDir data;
    // Something other than a file already holds the lock's name.
    ASSERT_TRUE(QDir(data.path()).mkdir(QString::fromLatin1(DataFolderLock::kFileName)));
    DataFolderLock lock(data.path());
    QString error;
    EXPECT_FALSE(lock.acquire(&error));
    EXPECT_TRUE(error.startsWith(u"the data folder")) << error.toStdString();
    // The reason is expected in parentheses after the message.
    EXPECT_TRUE(error.contains(u"cannot be locked (")) << "the reason is given: " << error.toStdString();
}

TEST(DataFolderLock, DeletingOrReplacingTheLockFileLetsNoSecondHolderIn)
{
    test::TempDataDir data;
    const QString lockFile = data.file(QString::fromLatin1(DataFolderLock::kFileName));
    QString error;
    DataFolderLock first(data.path());
    ASSERT_TRUE(first.acquire(&error)) << error.toStdString();

    // The hold outlives the file's name: once the file is removed, a new lock is still refused.
    ASSERT_TRUE(QFile::remove(lockFile));
    DataFolderLock afterDeletion(data.path());
    EXPECT_FALSE(afterDeletion.acquire(&error));
    EXPECT_TRUE(error.startsWith(u"Velmora is already open with this folder")) << error.toStdString();

    // A fresh file of the same name, unlocked, as a second program would have made it.
    ASSERT_TRUE(QFile::remove(lockFile) || !QFile::exists(lockFile));
    QFile replacement(lockFile);
    ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
    replacement.close();
    DataFolderLock afterReplacement(data.path());
    EXPECT_FALSE(afterReplacement.acquire(&error));
    EXPECT_TRUE(error.startsWith(u"Velmora is already open with this folder")) << error.toStdString();
}

TEST(DataFolderLock, ALinkInPlaceOfTheLockFileIsReplacedAndNeverFollowed)
{
    test::TempDataDir data;
    test::TempDataDir elsewhere;
    const QString target = elsewhere.file(QStringLiteral("made-through-the-link"));
    const QString lockFile = data.file(QString::fromLatin1(DataFolderLock::kFileName));
    // The lock file's name becomes a link to a file that does not yet exist in another folder.
    ASSERT_TRUE(QFile::link(target, lockFile));
    QString error;
    {
        DataFolderLock lock(data.path());
        EXPECT_TRUE(lock.acquire(&error)) << error.toStdString();
        // acquire() put a real file in place of the link and made nothing at the target, which
        // shows it never opened through the link.
        EXPECT_FALSE(QFileInfo(lockFile).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        DataFolderLock second(data.path());
        EXPECT_FALSE(second.acquire(&error));
        EXPECT_TRUE(error.startsWith(u"Velmora is already open with this folder")) << error.toStdString();
    }
}

TEST(DataFolderLock, ASecondProgramOnTheFolderExitsWithOneLineWhileTheFirstRunsBesideTheTool)
{
    test::TempDataDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the windowed program run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList arguments { QStringLiteral("--data-dir"), data.path() };

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(program("velmora"), arguments);
    ASSERT_TRUE(first.waitForStarted(30000));
    const QString lockFile = data.file(QString::fromLatin1(DataFolderLock::kFileName));
    // Polls every 50 ms for up to 60 s for the first program's lock file, stopping early if it
    // exits; its error output is shown if the file never appears.
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(lockFile) && !deadline.hasExpired() && first.state() == QProcess::Running)
        QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(lockFile)) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program("velmora"), arguments);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    // The refused program exits normally, but with a non-zero code.
    EXPECT_NE(second.exitCode(), 0);
    // One line of the program's own (Qt may add notes about the environment).
    QList<QByteArray> ownLines;
    for (const QByteArray& line : second.readAllStandardError().split('\n'))
        if (line.startsWith("velmora:"))
            ownLines.append(line);
    ASSERT_EQ(ownLines.size(), 1);
    EXPECT_TRUE(ownLines[0].startsWith("velmora: Velmora is already open with this folder"))
        << ownLines[0].toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // The accounts tool, run on the same folder while the first program holds it, must succeed and
    // leave that program running.
    QProcess tool;
    tool.start(program("velmora-accounts"),
        { QStringLiteral("--data-dir"), data.path(), QStringLiteral("--settings"),
            test::sourcePath(QStringLiteral("config/velmora.json")), QStringLiteral("list") });
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // Killed, the first leaves its lock file behind but not its hold on the folder.
    first.kill();
    // After the kill, the file is still there, yet a new lock takes the folder, so the hold ends
    // with the process.
    first.waitForFinished(30000);
    ASSERT_TRUE(QFile::exists(lockFile));
    DataFolderLock afterTheKill(data.path());
    QString error;
    EXPECT_TRUE(afterTheKill.acquire(&error)) << error.toStdString();
}

} // namespace
} // namespace velmora::host
