#pragma once

#include "app/shell/machinery/overlay_dialog.h"

#include <QTime>

#include <qcoro/qcorotask.h>

#include <optional>

class QComboBox;

namespace velmora {

// The in-window time picker, the date picker's companion: the hour, minute and "AM" or
// "PM" of the 12-hour clock, each a drop-down, with "Cancel" and "OK". The scrim, Escape
// and "Cancel" pick nothing.
class TimePickerDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Pick = 1 };

    // `initial` is shown to the minute.
    TimePickerDialog(QTime initial, const QWidget* sizing);

    QComboBox* hourBox() const { return hour_; }
    QComboBox* minuteBox() const { return minute_; }
    QComboBox* periodBox() const { return period_; }
    // Shows a time to the minute.
    void showTime(QTime time);
    // The hour and minute on show, seconds zero.
    QTime selectedTime() const;

private:
    QComboBox* hour_;
    QComboBox* minute_;
    QComboBox* period_;
};

// Opens the picker over the window of `from` and completes with the picked time, or
// nothing.
QCoro::Task<std::optional<QTime>> pickTime(QWidget* from, QTime initial);

} // namespace velmora
