/*
 * Keeps and returns keyboard focus. keep() parks the focus on a screen widget when it sits in one
 * of the given controls and remembers that control. restore() hands the focus back once, and only
 * while it still rests on the screen. passFocusInto and focusFirstControlIn walk Qt's focus chain
 * to reach the first Tab-reachable control inside a widget.
 */
#include "app/shell/machinery/focus_keeper.h"

#include <utility>

namespace velmora {

FocusKeeper::FocusKeeper(QWidget* screen, const QList<QWidget*>& controls)
{
    keep(screen, controls);
}

void FocusKeeper::keep(QWidget* screen, const QList<QWidget*>& controls)
{
    // While parked, a second keep() is ignored, so the first held control is the one restored.
    if (!screen || parked_)
        return;
    // The window's focus child holds even while the window is not the active one.
    QWidget* focus = screen->window()->focusWidget();
    if (!focus)
        return;
    for (QWidget* control : controls) {
        if (control && (control == focus || control->isAncestorOf(focus))) {
            screen_ = screen;
            held_ = focus;
            parked_ = true;
            screen->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void FocusKeeper::restore(QWidget* next)
{
    // std::exchange clears parked_, so each keep() is answered by at most one restore.
    if (!std::exchange(parked_, false) || !screen_)
        return;
    // The user moved the focus away meanwhile; leave it where they put it.
    if (screen_->window()->focusWidget() != screen_)
        return;
    const auto usable = [](QWidget* w) { return w && w->isEnabled() && w->isVisible(); };
    // held_ is a QPointer and reads null once its widget is deleted; nothing then takes the focus.
    QWidget* target = usable(next) ? next : held_.data();
    if (usable(target))
        target->setFocus(Qt::OtherFocusReason);
}

void passFocusInto(QWidget* leaving, QWidget* into)
{
    if (!leaving || !into || !leaving->hasFocus())
        return;
    focusFirstControlIn(into);
}

bool focusFirstControlIn(QWidget* into)
{
    if (!into)
        return false;
    // Starts after `into` and stops at null or on wrapping back to `into`. isAncestorOf skips
    // chain members outside it.
    for (QWidget* w = into->nextInFocusChain(); w && w != into; w = w->nextInFocusChain()) {
        if (into->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible()) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace velmora
