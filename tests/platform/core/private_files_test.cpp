// Everything the program creates in the data folder is the owner's alone.
#include "platform/auth/embedded_authentication.h"
#include "platform/core/private_files.h"
#include "platform/database/embedded_document_database.h"
#include "platform/push/embedded_push_messaging.h"
#include "platform/storage/embedded_file_storage.h"
#include "tests/platform/auth/auth_fixture.h"
#include "tests/support/qt_warning_recorder.h"

#include <QDirIterator>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {
namespace {

// Every group and other permission bit. Masking with it must leave nothing.
const auto kOthersMay = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Runs each embedded service once on a folder that does not exist yet. It then walks every entry
// below it and expects none to grant group or others any right. The seen list also proves that
// each expected file and folder was made.
TEST(PrivateFiles, WhatTheServicesCreateInTheDataFolderIsOwnerOnly)
{
    TempDataDir parent;
    const QString dataDir = parent.file(QStringLiteral("data"));
    {
        EmbeddedDocumentDatabase db(dataDir);
        await(db.open());
        // The write makes the WAL file exist for the checks below.
        await(db.doc("records/a").set({ { "a", 1 } }));
        EmbeddedAuthentication auth(cheapSettings(), dataDir);
        await(auth.open());
        await(auth.createAccount(QStringLiteral("mina.k@example.org"), QStringLiteral("secret12")));
        await(auth.sendPasswordReset(QStringLiteral("mina.k@example.org")));
        EmbeddedFileStorage storage(dataDir + QStringLiteral("/storage"));
        await(storage.open());
        await(storage.upload(QStringLiteral("students/mina/passport.pdf"), QByteArray("%PDF"), std::nullopt));
        EmbeddedPushMessaging push(dataDir);
        await(push.token());

        QStringList seen;
        QDirIterator it(dataDir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        // The data folder itself is checked as well as everything in it.
        EXPECT_EQ(QFileInfo(dataDir).permissions() & kOthersMay, QFileDevice::Permissions());
        while (it.hasNext()) {
            const QString path = it.next();
            seen.append(QDir(dataDir).relativeFilePath(path));
            EXPECT_EQ(QFileInfo(path).permissions() & kOthersMay, QFileDevice::Permissions()) << path.toStdString();
        }
        for (const char* expected : { "documents.sqlite", "documents.sqlite-wal", "accounts.sqlite", "outbox",
                 "storage", "push", "push/device-token" })
            EXPECT_TRUE(seen.contains(QString::fromLatin1(expected))) << expected;
        EXPECT_EQ(QDir(dataDir + QStringLiteral("/outbox")).entryList(QDir::Files).size(), 1);
    }
}

// Loosens the folder and database permissions after a first run and expects the next opens to take
// them back, while the record stays readable.
TEST(PrivateFiles, EveryOpenMakesTheDataFolderAndItsDatabasesOwnerOnlyAgain)
{
    TempDataDir parent;
    const QString dataDir = parent.file(QStringLiteral("data"));
    {
        EmbeddedDocumentDatabase db(dataDir);
        await(db.open());
        await(db.doc("records/a").set({ { "a", 1 } }));
        await(EmbeddedAuthentication(cheapSettings(), dataDir).open());
    }
    // As a folder made by hand, or a run that ended between SQLite creating a file
    // and the program restricting it, leaves them.
    const auto readable
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto listable = readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    const QStringList files { dataDir + QStringLiteral("/documents.sqlite"),
        dataDir + QStringLiteral("/accounts.sqlite"), dataDir + QStringLiteral("/documents.sqlite-wal") };
    // Opening WriteOnly truncates the WAL to zero bytes. The record must still read back at the
    // end.
    ASSERT_TRUE(QFile(files.last()).open(QIODevice::WriteOnly)); // an empty log, as a kill may leave
    ASSERT_TRUE(QFile::setPermissions(dataDir, listable));
    for (const QString& file : files)
        ASSERT_TRUE(QFile::setPermissions(file, readable)) << file.toStdString();

    EmbeddedDocumentDatabase db(dataDir);
    await(db.open());
    EmbeddedAuthentication auth(cheapSettings(), dataDir);
    await(auth.open());
    // The folder and all three files are checked again.
    for (const QString& path : QStringList { dataDir } + files)
        EXPECT_EQ(QFileInfo(path).permissions() & kOthersMay, QFileDevice::Permissions()) << path.toStdString();
    EXPECT_EQ(await(db.doc("records/a").get()).data, (ValueMap { { "a", 1 } }));
}

// What `work` answers when run by an account that is not the owner of the test's
// folders (uid and gid 65534), in a child process; the text it returns.
QString answerOfAnotherUser(const std::function<QString()>& work)
{
    // The pipe carries the child's answer back to the parent.
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        QString answer = QStringLiteral("could not become another user");
        // The group is changed before the user, because after giving up the user id the process
        // could no longer change its groups.
        if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0)
            answer = work();
        const QByteArray bytes = answer.toUtf8();
        // _exit skips atexit handlers and static destructors inherited from the test process.
        [[maybe_unused]] const auto written = ::write(channel[1], bytes.constData(), size_t(bytes.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray bytes;
    char buffer[4096];
    // Reads until end of file. That comes when the child exits, because the parent closed its own
    // write end earlier.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(bytes);
}

TEST(PrivateFiles, AFolderAnotherUserOwnsButLetsUsWriteServesWithOneWarning)
{
    // The test process must be root so the folder belongs to another user than the child, which
    // drops to uid 65534.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give the test a folder another user owns";
    TempDataDir parent;
    const QString shared = parent.file(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    // A folder made by the administrator for everyone, as /srv/velmora might be.
    ASSERT_EQ(::chmod(QFile::encodeName(parent.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);

    const QString answer = answerOfAnotherUser([&] {
        QtWarningRecorder warnings;
        QStringList faults;
        // Called twice, and the store opens there as well. Exactly one line is expected, so the
        // ownership warning is given once.
        if (!makePrivateFolder(shared) || !makePrivateFolder(shared))
            faults << QStringLiteral("folder refused");
        if (!writePrivateFile(shared, QStringLiteral("note"), "kept"))
            faults << QStringLiteral("file not written");
        else if ((QFileInfo(shared + QStringLiteral("/note")).permissions() & kOthersMay) != QFileDevice::Permissions())
            faults << QStringLiteral("file readable by others");
        try {
            accounts::AccountsStore store(shared);
            store.accounts();
        } catch (const ServiceError& e) {
            faults << e.message();
        }
        // Faults and warnings are joined. Success means the only line is the warning.
        return (faults + warnings.messages()).join(u'\n');
    });
    const QStringList lines = answer.split(u'\n');
    ASSERT_EQ(lines.size(), 1) << answer.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("velmora: ") + shared)) << answer.toStdString();
    EXPECT_TRUE(lines[0].contains(u"it belongs to another user")) << answer.toStdString();
    // The child created the accounts file in the shared folder.
    EXPECT_TRUE(QFileInfo::exists(shared + QStringLiteral("/accounts.sqlite")));
}

// As root, creates the accounts file in the shared folder and opens it to all. The child, as
// another user, must refuse it with a message that starts with the file's path.
TEST(PrivateFiles, ADatabaseAnotherUserMadeInTheFolderIsRefusedByName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give the test files another user owns";
    TempDataDir parent;
    const QString shared = parent.file(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(parent.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    // Left there by the folder's owner, open to all: a readable copy of every hash and
    // authenticator secret the other user would keep in it.
    { accounts::AccountsStore(shared).accounts(); }
    const QString accountsFile = shared + QStringLiteral("/accounts.sqlite");
    // Mode 0666 lets everyone read and write the file.
    ASSERT_EQ(::chmod(QFile::encodeName(accountsFile).constData(), 0666), 0);
    // Its owner's program closed the folder to others; opened again for everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);

    const QString answer = answerOfAnotherUser([&] {
        try {
            accounts::AccountsStore store(shared);
            return QStringLiteral("opened");
        } catch (const ServiceError& e) {
            return e.message();
        }
    });
    EXPECT_TRUE(answer.startsWith(accountsFile + QStringLiteral(" belongs to another user"))) << answer.toStdString();
}

} // namespace
} // namespace velmora::test
