// Everything the program creates in the data folder is the owner's alone.
#include "platform/auth/embedded_authentication.h"
#include "platform/database/embedded_document_database.h"
#include "platform/push/embedded_push_messaging.h"
#include "platform/storage/embedded_file_storage.h"
#include "tests/platform/auth/auth_fixture.h"

#include <QDirIterator>
#include <QFileInfo>

namespace velmora::test {
namespace {

const auto kOthersMay = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

TEST(PrivateFiles, WhatTheServicesCreateInTheDataFolderIsOwnerOnly)
{
    TempDataDir parent;
    const QString dataDir = parent.file(QStringLiteral("data"));
    {
        EmbeddedDocumentDatabase db(dataDir);
        await(db.open());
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
    ASSERT_TRUE(QFile(files.last()).open(QIODevice::WriteOnly)); // an empty log, as a kill may leave
    ASSERT_TRUE(QFile::setPermissions(dataDir, listable));
    for (const QString& file : files)
        ASSERT_TRUE(QFile::setPermissions(file, readable)) << file.toStdString();

    EmbeddedDocumentDatabase db(dataDir);
    await(db.open());
    EmbeddedAuthentication auth(cheapSettings(), dataDir);
    await(auth.open());
    for (const QString& path : QStringList { dataDir } + files)
        EXPECT_EQ(QFileInfo(path).permissions() & kOthersMay, QFileDevice::Permissions()) << path.toStdString();
    EXPECT_EQ(await(db.doc("records/a").get()).data, (ValueMap { { "a", 1 } }));
}

} // namespace
} // namespace velmora::test
