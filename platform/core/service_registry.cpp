/*
 * Keeps services as type-erased entries in a vector, at most one per interface type. Lookups scan
 * the entries linearly by type_index.
 */
#include "platform/core/service_registry.h"

#include <cxxabi.h>

namespace velmora {

ServiceRegistry::~ServiceRegistry()
{
    // Popping from the back destroys services in reverse registration order; the vector's own
    // destructor promises no order.
    while (!entries_.empty())
        entries_.pop_back();
}

void ServiceRegistry::addErased(std::type_index type, QString name, std::shared_ptr<void> service)
{
    for (Entry& entry : entries_) {
        // Registering an interface again replaces its service and name in place, destroying the
        // old service and keeping the first registration's position in registrationOrder().
        if (entry.type == type) {
            entry.name = std::move(name);
            entry.service = std::move(service);
            return;
        }
    }
    entries_.push_back({type, std::move(name), std::move(service)});
}

void* ServiceRegistry::findErased(std::type_index type, bool required) const
{
    for (const Entry& entry : entries_)
        if (entry.type == type)
            return entry.service.get();
    if (!required)
        return nullptr;
    int status = 0;
    // The type name is demangled for the error text, falling back to the raw name when demangling
    // fails.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    throw std::logic_error("no " + name + " registered");
}

QStringList ServiceRegistry::registrationOrder() const
{
    QStringList names;
    for (const Entry& entry : entries_)
        names.append(entry.name);
    return names;
}

} // namespace velmora
