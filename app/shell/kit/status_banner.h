#pragma once

#include "app/shell/kit/icons.h"

#include <QColor>
#include <QWidget>

class QLabel;

namespace velmora {

// A full-width tinted notice: an icon in a soft square and a wrapping message, both in
// the dark green ink laid over the tint.
class StatusBanner : public QWidget {
    Q_OBJECT

public:
    StatusBanner(const QString& message, QColor color, Icon icon = Icon::InfoOutline, QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);
    QColor color() const { return color_; }
    // A new tint, with the ink over it worked out again.
    void setColor(const QColor& color);
    // The ink of icon and text: the card-title green at 84 % over the tint.
    static QColor inkOver(const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* message_;
    QWidget* square_;
    QColor color_;
};

} // namespace velmora
