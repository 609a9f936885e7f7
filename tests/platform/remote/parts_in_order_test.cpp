// The desktop decodes the parts of a streamed answer two at a time, each on a thread of
// its own, and takes them in the order they came: a part that decodes quickly waits for
// the slower one before it.

#include "platform/core/service_error.h"
#include "platform/database/document_database.h"
#include "platform/database/value_encoding.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "remote/remote_document_database.h"
#include "remote/remote_session.h"
#include "tests/platform/remote/server_in_this_process.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;

// Documents of uneven cost to decode: every third one holds thousands of fields.
ValueMap unevenDocument(int i)
{
    ValueMap document;
    const int fields = i % 3 == 0 ? 1000 : 1;
    for (int f = 0; f < fields; ++f)
        document.insert(QStringLiteral("f%1").arg(f), qint64(i) * 10000 + f);
    return document;
}

QString unevenPath(int i)
{
    return QStringLiteral("universities/u%1").arg(i);
}

// What a many-reads answer holds at each place of a call of kReads gets.
struct UnevenAnswer {
    static constexpr int kReads = 60;
    // Its data cannot be read: the read fails alone.
    static constexpr int kDamaged = 31;
    // Stored nowhere.
    static constexpr int kMissing = 44;
    // A query's documents, the first of them in a part of their own and the rest going
    // on in the next part.
    static constexpr int kQuery = 50;
    static constexpr int kQueryDocuments = 5;
};

// A server that answers a many-reads call in parts, a result or a piece of one a part,
// the parts as uneven to decode as the documents they hold.
class UnevenParts final : public v1::Documents::Service {
public:
    grpc::Status ReadManyInParts(grpc::ServerContext*, const v1::ReadManyRequest* request,
        grpc::ServerWriter<v1::ReadManyResponse>* writer) override
    {
        if (request->reads_size() != UnevenAnswer::kReads)
            return { grpc::StatusCode::INVALID_ARGUMENT, "another number of reads" };
        for (int i = 0; i < UnevenAnswer::kReads; ++i) {
            if (i == UnevenAnswer::kQuery) {
                for (int d = 0; d < UnevenAnswer::kQueryDocuments; ++d) {
                    v1::ReadManyResponse part;
                    v1::ReadResult* piece = part.add_results();
                    addDocument(*piece->mutable_documents(), 3 * d);
                    piece->set_goes_on(d + 1 < UnevenAnswer::kQueryDocuments);
                    if (!writer->Write(part))
                        return grpc::Status::OK;
                }
                continue;
            }
            v1::ReadManyResponse part;
            v1::Snapshot* document = part.add_results()->mutable_document();
            document->set_id("u" + std::to_string(i));
            document->set_exists(i != UnevenAnswer::kMissing);
            if (i == UnevenAnswer::kDamaged)
                document->set_data(std::string("\x01\x08\x05", 3));
            else if (i != UnevenAnswer::kMissing)
                document->set_data(documents::encodeDocument(unevenDocument(i)).toStdString());
            if (!writer->Write(part))
                break;
        }
        return grpc::Status::OK;
    }

private:
    static void addDocument(v1::QueryResponse& documents, int i)
    {
        v1::Snapshot* document = documents.add_documents();
        document->set_id("u" + std::to_string(i));
        document->set_exists(true);
        document->set_data(documents::encodeDocument(unevenDocument(i)).toStdString());
    }
};

TEST(PartsInOrder, PartsDecodedApartAreTakenInTheOrderTheyCame)
{
    UnevenParts uneven;
    BackendServerSettings desktop = sharedBackend().settingsFor(0);
    const std::unique_ptr<grpc::Server> server = serveOnAPortOfThisProcess(uneven, desktop);
    ASSERT_NE(server, nullptr);
    TempDataDir dir;
    RemoteDocumentDatabase db(desktop, std::make_shared<RemoteSession>(dir.path()));
    await(db.open());
    std::vector<ReadRequest> reads;
    for (int i = 0; i < UnevenAnswer::kReads; ++i) {
        if (i == UnevenAnswer::kQuery)
            reads.emplace_back(db.collection(QStringLiteral("universities")));
        else
            reads.emplace_back(db.doc(unevenPath(i)));
    }
    // Again and again: which decoder finishes first differs from one call to the next.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::vector<ReadOutcome> outcomes = await(db.readMany(reads));
        ASSERT_EQ(outcomes.size(), reads.size());
        for (int i = 0; i < UnevenAnswer::kReads; ++i) {
            SCOPED_TRACE(i);
            const ReadOutcome& outcome = outcomes[size_t(i)];
            if (i == UnevenAnswer::kDamaged) {
                try {
                    outcome.snapshot();
                    ADD_FAILURE() << "a damaged document was read";
                } catch (const ServiceError& error) {
                    EXPECT_EQ(error.code(), u"data-loss");
                }
            } else if (i == UnevenAnswer::kQuery) {
                const QuerySnapshot& found = outcome.query();
                ASSERT_EQ(found.size(), UnevenAnswer::kQueryDocuments);
                for (int d = 0; d < UnevenAnswer::kQueryDocuments; ++d) {
                    EXPECT_EQ(found.docs[size_t(d)].path, unevenPath(3 * d));
                    EXPECT_EQ(found.docs[size_t(d)].data, unevenDocument(3 * d));
                }
            } else {
                const DocumentSnapshot& document = outcome.snapshot();
                EXPECT_EQ(document.path, unevenPath(i));
                EXPECT_EQ(document.exists, i != UnevenAnswer::kMissing);
                EXPECT_EQ(document.data, i == UnevenAnswer::kMissing ? ValueMap() : unevenDocument(i));
            }
        }
    }
    server->Shutdown();
}

} // namespace
} // namespace velmora::test
