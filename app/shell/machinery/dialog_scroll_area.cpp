#include "app/shell/machinery/dialog_scroll_area.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace velmora {

DialogScrollArea::DialogScrollArea(QWidget* content, int contentWidth, int maxHeight, QWidget* parent)
    : QScrollArea(parent)
    , contentWidth_(contentWidth)
    , maxHeight_(maxHeight)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(content);
    // The content grows and shrinks (an error line appears under a field): the body's
    // height follows it.
    content->installEventFilter(this);
}

QSize DialogScrollArea::sizeHint() const
{
    const QWidget* content = widget();
    if (!content)
        return QSize(contentWidth_, 0);
    // Fields take their padding from the window's style sheet: measured unpolished they
    // come out short.
    content->ensurePolished();
    const int natural = content->hasHeightForWidth() ? content->heightForWidth(contentWidth_)
                                                      : content->sizeHint().height();
    return QSize(contentWidth_, std::min(natural, maxHeight_));
}

QSize DialogScrollArea::minimumSizeHint() const
{
    return sizeHint();
}

bool DialogScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace velmora
