/*
 * A list view that paints model rows through OperationsRowDelegate and turns mouse and keyboard
 * input into presses of each row's buttons. It keeps three pieces of interaction state: the
 * hovered row and button, a pressed flag, and the button holding the keyboard ring. At paint time
 * stateOf() hands that state to the delegate for each row. Model inserts, removals and data
 * changes drop the delegate's cached geometry and trigger a new layout. The view reports its
 * height for a given width, so the page grows with it instead of the list scrolling. A Manage
 * press emits managePressed; an Open link press starts a detached task that opens the row's link.
 */
#include "app/staff/operations/operations_row_view.h"

#include "app/shell/kit/link_buttons.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/operations/operations_row_model.h"
#include "app/store/velmora_store.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>

namespace velmora {

OperationsRowView::OperationsRowView(OperationsRowModel* model, QWidget* parent)
    : QListView(parent)
    , model_(model)
    , delegate_(new OperationsRowDelegate([this](int row) { return stateOf(row); }, this))
{
    setObjectName(QStringLiteral("operationsRows"));
    setModel(model_);
    setItemDelegate(delegate_);
    // Rows are never selected, but the current index is still kept; keyboard navigation and the
    // focus ring depend on it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view grows to fit all its rows, so it never needs its own scroll bars; the surrounding
    // page does the scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoScroll(false);
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Tracking lets mouseMoveEvent run without a button held down, which hover highlighting and
    // the pointing cursor need.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The transparent base, together with the style sheet, lets the page background show through
    // behind the painted rows.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setStyleSheet(QStringLiteral("QListView#operationsRows { background: transparent; border: none; }"));
    // Inserting or removing rows shifts every later row, so all cached geometry is dropped. A data
    // change drops only the changed range, below.
    for (const auto& signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(model_, signal, this, [this] {
            delegate_->forgetGeometry();
            rowsChanged();
        });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
        delegate_->forgetGeometry(first.row(), last.row());
        rowsChanged();
    });
}

void OperationsRowView::setManageEnabled(bool enabled)
{
    manageEnabled_ = enabled;
    viewport()->update();
}

QRect OperationsRowView::actionRect(int row, OperationsRowAction action) const
{
    const QModelIndex index = model_->index(row);
    if (!index.isValid())
        return {};
    const QRect item = visualRect(index);
    // The delegate works in row-local coordinates; adding the item's top-left corner moves the
    // rectangle into viewport coordinates.
    const QRect rect = delegate_->geometry(index, viewport()->width()).actionRect(action);
    return rect.isNull() ? QRect() : rect.translated(item.topLeft());
}

void OperationsRowView::press(int row, OperationsRowAction action)
{
    // Ignores actions the row does not offer right now, such as Manage after
    // setManageEnabled(false) or Open link on a row with an empty link.
    if (row < 0 || row >= model_->rowCount() || !enabledActions(row).contains(action))
        return;
    const OperationsRow& shown = model_->row(row);
    if (action == OperationsRowAction::manage) {
        emit managePressed(shown.key);
        return;
    }
    // The coroutine takes the address by value, so it keeps its own string even if setRows() later
    // replaces the row.
    auto open = [](QWidget* from, QString address) -> QCoro::Task<> {
        co_await openExternalLink(from, std::move(address), LaunchPurpose::StoredDataLink);
    };
    VelmoraScope::of(this).detach(open(this, shown.link), QStringLiteral("OperationsRowView"));
}

int OperationsRowView::heightForWidth(int width) const
{
    // The rows' heights at `width` rather than at the viewport's width now.
    QStyleOptionViewItem option;
    // Only the width of this option is set, and the row heights are summed at that width. For
    // example, three rows of 56 px give 168; an empty model gives 0.
    option.rect = QRect(0, 0, width, 0);
    int height = 0;
    for (int row = 0; row < model_->rowCount(); ++row)
        height += delegate_->sizeHint(option, model_->index(row)).height();
    return height;
}

