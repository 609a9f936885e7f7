#include "app/store/velmora_store.h"

#include "platform/core/service_registry.h"
#include "platform/database/document_database.h"

#include <QPointer>

#include <stdexcept>

namespace velmora {

VelmoraStore::VelmoraStore(bool cloudEnabled, ServiceRegistry* services, QObject* parent)
    : QObject(parent), cloudEnabled(cloudEnabled), services_(services)
{
    if (!cloudEnabled) {
        universities = universityRepository();
        accommodations = accommodationRepository();
        jobs = jobsRepository();
    }
}

VelmoraStore::~VelmoraStore() = default;

DocumentDatabase& VelmoraStore::database() const
{
    if (!services_)
        throw std::logic_error("the store has no platform services");
    return services_->get<DocumentDatabase>();
}

void VelmoraStore::detach(QCoro::Task<> task, QString source, QString title)
{
    if (title.isEmpty())
        title = QStringLiteral("Uncaught asynchronous error");
    // The wrapper frees itself when it finishes; dropping its handle here is the point.
    runDetached(std::move(task), std::move(source), std::move(title));
}

QCoro::Task<> VelmoraStore::runDetached(QCoro::Task<> task, QString source, QString title)
{
    QPointer<VelmoraStore> self(this);
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await captureAppError(failure, std::move(source), std::move(title));
}

} // namespace velmora
