#pragma once

#include <QScrollArea>

namespace velmora {

// The scrolling body of a dialog: as tall as its content laid out at the body's width,
// up to `maxHeight`, from which on it scrolls. A plain scroll area asks for a fixed
// default height whatever it holds.
class DialogScrollArea : public QScrollArea {
public:
    DialogScrollArea(QWidget* content, int contentWidth, int maxHeight, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int contentWidth_;
    int maxHeight_;
};

} // namespace velmora
