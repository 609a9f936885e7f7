#pragma once

#include "app/staff/operations/operations_rows.h"

#include <QAbstractListModel>
#include <QList>

namespace velmora {

// The rows a list segment shows, for its painted list. setRows() changes the rows in
// place (rows that stay are changed, the rest added or taken away), so the list keeps
// its current row and the page its scroll position.
class OperationsRowModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(const QList<OperationsRow>& rows);
    const QList<OperationsRow>& rows() const { return rows_; }
    const OperationsRow& row(int index) const { return rows_[index]; }

    // The button of row `row` the keyboard's ring was moved to, which a screen reader
    // hears as part of that row's name; an empty `action` for none.
    void setSpokenAction(int row, const QString& action);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<OperationsRow> rows_;
    int spokenRow_ = -1;
    QString spokenAction_;
};

} // namespace velmora
