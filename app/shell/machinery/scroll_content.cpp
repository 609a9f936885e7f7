#include "app/shell/machinery/scroll_content.h"

#include <QLayout>

namespace velmora {

QSize ScrollContent::minimumSizeHint() const
{
    QSize size = QWidget::minimumSizeHint();
    if (layout() && layout()->hasHeightForWidth())
        size.setHeight(0);
    return size;
}

} // namespace velmora
