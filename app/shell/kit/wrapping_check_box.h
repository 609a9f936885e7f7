#pragma once

#include <QCheckBox>

namespace velmora {

// A check box whose text wraps onto as many lines as its width needs, instead of
// holding its row (and the page around it) as wide as the whole sentence. The box
// stands beside the first line; a click anywhere on the text toggles it.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the text starts: the box's width and the gap after it.
    int textOffset() const;
    QRect textRect(int width) const;
};

} // namespace velmora
