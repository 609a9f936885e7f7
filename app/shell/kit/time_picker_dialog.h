#pragma once

#include "app/shell/machinery/overlay_dialog.h"

#include <QTime>

#include <qcoro/qcorotask.h>

#include <optional>

class QTimeEdit;

namespace velmora {

// The in-window time picker, the date picker's companion: an hour and minute on the
// 12-hour clock, with "Cancel" and "OK". The scrim, Escape and "Cancel" pick nothing.
class TimePickerDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Pick = 1 };

    // `initial` is shown to the minute.
    TimePickerDialog(QTime initial, const QWidget* sizing);

    QTimeEdit* timeField() const { return time_; }
    // The hour and minute on show, seconds zero.
    QTime selectedTime() const;

private:
    QTimeEdit* time_;
};

// Opens the picker over the window of `from` and completes with the picked time, or
// nothing.
QCoro::Task<std::optional<QTime>> pickTime(QWidget* from, QTime initial);

} // namespace velmora
