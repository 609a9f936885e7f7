/*
 * Shows a time as three drop-downs on a 12-hour clock and reads the picked time back from the data
 * stored with each item. Hour items carry 0 to 11 and period items carry 0 or 12, so
 * selectedTime() adds the two. For example, "12" with "PM" gives 0 + 12 = 12:00, and "12" with
 * "AM" gives 0, midnight. showTime() does the reverse: 15:30 selects hour index 3, minute 30 and
 * period index 1.
 */
#include "app/shell/kit/time_picker_dialog.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/dialog_sizing.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace velmora {

TimePickerDialog::TimePickerDialog(QTime initial, const QWidget* sizing)
    : DialogCard(QStringLiteral("Select time"))
    , hour_(new QComboBox)
    , minute_(new QComboBox)
    , period_(new QComboBox)
{
    setObjectName(QStringLiteral("timePickerDialog"));
    setContentWidth(int(responsiveDialogWidth(sizing, 360)) - 48);
    hour_->setObjectName(QStringLiteral("timePickerHour"));
    minute_->setObjectName(QStringLiteral("timePickerMinute"));
    period_->setObjectName(QStringLiteral("timePickerPeriod"));
    // The clock face order: 12 first, then 1 to 11.
    for (int hour = 0; hour < 12; ++hour)
        hour_->addItem(QString::number(hour == 0 ? 12 : hour), hour);
    for (int minute = 0; minute < 60; ++minute)
        minute_->addItem(QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0')), minute);
    period_->addItem(QStringLiteral("AM"), 0);
    period_->addItem(QStringLiteral("PM"), 12);
    hour_->setMaxVisibleItems(12);
    minute_->setMaxVisibleItems(12);
    // An invalid initial time shows as 9:00 AM.
    showTime(initial.isValid() ? initial : QTime(9, 0));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(theme::labelledField(QStringLiteral("Hour"), hour_), 1);
    row->addWidget(theme::labelledField(QStringLiteral("Minute"), minute_), 1);
    row->addWidget(theme::labelledField(QStringLiteral("Period"), period_), 1);
    body()->addLayout(row);
    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    addAction(QStringLiteral("OK"), Pick, true)->setObjectName(QStringLiteral("okButton"));
    setInitialFocus(hour_);
}

void TimePickerDialog::showTime(QTime time)
{
    // Each index equals its item's data, because the items were added in order 0 to 11.
    hour_->setCurrentIndex(time.hour() % 12);
    minute_->setCurrentIndex(time.minute());
    period_->setCurrentIndex(time.hour() < 12 ? 0 : 1);
}

QTime TimePickerDialog::selectedTime() const
{
    // The seconds are always zero.
    return QTime(hour_->currentData().toInt() + period_->currentData().toInt(), minute_->currentData().toInt());
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* from, QTime initial)
{
    auto* dialog = new TimePickerDialog(initial, from);
    // The answer is awaited only after the time is read, since the card goes with its scrim.
    auto picked = std::make_shared<QTime>();
    QObject::connect(dialog, &DialogCard::finished, dialog, [dialog, picked] { *picked = dialog->selectedTime(); });
    const int answer = co_await openDialog(from, dialog);
    // Only an answer of Pick with a valid time counts; Cancel, the scrim and Escape all give
    // nothing.
    if (answer != TimePickerDialog::Pick || !picked->isValid())
        co_return std::nullopt;
    co_return std::optional<QTime>(*picked);
}

} // namespace velmora
