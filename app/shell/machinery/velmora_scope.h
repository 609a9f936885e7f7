#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace velmora {

class ServiceRegistry;
class VelmoraStore;

// A widget that shows values of the store. refresh() copies the store's current values
// into the widgets it built once, so typed text, selections and scroll positions
// survive; it never calls an operation that notifies.
class StoreView {
public:
    virtual ~StoreView() = default;
    virtual void refresh() = 0;
};

// The root of every screen: holds the one store and the platform services for the whole
// run. Every store notification marks the subscribed views, and one queued pass per
// event-loop turn refreshes each of them once, however many notifications came.
class VelmoraScope : public QWidget {
    Q_OBJECT

public:
    VelmoraScope(VelmoraStore& store, ServiceRegistry& services, QWidget* parent = nullptr);
    ~VelmoraScope() override;

    // The scope's only child, the application frame; filling the scope.
    void setChild(QWidget* child);

    VelmoraStore& store() const { return store_; }
    ServiceRegistry& services() const { return services_; }

    // The store of the scope above `caller`; a caller that is a StoreView is subscribed
    // and refreshed after every notification from now on. Throws std::logic_error when
    // `caller` is not inside a scope.
    static VelmoraStore& of(QWidget* caller);
    // The platform services of the scope above `caller` (no subscription).
    static ServiceRegistry& servicesOf(QWidget* caller);
    // The scope above `caller`, or null.
    static VelmoraScope* find(const QWidget* caller);

    // Subscribes a view (once; later calls do nothing). A deleted view drops out.
    void subscribe(QWidget* view);
    bool isSubscribed(const QWidget* view) const;

private:
    void scheduleRefresh();
    void refreshSubscribers();

    VelmoraStore& store_;
    ServiceRegistry& services_;
    std::vector<QPointer<QWidget>> subscribers_;
    bool refreshQueued_ = false;
};

} // namespace velmora
