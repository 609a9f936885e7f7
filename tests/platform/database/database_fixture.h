#pragma once

#include "platform/core/service_error.h"
#include "platform/database/embedded_document_database.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

#include <QStringList>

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
