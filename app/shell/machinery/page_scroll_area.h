#pragma once

#include <QScrollArea>

namespace velmora {

// The vertical scroll area of a page, resizing its content to its width. A page is built
// before it is placed in the window; placed there, it takes the application's style, and
// every widget in it is told its style changed. A plain scroll area then works out the
// minimum size of everything it scrolls, under styles still being applied and long before
// anything is laid out. This one leaves its scroll bars until it is shown, when its first
// resize sets them anyway.
class PageScrollArea : public QScrollArea {
public:
    explicit PageScrollArea(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};

} // namespace velmora
