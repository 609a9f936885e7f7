#pragma once

#include <QWidget>

namespace velmora {

// The gold ring that shows which drawn control has the keyboard's focus. It is a child
// laid over the whole control, so the control's own children cannot hide it, and it
// takes no clicks.
class FocusRing : public QWidget {
public:
    // A radius that follows the control's height: half of it, up to a button's corner.
    static constexpr double kPillRadius = -1;

    FocusRing(QWidget* control, double radius);

    void setRadius(double radius);
    // Shows the ring round the control, or hides it.
    void showOver(bool shown);
    // Where the ring goes: the control's whole area, except that a check box's or radio
    // button's ring keeps round its box and words.
    static QRect areaOf(const QWidget* control);

    // Keeps a ring over `control` while the control has the focus it took by the keys:
    // by Tab, by a shortcut, or handed to it while the keys were in use (back from a
    // dialog, after an action). A control followed already is left as it is.
    static void followFocusOf(QWidget* control, double radius);
    static bool isFollowed(const QWidget* control);

    // The input that moved last, so that focus handed over without a reason of its own
    // shows a ring only to someone using the keys.
    static void noteKeysInUse(bool keys);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

} // namespace velmora
