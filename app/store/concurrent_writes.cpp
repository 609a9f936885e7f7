#include "app/store/concurrent_writes.h"

#include "platform/core/service_error.h"

namespace velmora {

namespace {

bool failedWith(const std::exception_ptr& error, QLatin1String code)
{
    try {
        std::rethrow_exception(error);
    } catch (const ServiceError& serviceError) {
        return serviceError.code() == code;
    } catch (...) {
        return false;
    }
}

} // namespace

bool changedMeanwhile(const std::exception_ptr& error)
{
    return failedWith(error, QLatin1String("failed-precondition"));
}

QCoro::Task<> retryWhenChanged(std::function<QCoro::Task<>()> attempt)
{
    for (int tried = 1;; ++tried) {
        std::exception_ptr error;
        try {
            co_await attempt();
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        if (tried >= kConcurrentWriteAttempts || !changedMeanwhile(error))
            std::rethrow_exception(error);
    }
}

QCoro::Task<QString> createUnderClockId(CollectionReference collection, QString id,
    std::function<QString()> nextId, std::function<ValueMap(const QString& id)> document)
{
    for (int tried = 1;; ++tried) {
        std::exception_ptr error;
        try {
            const DocumentReference target = collection.doc(id);
            ValueMap data = document(id);
            co_await target.create(std::move(data));
            co_return id;
        } catch (...) {
            error = std::current_exception();
        }
        if (tried >= kConcurrentWriteAttempts || !failedWith(error, QLatin1String("already-exists")))
            std::rethrow_exception(error);
        id = nextId();
    }
}

} // namespace velmora
