/*
 * Shows a student's inbox in three sections, recent live updates, notifications and staff
 * broadcasts, under a hero with unread and count figures. Each refresh reads the store, and each
 * section builds a text signature of what it would draw, rebuilding its rows only when that
 * signature changes. Mark-read, delete and mark-all clicks run as store operations keyed by action
 * and entry id; the set of running keys disables the matching buttons until each operation ends.
 * The page subscribes to its scope and refreshes each time it is shown.
 */
#include "app/student/workspace/student_notifications_page.h"

#include "app/records/date_format.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/store/velmora_store.h"
#include "app/student/workspace/round_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Only the first eight updates and six broadcasts are drawn; notifications are drawn in full.
constexpr int kShownUpdates = 8;
constexpr int kShownBroadcasts = 6;
constexpr QRgb kUnreadTint = 0xFFEAF3F1;
constexpr QRgb kReadTint = 0xFFF1F4F3;
constexpr QRgb kPinnedTint = 0xFFF7F1E4;

const QString kUpdatesEmpty = QStringLiteral("As soon as you save courses, upload documents, or staff update your "
                                             "case, the latest progress will appear here.");
const QString kNotificationsEmpty
    = QStringLiteral("New consultation updates, document requests, and support replies will appear here.");

// Both sections build the same button and differ only by object name; the constructor adds a
// per-section accessible name.
QPushButton* markAllButton(const char* name)
{
    QPushButton* button = theme::textButton(QStringLiteral("Mark all read"));
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(makeWorkspaceIcon(WorkspaceIcon::DoneAll, theme::color(theme::kSeed)));
    return button;
}

QLabel* emptyInboxText(const QString& text)
{
    QLabel* label = theme::label(text, theme::TextRole::BodyMedium);
    label->setWordWrap(true);
    return label;
}

// Takes the tiles or rows of a section off screen; they go on a later turn, so a tile
// whose button started this redraw is not deleted under its own click.
void clearInboxColumn(QVBoxLayout* column, const QWidget* keep)
{
    // Walks backwards so removing a widget does not shift the indexes still to visit; items
    // without a widget, such as stretches, stay.
    for (int i = column->count() - 1; i >= 0; --i) {
        QWidget* widget = column->itemAt(i)->widget();
        // The section's empty-state label is passed as keep, so it survives every rebuild and is
        // only shown or hidden.
        if (!widget || widget == keep)
            continue;
        column->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
}

// Keys look like "update-read:<id>", so a read and a delete of the same entry are tracked apart,
// and none can equal a mark-all key such as "updates-all".
QString updateKey(const char* action, const QString& id)
{
    return QString::fromLatin1(action) + QLatin1Char(':') + id;
}

} // namespace

// Exact, case-sensitive match on the kind; any other kind, empty included, gets the bell.
AnyIcon notificationKindIcon(const QString& kind)
{
    if (kind == u"Application")
        return WorkspaceIcon::Assignment;
    if (kind == u"Documents")
        return Icon::Folder;
    if (kind == u"Consultation")
        return Icon::Calendar;
    if (kind == u"Support")
        return Icon::SupportAgent;
    if (kind == u"Broadcast")
        return WorkspaceIcon::Campaign;
    return WorkspaceIcon::Bell;
}

// ---- Tile ------------------------------------------------------------------------------

