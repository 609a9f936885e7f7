// Feeds arbitrary bytes to velmora-server's request decoding, as a desktop (or
// anyone reaching the port) could send them. Bytes that parse as a commit or a
// query request must decode or end in an "invalid-argument" ServiceError; anything
// else escaping, or a crash, is a finding.
#include "platform/core/service_error.h"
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
    if (commit.ParseFromArray(data, int(size)))
        expectDecodedOrInvalid([&] { velmora::server::decodeWrites(commit); });
    velmora::backend::v1::QueryRequest query;
    if (query.ParseFromArray(data, int(size)))
        expectDecodedOrInvalid([&] { velmora::server::decodeQuery(query); });
    return 0;
}
