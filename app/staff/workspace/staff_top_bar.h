#pragma once

#include <QString>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QMenu;

namespace velmora {

class VelmoraStore;

// The bell's count for a staff address: the open tasks assigned to it (status, trimmed
// and lower-cased, not "completed") and the support cases assigned to it (addresses
// compared trimmed and lower-cased) that are not closed. Unclaimed staff-chat requests
// have no assignee, so they never count.
int staffBellCount(const VelmoraStore& store, const QString& email);
// The badge of a count: nothing for 0, the count up to 9, "9+" from 10.
QString staffBadgeText(int count);

// The bell of the staff top bar: an icon button with a small red count badge.
class StaffBellButton : public QToolButton {
    Q_OBJECT

public:
    explicit StaffBellButton(QWidget* parent = nullptr);

    void setCount(int count);
    QString badgeText() const { return badge_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString badge_;
};

// The top bar of the staff workspace: the title "Velmora Staff Hub", the bell, the
// settings menu and the e-mail pill (" · Main Admin" after the main administrator's).
class StaffTopBar : public QWidget {
    Q_OBJECT

public:
    StaffTopBar(const QString& email, QWidget* parent = nullptr);

    void setBellCount(int count) { bell_->setCount(count); }
    StaffBellButton* bell() const { return bell_; }
    QToolButton* settingsButton() const { return settings_; }
    QMenu* settingsMenu() const { return menu_; }
    QLabel* emailPill() const { return pill_; }

signals:
    void bellPressed();
    void settingsChosen();
    void signOutChosen();

private:
    StaffBellButton* bell_;
    QToolButton* settings_;
    QMenu* menu_;
    QLabel* pill_;
};

} // namespace velmora
