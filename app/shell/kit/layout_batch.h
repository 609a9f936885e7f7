#pragma once

#include <QPointer>

class QLayout;
class QWidget;

namespace velmora {

// Holds a widget's layout still while the rows in it are shown, hidden, added and
// removed, then lays it and its shown ancestors out once.
//
// Showing a widget lays out every shown ancestor there and then, so a list that shows
// its new rows one by one lays the whole page out once per row. Hiding the list meanwhile
// costs as much again: its every descendant is told it was hidden and shown. With the
// layout held, each show lays out only the row itself; the page follows once, before
// anything is painted.
class LayoutBatch {
public:
    // `host` is the widget whose own layout holds the rows, directly or in a nested layout.
    explicit LayoutBatch(QWidget* host);
    ~LayoutBatch();

    LayoutBatch(const LayoutBatch&) = delete;
    LayoutBatch& operator=(const LayoutBatch&) = delete;

private:
    QPointer<QLayout> layout_;
    bool wasEnabled_;
};

// Hides `widget`, or shows it unless it is not hidden: such a widget is on show or will
// be with its parent, and showing it again still lays it out there and then, at a size
// it never has while its screen is not yet on show.
void setShown(QWidget* widget, bool shown);

} // namespace velmora
