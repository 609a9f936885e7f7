#pragma once

#include "platform/core/export.h"
#include "platform/core/service_error.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// The test's hand on a service: every call of an embedded service or test double
// passes through one gate, so a test can make a call fail or keep it waiting until
// the test releases it.
//
// pass() always resumes on a later event-loop turn, so a call never completes
// inside itself even when nothing is held or failed. A call still at the gate when
// the gate (with its service) is destroyed fails with "unavailable" on a later turn
// and never touches the service again.
class VELMORA_PLATFORM_EXPORT CallGate : public QObject {
    Q_OBJECT

public:
    explicit CallGate(QObject* parent = nullptr);
    ~CallGate() override;

    // The next call of `operation` (any operation when empty) fails with this error.
    void failNext(QString code, QString message = {}, QString operation = {});
    // Every call of `operation` (any when empty) fails until clearFailures().
    void failAlways(QString code, QString message = {}, QString operation = {});
    void clearFailures();

    // Calls wait at the gate from now until release(); release() lets all waiting calls on.
    void hold();
    void release();
    bool isHolding() const { return holding_; }
    int waitingCalls() const { return waiting_; }

    // Awaited first by every call of the service.
    QCoro::Task<> pass(QString operation);

signals:
    void released();

private:
    struct Fault {
        QString operation;
        QString code;
        QString message;
    };
    static bool matches(const Fault& fault, const QString& operation);

    struct Release;

    // Shared with every call at the gate, which outlives it when the service is destroyed.
    std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
    std::vector<std::coroutine_handle<>> held_;
    std::deque<Fault> once_;
    std::optional<Fault> always_;
    bool holding_ = false;
    int waiting_ = 0;
};

} // namespace velmora