QSize OperationsRowView::sizeHint() const
{
    // Falls back to a width of 200 while the view is still narrower than that, for example before
    // its first layout.
    const int width = std::max(this->width(), 200);
    return { width, heightForWidth(width) };
}

QSize OperationsRowView::minimumSizeHint() const
{
    return { 200, 0 };
}

OperationsRowState OperationsRowView::stateOf(int row) const
{
    OperationsRowState state;
    state.manageEnabled = manageEnabled_;
    // Hover and pressed state are reported only for the hovered row, so a press is drawn only
    // where the mouse is.
    if (hovered_.row == row) {
        state.hovered = hovered_.action;
        state.pressed = pressed_;
    }
    // The ring shows only while the view has focus. It sits on the focused button, or on the whole
    // row when no button is focused.
    if (hasFocus() && currentIndex().row() == row) {
        state.focused = focused_;
        state.rowFocused = !focused_;
    }
    return state;
}

QList<OperationsRowAction> OperationsRowView::enabledActions(int row) const
{
    QList<OperationsRowAction> actions;
    // Out-of-range rows, including -1 when there is no current index, offer nothing.
    if (row < 0 || row >= model_->rowCount())
        return actions;
    const OperationsRow& shown = model_->row(row);
    if (!shown.link.isEmpty())
        actions.append(OperationsRowAction::openLink);
    // Open link always comes before Manage, and Left and Right step through the buttons in this
    // order.
    if (shown.manage && manageEnabled_)
        actions.append(OperationsRowAction::manage);
    return actions;
}

OperationsRowView::Hit OperationsRowView::hitAt(QPoint point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {};
    const QPoint inRow = point - visualRect(index).topLeft();
    std::optional<OperationsRowAction> action = delegate_->geometry(index, viewport()->width()).actionAt(inRow);
    // A disabled button counts as a hit on the row with no action, so the cursor stays normal and
    // a click presses nothing.
    if (action && !enabledActions(index.row()).contains(*action))
        action.reset();
    return { index.row(), action };
}

void OperationsRowView::updateRow(int row)
{
    if (row >= 0 && row < model_->rowCount())
        viewport()->update(visualRect(model_->index(row)));
}

void OperationsRowView::setHovered(Hit hit)
{
    // Repaints only on a change, and then both the old and the new row. updateRow() ignores -1.
    if (hit.row == hovered_.row && hit.action == hovered_.action)
        return;
    updateRow(hovered_.row);
    hovered_ = hit;
    updateRow(hovered_.row);
    if (hit.action)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void OperationsRowView::rowsChanged()
{
    const int current = currentIndex().row();
    // After new data the current row may no longer offer the focused button, for example when its
    // link was cleared. The ring is dropped and the row's accessible name goes back to its title.
    if (focused_ && !enabledActions(current).contains(*focused_)) {
        focused_.reset();
        model_->setSpokenAction(-1, QString());
    }
    // A changed row may be taller or shorter: the rows are placed again and the page
    // makes room for them.
    scheduleDelayedItemsLayout();
    // updateGeometry() makes the parent layout ask heightForWidth() again.
    updateGeometry();
}

void OperationsRowView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    const QList<OperationsRowAction> actions = enabledActions(current.row());
    // A new current row puts the ring on its first enabled button, or on the whole row when it has
    // none.
    focused_ = actions.isEmpty() ? std::nullopt : std::optional(actions.first());
    // A new current row reads by its title again before the list tells a screen reader.
    model_->setSpokenAction(-1, QString());
    QListView::currentChanged(current, previous);
    updateRow(previous.row());
    updateRow(current.row());
    if (!hasFocus() || !current.isValid())
        return;
    // The view is as tall as its rows: the page around it scrolls to the row.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        // The nearest ancestor scroll area that holds a widget does the scrolling, because this
        // view's own scroll bars are off.
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget()) {
            const QRect row = visualRect(current);
            const QPoint centre = viewport()->mapTo(area->widget(), row.center());
            // The margin is half the row height plus the gap around the row's centre. For a 60 px
            // row and an 8 px gap that is 38 px, so the whole row shows with 8 px to spare.
            area->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + kOperationsRowGap);
            break;
        }
    }
}

