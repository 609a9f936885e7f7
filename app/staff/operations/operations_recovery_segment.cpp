/*
 * Shows admin recovery tools: three action buttons, an info banner, and two note cards of access
 * and readiness bullets built in the constructor, plus a scheduled-backups card and a
 * recovery-checklist card added later, one per event-loop turn. The later cards wait until both
 * the first refresh and the first paint have happened; whichever of refresh, paintEvent or
 * showEvent finds both true starts the zero-interval timer, and drawNextCard counts the cards in
 * laterDrawn_. refresh rewrites bullets and backup rows only when their texts differ from those
 * last shown. Button clicks run coroutines handed to the store, each under an ActionGuard.
 */
#include "app/staff/operations/operations_recovery_segment.h"

#include "app/records/amount_format.h"
#include "app/records/date_format.h"
#include "app/records/deployment_settings.h"
#include "app/shell/kit/action_item.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/layout_batch.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/staff/operations/continuity_snapshot.h"
#include "app/staff/operations/operations_kit.h"
#include "app/staff/operations/runtime_services_dialog.h"
#include "app/staff/workspace/student_data_export.h"
#include "app/store/velmora_store.h"
#include "platform/core/clock.h"
#include "platform/core/service_registry.h"
#include "platform/os/url_launcher.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace velmora {

namespace {

// Source name passed to store_.detach for the snapshot, checklist and backup actions.
const QString kRecoverySource = QStringLiteral("OperationsRecovery");

// Replaces the bullets under a card's bold title.
void setBullets(OpsCard* card, const QStringList& texts)
{
    // Item 0 is the title notesCard adds, so only the items after it are deleted; deleting a null
    // widget is a no-op.
    QLayout* column = card->column();
    while (column->count() > 1) {
        QLayoutItem* item = column->takeAt(1);
        delete item->widget();
        delete item;
    }
    for (QWidget* bullet : detailBullets(texts)) {
        bullet->setParent(card);
        card->column()->addWidget(bullet);
    }
}

// The card starts with its title alone; setBullets adds the rest on refresh.
OpsCard* notesCard(const QString& title, QWidget* parent)
{
    auto* card = new OpsCard(QColor::fromRgba(opsTint::kCard), parent);
    card->setFixedWidth(320);
    auto* heading = theme::label(title, theme::TextRole::TitleSmall, card);
    heading->setWordWrap(true);
    card->column()->addWidget(heading);
    return card;
}

QString fileNameOf(const QString& path)
{
    // Text after the last slash, e.g. "exports/nightly/run.zip" gives "run.zip"; a path without a
    // slash comes back whole.
    return path.section(QLatin1Char('/'), -1);
}

// Opens a backup's download address: web addresses, or a file inside the storage
// folder; anything else is refused by the launcher and reported as not opened.
QCoro::Task<bool> launchDownload(QWidget* from, QString address)
{
    // No launcher service, or an address parseLaunchAddress throws on, gives false, which
    // downloadBackup reports as not opened.
    UrlLauncher* launcher = VelmoraScope::servicesOf(from).find<UrlLauncher>();
    if (!launcher)
        co_return false;
    QUrl url;
    try {
        url = parseLaunchAddress(address);
    } catch (...) {
        co_return false;
    }
    co_return co_await launcher->launch(url, LaunchPurpose::DownloadAddress);
}

} // namespace

