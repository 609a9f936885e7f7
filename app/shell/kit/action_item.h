#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace velmora {

// The staff workspace's tinted note box: a bold title over a plain wrapping body on a
// rounded fill of the given colour, as wide as its parent. It has no actions.
class ActionItem : public QWidget {
    Q_OBJECT

public:
    ActionItem(const QString& title, const QString& body, QColor background, QWidget* parent = nullptr);

    QString title() const;
    QString body() const;
    QColor background() const { return background_; }
    void setContent(const QString& title, const QString& body);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* body_;
    QColor background_;
};

} // namespace velmora
