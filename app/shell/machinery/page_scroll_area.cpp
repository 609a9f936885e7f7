#include "app/shell/machinery/page_scroll_area.h"

#include <QEvent>

namespace velmora {

PageScrollArea::PageScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
}

bool PageScrollArea::event(QEvent* event)
{
    // The frame and the scroll bars' own widgets still take the new style.
    if (event->type() == QEvent::StyleChange && !isVisible())
        return QAbstractScrollArea::event(event);
    return QScrollArea::event(event);
}

} // namespace velmora
