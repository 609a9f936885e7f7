#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace velmora {

// One running load that every caller who asks meanwhile waits for, instead of
// starting a second one. Whoever runs the load calls finish() when it ends, also when
// it failed (the load records its own failure).
class PendingLoad : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isFinished() const { return finished_; }
    void finish();

    // Completes when the load has finished; at once when it already has. Callers keep
    // the shared handle they got while they wait.
    QCoro::Task<> wait();

signals:
    void finished();

private:
    bool finished_ = false;
};

} // namespace velmora
