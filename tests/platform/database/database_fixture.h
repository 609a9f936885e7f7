#pragma once

#include "platform/core/service_error.h"
#include "platform/database/embedded_document_database.h"
#include "tests/platform/remote/either_database.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include <QStringList>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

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

// What the database tests' fixtures share.
struct DatabaseFailures {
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
};

// An open embedded database in a fresh data folder, for what only the embedded
// database has: its file, its fault switches, its reopening.
class DatabaseTest : public ::testing::Test, public DatabaseFailures {
protected:
    void SetUp() override { await(db.open()); }

    TempDataDir dir;
    EmbeddedDocumentDatabase db{dir.path()};
};

// The database contract on both implementations: the parameter is the kind of
// database, or the kind and a case of a table (std::tuple<DatabaseKind, Case>). `db`
// is an open database over an empty store; another() opens a second client of the
// same store (another connection to the file, another channel to the server).
template <typename Param>
class OnBothDatabases : public ::testing::TestWithParam<Param>, public DatabaseFailures {
protected:
    OnBothDatabases()
        : maker_(kind())
        , owned_(maker_.open())
        , db(*owned_)
    {
    }

    static DatabaseKind kind()
    {
        if constexpr (std::is_same_v<Param, DatabaseKind>)
            return ::testing::TestWithParam<Param>::GetParam();
        else
            return std::get<0>(::testing::TestWithParam<Param>::GetParam());
    }

    // The table's case.
    static const auto& testCase() { return std::get<1>(::testing::TestWithParam<Param>::GetParam()); }

    std::unique_ptr<DocumentDatabase> another() { return maker_.open(); }

    DatabaseMaker maker_;
    std::unique_ptr<DocumentDatabase> owned_;
    DocumentDatabase& db;
};

using OnBothDatabasesTest = OnBothDatabases<DatabaseKind>;

// Names a table's test by its case.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        return std::string(std::get<1>(info.param).name);
    }
};

} // namespace velmora::test

// Runs a fixture's tests once per implementation, as the suites Embedded/<Fixture>
// and Remote/<Fixture>.
#define VELMORA_ON_BOTH_DATABASES(Fixture)                                                                            \
    INSTANTIATE_TEST_SUITE_P(Embedded, Fixture, ::testing::Values(::velmora::test::DatabaseKind::Embedded));           \
    INSTANTIATE_TEST_SUITE_P(Remote, Fixture, ::testing::Values(::velmora::test::DatabaseKind::Remote))

// The same for a table: each case once per implementation.
#define VELMORA_TABLE_ON_BOTH_DATABASES(Fixture, cases)                                                               \
    INSTANTIATE_TEST_SUITE_P(Embedded, Fixture,                                                                        \
        ::testing::Combine(::testing::Values(::velmora::test::DatabaseKind::Embedded), ::testing::ValuesIn(cases)),    \
        ::velmora::test::CaseName());                                                                                  \
    INSTANTIATE_TEST_SUITE_P(Remote, Fixture,                                                                          \
        ::testing::Combine(::testing::Values(::velmora::test::DatabaseKind::Remote), ::testing::ValuesIn(cases)),      \
        ::velmora::test::CaseName())
