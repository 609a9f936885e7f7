#include "app/store/velmora_store.h"

#include "platform/auth/authentication.h"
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
    if (Authentication* auth = services_ && cloudEnabled ? services_->find<Authentication>() : nullptr) {
        // Told inside the call that found the session ended: the store leaves it on the
        // next turn, after that call's own failure has been handled, unless another
        // session has begun meanwhile. Work of the ended session stops at once: a save
        // still waiting for its turn writes nothing, even before the store has left.
        auth->onSessionEnded([self = QPointer<VelmoraStore>(this)](const ServiceError& why) {
            if (!self)
                return;
            self->beginSessionGeneration();
            QMetaObject::invokeMethod(
                self.data(),
                [self, scope = self->sessionScope(), sentence = why.message()] {
                    if (self && scope.current())
                        self->leaveEndedSession(sentence);
                },
                Qt::QueuedConnection);
        });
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
