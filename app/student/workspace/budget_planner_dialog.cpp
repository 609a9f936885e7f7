/*
 * Builds the budget planner dialog and its save flow. The constructor lays out seven amount
 * fields, each over a hidden error label, plus the notes field, in a flow layout. It keeps the
 * shown amounts and moves "Save" off the card's own handling, so a click starts submit detached on
 * the store. submit parses every field, builds a new planner by fixed index, and awaits the save
 * action under an ActionGuard; only a successful save closes the card with Saved.
 * showBudgetPlannerDialog opens the card and reports whether it answered Saved.
 */
#include "app/student/workspace/budget_planner_dialog.h"

#include "app/shell/machinery/scroll_content.h"

#include "app/shell/kit/field_lines.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/form_errors.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/store/velmora_store.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

// Same order as amountsOf, and submit maps the parsed list back by index 0 to 6, so all three must
// change together.
const char* const kAmountLabels[] = { "Estimated tuition", "Estimated living costs", "Deposit target", "Visa costs",
    "Scholarship target", "Monthly budget", "Accommodation budget" };

QList<double> amountsOf(const BudgetPlannerProfile& p)
{
    return { p.tuitionFee, p.livingCost, p.depositAmount, p.visaCost, p.scholarshipTarget, p.monthlyBudget,
        p.accommodationBudget };
}

} // namespace

// Examples: "12,500.75" matches the grouped form, loses its comma and reads 12500.75. "1,25",
// "12,50,0", "-5" and ".5" fail the shape and read nothing. Blank or all-space text reads 0.
std::optional<double> BudgetPlannerDialog::readAmount(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0.0;
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,3}(,\\d{3})+|\\d+)(\\.\\d+)?$"));
    if (!shape.match(trimmed).hasMatch())
        return std::nullopt;
    QString digits = trimmed;
    digits.remove(QLatin1Char(','));
    bool ok = false;
    const double value = digits.toDouble(&ok);
    // A failed conversion or a non-finite result reads nothing, so no infinity can reach the
    // planner.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A stored 12500.75 shows as "12501". The 'f' format with no decimals keeps large amounts out of
// exponent notation. 0, NaN and infinities show as empty, which readAmount reads back as 0.
QString BudgetPlannerDialog::amountText(double amount)
{
    if (!std::isfinite(amount) || amount == 0)
        return QString();
    return QString::number(std::round(amount), 'f', 0);
}

BudgetPlannerDialog::BudgetPlannerDialog(BudgetPlannerProfile planner, BudgetPlannerSave save, const QWidget* sizing)
    : DialogCard(QStringLiteral("Scholarship and budget planner"))
    , saveAction_(std::move(save))
    , notes_(new QPlainTextEdit)
{
    setObjectName(QStringLiteral("budgetPlannerDialog"));
    const int width = int(responsiveDialogWidth(sizing, 720));
    setContentWidth(width);
    // Every amount block gets this one fixed width, so the flow wraps them into even tiles.
    const int fieldWidth = int(responsiveDialogFieldWidth(sizing, 720, 220, 180, 3));

    auto* content = new ScrollContent;
    auto* flow = new FlowLayout(12, 12, content);
    flow->setContentsMargins(0, 0, 0, 0);
    const QList<double> amounts = amountsOf(planner);
    // Kept so submit can tell a field left as shown from an edited one.
    stored_ = amounts;
    for (int i = 0; i < amounts.size(); ++i) {
        auto* field = new QLineEdit(amountText(amounts[i]));
        field->setObjectName(QStringLiteral("amountField%1").arg(i));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        auto* error = theme::label(QString(), theme::TextRole::BodySmall);
        error->setObjectName(QStringLiteral("amountError%1").arg(i));
        theme::styleLabel(error, theme::TextRole::BodySmall, QColor::fromRgb(0xFFB3261E));
        error->hide();
        bringIntoViewWhenShown(error);
        auto* block = new QWidget;
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(theme::labelledField(QString::fromLatin1(kAmountLabels[i]), field));
        column->addWidget(error);
        block->setFixedWidth(fieldWidth);
        flow->addWidget(block);
        fields_.append(field);
        errors_.append(error);
    }
    notes_->setObjectName(QStringLiteral("plannerNotes"));
    notes_->setPlaceholderText(
        QStringLiteral("Add scholarship ideas, sponsor details, or notes to discuss with Velmora."));
    notes_->setPlainText(planner.notes);
    showLines(notes_, 4);
    auto* notesBlock = theme::labelledField(QStringLiteral("Planner notes"), notes_);
    notesBlock->setFixedWidth(int(responsiveDialogFullWidth(sizing, 720, 36)));
    flow->addWidget(notesBlock);

    body()->addWidget(content);
    if (!fields_.isEmpty())
        setInitialFocus(fields_.first());

    cancel_ = addAction(QStringLiteral("Cancel"), Cancel);
    cancel_->setObjectName(QStringLiteral("plannerCancelButton"));
    save_ = addAction(QStringLiteral("Save"), Saved, true);
    save_->setObjectName(QStringLiteral("plannerSaveButton"));
    // "Save" answers only once the planner is stored.
    save_->disconnect(this);
    // The store runs submit detached, so the click returns at once; with no scope above the
    // dialog, a click does nothing.
    connect(save_, &QPushButton::clicked, this, [this] {
        if (VelmoraScope* scope = VelmoraScope::find(this))
            scope->store().detach(submit(), QStringLiteral("Budget planner save"));
    });
}

