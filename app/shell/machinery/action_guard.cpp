/*
 * Implements the one-action guard and the wording of the failure notices it shows. The constructor
 * keeps the focus, then disables the given controls while remembering which ones were enabled
 * before. Success leaves the controls disabled until the destructor restores them. A failure is
 * reported at once through report(), which also restores them. Every restoring step first checks
 * that the screen still exists.
 */
#include "app/shell/machinery/action_guard.h"

#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"

#include "platform/core/service_error.h"

#include <stdexcept>

namespace velmora {

ActionGuard::ActionGuard(QWidget* screen, std::initializer_list<QWidget*> controls)
    : screen_(screen)
{
    // Must run before the controls are disabled, since disabling a focused control would move the
    // focus away first.
    focus_.keep(screen, QList<QWidget*>(controls));
    for (QWidget* control : controls) {
        if (!control)
            continue;
        // Stores whether the control had been disabled on its own rather than through a parent.
        // Null entries are skipped, and a control that was disabled beforehand stays disabled
        // afterwards.
        controls_.push_back({ control, !control->testAttribute(Qt::WA_ForceDisabled) });
        control->setEnabled(false);
    }
    if (controls.size() > 0)
        working_.emplace(*controls.begin());
}

ActionGuard::~ActionGuard()
{
    restoreControls();
}

void ActionGuard::keepFocus(const QList<QWidget*>& controls)
{
    focus_.keep(screen_.data(), controls);
}

void ActionGuard::handFocusTo(QWidget* next)
{
    next_ = next;
}

bool ActionGuard::screenGone() const
{
    return isScreenGone(screen_.data());
}

QCoro::Task<bool> ActionGuard::run(QCoro::Task<> task)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
        co_return !screenGone();
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is caught inside the try and reported outside it. A task that finished while its
    // screen was closed returns false without any notice.
    report(failure);
    co_return false;
}

void ActionGuard::report(std::exception_ptr failure)
{
    if (screenGone())
        return;
    showNotice(screen_.data(), failureNoticeText(failure));
    restoreControls();
}

void ActionGuard::restoreControls()
{
    if (screenGone())
        return;
    // Clearing the list makes a second call, such as the destructor's call after report(), leave
    // the controls alone.
    working_.reset();
    for (Control& control : controls_) {
        if (control.widget)
            control.widget->setEnabled(control.wasEnabled);
    }
    controls_.clear();
    focus_.restore(next_.data());
}

namespace {

// The database words these failures for developers, naming documents and conditions;
// what the person at the desktop needs to know is that someone else was first.
QString raceFailureText(const ServiceError& error)
{
    // Both recognised codes become plain wording, and any other code keeps the error's own
    // message.
    if (error.code() == QLatin1String("failed-precondition"))
        return QStringLiteral("This was changed on another desktop at the same time. Please review it and try again.");
    if (error.code() == QLatin1String("already-exists"))
        return QStringLiteral("This was just created on another desktop. Please review it and try again.");
    return QString::fromUtf8(error.what());
}

} // namespace

QString failureNoticeText(std::exception_ptr failure)
{
    QString text;
    try {
        // A null pointer throws nothing, so the text stays empty. Any exception type other than
        // the two caught below also leaves it empty, and either case ends in the generic message.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ServiceError& e) {
        text = raceFailureText(e);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    static const QString prefix = QStringLiteral("Exception: ");
    // Only one leading prefix is removed before trimming. For example, "Exception:  Quota hit "
    // becomes "Quota hit".
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
    text = text.trimmed();
    return text.isEmpty() ? QStringLiteral("Something went wrong. Please try again.") : text;
}

} // namespace velmora
