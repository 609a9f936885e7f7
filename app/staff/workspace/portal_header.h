#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace velmora {

// The header at the top of the staff workspace: a short gold-to-teal accent bar, a bold
// title and a muted subtitle in one text block, on a rounded warm panel.
class PortalHeader : public QWidget {
    Q_OBJECT

public:
    PortalHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* subtitle_;
};

} // namespace velmora
