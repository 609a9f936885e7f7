/*
 * Shows the first window of its rows with an empty-state text and a "Show more" button. setRows
 * stores the full list and the total; render pushes the first window_ rows to the model and sets
 * what is visible. Pressing "Show more" grows the window by one step and emits moreRequested, but
 * the list is redrawn only when setRows follows.
 */
#include "app/staff/operations/operations_row_list.h"

#include "app/shell/kit/layout_batch.h"
#include "app/shell/kit/theme.h"
#include "app/staff/operations/operations_row_model.h"
#include "app/staff/operations/operations_row_view.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

OperationsRowList::OperationsRowList(QString emptyText, int window, QWidget* parent)
    : QWidget(parent)
    , step_(window)
    , window_(window)
    , model_(new OperationsRowModel(this))
    , view_(new OperationsRowView(model_))
    , empty_(theme::label(emptyText, theme::TextRole::BodyMedium))
    , more_(theme::outlinedButton(QString()))
{
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setProperty("hasText", !emptyText.isEmpty());
    more_->setObjectName(QStringLiteral("showMore"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(empty_);
    layout->addWidget(view_);
    layout->addWidget(more_, 0, Qt::AlignLeft);
    connect(view_, &OperationsRowView::managePressed, this, &OperationsRowList::managePressed);
    connect(more_, &QPushButton::clicked, this, [this] {
        window_ += step_;
        emit moreRequested();
    });
    render();
}

void OperationsRowList::setRows(QList<OperationsRow> rows, qsizetype total)
{
    rows_ = std::move(rows);
    // The total is never less than the rows held, so a low total cannot hide rows.
    total_ = std::max(total, rows_.size());
    render();
}

void OperationsRowList::setManageEnabled(bool enabled)
{
    view_->setManageEnabled(enabled);
}

const QList<OperationsRow>& OperationsRowList::shownRows() const
{
    return model_->rows();
}

void OperationsRowList::render()
{
    model_->setRows(rows_.mid(0, window_));
    setShown(view_, model_->rowCount() > 0);
    // The empty text appears only when one was given.
    empty_->setVisible(total_ == 0 && empty_->property("hasText").toBool());
    // The rows left count against the total, not against rows_, so rows not yet supplied count
    // too: a total of 30 with a window of 10 gives "Show more (20 left)".
    const qsizetype left = total_ - model_->rowCount();
    more_->setVisible(left > 0);
    if (left > 0)
        more_->setText(QStringLiteral("Show more (%1 left)").arg(left));
}

} // namespace velmora
