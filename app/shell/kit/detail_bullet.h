#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace velmora {

// One bullet line: a forward arrow on the first line of a wrapping text, 10 below. The
// bullet draws its arrow itself: cards list many bullets, and a widget for each arrow
// made them slow to build and lay out.
class DetailBullet : public QWidget {
    Q_OBJECT

public:
    explicit DetailBullet(const QString& text, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_;
};

// One DetailBullet per text, in the list's order.
QList<QWidget*> detailBullets(const QStringList& texts);

} // namespace velmora
