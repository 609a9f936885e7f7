#pragma once

#include <QPointF>
#include <QWidget>

class QGraphicsEffect;
class QParallelAnimationGroup;

namespace velmora {

// Shows its child transparent and displaced by `beginOffset` (a fraction of the child's
// own size, x to the right, y downwards) until the first frame after it is shown, then
// fades it in over 480 ms and slides it to rest over 520 ms (ease-out cubic). It plays
// once per object; showing it again does not replay it.
class RevealOnEntry : public QWidget {
    Q_OBJECT

public:
    RevealOnEntry(QWidget* child, QPointF beginOffset, QWidget* parent = nullptr);
    ~RevealOnEntry() override;

    QWidget* child() const { return child_; }
    // Set once the reveal has started.
    bool isRevealed() const { return revealed_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reveal();

    QWidget* child_;
    QPointF beginOffset_;
    bool revealed_ = false;
    bool scheduled_ = false;
    QParallelAnimationGroup* animation_ = nullptr;
};

} // namespace velmora
