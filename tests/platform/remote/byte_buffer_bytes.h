#pragma once

// The bytes a gRPC byte buffer holds, joined from its slices.

#include <grpcpp/support/byte_buffer.h>

#include <string>
#include <vector>

namespace velmora::test {

// Empty when the buffer cannot be read, which no answer compared with it is.
inline std::string bytesOf(const grpc::ByteBuffer& buffer)
{
    std::vector<grpc::Slice> slices;
    if (!buffer.Dump(&slices).ok())
        return {};
    std::string out;
    for (const grpc::Slice& slice : slices)
        out.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
    return out;
}

} // namespace velmora::test
