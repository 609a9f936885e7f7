#pragma once

// Requests a modified desktop may send that a parser would turn into millions of
// objects: empty values, empty ids and fields the .proto does not know, at any depth,
// and registration details far longer than the desktop's form takes. Each is judged on
// its bytes and refused before the server holds much more than them.

#include "platform/auth/registration_details.h"
#include "protocol/velmora_backend.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

// Just under the largest request anyone may send to the test backend's server (4 MiB).
inline constexpr qint64 kNearLimitBytes = 4 * 1024 * 1024 - 1024;

inline std::string varint(std::uint64_t value)
{
    std::string out;
    do {
        out.push_back(char((value & 0x7f) | (value > 0x7f ? 0x80 : 0)));
        value >>= 7;
    } while (value);
    return out;
}

// `message` followed by the two bytes of `field` (its tag and a value of one byte, or an
// empty length) until it is nearly `size` long.
inline std::string paddedTo(std::string message, const char field[2], qint64 size)
{
    message.reserve(size_t(size));
    while (qint64(message.size()) + 2 <= size)
        message.append(field, 2);
    return message;
}

// Field 15, a varint of one byte: no request of the .proto has such a field.
inline constexpr char kUnknownField[2] = { '\x78', '\x01' };
// Field 1, empty: an empty id of an acknowledgement, an empty node of a value.
inline constexpr char kEmptyFirstField[2] = { '\x0a', '\x00' };

// A commit of one merge into the record of `student`, whose data's bytes are `data`.
inline std::string commitOfData(const std::string& student, const std::string& data)
{
    backend::v1::Write write;
    write.set_kind(backend::v1::Write::MERGE);
    write.add_document("students");
    write.add_document(student);
    const std::string writeBytes = write.SerializeAsString() + '\x1a' + varint(data.size()) + data;
    return '\x0a' + varint(writeBytes.size()) + writeBytes;
}

template <typename Service> std::string callOf(const char* method)
{
    return std::string("/") + Service::service_full_name() + "/" + method;
}

// A registration whose name is `length` characters long.
inline std::string registrationNamed(qsizetype length)
{
    backend::v1::CreateAccountRequest registration;
    registration.set_email("long-name@example.com");
    registration.set_password("a long enough password");
    registration.set_registration_details(
        accounts::encodeRegistrationDetails({ { "name", QString(length, u'a') } }).toStdString());
    return registration.SerializeAsString();
}

struct OversizedRequest {
    const char* name;
    // The call carries the session of the student the requests are made for.
    bool signedIn;
    // The call's full name ("/velmora.backend.v1.Push/Acknowledge").
    std::string method;
    // Made when it is sent, so that no request carries another's megabytes.
    std::function<std::string()> request;
    grpc::StatusCode expected;
};

// The requests, those with a session made for `student`.
inline std::vector<OversizedRequest> oversizedRequests(const std::string& student)
{
    namespace v1 = backend::v1;
    return {
        // Push calls are counted before they are parsed, and one without a session is
        // refused before a byte of it is read.
        { "SignedOutAcknowledgesMillionsOfEmptyIds", false, callOf<v1::Push>("Acknowledge"),
            [] { return paddedTo({}, kEmptyFirstField, kNearLimitBytes); }, grpc::PERMISSION_DENIED },
        { "StudentListensPaddedWithUnknownFields", true, callOf<v1::Push>("Listen"),
            [] { return paddedTo("\x08\x01", kUnknownField, kNearLimitBytes); }, grpc::INVALID_ARGUMENT },
        // Within the bytes an acknowledgement of every id it may name takes.
        { "StudentAcknowledgesPaddedWithUnknownFields", true, callOf<v1::Push>("Acknowledge"),
            [] { return paddedTo("\x0a\x01x", kUnknownField, 200 * 1000); }, grpc::INVALID_ARGUMENT },
        // A commit's values and what it nests are counted on its bytes too.
        { "StudentCommitsMillionsOfEmptyValues", true, callOf<v1::Documents>("Commit"),
            [student] { return commitOfData(student, paddedTo({}, kEmptyFirstField, kNearLimitBytes - 64)); },
            grpc::INVALID_ARGUMENT },
        { "StudentCommitsAValuePaddedWithUnknownFields", true, callOf<v1::Documents>("Commit"),
            [student] { return commitOfData(student, paddedTo({}, kUnknownField, kNearLimitBytes - 64)); },
            grpc::INVALID_ARGUMENT },
        // Each registration detail is as long as the desktop's form field takes at most.
        { "SignedOutRegistersANameOf700KB", false, callOf<v1::Accounts>("CreateAccount"),
            [] { return registrationNamed(700 * 1000); }, grpc::INVALID_ARGUMENT },
    };
}

} // namespace velmora::test
