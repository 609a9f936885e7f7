#pragma once

#include <QWidget>

namespace velmora {

// The gold ring that shows which drawn control has the keyboard's focus. It is a child
// laid over the whole control, so the control's own children cannot hide it, and it
// takes no clicks.
class FocusRing : public QWidget {
public:
    FocusRing(QWidget* control, double radius);

    void setRadius(double radius);
    // Shows the ring over the control's whole area, or hides it.
    void showOver(bool shown);

    // Keeps a ring over `control` while the control has the focus it took by the keys.
    static void followFocusOf(QWidget* control, double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

} // namespace velmora
