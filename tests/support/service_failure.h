#pragma once

// The code a service call fails with, for tests that expect a failure.

#include "platform/core/service_error.h"
#include "tests/support/await.h"

#include <QString>

namespace velmora::test {

// The ServiceError code the task fails with; empty when it succeeds.
template <typename T> QString failureCode(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const ServiceError& error) {
        return error.code();
    }
    return {};
}

} // namespace velmora::test