QCoro::Task<> BudgetPlannerDialog::submit()
{
    // A click that arrives while a save is in flight is ignored, so only one save runs at a time.
    if (saving_)
        co_return;
    QList<double> amounts;
    bool valid = true;
    for (int i = 0; i < fields_.size(); ++i) {
        // Example: a stored 12500.75 is shown as "12501". If the field still reads "12501", the
        // exact 12500.75 is kept rather than 12501.
        const bool untouched = fields_[i]->text() == amountText(stored_.value(i));
        const std::optional<double> amount
            = untouched ? std::optional<double>(stored_.value(i)) : readAmount(fields_[i]->text());
        // Every field is checked before returning, so all bad fields show their message at once,
        // not only the first.
        errors_[i]->setText(amount ? QString() : kAmountError);
        errors_[i]->setVisible(!amount);
        valid = valid && amount.has_value();
        // The 0 placeholder is never saved: any invalid field returns below, before the planner is
        // built.
        amounts.append(amount.value_or(0));
    }
    if (!valid)
        co_return;
    BudgetPlannerProfile planner;
    planner.tuitionFee = amounts[0];
    planner.livingCost = amounts[1];
    planner.depositAmount = amounts[2];
    planner.visaCost = amounts[3];
    planner.scholarshipTarget = amounts[4];
    planner.monthlyBudget = amounts[5];
    planner.accommodationBudget = amounts[6];
    planner.notes = notes_->toPlainText().trimmed();

    saving_ = true;
    save_->setText(QStringLiteral("Saving..."));
    // The guard disables both buttons while the save runs.
    ActionGuard guard(this, { save_, cancel_ });
    // Copied into a local so the coroutine still holds the action if the dialog, and saveAction_
    // with it, is destroyed during the await.
    BudgetPlannerSave action = saveAction_;
    const bool saved = co_await guard.run(action(planner));
    // Once the screen is gone, nothing of the dialog is touched.
    if (guard.screenGone())
        co_return;
    // On failure the button reads "Save" again and the typed values stay for another try.
    if (!saved) {
        saving_ = false;
        save_->setText(QStringLiteral("Save"));
        co_return;
    }
    // The card is deleted on a later turn, so it still finds its window for the notice.
    finish(Saved);
    showNotice(this, QStringLiteral("Budget planner updated."));
}

QCoro::Task<bool> showBudgetPlannerDialog(QWidget* from, BudgetPlannerProfile planner, BudgetPlannerSave save)
{
    auto* dialog = new BudgetPlannerDialog(std::move(planner), std::move(save), from);
    // True only for a Saved answer; Cancel or any other dismissal gives false.
    co_return co_await openDialog(from, dialog) == BudgetPlannerDialog::Saved;
}

} // namespace velmora
