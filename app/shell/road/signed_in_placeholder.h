#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velmora {

// What a workspace root shows until its workspace screens exist: the workspace's name,
// the signed-in address and the sign-out control.
class SignedInSummary : public QWidget {
    Q_OBJECT

public:
    SignedInSummary(const QString& workspaceTitle, const QString& email, QWidget* parent = nullptr);

    void setDetail(const QString& detail);
    QPushButton* signOutButton() const { return signOut_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* detail_;
    QPushButton* signOut_;
};

} // namespace velmora
