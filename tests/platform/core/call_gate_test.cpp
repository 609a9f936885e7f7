/*
 * Tests CallGate, the gate the auth service exposes through gate(). pass never completes
 * synchronously. A failNext failure applies once and only to its operation, while failAlways
 * applies to every call until clearFailures. hold parks calls until release.
 */
#include "platform/core/call_gate.h"
#include "tests/support/await.h"
#include "tests/support/service_failure.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::await;
using test::failureCode;

TEST(CallGate, PassingAlwaysWaitsForTheEventLoop)
{
    CallGate gate;
    auto passing = gate.pass(QStringLiteral("read"));
    EXPECT_FALSE(passing.isReady());
    await(std::move(passing));
}

TEST(CallGate, FailuresMatchTheirOperationAndOneOffsAreUsedUp)
{
    CallGate gate;
    gate.failNext(QStringLiteral("unavailable"), QStringLiteral("down"), QStringLiteral("write"));
    // A failure for "write" leaves "read" alone and is used up by the first "write".
    EXPECT_EQ(failureCode(gate.pass(QStringLiteral("read"))), QString());
    EXPECT_EQ(failureCode(gate.pass(QStringLiteral("write"))), u"unavailable");
    EXPECT_EQ(failureCode(gate.pass(QStringLiteral("write"))), QString());

    gate.failAlways(QStringLiteral("network-request-failed"));
    EXPECT_EQ(failureCode(gate.pass(QStringLiteral("read"))), u"network-request-failed");
    EXPECT_EQ(failureCode(gate.pass(QStringLiteral("write"))), u"network-request-failed");
    gate.clearFailures();
    EXPECT_EQ(failureCode(gate.pass(QStringLiteral("read"))), QString());
}

TEST(CallGate, HeldCallsWaitUntilReleasedAndThenTakeAFailureSetMeanwhile)
{
    CallGate gate;
    gate.hold();
    auto first = gate.pass(QStringLiteral("save"));
    auto second = gate.pass(QStringLiteral("save"));
    test::settle();
    EXPECT_FALSE(first.isReady());
    EXPECT_EQ(gate.waitingCalls(), 2);
    // Set while two calls wait, with no operation named. After release it goes to exactly one of
    // them.
    gate.failNext(QStringLiteral("aborted"));
    gate.release();
    int failures = 0;
    for (auto* task : { &first, &second }) {
        if (!failureCode(std::move(*task)).isEmpty())
            ++failures;
    }
    EXPECT_EQ(failures, 1);
    // Released calls no longer count as waiting.
    EXPECT_EQ(gate.waitingCalls(), 0);
}

} // namespace
} // namespace velmora
