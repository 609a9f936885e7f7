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

// For a control about to be hidden once its work is done (a "Load more" button at the
// end of its list): when it has the focus, the focus goes to the first control inside
// `into` (the first new row) instead of the next control Qt would pick, which a scroll
// area then scrolls to.
void passFocusInto(QWidget* leaving, QWidget* into);

// Gives the focus to the first control inside `into` that Tab reaches; false when it
// holds none.
bool focusFirstControlIn(QWidget* into);

} // namespace velmora
