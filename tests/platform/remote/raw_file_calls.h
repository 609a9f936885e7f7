#pragma once

// Calls of the files service as a raw gRPC client sends them, a modified desktop
// included: any path segments, sizes and chunks.

#include "protocol/velmora_backend.grpc.pb.h"
#include "server/caller.h"

#include <grpcpp/grpcpp.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

using RawFileCall = std::function<grpc::Status(backend::v1::Files::Stub&, grpc::ClientContext&)>;

// The segments of a path written with "/" between them.
inline std::vector<std::string> segmentsOf(const std::string& path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    segments.push_back(path.substr(start));
    return segments;
}

inline void setSegments(google::protobuf::RepeatedPtrField<std::string>* out, const std::vector<std::string>& segments)
{
    for (const std::string& segment : segments)
        out->Add(std::string(segment));
}

// The first chunk of an upload of `size` bytes to the path's segments.
inline backend::v1::UploadChunk firstChunk(const std::vector<std::string>& segments, int64_t size, std::string data)
{
    backend::v1::UploadChunk chunk;
    setSegments(chunk.mutable_path(), segments);
    chunk.set_size(size);
    chunk.set_data(std::move(data));
    return chunk;
}

inline backend::v1::UploadChunk moreBytes(std::string data)
{
    backend::v1::UploadChunk chunk;
    chunk.set_data(std::move(data));
    return chunk;
}

// Sends the chunks as they are, then ends the stream.
inline RawFileCall rawUpload(std::vector<backend::v1::UploadChunk> chunks)
{
    return [chunks](backend::v1::Files::Stub& stub, grpc::ClientContext& context) {
        backend::v1::FilesEmpty response;
        const std::unique_ptr<grpc::ClientWriter<backend::v1::UploadChunk>> writer = stub.Upload(&context, &response);
        for (const backend::v1::UploadChunk& chunk : chunks)
            if (!writer->Write(chunk))
                break;
        writer->WritesDone();
        return writer->Finish();
    };
}

// An upload of the bytes in one chunk.
inline RawFileCall rawUpload(const std::string& path, const std::string& bytes)
{
    return rawUpload({ firstChunk(segmentsOf(path), int64_t(bytes.size()), bytes) });
}

// Reads the whole object into `bytes`, when given.
inline RawFileCall rawDownload(std::vector<std::string> segments, std::string* bytes = nullptr)
{
    return [segments, bytes](backend::v1::Files::Stub& stub, grpc::ClientContext& context) {
        backend::v1::ObjectRequest request;
        setSegments(request.mutable_path(), segments);
        const std::unique_ptr<grpc::ClientReader<backend::v1::DownloadChunk>> reader = stub.Download(&context, request);
        backend::v1::DownloadChunk chunk;
        while (reader->Read(&chunk))
            if (bytes)
                bytes->append(chunk.data());
        return reader->Finish();
    };
}

inline RawFileCall rawDownload(const std::string& path, std::string* bytes = nullptr)
{
    return rawDownload(segmentsOf(path), bytes);
}

inline RawFileCall rawDelete(const std::string& path)
{
    return [path](backend::v1::Files::Stub& stub, grpc::ClientContext& context) {
        backend::v1::ObjectRequest request;
        setSegments(request.mutable_path(), segmentsOf(path));
        backend::v1::FilesEmpty response;
        return stub.Delete(&context, request, &response);
    };
}

inline RawFileCall rawDeleteFolder(std::vector<std::string> segments)
{
    return [segments](backend::v1::Files::Stub& stub, grpc::ClientContext& context) {
        backend::v1::ObjectRequest request;
        setSegments(request.mutable_path(), segments);
        backend::v1::FilesEmpty response;
        return stub.DeleteFolder(&context, request, &response);
    };
}

inline RawFileCall rawDeleteFolder(const std::string& folder)
{
    return rawDeleteFolder(segmentsOf(folder));
}

// Makes the call with the session token, none when empty.
inline grpc::Status callFiles(backend::v1::Files::Stub& stub, const std::string& token, const RawFileCall& call)
{
    grpc::ClientContext context;
    if (!token.empty())
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
    return call(stub, context);
}

} // namespace velmora::test
