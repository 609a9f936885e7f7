/*
 * Scroll-area content whose minimum height drops to zero under a height-for-width layout, leaving
 * the height to heightForWidth.
 */
#include "app/shell/machinery/scroll_content.h"

#include <QLayout>

namespace velmora {

ScrollContent::ScrollContent(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StaticContents);
}

QSize ScrollContent::minimumSizeHint() const
{
    QSize size = QWidget::minimumSizeHint();
    if (layout() && layout()->hasHeightForWidth())
        size.setHeight(0);
    return size;
}

} // namespace velmora
