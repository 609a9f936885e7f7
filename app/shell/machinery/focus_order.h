#pragma once

#include <QList>

class QWidget;

namespace velmora {

// Controls made after a page is built join the window's Tab order at its end, behind
// everything already there, wherever they show. Puts the controls inside `tiles` (the
// tiles in this order, each tile's own controls in the order they were added) at the
// place `container` holds in the Tab order, which is where the tiles show. Call it once
// the tiles are in `container`.
void followTilesInTabOrder(QWidget* container, const QList<QWidget*>& tiles);

// For content inserted above the focused control of a scrolling page, or a page shown
// again with more above that control than when it was left: on the next turn, once the
// page is laid out, the page scrolls just enough to show the focused control when it is
// inside `page` and out of view.
void showFocusedControlLater(QWidget* page);

} // namespace velmora
