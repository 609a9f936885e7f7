/*
 * Builds a calendar card bounded to a date range and runs it as a coroutine. The constructor
 * limits the calendar and wires the two buttons and day activation to finish. pickDate opens the
 * card, copies the selected day when the card finishes, and then awaits the answer.
 */
#include "app/shell/kit/date_picker_dialog.h"

#include "app/shell/machinery/dialog_sizing.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

DatePickerDialog::DatePickerDialog(QDate initial, QDate first, QDate last, const QWidget* sizing)
    : DialogCard(QStringLiteral("Select date"))
    , calendar_(new QCalendarWidget(this))
{
    setObjectName(QStringLiteral("datePickerDialog"));
    setContentWidth(int(responsiveDialogWidth(sizing, 360)) - 48);
    calendar_->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar_->setDateRange(first, last);
    // An initial day outside the range moves to the nearer end; for example, a day after `last`
    // becomes `last`.
    calendar_->setSelectedDate(std::clamp(initial, first, last));
    calendar_->setGridVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setFirstDayOfWeek(Qt::Monday);
    body()->addWidget(calendar_);
    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    addAction(QStringLiteral("OK"), Pick, true)->setObjectName(QStringLiteral("okButton"));
    // Choosing a day with a double click or Enter picks it at once.
    connect(calendar_, &QCalendarWidget::activated, this, [this] { finish(Pick); });
    setInitialFocus(calendar_);
}

QDate DatePickerDialog::selectedDate() const
{
    return calendar_->selectedDate();
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget* from, QDate initial, QDate first, QDate last)
{
    auto* dialog = new DatePickerDialog(initial, first, last, from);
    // The answer is awaited only after the day is read, since the card goes with its scrim.
    auto picked = std::make_shared<QDate>();
    QObject::connect(dialog, &DialogCard::finished, dialog, [dialog, picked] { *picked = dialog->selectedDate(); });
    const int answer = co_await openDialog(from, dialog);
    // Only an answer of Pick, from "OK" or an activated day, together with a recorded valid date,
    // gives a result.
    if (answer != DatePickerDialog::Pick || !picked->isValid())
        co_return std::nullopt;
    co_return std::optional<QDate>(*picked);
}

} // namespace velmora
