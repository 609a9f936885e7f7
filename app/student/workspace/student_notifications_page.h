#pragma once

#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/student/workspace/workspace_icons.h"

#include <QFrame>
#include <QSet>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class HeroSummary;
class SectionCard;

// The icon of a notification by its kind, compared exactly; a bell for any other kind.
AnyIcon notificationKindIcon(const QString& kind);

// One inbox entry: a round icon, the title over the detail, and on the right the age,
// "Mark read" while unread and a delete control. The buttons act through the callbacks,
// which carry the entry's id.
class StudentInboxTile : public QFrame {
    Q_OBJECT

public:
    StudentInboxTile(AnyIcon icon, const QString& title, const QString& detail, const QString& age, bool unread,
        const QString& deleteTooltip, QWidget* parent = nullptr);

    QPushButton* markReadButton() const { return markRead_; } // null once read
    QToolButton* deleteButton() const { return delete_; }
    AnyIcon icon() const { return icon_; }
    bool isUnread() const { return unread_; }

private:
    AnyIcon icon_;
    bool unread_;
    QPushButton* markRead_ = nullptr;
    QToolButton* delete_;
};

// The student's inbox: the live updates of the timeline, the notifications and the
// staff announcements that reach the student. Drawing reads the store's inbox queries
// only, so opening or redrawing it marks nothing read and inserts no record; entries
// change only on the student's presses.
class StudentNotificationsPage : public ScreenPage, public StoreView {
    Q_OBJECT

public:
    StudentNotificationsPage(VelmoraStore& store, QString email, QWidget* parent = nullptr);

    void refresh() override;

    HeroSummary* hero() const { return hero_; }
    SectionCard* updatesSection() const { return updatesSection_; }
    SectionCard* notificationsSection() const { return notificationsSection_; }
    SectionCard* broadcastsSection() const { return broadcastsSection_; }
    QPushButton* markAllUpdatesButton() const { return markAllUpdates_; }
    QPushButton* markAllNotificationsButton() const { return markAllNotifications_; }
    // The tiles on screen, in display order.
    QList<StudentInboxTile*> updateTiles() const;
    QList<StudentInboxTile*> notificationTiles() const;
    StudentInboxTile* updateTile(const QString& id) const;
    StudentInboxTile* notificationTile(const QString& id) const;
    // The broadcast rows' titles, in display order.
    QStringList broadcastTitles() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    using Operation = std::function<QCoro::Task<>()>;
    QCoro::Task<> runAction(QString key, Operation operation);
    void start(const QString& key, Operation operation);
    void rebuildUpdates();
    void rebuildNotifications();
    void rebuildBroadcasts();
    void applyRunning();

    VelmoraStore& store_;
    QString email_;
    HeroSummary* hero_;
    SectionCard* updatesSection_;
    SectionCard* notificationsSection_;
    SectionCard* broadcastsSection_;
    QPushButton* markAllUpdates_;
    QPushButton* markAllNotifications_;
    QVBoxLayout* updatesColumn_;
    QVBoxLayout* notificationsColumn_;
    QVBoxLayout* broadcastsColumn_;
    QLabel* updatesEmpty_;
    QLabel* notificationsEmpty_;
    QString updatesDrawn_;
    QString notificationsDrawn_;
    QString broadcastsDrawn_;
    QSet<QString> running_; // keys of the actions under way
};

} // namespace velmora