void OperationsRowView::speakFocusedAction(int row)
{
    // With no focused button the spoken action is cleared, and the row reads by its title alone.
    model_->setSpokenAction(row, focused_ ? operationsRowActionText(*focused_) : QString());
    // The row is read again, by its new name.
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    renamed.setChild(row);
    QAccessible::updateAccessibility(&renamed);
    // The name change is followed by a focus event on the same child, so a screen reader reads the
    // row again.
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(row);
    QAccessible::updateAccessibility(&focus);
}

void OperationsRowView::keyPressEvent(QKeyEvent* event)
{
    const int row = currentIndex().row();
    const QList<OperationsRowAction> actions = enabledActions(row);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (actions.isEmpty())
            break;
        // Stepping is clamped, with no wrap around. With [openLink, manage] and manage focused,
        // Right stays on manage and Left moves to openLink. With nothing focused, at is -1, so
        // both Right (0) and Left (clamped from -2) land on the first button.
        const qsizetype at = focused_ ? actions.indexOf(*focused_) : -1;
        const qsizetype step = event->key() == Qt::Key_Right ? 1 : -1;
        focused_ = actions[std::clamp<qsizetype>(at + step, 0, actions.size() - 1)];
        updateRow(row);
        speakFocusedAction(row);
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Without a focused enabled button these keys fall through to QListView.
        if (focused_ && actions.contains(*focused_)) {
            press(row, *focused_);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    // Up and Down are handled here. The base class moves the current index, which runs
    // currentChanged().
    QListView::keyPressEvent(event);
}

void OperationsRowView::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(hitAt(event->position().toPoint()));
    QListView::mouseMoveEvent(event);
}

void OperationsRowView::mousePressEvent(QMouseEvent* event)
{
    const Hit hit = hitAt(event->position().toPoint());
    setHovered(hit);
    // The base class runs first and may make the clicked row current, which sets the ring on that
    // row's first button. The lines below then move the ring to the button actually clicked.
    QListView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && hit.action) {
        pressed_ = true;
        focused_ = hit.action;
        // A mouse press brings the accessible name back to the row's title.
        model_->setSpokenAction(-1, QString());
        updateRow(hit.row);
    }
}

void OperationsRowView::mouseReleaseEvent(QMouseEvent* event)
{
    const Hit hit = hitAt(event->position().toPoint());
    // hovered_ still holds the last hit from a move or press event, because hitAt() above does not
    // update it.
    const Hit pressedOn = hovered_;
    const bool wasPressed = pressed_;
    // pressed_ is cleared before the repaint so the button is drawn released.
    pressed_ = false;
    QListView::mouseReleaseEvent(event);
    updateRow(pressedOn.row);
    // Presses only on a left-button release over an enabled button, after a press that started on
    // a button, and only when the release matches the last hovered hit.
    if (event->button() == Qt::LeftButton && wasPressed && hit.action && hit.row == pressedOn.row
        && hit.action == pressedOn.action)
        press(hit.row, *hit.action);
}

void OperationsRowView::leaveEvent(QEvent* event)
{
    setHovered({});
    // Clearing pressed_ on leave means a release after the mouse has left never presses.
    pressed_ = false;
    QListView::leaveEvent(event);
}

void OperationsRowView::focusInEvent(QFocusEvent* event)
{
    // Focus from the keyboard lands on the first row; a click lands on the row clicked.
    QListView::focusInEvent(event);
    // stateOf() reads hasFocus(), so the current row is repainted to show its ring.
    updateRow(currentIndex().row());
}

void OperationsRowView::focusOutEvent(QFocusEvent* event)
{
    // Losing focus also ends the spoken action, so the row reads by its title again.
    model_->setSpokenAction(-1, QString());
    QListView::focusOutEvent(event);
    // Repaints the current row so its ring disappears.
    updateRow(currentIndex().row());
}

void OperationsRowView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The rows wrap to the new width: the page makes room for their new height.
    updateGeometry();
}

} // namespace velmora
