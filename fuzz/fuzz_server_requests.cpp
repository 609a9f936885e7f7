// Feeds arbitrary bytes to velmora-server's request decoding, as a desktop (or
// anyone reaching the port) could send them. Bytes that parse as a commit or a
// query request must decode or end in an "invalid-argument" ServiceError; anything
// else escaping, or a crash, is a finding.
#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "platform/database/query_rules.h"
#include "server/request_decoding.h"

#include <cstddef>
#include <cstdint>

using velmora::ServiceError;

namespace {

template <typename Decode> void expectDecodedOrInvalid(Decode decode)
{
    try {
        decode();
    } catch (const ServiceError& error) {
        if (error.code() != QStringLiteral("invalid-argument"))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmora::backend::v1::CommitRequest commit;
    if (commit.ParseFromArray(data, int(size))) {
        // Decoded, then checked as the server checks a batch before it writes.
        expectDecodedOrInvalid([&] {
            for (const velmora::WriteOperation& write : velmora::server::decodeWrites(commit)) {
                velmora::documents::checkDocumentSegments(write.document.segments());
                velmora::documents::checkWriteData(write.data, write.kind == velmora::WriteOperation::Kind::Merge);
                velmora::documents::checkWriteData(write.precondition.read, false);
            }
        });
    }
    velmora::backend::v1::QueryRequest query;
    if (query.ParseFromArray(data, int(size))) {
        // Decoded, then checked as the server checks a query before it reads.
        expectDecodedOrInvalid([&] {
            const velmora::documents::QueryParts parts = velmora::server::decodeQuery(query);
            velmora::documents::checkQuery(parts);
            velmora::documents::startPosition(parts);
        });
    }
    return 0;
}
