#pragma once

#include "platform/core/service_error.h"
#include "platform/database/embedded_document_database.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include <QStringList>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

namespace velmora::test {

// Three stored instants, in increasing order.
inline const Timestamp kT1 { 1000001 }, kT2 { 2000002 }, kT3 { 3000003 };

// The ids of a query's documents, in the order it answered them.
inline QStringList idsOf(const QuerySnapshot& snapshot)
{
    QStringList ids;
    for (const DocumentSnapshot& doc : snapshot.docs)
        ids.append(doc.id);
    return ids;
}

// Puts bytes straight into the stored row, as damage on disk would.
inline void damageStoredDocument(const QString& file, const char* parent, const char* id, const QByteArray& bytes)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "UPDATE documents SET data = ?3 WHERE parent = ?1 AND id = ?2", -1, &s, nullptr),
        SQLITE_OK);
    sqlite3_bind_text(s, 1, parent, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 3, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    EXPECT_EQ(sqlite3_changes(raw), 1);
    sqlite3_finalize(s);
    sqlite3_close(raw);
}

// An open embedded database in a fresh data folder.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { await(db.open()); }

    // Runs the task and returns the code it failed with, or "" when it succeeded.
    template <typename T>
    static std::string failureCode(QCoro::Task<T> task)
    {
        try {
            await(std::move(task));
        } catch (const ServiceError& error) {
            return error.code().toStdString();
        }
        return {};
    }

    TempDataDir dir;
    EmbeddedDocumentDatabase db{dir.path()};
};

} // namespace velmora::test