OperationsRecoverySegment::OperationsRecoverySegment(VelmoraStore& store, QWidget* parent)
    : QWidget(parent)
    , store_(store)
{
    setObjectName(QStringLiteral("operationsRecovery"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    // Single-shot with zero interval: each start asks for one drawNextCard on a later turn.
    later_ = new QTimer(this);
    later_->setSingleShot(true);
    later_->setInterval(0);
    connect(later_, &QTimer::timeout, this, &OperationsRecoverySegment::drawNextCard);

    auto* actions = new QWidget(this);
    auto* actionFlow = new FlowLayout(10, 10, actions);
    actionFlow->setContentsMargins(0, 0, 0, 0);
    runtime_ = theme::filledButton(QStringLiteral("Runtime services"), actions);
    runtime_->setObjectName(QStringLiteral("runtimeServicesButton"));
    runtime_->setIcon(opsIcon(OpsIcon::Tune, Qt::white));
    snapshot_ = theme::filledButton(QStringLiteral("Download continuity snapshot"), actions);
    snapshot_->setObjectName(QStringLiteral("snapshotButton"));
    snapshot_->setIcon(opsIcon(OpsIcon::Download, Qt::white));
    checklist_ = theme::outlinedButton(QStringLiteral("Copy recovery checklist"), actions);
    checklist_->setObjectName(QStringLiteral("checklistButton"));
    checklist_->setIcon(opsIcon(OpsIcon::Copy, theme::color(theme::kSeed)));
    actionFlow->addWidget(runtime_);
    actionFlow->addWidget(snapshot_);
    actionFlow->addWidget(checklist_);
    connect(runtime_, &QPushButton::clicked, this,
        [this] { store_.detach(openRuntimeServicesDialog(this, store_), QStringLiteral("RuntimeServicesDialog")); });
    connect(snapshot_, &QPushButton::clicked, this,
        [this] { store_.detach(downloadSnapshot(), kRecoverySource, QStringLiteral("Continuity snapshot failed")); });
    connect(checklist_, &QPushButton::clicked, this,
        [this] { store_.detach(copyChecklist(), kRecoverySource, QStringLiteral("Copying the checklist failed")); });

    auto* banner = new StatusBanner(
        QStringLiteral("Use this area to keep admin access, privacy handling, and operational continuity under "
                       "control. The snapshot gives you a quick structured export of the live operating state, while "
                       "the checklist keeps recovery steps consistent."),
        QColor::fromRgba(opsTint::kCaution), Icon::InfoOutline, this);
    auto* cards = new QWidget(this);
    auto* cardFlow = new FlowLayout(16, 16, cards);
    cardFlow->setContentsMargins(0, 0, 0, 0);
    access_ = notesCard(QStringLiteral("Access and continuity status"), cards);
    readiness_ = notesCard(QStringLiteral("Platform readiness notes"), cards);
    cardFlow->addWidget(access_);
    cardFlow->addWidget(readiness_);
    // The actions sit under the title: three buttons do not fit beside it in a narrow
    // window.
    column_->addWidget(sectionCard(QStringLiteral("Admin recovery and continuity"), { actions, banner, cards }));
}

bool OperationsRecoverySegment::laterCardsPending() const
{
    // laterDrawn_ counts the cards drawNextCard has added, up to kLaterCards.
    return laterDrawn_ < kLaterCards;
}

void OperationsRecoverySegment::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Resumes only once refresh and the first paint have both happened; before that, refresh or
    // paintEvent starts the timer.
    if (refreshed_ && painted_ && laterCardsPending())
        later_->start();
}

void OperationsRecoverySegment::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The cards below wait for the first one to be on the screen: built in the turn that
    // paints it, they would make that turn as long as both.
    if (!std::exchange(painted_, true) && refreshed_ && laterCardsPending())
        later_->start();
}

void OperationsRecoverySegment::drawNextCard()
{
    // A segment switched away meanwhile goes on when it is shown again.
    if (!laterCardsPending() || !isVisible())
        return;
    // Laid out with the segment once, then painted where it lands.
    const LayoutBatch batch(this);
    // Equal to backupsCard builds the backups card; any other value builds the checklist.
    if (laterDrawn_ == backupsCard) {
        // backups_ exists only from here on; refresh and backupRows test it first, so backup rows
        // appear only after this card is drawn.
        backups_ = new QWidget;
        auto* backupColumn = new QVBoxLayout(backups_);
        backupColumn->setContentsMargins(0, 0, 0, 0);
        backupColumn->setSpacing(10);
        backupsEmpty_ = theme::label(
            QStringLiteral("Nightly backup records will appear here once the first scheduled export completes."),
            theme::TextRole::BodyMedium);
        backupsEmpty_->setWordWrap(true);
        QWidget* card = sectionCard(QStringLiteral("Scheduled backups"), { backups_, backupsEmpty_ });
        // Hidden while added and filled, then shown once its rows are in place.
        card->hide();
        column_->addWidget(card);
        // Filled at once with the current store figures rather than waiting for the next refresh.
        refreshBackups(store_.recentSystemBackups(), store_.currentUserIsMainAdmin());
        card->show();
    } else {
        auto* checklist = new QWidget;
        auto* checklistColumn = new QVBoxLayout(checklist);
        checklistColumn->setContentsMargins(0, 0, 0, 0);
        checklistColumn->setSpacing(10);
        // Highlighted items get the alert tint and the rest the calm tint; the notes are kept in
        // checklistNotes_.
        for (const RecoveryChecklistItem& item : recoveryChecklistItems()) {
            auto* note = new ActionItem(item.title, item.detail,
                QColor::fromRgba(item.highlight ? opsTint::kAlert : opsTint::kCalm), checklist);
            checklistColumn->addWidget(note);
            checklistNotes_.append(note);
        }
        QWidget* card = sectionCard(QStringLiteral("Recovery checklist"), { checklist });
        card->hide();
        column_->addWidget(card);
        card->show();
    }
    // The counter moves on before the test, so the timer restarts only while cards remain.
    if (++laterDrawn_ < kLaterCards)
        later_->start();
}

