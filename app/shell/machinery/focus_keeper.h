#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace velmora {

// Keeps the keyboard focus in place while controls are disabled for an action. Qt
// hands the focus of a control being disabled to the next control of the page, which
// the next key press would then press (and a scroll area scrolls to it). When the
// focus is on one of `controls`, it rests on `screen` meanwhile, and restore() gives
// it back to the control, or to the natural next field a screen names, unless the
// user moved it in the meantime.
class FocusKeeper {
public:
    FocusKeeper() = default;
    FocusKeeper(QWidget* screen, const QList<QWidget*>& controls);

    // Call before disabling the controls.
    void keep(QWidget* screen, const QList<QWidget*>& controls);
    // Call once they are enabled again; `next` (when given and shown) takes the focus
    // instead of the control that had it.
    void restore(QWidget* next = nullptr);

private:
    QPointer<QWidget> screen_;
    QPointer<QWidget> held_;
    bool parked_ = false;
};

} // namespace velmora
