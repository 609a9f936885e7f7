#pragma once

#include <QtGlobal>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <grpcpp/support/byte_buffer.h>

namespace velmora::server {

// The fields a request message holds at every depth, counted on its bytes as they came
// in, up to one past `atMost`: each value of a repeated field and each field of a nested
// message counts as one, and so does each field the .proto does not know. A parser
// keeps every one of them as an object of its own, tens of times the two bytes a field
// may take on the wire, so this count (more than the size) is what parsing a request
// costs. Returns -1 when the bytes are not a message of `type`'s shape. Nothing is
// copied: a request of many slices is read where it lies.
qint64 requestFields(const grpc::ByteBuffer& received, const google::protobuf::Descriptor& type, qint64 atMost);

// Parses the request where it lies, as gRPC would; false when the bytes are not one.
bool parseReceived(const grpc::ByteBuffer& received, google::protobuf::Message& request);

} // namespace velmora::server