QList<OpsRow*> OperationsRecoverySegment::backupRows() const
{
    QList<OpsRow*> rows;
    // Before the backups card is drawn there is no layout to read, so the list is empty.
    if (!backups_)
        return rows;
    QLayout* layout = backups_->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* row = qobject_cast<OpsRow*>(layout->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

QPushButton* OperationsRecoverySegment::downloadButton(OpsRow* row)
{
    // qobject_cast gives null when the trailing widget is not a button, as for rows built without
    // a download marker.
    return qobject_cast<QPushButton*>(row->trailing());
}

void OperationsRecoverySegment::refresh()
{
    // The cards and rows that change are laid out with the segment once.
    const LayoutBatch batch(this);
    const bool mainAdmin = store_.currentUserIsMainAdmin();
    runtime_->setVisible(mainAdmin);
    const QString mainAdminEmail = DeploymentSettings::current().mainAdminEmail;
    const RuntimeServiceConfig& config = store_.runtimeServiceConfig;
    // Fetched once for both the readiness bullet on the latest backup and the backup rows.
    const QList<PlatformBackupRecord> backups = store_.recentSystemBackups();

    const QStringList access {
        QStringLiteral("Main admin: ")
            + (mainAdmin ? QStringLiteral("signed in now") : QStringLiteral("managed through ") + mainAdminEmail),
        QStringLiteral("Open privacy requests: ") + QString::number(store_.openPrivacyRequestCount()),
        QStringLiteral("Overdue privacy requests: ") + QString::number(store_.overduePrivacyRequestCount()),
        QStringLiteral("Open incidents: ") + QString::number(store_.openIncidentCount()),
        store_.currentRole == UserRole::staff && config.staffMfaRequired
            ? QStringLiteral("Staff MFA enforcement is active")
            : QStringLiteral("Staff MFA enforcement is not active"),
    };
    // accessTexts_ starts empty and this list always has five entries, so the first refresh always
    // writes the bullets.
    if (access != accessTexts_) {
        accessTexts_ = access;
        setBullets(access_, access);
    }
    // The backup bullet reads backups.first() only when the list is non-empty, taking it as the
    // latest backup.
    const QStringList readiness {
        QStringLiteral("Database access rules are tightened and live for the student, staff, support, and ops flows."),
        config.pushDeliveryEnabled ? QStringLiteral("Push delivery is live for configured student devices.")
                                   : QStringLiteral("Push delivery is still disabled in live runtime settings."),
        backups.isEmpty() ? QStringLiteral("Scheduled backup records will appear here after the first nightly export "
                                           "runs.")
                          : QStringLiteral("Latest scheduled backup ") + formatLastSeen(backups.first().generatedAt)
                + QLatin1Char('.'),
        QStringLiteral("Legal pages last refreshed on ") + kPolicyLastUpdated + QLatin1Char('.'),
    };
    if (readiness != readinessTexts_) {
        readinessTexts_ = readiness;
        setBullets(readiness_, readiness);
    }
    // Until drawNextCard builds the backups card its rows are skipped; that card fills them itself
    // when drawn.
    if (backups_)
        refreshBackups(backups, mainAdmin);
    // The first refresh starts the later cards only if the segment is already painted and visible;
    // otherwise paintEvent or showEvent does.
    if (!std::exchange(refreshed_, true) && painted_ && isVisible())
        later_->start();
}

void OperationsRecoverySegment::refreshBackups(const QList<PlatformBackupRecord>& backups, bool mainAdmin)
{
    QList<QStringList> rows;
    // At most kBackupRows backups; each row holds the path for the download, the file name, a
    // status, date and size line, and a "download" marker only for the main admin.
    for (const PlatformBackupRecord& backup : backups.mid(0, kBackupRows))
        rows.append({ backup.filePath, fileNameOf(backup.filePath),
            backup.status + QStringLiteral(" · ") + formatCalendarDate(backup.generatedAt) + QStringLiteral(" · ")
                + formatFileSize(backup.sizeBytes),
            mainAdmin ? QStringLiteral("download") : QString() });
    // The marker is part of the signature, so a change of main-admin status rebuilds the rows with
    // or without buttons.
    if (rows != backupSignature_) {
        backupSignature_ = rows;
        QLayout* layout = backups_->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QStringList& row : backupSignature_) {
            QPushButton* download = nullptr;
            if (!row[3].isEmpty()) {
                download = theme::outlinedButton(QStringLiteral("Download"));
                download->setObjectName(QStringLiteral("backupDownload"));
                const QString path = row[0];
                // The path is captured by value so each button downloads its own row's file; the
                // button goes to downloadBackup for its ActionGuard.
                connect(download, &QPushButton::clicked, this, [this, path, download] {
                    store_.detach(
                        downloadBackup(path, download), kRecoverySource, QStringLiteral("Backup download failed"));
                });
            }
            layout->addWidget(new OpsRow(OpsIcon::Backup, QColor::fromRgba(opsTint::kCalm), row[1], row[2], download));
        }
    }
    // Rows or the empty text, by whether any backup row is held.
    backups_->setVisible(!backupSignature_.isEmpty());
    backupsEmpty_->setVisible(backupSignature_.isEmpty());
}

QCoro::Task<> OperationsRecoverySegment::downloadSnapshot()
{
    // Each awaited step runs through guard.run; an empty result ends the action without a notice.
    ActionGuard guard(this, { snapshot_ });
    const QString text = buildAdminContinuitySnapshot(store_);
    // The file name takes the date of the current time as shownTime gives it.
    const QString fileName = continuitySnapshotFileName(shownTime(Clock::current().now()).date());
    const std::optional<bool> downloaded = co_await guard.run(downloadTextFile(fileName, text));
    if (!downloaded)
        co_return;
    // The trail comes first: a snapshot whose audit entry failed is not handed out.
    if (!co_await guard.run(store_.appendAuditTrailAndSync(QStringLiteral("Generated continuity snapshot"),
            QStringLiteral("A recovery snapshot was generated for Velmora operations."),
            QStringLiteral("Platform continuity snapshot"), QStringLiteral("Admin recovery"))))
        co_return;
    // A false from downloadTextFile sends the text to the clipboard instead, and the notice says
    // so.
    if (!*downloaded) {
        if (!co_await guard.run(copyTextToClipboard(this, text)))
            co_return;
        showNotice(this,
            QStringLiteral("Direct download is not available here, so the continuity snapshot was copied "
                           "instead."));
        co_return;
    }
    showNotice(this, QStringLiteral("Continuity snapshot downloaded as ") + fileName + QLatin1Char('.'));
}

QCoro::Task<> OperationsRecoverySegment::copyChecklist()
{
    ActionGuard guard(this, { checklist_ });
    // A failed or empty copy ends the action before the "copied" notice.
    if (!co_await guard.run(copyTextToClipboard(this, buildAdminRecoveryChecklistText())))
        co_return;
    showNotice(this, QStringLiteral("Recovery checklist copied."));
}

QCoro::Task<> OperationsRecoverySegment::downloadBackup(QString filePath, QPushButton* button)
{
    ActionGuard guard(this, { button });
    // An empty outer result ends the action; an empty inner one means the store gave no address
    // for the file.
    const std::optional<std::optional<QString>> address = co_await guard.run(store_.systemBackupDownloadUrl(filePath));
    if (!address)
        co_return;
    // A missing or blank address gives the not-available notice; otherwise the trimmed address is
    // launched.
    if (!*address || (*address)->trimmed().isEmpty()) {
        showNotice(this, QStringLiteral("The backup file is not available right now."));
        co_return;
    }
    const std::optional<bool> opened = co_await guard.run(launchDownload(this, (*address)->trimmed()));
    // An empty result ends quietly and true needs no notice; only false reports that the download
    // did not open.
    if (opened && !*opened)
        showNotice(this, QStringLiteral("The backup download could not be opened right now."));
}

} // namespace velmora
