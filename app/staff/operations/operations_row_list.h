#pragma once

#include "app/staff/operations/operations_rows.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class ExternalResourceButton;

// One row of a list segment, refilled in place by setRow().
class OperationsRowWidget : public QFrame {
    Q_OBJECT

public:
    explicit OperationsRowWidget(QWidget* parent = nullptr);

    void setRow(const OperationsRow& row);
    const OperationsRow& row() const { return row_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    QLabel* smallPrintLabel() const { return smallPrint_; }
    QLabel* trailingLabel() const { return trailing_; }
    // Made when a row first has a link; null before.
    ExternalResourceButton* linkButton() const { return link_; }
    QPushButton* manageButton() const { return manage_; }

signals:
    void managePressed(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OperationsRow row_;
    bool filled_ = false;
    QLabel* icon_;
    QLabel* title_;
    QLabel* detail_;
    QLabel* smallPrint_;
    QLabel* trailing_;
    QHBoxLayout* actions_;
    ExternalResourceButton* link_ = nullptr;
    QPushButton* manage_;
};

// The rows of one list segment in a single column. Only a window of the rows is shown
// (`window` at first, as many more per "Show more", which asks its owner for the rows
// again); the row widgets are kept and refilled in place, so a refresh keeps the
// page's height and scroll position. With no rows it shows its empty text, when it has
// one.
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
    // The row widgets on show, in display order.
    QList<OperationsRowWidget*> shownRows() const;
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* showMoreButton() const { return more_; }

signals:
    void managePressed(const QString& key);
    // "Show more" widened the window: the owner hands in the rows again.
    void moreRequested();

private:
    void render();

    QList<OperationsRow> rows_;
    QList<OperationsRowWidget*> widgets_;
    qsizetype total_ = 0;
    int step_;
    int window_;
    bool manageEnabled_ = true;
    QVBoxLayout* column_;
    QLabel* empty_;
    QPushButton* more_;
};

} // namespace velmora
