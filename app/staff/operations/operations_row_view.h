#pragma once

#include "app/staff/operations/operations_row_delegate.h"

#include <QListView>

#include <optional>

namespace velmora {

class OperationsRowModel;

// The painted rows of a list segment, as tall as its rows so that the page scrolls them.
// Its buttons work as buttons: a click presses the one under the mouse; with the list
// focused, Up and Down go from row to row, Left and Right from button to button, and
// Return or Space presses the one the focus ring is on.
class OperationsRowView : public QListView {
    Q_OBJECT

public:
    explicit OperationsRowView(OperationsRowModel* model, QWidget* parent = nullptr);

    void setManageEnabled(bool enabled);
    bool manageEnabled() const { return manageEnabled_; }

    // Where `action` of row `row` is drawn, in the viewport; null when the row does not
    // offer it.
    QRect actionRect(int row, OperationsRowAction action) const;
    // The button of the current row that keyboard focus is on.
    std::optional<OperationsRowAction> focusedAction() const { return focused_; }
    // Presses `action` of row `row` as a click would.
    void press(int row, OperationsRowAction action);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void managePressed(const QString& key);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Hit {
        int row = -1;
        std::optional<OperationsRowAction> action;
    };

    OperationsRowState stateOf(int row) const;
    QList<OperationsRowAction> enabledActions(int row) const;
    Hit hitAt(QPoint point) const;
    void setHovered(Hit hit);
    void rowsChanged();
    void updateRow(int row);
    // After Left or Right: row `row` is read again, named by the button the ring is on,
    // until the current row changes or the list loses the focus.
    void speakFocusedAction(int row);

    OperationsRowModel* model_;
    OperationsRowDelegate* delegate_;
    bool manageEnabled_ = true;
    Hit hovered_;
    bool pressed_ = false;
    std::optional<OperationsRowAction> focused_;
};

} // namespace velmora
