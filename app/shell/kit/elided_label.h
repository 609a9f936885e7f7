#pragma once

#include <QLabel>

namespace velmora {

// A one-line label that ends its text in an ellipsis when it is given less room than
// the text needs, instead of pushing its row wider than the window. It gives way down
// to the width of a few characters; the whole text stays its text and, while cut, is
// its tool tip.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // Whether the text is shown cut at the label's present width.
    bool isElided() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};

// Answers a tool-tip event for a control whose text may be shown cut: the whole text
// while it is cut, nothing otherwise. Returns whether `event` was a tool-tip event; a
// control with a tool tip of its own leaves the event to it.
bool answerCutTextTip(QWidget* control, QEvent* event, bool cut, const QString& text);

} // namespace velmora
