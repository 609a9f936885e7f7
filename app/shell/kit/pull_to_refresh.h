#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

class QProgressBar;
class QScrollArea;

namespace velmora {

// Pull-to-refresh for a scrolling list: a wheel turn or a mouse drag pulling down past
// the top of the list runs the action once; further pulls are ignored until it ends.
// A thin bar across the top of the list shows while it runs.
class PullToRefresh : public QObject {
    Q_OBJECT

public:
    // How far past the top a pull must go, in logical pixels (wheel: eighths of a degree
    // count as pixels, 120 to a notch).
    static constexpr int kPullDistance = 80;

    PullToRefresh(QScrollArea* area, std::function<QCoro::Task<>()> action, QString source);

    bool running() const { return running_; }

signals:
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop() const;
    void pull(int distance);
    void start();
    QCoro::Task<> run();

    QPointer<QScrollArea> area_;
    std::function<QCoro::Task<>()> action_;
    QString source_;
    QProgressBar* bar_;
    bool running_ = false;
    int pulled_ = 0;
    bool dragging_ = false;
    int dragStartY_ = 0;
};

} // namespace velmora
