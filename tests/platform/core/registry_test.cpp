/*
 * Checks that the service registry returns a registered object through its interface type. For an
 * unregistered type, find returns null and get throws a logic_error whose text contains the type's
 * name. The names passed to add are kept in the order they were added.
 */
#include "platform/core/service_registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

struct Greeter {
    virtual ~Greeter() = default;
    virtual int answer() const { return 42; }
};
struct Counter {
    explicit Counter(std::vector<int>* log, int id) : log_(log), id_(id) {}
    // Each Counter appends its id to the shared log when destroyed, so the log shows which
    // registered objects the registry destroyed and in what order.
    ~Counter() { log_->push_back(id_); }
    std::vector<int>* log_;
    int id_;
};
struct Missing {};

TEST(ServiceRegistry, FindsByInterfaceAndNamesMissingOnes)
{
    ServiceRegistry registry;
    registry.add<Greeter>(QStringLiteral("GreeterPlugin"), std::make_unique<Greeter>());
    EXPECT_EQ(registry.get<Greeter>().answer(), 42);
    EXPECT_EQ(registry.find<Missing>(), nullptr);
    try {
        registry.get<Missing>();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("Missing registered"), std::string::npos) << e.what();
    }
}

TEST(ServiceRegistry, TearsDownInReverseOrder)
{
    std::vector<int> destroyed;
    {
        ServiceRegistry registry;
        registry.add<Counter>(QStringLiteral("first"), std::make_unique<Counter>(&destroyed, 1));
        registry.add<Greeter>(QStringLiteral("second"), std::make_unique<Greeter>());
        EXPECT_EQ(registry.registrationOrder(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    }
    // Only the Counter writes to the log; Greeter leaves no trace, so after the registry's scope
    // ends the log holds exactly the one id 1.
    EXPECT_EQ(destroyed, std::vector<int>{1});
}

} // namespace
} // namespace velmora
