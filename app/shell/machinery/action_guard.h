#pragma once

#include "app/shell/machinery/focus_keeper.h"
#include "app/shell/machinery/working_label.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <initializer_list>
#include <optional>
#include <vector>

namespace velmora {

// Runs the awaited steps of one screen action. While it lives, the controls that would
// start the action again are disabled; the keyboard focus stays where it was (see
// FocusKeeper) and is back on the control once it is enabled again. After every await it checks that the screen is
// still shown; when it is gone the action stops quietly, touching nothing. A failure is
// shown in the window's notice (its text without a leading "Exception: ") and the
// controls are enabled again at once. The store's local change stands either way. The
// first control, the one pressed, reads "Working..." while the wait lasts more than
// half a second (see WorkingLabel).
//
//     QCoro::Task<> BookingPage::confirm(QString slot) {
//         ActionGuard guard(this, {confirmButton_});
//         if (!co_await guard.run(store().addConsultationAndSync(slot))) co_return;
//         showNotice(this, tr("Consultation booked"));
//     }
class ActionGuard {
public:
    ActionGuard(QWidget* screen, std::initializer_list<QWidget*> controls);
    ~ActionGuard();
    ActionGuard(const ActionGuard&) = delete;
    ActionGuard& operator=(const ActionGuard&) = delete;

    // For an action whose screen disables further controls itself: keeps the focus the
    // way the guard does for its own. Call before disabling them.
    void keepFocus(const QList<QWidget*>& controls);

    // For an action that hides or replaces its own control: the focus the guard keeps
    // goes to `next` once the controls are enabled again, instead of back to the control.
    void handFocusTo(QWidget* next);

    // True once the screen is deleted or closed.
    bool screenGone() const;

    // Awaits `task`. Nothing when it failed (notice shown) or the screen is gone.
    template <typename T>
    QCoro::Task<std::optional<T>> run(QCoro::Task<T> task)
    {
        std::exception_ptr failure;
        try {
            T value = co_await std::move(task);
            if (screenGone())
                co_return std::nullopt;
            co_return std::optional<T>(std::move(value));
        } catch (...) {
            failure = std::current_exception();
        }
        report(failure);
        co_return std::nullopt;
    }

    // Awaits `task`. False when it failed (notice shown) or the screen is gone.
    QCoro::Task<bool> run(QCoro::Task<> task);

    // Shows a failure the way run() does (nothing when the screen is gone) and enables
    // the controls again.
    void report(std::exception_ptr failure);

private:
    void restoreControls();

    struct Control {
        QPointer<QWidget> widget;
        bool wasEnabled;
    };
    QPointer<QWidget> screen_;
    std::vector<Control> controls_;
    FocusKeeper focus_;
    QPointer<QWidget> next_;
    std::optional<WorkingLabel> working_;
};

// The text a failure shows: its message with one leading "Exception: " removed and
// trimmed; "Something went wrong. Please try again." when nothing is left.
QString failureNoticeText(std::exception_ptr failure);

} // namespace velmora
