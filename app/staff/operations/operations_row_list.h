#pragma once

#include "app/staff/operations/operations_row_delegate.h"
#include "app/staff/operations/operations_rows.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velmora {

class OperationsRowModel;
class OperationsRowView;

// The rows of one list segment in a single column, painted by one list view rather than
// built from widgets. Only a window of the rows is shown (`window` at first, as many
// more per "Show more", which asks its owner for the rows again); a refresh changes the
// shown rows in place, so the page keeps its height and scroll position and the list its
// current row. With no rows it shows its empty text, when it has one.
class OperationsRowList : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWindow = 30;

    explicit OperationsRowList(QString emptyText = {}, int window = kWindow, QWidget* parent = nullptr);

    // The first rows of the list, at least as many as the window holds when there are
    // that many, and how many rows the list has in all.
    void setRows(QList<OperationsRow> rows, qsizetype total);
    // How many rows the list shows at most now.
    int window() const { return window_; }
    // Whether "Manage" is offered on the rows that ask for it.
    void setManageEnabled(bool enabled);

    const QList<OperationsRow>& rows() const { return rows_; }
    // The rows on show, in display order.
    const QList<OperationsRow>& shownRows() const;
    OperationsRowView* view() const { return view_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* showMoreButton() const { return more_; }

signals:
    void managePressed(const QString& key);
    // "Show more" widened the window: the owner hands in the rows again.
    void moreRequested();

private:
    void render();

    QList<OperationsRow> rows_;
    qsizetype total_ = 0;
    int step_;
    int window_;
    OperationsRowModel* model_;
    OperationsRowView* view_;
    QLabel* empty_;
    QPushButton* more_;
};

} // namespace velmora
