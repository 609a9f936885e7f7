/*
 * Connects widgets to one shared store and service registry by walking up the parent chain to the
 * nearest VelmoraScope. A call to of() from a StoreView subscribes that view. After that, each
 * changed signal from the store schedules at most one queued pass, which drops deleted views and
 * calls refresh() on each live one. Subscribers are held as QPointer, so a deleted view becomes
 * null instead of dangling.
 */
#include "app/shell/machinery/velmora_scope.h"

#include "app/store/velmora_store.h"

#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace velmora {

VelmoraScope::VelmoraScope(VelmoraStore& store, ServiceRegistry& services, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , services_(services)
{
    setObjectName(QStringLiteral("velmoraScope"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // However many changed signals come in one event-loop turn, refreshQueued_ folds them into a
    // single refresh pass.
    connect(&store_, &VelmoraStore::changed, this, &VelmoraScope::scheduleRefresh);
}

VelmoraScope::~VelmoraScope() = default;

void VelmoraScope::setChild(QWidget* child)
{
    layout()->addWidget(child);
}

VelmoraScope* VelmoraScope::find(const QWidget* caller)
{
    // The search starts at the caller itself, so a scope asking for its scope finds itself. A
    // widget with no scope among its ancestors gets null.
    for (const QWidget* w = caller; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<VelmoraScope*>(const_cast<QWidget*>(w)))
            return scope;
    }
    return nullptr;
}

static VelmoraScope& requireScope(QWidget* caller)
{
    VelmoraScope* scope = VelmoraScope::find(caller);
    if (!scope)
        throw std::logic_error("no VelmoraScope above this widget: add it to a screen before reading the store");
    return *scope;
}

VelmoraStore& VelmoraScope::of(QWidget* caller)
{
    VelmoraScope& scope = requireScope(caller);
    scope.subscribe(caller);
    return scope.store();
}

ServiceRegistry& VelmoraScope::servicesOf(QWidget* caller)
{
    return requireScope(caller).services();
}

void VelmoraScope::subscribe(QWidget* view)
{
    // Widgets that are not StoreViews are never stored. Because of that, the dynamic_cast in
    // refreshSubscribers cannot yield null for a live entry.
    if (!dynamic_cast<StoreView*>(view) || isSubscribed(view))
        return;
    subscribers_.emplace_back(view);
}

bool VelmoraScope::isSubscribed(const QWidget* view) const
{
    return std::any_of(
        subscribers_.begin(), subscribers_.end(), [view](const QPointer<QWidget>& s) { return s.data() == view; });
}

void VelmoraScope::scheduleRefresh()
{
    // exchange returns the old flag. If it was true, a pass is already queued and this
    // notification is served by it.
    if (std::exchange(refreshQueued_, true))
        return;
    QMetaObject::invokeMethod(this, &VelmoraScope::refreshSubscribers, Qt::QueuedConnection);
}

void VelmoraScope::refreshSubscribers()
{
    // The flag is cleared before any refresh runs, so a notification raised during the pass queues
    // a new pass instead of being lost.
    refreshQueued_ = false;
    std::erase_if(subscribers_, [](const QPointer<QWidget>& s) { return s.isNull(); });
    // A refresh may subscribe further views or delete some; walk a copy.
    const auto views = subscribers_;
    for (const QPointer<QWidget>& view : views) {
        if (view)
            dynamic_cast<StoreView*>(view.data())->refresh();
    }
}

} // namespace velmora
