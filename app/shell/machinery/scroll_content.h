#pragma once

#include <QWidget>

namespace velmora {

// The widget a vertical scroll area scrolls. A column of wrapped text reports a minimum
// height worked out at its narrowest width, far taller than the column really is at the
// width it is shown; a scroll area takes that minimum and leaves screens of empty space
// below the content. This widget leaves the height to its height for the shown width.
// It paints nothing of its own, so a column that grows at the bottom repaints only what
// it adds, not every screenful above it.
class ScrollContent : public QWidget {
public:
    explicit ScrollContent(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
};

} // namespace velmora
