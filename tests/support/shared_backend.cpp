#include "tests/support/local_backend.h"

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

std::unique_ptr<LocalBackend>& sharedInstance()
{
    static std::unique_ptr<LocalBackend> backend;
    return backend;
}

// Stops the shared backend once the tests are done, while the application exists.
class SharedBackendEnvironment : public ::testing::Environment {
public:
    void TearDown() override { sharedInstance().reset(); }
};

const auto* const kSharedBackendEnvironment = ::testing::AddGlobalTestEnvironment(new SharedBackendEnvironment);

} // namespace

LocalBackend& sharedBackend()
{
    std::unique_ptr<LocalBackend>& backend = sharedInstance();
    if (!backend) {
        backend = std::make_unique<LocalBackend>();
        backend->startServer();
    }
    return *backend;
}

} // namespace velmora::test
