#include "app/shell/kit/time_picker_dialog.h"

#include "app/shell/machinery/dialog_sizing.h"

#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <memory>

namespace velmora {

TimePickerDialog::TimePickerDialog(QTime initial, const QWidget* sizing)
    : DialogCard(QStringLiteral("Select time"))
    , time_(new QTimeEdit(this))
{
    setObjectName(QStringLiteral("timePickerDialog"));
    setContentWidth(int(responsiveDialogWidth(sizing, 360)) - 48);
    time_->setObjectName(QStringLiteral("timePickerField"));
    time_->setDisplayFormat(QStringLiteral("h:mm AP"));
    time_->setTime(initial.isValid() ? QTime(initial.hour(), initial.minute()) : QTime(9, 0));
    time_->setWrapping(true);
    time_->setCurrentSection(QDateTimeEdit::HourSection);
    body()->addWidget(time_);
    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    addAction(QStringLiteral("OK"), Pick, true)->setObjectName(QStringLiteral("okButton"));
    // Enter in the field picks the time on show, as a double click picks a day.
    connect(time_, &QAbstractSpinBox::editingFinished, this, [this] {
        if (time_->hasFocus())
            finish(Pick);
    });
    setInitialFocus(time_);
}

QTime TimePickerDialog::selectedTime() const
{
    const QTime shown = time_->time();
    return QTime(shown.hour(), shown.minute());
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* from, QTime initial)
{
    auto* dialog = new TimePickerDialog(initial, from);
    // The answer is awaited only after the time is read, since the card goes with its scrim.
    auto picked = std::make_shared<QTime>();
    QObject::connect(dialog, &DialogCard::finished, dialog, [dialog, picked] { *picked = dialog->selectedTime(); });
    const int answer = co_await openDialog(from, dialog);
    if (answer != TimePickerDialog::Pick || !picked->isValid())
        co_return std::nullopt;
    co_return std::optional<QTime>(*picked);
}

} // namespace velmora
