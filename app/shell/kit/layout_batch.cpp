#include "app/shell/kit/layout_batch.h"

#include <QLayout>
#include <QWidget>

namespace velmora {

LayoutBatch::LayoutBatch(QWidget* host)
    : layout_(host->layout())
    , wasEnabled_(layout_ && layout_->isEnabled())
{
    // Only the widget's own layout decides: a nested one hands every pass up to it.
    if (layout_)
        layout_->setEnabled(false);
}

LayoutBatch::~LayoutBatch()
{
    if (!layout_ || !wasEnabled_)
        return;
    layout_->setEnabled(true);
    // The passes one show would have made: this layout, then each shown ancestor's, so
    // that the first paint already finds every row in its place. A layout nothing
    // touched meanwhile is still laid out and returns at once, and so do the ancestors
    // of one whose size stayed.
    for (QWidget* widget = layout_->parentWidget(); widget && widget->isVisible(); widget = widget->parentWidget()) {
        if (QLayout* layout = widget->layout())
            layout->activate();
        if (widget->isWindow())
            break;
    }
}

void setShown(QWidget* widget, bool shown)
{
    if (shown && !widget->isHidden())
        return;
    widget->setVisible(shown);
}

} // namespace velmora
