#pragma once

#include "app/records/budget_planner.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velmora {

// Stores a new planner; completes once it is stored and fails with a message for the
// student. It is kept while the dialog saves, so it must not depend on the dialog.
using BudgetPlannerSave = std::function<QCoro::Task<>(BudgetPlannerProfile)>;

// The scholarship and budget planner: seven amounts and the notes, filled once from
// the planner given and never refilled. "Save" checks every amount, builds a new
// planner and awaits the save given; both actions read as disabled and "Save" as
// "Saving..." meanwhile. A failed save is shown and leaves the typed values to try
// again; a successful one closes the dialog with "Budget planner updated.". Dismissing
// the dialog while it saves lets the save finish without a notice.
class BudgetPlannerDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Saved = 1 };

    static inline const QString kAmountError
        = QStringLiteral("Enter the amount in numbers only, for example 12,500 or 1,250.50.");

    // An amount as typed: empty reads 0; otherwise digits, grouped by commas in threes
    // or not at all, with an optional decimal part. Anything else reads nothing.
    static std::optional<double> readAmount(const QString& text);
    // The field text of a stored amount: empty for 0, otherwise rounded to a whole
    // number; never exponent notation. A field left as it was shown saves the stored
    // amount, pence and all, so an untouched save changes nothing.
    static QString amountText(double amount);

    BudgetPlannerDialog(BudgetPlannerProfile planner, BudgetPlannerSave save, const QWidget* sizing);

    // In the order of the form: tuition, living costs, deposit, visa, scholarship,
    // monthly budget, accommodation budget.
    QList<QLineEdit*> amountFields() const { return fields_; }
    QList<QLabel*> amountErrors() const { return errors_; }
    QPlainTextEdit* notesField() const { return notes_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool isSaving() const { return saving_; }

private:
    QCoro::Task<> submit();

    BudgetPlannerSave saveAction_;
    QList<double> stored_;
    QList<QLineEdit*> fields_;
    QList<QLabel*> errors_;
    QPlainTextEdit* notes_;
    QPushButton* cancel_;
    QPushButton* save_;
    bool saving_ = false;
};

// Opens the planner over the window of `from`; true once it saved.
QCoro::Task<bool> showBudgetPlannerDialog(QWidget* from, BudgetPlannerProfile planner, BudgetPlannerSave save);

} // namespace velmora
