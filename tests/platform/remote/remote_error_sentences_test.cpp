// What a desktop shows when a call fails in transport: a sentence of its own with the
// stable code the application maps, never gRPC's text.

#include "remote/remote_calls.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Each row pairs a gRPC status with whether the failed call was a save, and checks the code and
// sentence remoteErrorFor picks; the transport's own text in a row never shows up in the expected
// message.
TEST(RemoteErrorSentences, EachTransportFailureReadsAsASentenceWithItsStableCode)
{
    const QString unreachable = QStringLiteral("The server cannot be reached. Check the connection and try again.");
    const QString lateWrite
        = QStringLiteral("The server did not answer in time, and the change was not saved. Try again.");
    const QString lateRead = QStringLiteral("The server did not answer in time. Try again.");
    // saves marks the failed call as a write. It decides which deadline sentence appears
    // (lateWrite or lateRead) and whether an INTERNAL failure warns that the change may already be
    // stored.
    struct Row {
        const char* name;
        grpc::Status status;
        bool saves;
        const char* code;
        QString message;
    };
    // UNAVAILABLE and CANCELLED both become "unavailable", UNKNOWN and INTERNAL become "internal",
    // and RESOURCE_EXHAUSTED becomes "invalid-argument". The sixth row carries its own
    // "unavailable" details and database text, yet still reads as the plain unreachable sentence.
    const Row rows[] = {
        { "no server listening", grpc::Status(grpc::UNAVAILABLE,
              "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:7631: Failed to connect to "
              "remote host: Connection refused"),
            true, "unavailable", unreachable },
        { "the connection dropped mid-call", grpc::Status(grpc::UNAVAILABLE, "Socket closed"), false, "unavailable",
            unreachable },
        { "the connection reset", grpc::Status(grpc::CANCELLED, "Received RST_STREAM with error code 8"), true,
            "unavailable", unreachable },
        { "a save past its deadline", grpc::Status(grpc::DEADLINE_EXCEEDED, "Deadline Exceeded"), true,
            "deadline-exceeded", lateWrite },
        { "a read past its deadline", grpc::Status(grpc::DEADLINE_EXCEEDED, "Deadline Exceeded"), false,
            "deadline-exceeded", lateRead },
        { "the server's own unavailable naming its database", grpc::Status(grpc::UNAVAILABLE,
              "The database cannot be reached: connection to server on socket \"/tmp/pg/.s.PGSQL.5432\" failed",
              "unavailable"),
            true, "unavailable", unreachable },
        { "the stream broken in transport", grpc::Status(grpc::UNKNOWN, "Stream removed"), false, "internal",
            QStringLiteral("The server could not complete the request. Try again.") },
        { "a save the transport broke", grpc::Status(grpc::INTERNAL, "Received RST_STREAM with error code 2"), true,
            "internal",
            QStringLiteral("The server could not complete the request. The change may still have been saved: check "
                           "before making it again.") },
        { "an answer larger than gRPC takes", grpc::Status(grpc::RESOURCE_EXHAUSTED,
              "Received message larger than max (5242880 vs. 4194304)"),
            false, "invalid-argument", QStringLiteral("The request is too large for the server.") },
    };
    // Every row shares the same two checks, so SCOPED_TRACE adds the row's name to any failure.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ServiceError error = remoteErrorFor(row.status, row.saves);
        EXPECT_EQ(error.code(), QLatin1String(row.code));
        EXPECT_EQ(error.message(), row.message);
    }
}

// A status whose details name a code keeps the server's message as the sentence. UNAUTHENTICATED
// maps to user-token-expired whatever its text says.
TEST(RemoteErrorSentences, WhatTheServerSaysInItsOwnWordsPassesThrough)
{
    const ServiceError refused = remoteErrorFor(
        grpc::Status(grpc::PERMISSION_DENIED, "Only staff can change this note.", "permission-denied"), true);
    EXPECT_EQ(refused.code(), u"permission-denied");
    EXPECT_EQ(refused.message(), u"Only staff can change this note.");
    // This call uses the one-argument form; the expired code does not depend on whether the call
    // saved.
    const ServiceError ended = remoteErrorFor(grpc::Status(grpc::UNAUTHENTICATED, "whatever"));
    EXPECT_EQ(ended.code(), u"user-token-expired");
}

} // namespace
} // namespace velmora
