#pragma once

#include "app/shell/machinery/overlay_dialog.h"

#include <QDate>

#include <qcoro/qcorotask.h>

#include <optional>

class QCalendarWidget;

namespace velmora {

// The in-window date picker: a month calendar that offers only the days from `first`
// to `last`, with "Cancel" and "OK". The scrim, Escape and "Cancel" pick nothing.
class DatePickerDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Pick = 1 };

    // `initial` is selected, kept within the range.
    DatePickerDialog(QDate initial, QDate first, QDate last, const QWidget* sizing);

    QCalendarWidget* calendar() const { return calendar_; }
    QDate selectedDate() const;

private:
    QCalendarWidget* calendar_;
};

// Opens the picker over the window of `from` and completes with the picked day, or
// nothing.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* from, QDate initial, QDate first, QDate last);

} // namespace velmora
