#pragma once

#include "platform/core/value.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace velmora {

class DocumentDatabase;
class ServiceRegistry;

// The application's one state object: it holds the session, the catalogue and every
// list loaded from the backend, runs every domain operation, and emits changed() after
// every change so that the screens refresh.
//
// Backend gate: every operation that reaches a backend service first tests
// cloudEnabled; without a backend it keeps to its local effect and completes normally.
// Operations follow one pattern: validate, change locally, notify, add side records,
// write to the backend. A failing write reaches the caller; the local change stands.
class VelmoraStore : public QObject {
    Q_OBJECT

public:
    // cloudEnabled: the backend was initialised at start-up. services: the platform
    // services the host registered, looked up afresh for every backend step; may be
    // null only when cloudEnabled is false. Deployment values (staff domain, system
    // actor, main administrator) come from DeploymentSettings, as the records read them.
    explicit VelmoraStore(bool cloudEnabled, ServiceRegistry* services = nullptr, QObject* parent = nullptr);
    ~VelmoraStore() override;

    const bool cloudEnabled;

    // Starts a task without waiting for it. Its failure goes to the error capture under
    // the given source and title; nothing else in the application discards a task.
    void detach(QCoro::Task<> task, QString source, QString title = QStringLiteral("Uncaught asynchronous error"));

signals:
    // Emitted synchronously after every change of the store's state.
    void changed();

protected:
    void notify() { emit changed(); }

    // The platform services, looked up afresh for each backend step.
    DocumentDatabase& database() const;

private:
    QCoro::Task<> runDetached(QCoro::Task<> task, QString source, QString title);

    ServiceRegistry* services_;
};

} // namespace velmora
