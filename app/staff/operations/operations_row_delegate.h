#pragma once

#include "app/staff/operations/operations_rows.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QStyledItemDelegate>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// The buttons a row of a list segment offers, in display order.
enum class OperationsRowAction { openLink, manage };
// The words a button of a row shows.
const QString& operationsRowActionText(OperationsRowAction action);

// Where everything of one row sits, from the row's top left corner: the card with its
// icon, texts and buttons, and the gap under it.
struct OperationsRowGeometry {
    int height = 0; // the card and the gap under it
    QRect card;
    QRect icon;
    QRect title;
    QRect detail;
    QRect smallPrint;
    QRect trailing;
    QList<std::pair<OperationsRowAction, QRect>> actions;

    std::optional<OperationsRowAction> actionAt(QPoint point) const;
    QRect actionRect(OperationsRowAction action) const;
};

// The heights of texts laid out at a width. Laying a text out is most of what a row
// costs, and a layout pass asks for each row at several widths: a text is measured once
// on one line, and laid out at a width only when it does not fit there.
class OperationsTextHeights {
public:
    int height(const QFont& font, const QString& text, int width);
    void clear() { unwrapped_.clear(); }

private:
    QHash<QString, QSize> unwrapped_;
};

OperationsRowGeometry operationsRowGeometry(const OperationsRow& row, int width, OperationsTextHeights& texts);

// The space between two rows.
inline constexpr int kOperationsRowGap = 12;

// What the view tells the delegate about the row it paints beyond the row itself.
struct OperationsRowState {
    bool manageEnabled = true;
    // The button under the mouse, pressed, and the one keyboard focus is on (shown only
    // on the current row while the list has focus).
    std::optional<OperationsRowAction> hovered;
    bool pressed = false;
    std::optional<OperationsRowAction> focused;
    // The list has focus on this row and the row has no button to show it on.
    bool rowFocused = false;
};

// Paints one row of a list segment as a card: the tinted icon, the title, the detail and
// small print, the time at the end and the "Open link" and "Manage" buttons. Painting a
// row costs no widget, so a long list builds and lays out quickly.
class OperationsRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using StateOf = std::function<OperationsRowState(int row)>;

    OperationsRowDelegate(StateOf state, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the parts of row `index` sit at `width`. Worked out once per row and width
    // for the last few widths: a layout pass asks for every row's height at a few widths,
    // several times each, and wrapping the texts is what a row costs.
    const OperationsRowGeometry& geometry(const QModelIndex& index, int width) const;
    // Rows came or went: the geometry of every row is worked out again.
    void forgetGeometry()
    {
        widths_.clear();
        texts_.clear();
    }
    // Rows `first` to `last` changed: theirs is worked out again.
    void forgetGeometry(int first, int last);

private:
    struct AtWidth {
        int width;
        std::vector<std::optional<OperationsRowGeometry>> rows;
    };

    StateOf state_;
    mutable std::deque<AtWidth> widths_;
    mutable OperationsTextHeights texts_;
};

} // namespace velmora
