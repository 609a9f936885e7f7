#pragma once

#include "platform/core/export.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <typeindex>
#include <vector>

namespace velmora {

// Holds the platform services the host registers, looked up by interface type.
// Services are destroyed in the reverse order of registration.
class VELMORA_PLATFORM_EXPORT ServiceRegistry {
public:
    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;
    ~ServiceRegistry();

    template <typename Interface>
    Interface& add(QString pluginName, std::unique_ptr<Interface> service)
    {
        Interface& ref = *service;
        addErased(std::type_index(typeid(Interface)), std::move(pluginName),
                  std::shared_ptr<void>(std::move(service)));
        return ref;
    }

    // Throws std::logic_error("no <name> registered") when the interface is missing.
    template <typename Interface>
    Interface& get() const
    {
        return *static_cast<Interface*>(findErased(std::type_index(typeid(Interface)), true));
    }

    template <typename Interface>
    Interface* find() const
    {
        return static_cast<Interface*>(findErased(std::type_index(typeid(Interface)), false));
    }

    // Plug-in names in the order they were registered.
    QStringList registrationOrder() const;

private:
    struct Entry {
        std::type_index type;
        QString name;
        std::shared_ptr<void> service;
    };
    void addErased(std::type_index type, QString name, std::shared_ptr<void> service);
    void* findErased(std::type_index type, bool required) const;

    std::vector<Entry> entries_;
};

} // namespace velmora
