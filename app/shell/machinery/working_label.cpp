#include "app/shell/machinery/working_label.h"

namespace velmora {

WorkingLabel::WorkingLabel(QWidget* control)
    : button_(qobject_cast<QAbstractButton*>(control))
{
    // A button that reads "Saving..." or the like shows its own work already.
    if (!button_ || button_->text().isEmpty() || button_->text().endsWith(QStringLiteral("...")))
        return;
    text_ = button_->text();
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (!button_ || button_->text() != text_)
            return;
        // The button does not shrink under the shorter text and move its neighbours.
        minimumWidth_ = button_->minimumWidth();
        button_->setMinimumWidth(std::max(minimumWidth_, button_->width()));
        button_->setText(kText);
    });
    timer_.start(kDelayMs);
}

WorkingLabel::~WorkingLabel()
{
    if (!button_ || button_->text() != kText || text_.isEmpty())
        return;
    button_->setText(text_);
    button_->setMinimumWidth(minimumWidth_);
}

} // namespace velmora
