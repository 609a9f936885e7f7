#pragma once

#include <QPushButton>

namespace velmora {

// A push button that ends its label in an ellipsis when it is given less room than the
// label needs, instead of holding its row (and the page) wider than the window. Its
// text stays whole: screen readers and tests read it as set, and a cut label shows it
// as its tool tip.
class ElidedButton : public QPushButton {
    Q_OBJECT

public:
    explicit ElidedButton(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    bool isElided() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The width the label may take at the button's present width.
    int labelRoom() const;
};

} // namespace velmora