StudentInboxTile::StudentInboxTile(AnyIcon icon, const QString& title, const QString& detail, const QString& age,
    bool unread, const QString& deleteTooltip, QWidget* parent)
    : QFrame(parent)
    , icon_(icon)
    , unread_(unread)
    , delete_(new QToolButton)
{
    setObjectName(QStringLiteral("inboxTile"));
    setStyleSheet(QStringLiteral("QFrame#inboxTile { background: #FFFEFB; border: 1px solid #EBE4D5; "
                                 "border-radius: 18px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    // Unread and read tiles differ in the circle's tint; the ink is the same.
    row->addWidget(roundIcon(icon, theme::color(unread ? kUnreadTint : kReadTint), theme::color(theme::kSeed), 40), 0,
        Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    QLabel* heading = theme::label(title, theme::TextRole::TitleSmall);
    heading->setObjectName(QStringLiteral("tileTitle"));
    heading->setWordWrap(true);
    text->addWidget(heading);
    QLabel* body = theme::label(detail, theme::TextRole::BodyMedium);
    body->setObjectName(QStringLiteral("tileDetail"));
    body->setWordWrap(true);
    text->addWidget(body);
    row->addLayout(text, 1);

    auto* side = new QVBoxLayout;
    side->setSpacing(2);
    QLabel* when = theme::label(age, theme::TextRole::LabelSmall);
    when->setObjectName(QStringLiteral("tileAge"));
    side->addWidget(when, 0, Qt::AlignRight);
    // Only unread tiles get a Mark read button; the page tests markReadButton before wiring or
    // enabling it.
    if (unread) {
        markRead_ = theme::textButton(QStringLiteral("Mark read"));
        markRead_->setObjectName(QStringLiteral("markReadButton"));
        nameForItem(markRead_, title);
        side->addWidget(markRead_, 0, Qt::AlignRight);
    }
    delete_->setObjectName(QStringLiteral("deleteButton"));
    nameIconButton(delete_, deleteTooltip);
    // One per notification: the name says which.
    delete_->setAccessibleName(deleteTooltip + QStringLiteral(": ") + title);
    delete_->setAutoRaise(true);
    delete_->setIcon(makeWorkspaceIcon(WorkspaceIcon::Delete, theme::color(theme::kMutedInk)));
    delete_->setIconSize(QSize(18, 18));
    side->addWidget(delete_, 0, Qt::AlignRight);
    // The stretch keeps the age and buttons at the top of the side column.
    side->addStretch(1);
    row->addLayout(side);
}

// ---- Page ------------------------------------------------------------------------------

StudentNotificationsPage::StudentNotificationsPage(VelmoraStore& store, QString email, QWidget* parent)
    : ScreenPage(QStringLiteral("Notifications"), parent)
    , store_(store)
    , email_(email.trimmed().toLower())
    , hero_(new HeroSummary(QStringLiteral("Live updates and alerts"),
          QStringLiteral("Keep track of application activity, staff replies, consultations, and Velmora "
                         "announcements in one place."),
          {}))
    , markAllUpdates_(markAllButton("markAllUpdatesButton"))
    , markAllNotifications_(markAllButton("markAllNotificationsButton"))
    , updatesEmpty_(emptyInboxText(kUpdatesEmpty))
    , notificationsEmpty_(emptyInboxText(kNotificationsEmpty))
{
    setObjectName(QStringLiteral("studentNotificationsPage"));
    QVBoxLayout* column = scrollColumn();
    column->setSpacing(20);
    column->addWidget(hero_);

    // Builds a section card around an empty body and hands its inner column back through the
    // reference, so rows can be added to it later.
    const auto section = [](const QString& title, QWidget* trailing, QVBoxLayout*& inner) {
        auto* body = new QWidget;
        inner = new QVBoxLayout(body);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(10);
        return sectionCard(title, { body }, trailing);
    };
    // The two "Mark all read" buttons are told apart by the section each clears.
    const QString updatesTitle = QStringLiteral("Recent activity");
    const QString notificationsTitle = QStringLiteral("Notifications");
    nameForItem(markAllUpdates_, updatesTitle);
    nameForItem(markAllNotifications_, notificationsTitle);
    // Each empty-state label is added once here and kept in its column through every rebuild.
    updatesSection_ = section(updatesTitle, markAllUpdates_, updatesColumn_);
    updatesColumn_->addWidget(updatesEmpty_);
    notificationsSection_ = section(notificationsTitle, markAllNotifications_, notificationsColumn_);
    notificationsColumn_->addWidget(notificationsEmpty_);
    // Broadcasts have no empty text and no mark-all button; the whole section is hidden when there
    // are none.
    broadcastsSection_ = section(QStringLiteral("Velmora announcements"), nullptr, broadcastsColumn_);
    column->addWidget(updatesSection_);
    column->addWidget(notificationsSection_);
    column->addWidget(broadcastsSection_);
    column->addStretch(1);

    // The operation captures a store pointer and a copy of the address, not the page, so it reads
    // no page member once started.
    connect(markAllUpdates_, &QPushButton::clicked, this, [this] {
        start(QStringLiteral("updates-all"),
            [store = &store_, email = email_] { return store->markAllStudentLiveUpdatesReadAndSync(email); });
    });
    connect(markAllNotifications_, &QPushButton::clicked, this, [this] {
        start(QStringLiteral("notifications-all"),
            [store = &store_, email = email_] { return store->markAllStudentNotificationsReadAndSync(email); });
    });
    // Draws the sections once before the page is first shown.
    refresh();
}

void StudentNotificationsPage::showEvent(QShowEvent* event)
{
    ScreenPage::showEvent(event);
    // The scope is looked up from the widget tree at show time; without one the page still
    // refreshes here.
    if (VelmoraScope* scope = VelmoraScope::find(this))
        scope->subscribe(this);
    refresh();
}

void StudentNotificationsPage::refresh()
{
    const QList<StudentUpdateEntry> updates = store_.liveUpdatesForStudent(email_);
    const QList<StudentNotificationEntry> notifications = store_.notificationsForStudent(email_);
    const QList<BroadcastMessage> broadcasts = store_.broadcastsForStudent(email_);
    // Unread sums both kinds: 2 unread notifications and 3 unread updates show 5. Updates and
    // broadcasts count the full lists, not just the eight or six drawn.
    const int unread = store_.unreadNotificationCount(email_) + store_.unreadLiveUpdateCount(email_);
    hero_->setContent(hero_->title(), hero_->subtitle(),
        { { QStringLiteral("Unread"), QString::number(unread) },
            { QStringLiteral("Updates"), QString::number(updates.size()) },
            { QStringLiteral("Broadcasts"), QString::number(broadcasts.size()) } });

    // A mark-all button shows only while its own section has unread entries.
    markAllUpdates_->setVisible(store_.unreadLiveUpdateCount(email_) > 0);
    markAllNotifications_->setVisible(store_.unreadNotificationCount(email_) > 0);
    rebuildUpdates();
    rebuildNotifications();
    rebuildBroadcasts();
    // Runs after the rebuilds so freshly made tiles take the disabled state of operations still
    // running.
    applyRunning();
}

void StudentNotificationsPage::rebuildUpdates()
{
    // Truncates before building the signature, so a change past the eighth update triggers no
    // redraw.
    QList<StudentUpdateEntry> updates = store_.liveUpdatesForStudent(email_);
    if (updates.size() > kShownUpdates)
        updates.resize(kShownUpdates);
    QString drawn;
    // Joins id, title, detail, read flag and formatted time with separator characters; since the
    // formatted time is included, a change in that text alone redraws the section.
    for (const StudentUpdateEntry& entry : updates)
        drawn += entry.id + u'\x1f' + entry.title + u'\x1f' + entry.detail + u'\x1f' + (entry.isRead ? u'r' : u'u')
            + u'\x1f' + formatLastSeen(entry.timestamp) + u'\x1e';
    // Redraw is skipped only when the signature matches the last one drawn and the column is not
    // empty.
    if (drawn == updatesDrawn_ && updatesColumn_->count() > 0)
        return;
    updatesDrawn_ = drawn;
    clearInboxColumn(updatesColumn_, updatesEmpty_);
    updatesEmpty_->setVisible(updates.isEmpty());
    for (const StudentUpdateEntry& entry : updates) {
        auto* tile = new StudentInboxTile(WorkspaceIcon::Bolt, entry.title, entry.detail,
            formatLastSeen(entry.timestamp), !entry.isRead, QStringLiteral("Delete activity"));
        // The id is kept as a property so applyRunning and updateTile can find the tile later.
        tile->setProperty("entryId", entry.id);
        const QString id = entry.id;
        if (QPushButton* read = tile->markReadButton())
            connect(read, &QPushButton::clicked, this, [this, id] {
                start(updateKey("update-read", id), [store = &store_, id, email = email_] {
                    return store->markStudentLiveUpdateReadAndSync(id, email);
                });
            });
        connect(tile->deleteButton(), &QToolButton::clicked, this, [this, id] {
            start(updateKey("update-delete", id),
                [store = &store_, id, email = email_] { return store->deleteStudentLiveUpdateAndSync(id, email); });
        });
        updatesColumn_->addWidget(tile);
    }
}

// Works like rebuildUpdates but without a limit and with the kind in the signature, since the kind
// picks the icon.
void StudentNotificationsPage::rebuildNotifications()
{
    const QList<StudentNotificationEntry> notifications = store_.notificationsForStudent(email_);
    QString drawn;
    for (const StudentNotificationEntry& entry : notifications)
        drawn += entry.id + u'\x1f' + entry.title + u'\x1f' + entry.detail + u'\x1f' + entry.kind + u'\x1f'
            + (entry.isRead ? u'r' : u'u') + u'\x1f' + formatLastSeen(entry.createdAt) + u'\x1e';
    if (drawn == notificationsDrawn_ && notificationsColumn_->count() > 0)
        return;
    notificationsDrawn_ = drawn;
    clearInboxColumn(notificationsColumn_, notificationsEmpty_);
    notificationsEmpty_->setVisible(notifications.isEmpty());
    for (const StudentNotificationEntry& entry : notifications) {
        auto* tile = new StudentInboxTile(notificationKindIcon(entry.kind), entry.title, entry.detail,
            formatLastSeen(entry.createdAt), !entry.isRead, QStringLiteral("Delete notification"));
        tile->setProperty("entryId", entry.id);
        const QString id = entry.id;
        if (QPushButton* read = tile->markReadButton())
            connect(read, &QPushButton::clicked, this, [this, id] {
                start(updateKey("notification-read", id), [store = &store_, id, email = email_] {
                    return store->markStudentNotificationReadAndSync(id, email);
                });
            });
        connect(tile->deleteButton(), &QToolButton::clicked, this, [this, id] {
            start(updateKey("notification-delete", id),
                [store = &store_, id, email = email_] { return store->deleteStudentNotificationAndSync(id, email); });
        });
        notificationsColumn_->addWidget(tile);
    }
}

void StudentNotificationsPage::rebuildBroadcasts()
{
    QList<BroadcastMessage> broadcasts = store_.broadcastsForStudent(email_);
    // Visibility is set from the full list before truncation and before the unchanged check, so it
    // stays right even when nothing is redrawn.
    broadcastsSection_->setVisible(!broadcasts.isEmpty());
    if (broadcasts.size() > kShownBroadcasts)
        broadcasts.resize(kShownBroadcasts);
    QString drawn;
    for (const BroadcastMessage& message : broadcasts)
        drawn += message.title + u'\x1f' + message.detail + u'\x1f' + (message.pinned ? u'p' : u'-') + u'\x1f'
            + formatLastSeen(message.createdAt) + u'\x1e';
    // No column-count test here, since this column has no empty label; the signature alone
    // decides.
    if (drawn == broadcastsDrawn_)
        return;
    broadcastsDrawn_ = drawn;
    // No widget is kept: this column holds only broadcast rows.
    clearInboxColumn(broadcastsColumn_, nullptr);
    for (const BroadcastMessage& message : broadcasts) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("broadcastRow"));
        row->setProperty("broadcastTitle", message.title);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        // Pinned messages get a pin on their own tint; others get the campaign icon on the unread
        // tint.
        line->addWidget(message.pinned
                ? roundIcon(WorkspaceIcon::PushPin, theme::color(kPinnedTint), theme::color(0xFF9A6B08), 40)
                : roundIcon(WorkspaceIcon::Campaign, theme::color(kUnreadTint), theme::color(theme::kSeed), 40),
            0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        QLabel* title = theme::label(message.title, theme::TextRole::TitleSmall);
        title->setWordWrap(true);
        text->addWidget(title);
        QLabel* detail = theme::label(message.detail, theme::TextRole::BodyMedium);
        detail->setWordWrap(true);
        text->addWidget(detail);
        line->addLayout(text, 1);
        // Broadcast rows carry no read or delete actions, only the time.
        line->addWidget(theme::label(formatLastSeen(message.createdAt), theme::TextRole::LabelSmall), 0, Qt::AlignTop);
        broadcastsColumn_->addWidget(row);
    }
}

void StudentNotificationsPage::applyRunning()
{
    // Mark-all buttons are disabled only while their own operation runs; per-entry operations
    // leave them enabled.
    markAllUpdates_->setEnabled(!running_.contains(QStringLiteral("updates-all")));
    markAllNotifications_->setEnabled(!running_.contains(QStringLiteral("notifications-all")));
    // On each tile a running delete disables both buttons, while a running read disables only Mark
    // read.
    const auto apply = [this](const QList<StudentInboxTile*>& tiles, const char* read, const char* remove) {
        for (StudentInboxTile* tile : tiles) {
            const QString id = tile->property("entryId").toString();
            const bool deleting = running_.contains(updateKey(remove, id));
            if (QPushButton* button = tile->markReadButton())
                button->setEnabled(!deleting && !running_.contains(updateKey(read, id)));
            tile->deleteButton()->setEnabled(!deleting);
        }
    };
    apply(updateTiles(), "update-read", "update-delete");
    apply(notificationTiles(), "notification-read", "notification-delete");
}

void StudentNotificationsPage::start(const QString& key, Operation operation)
{
    // A click whose key is already running is dropped, so a double click starts one operation.
    if (running_.contains(key))
        return;
    store_.detach(runAction(key, std::move(operation)), QStringLiteral("Student notifications"));
}

QCoro::Task<> StudentNotificationsPage::runAction(QString key, Operation operation)
{
    // The key is added before the operation starts, so the matching buttons are disabled at once.
    ActionGuard guard(this, {});
    running_.insert(key);
    applyRunning();
    QCoro::Task<> task = operation();
    co_await guard.run(std::move(task));
    // The page may be gone after the await, so running_ and the buttons are touched only when the
    // guard reports the screen still there.
    if (guard.screenGone())
        co_return;
    running_.remove(key);
    applyRunning();
}

// Collects tiles by casting each layout item; the empty label and items without a widget are
// skipped, and tiles already taken out by clearInboxColumn are not returned even before deletion.
QList<StudentInboxTile*> StudentNotificationsPage::updateTiles() const
{
    QList<StudentInboxTile*> tiles;
    for (int i = 0; i < updatesColumn_->count(); ++i)
        if (auto* tile = qobject_cast<StudentInboxTile*>(updatesColumn_->itemAt(i)->widget()))
            tiles.append(tile);
    return tiles;
}

QList<StudentInboxTile*> StudentNotificationsPage::notificationTiles() const
{
    QList<StudentInboxTile*> tiles;
    for (int i = 0; i < notificationsColumn_->count(); ++i)
        if (auto* tile = qobject_cast<StudentInboxTile*>(notificationsColumn_->itemAt(i)->widget()))
            tiles.append(tile);
    return tiles;
}

// Linear search by the stored id; null when no drawn tile has it, including updates past the
// eighth.
StudentInboxTile* StudentNotificationsPage::updateTile(const QString& id) const
{
    for (StudentInboxTile* tile : updateTiles())
        if (tile->property("entryId").toString() == id)
            return tile;
    return nullptr;
}

StudentInboxTile* StudentNotificationsPage::notificationTile(const QString& id) const
{
    for (StudentInboxTile* tile : notificationTiles())
        if (tile->property("entryId").toString() == id)
            return tile;
    return nullptr;
}

// The title property of every row, in drawn order.
QStringList StudentNotificationsPage::broadcastTitles() const
{
    QStringList titles;
    for (int i = 0; i < broadcastsColumn_->count(); ++i)
        if (QWidget* row = broadcastsColumn_->itemAt(i)->widget())
            titles.append(row->property("broadcastTitle").toString());
    return titles;
}

} // namespace velmora
