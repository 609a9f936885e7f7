/*
 * Builds a modal card that shows one student's export summary as read-only monospaced text, with
 * the actions that act on it. Download and copy both record a contact-log entry and an audit entry
 * before the text leaves the dialog. A review task is available to every user, while the deletion
 * incident and the record deletion appear only when the store reports the main administrator. Each
 * button detaches a coroutine into the store with its own failure message, and an ActionGuard
 * covers the buttons involved while it runs. refresh rebuilds the text from the store and, once
 * the record is missing, sets recordGone_ so that every action returns early and only Close stays
 * usable.
 */
#include "app/staff/workspace/student_data_operations_dialog.h"

#include "app/records/date_format.h"
#include "app/records/deployment_settings.h"
#include "app/records/record_ids.h"
#include "app/records/text_format.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/staff/workspace/student_data_export.h"
#include "app/store/velmora_store.h"
#include "platform/core/clock.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Upper bound handed to responsiveDialogWidth; the content width is that result less 48.
constexpr double kDataToolsMaxWidth = 720;
// Source tag given to store_.detach for every action of this dialog, so all of their failures are
// reported under one source.
const QString kDataToolsSource = QStringLiteral("StudentDataOperationsDialog");

// Resolves true only when the card closes with the Confirm answer; Cancel or any other result of
// openDialog compares unequal and gives false.
QCoro::Task<bool> confirmDeletion(QWidget* from, QString name)
{
    enum { Cancel = 0, Confirm = 1 };
    auto* card = new DialogCard(QStringLiteral("Delete student record?"));
    card->setContentWidth(int(responsiveDialogWidth(from, 460)));
    // The student's name is placed into the warning as given, between the fixed sentence parts.
    auto* text = theme::label(QStringLiteral("This will permanently remove ") + name
            + QStringLiteral(" from student records, applications, support cases, consultations, notes, chat, and "
                             "linked staff logs."),
        theme::TextRole::BodyMedium);
    text->setWordWrap(true);
    card->body()->addWidget(text);
    card->addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* yes = card->addAction(QStringLiteral("Delete student"), Confirm, true);
    yes->setObjectName(QStringLiteral("confirmButton"));
    yes->setStyleSheet(QStringLiteral("QPushButton { background: #B3261E; color: white; }"));
    co_return co_await openDialog(from, card) == Confirm;
}

// The deletion reports the stored files it could not remove to the error capture
// itself; the dialog only needs to know that it landed.
QCoro::Task<> removeStudent(VelmoraStore& store, QString email)
{
    co_await store.deleteStudentRecordAndSync(std::move(email));
}

// The export's monospaced text at the line height of a code listing.
void showExport(QTextEdit* view, const QString& text)
{
    // setPlainText replaces the document and resets the scroll bar, so the position is saved first
    // and set again afterwards. A refresh then leaves the reader where they were, as far as the
    // new text is long enough.
    const int scroll = view->verticalScrollBar()->value();
    view->setPlainText(text);
    QTextCursor cursor(view->document());
    // Selecting the whole document and merging the block format gives every paragraph 145%
    // proportional line height and keeps the blocks' other properties.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(145, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
    view->verticalScrollBar()->setValue(scroll);
}

} // namespace

// Adds the banner, the button row, the export view and then the Close action, in that order.
// Handlers are connected only once every button exists, and the first refresh runs before the
// dialog subscribes to store changes.
StudentDataOperationsDialog::StudentDataOperationsDialog(
    VelmoraStore& store, QString studentEmail, QString studentName, QWidget* context)
    : DialogCard(QStringLiteral("Data operations · ") + studentName)
    , store_(store)
    , email_(std::move(studentEmail))
    , name_(std::move(studentName))
{
    setObjectName(QStringLiteral("studentDataOperationsDialog"));
    // Every fixed-width child below uses this width. For example, if responsiveDialogWidth returns
    // 720, the banner, the buttons and the view are all 672 wide.
    const int fullWidth = int(responsiveDialogWidth(context, kDataToolsMaxWidth)) - 48;
    setContentWidth(fullWidth);

    auto* banner = new StatusBanner(
        QStringLiteral("Use this summary to review what is currently stored for the student. This tool helps staff "
                       "prepare a response to data-copy, correction, anonymisation, or deletion-review requests."),
        theme::color(0xFFEAF3F1), Icon::InfoOutline, this);
    banner->setFixedWidth(fullWidth);
    body()->addWidget(banner);

    auto* buttons = new QWidget(this);
    auto* flow = new FlowLayout(12, 12, buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    // Returns the button it was given so that one call both names it, places it in the flow and
    // stores it in a member. The flow layout is captured by reference, which holds only while the
    // constructor runs.
    auto addButton = [&](QPushButton* button, const char* name) {
        button->setObjectName(QString::fromLatin1(name));
        flow->addWidget(button);
        return button;
    };
    download_ = addButton(theme::filledButton(QStringLiteral("Download JSON export"), buttons), "downloadExport");
    copy_ = addButton(theme::outlinedButton(QStringLiteral("Copy summary"), buttons), "copySummary");
    task_ = addButton(
        theme::outlinedButton(QStringLiteral("Create anonymisation review task"), buttons), "anonymisationTask");
    // For other users incident_ and delete_ stay null. Later code tests only incident_ and takes
    // delete_ to exist with it, because both are made under this same condition.
    if (store_.currentUserIsMainAdmin()) {
        incident_ = addButton(
            theme::outlinedButton(QStringLiteral("Log deletion review incident"), buttons), "deletionIncident");
        delete_ = addButton(theme::filledButton(QStringLiteral("Delete student record"), buttons), "deleteStudent");
        delete_->setStyleSheet(QStringLiteral("QPushButton { background: #B3261E; color: white; }"));
    }
    buttons->setFixedWidth(fullWidth);
    body()->addWidget(buttons);

    view_ = new QTextEdit(this);
    view_->setObjectName(QStringLiteral("exportText"));
    view_->setReadOnly(true);
    // Read-only, yet the text can still be selected with mouse or keyboard, so staff can copy
    // parts of it by hand.
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setLineWrapMode(QTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    view_->setFont(mono);
    // The height is fixed just below at the dialog's maximum height less 260, never under 160. A
    // maximum of 700 gives 440, and any maximum up to 420 gives 160.
    view_->setFixedWidth(fullWidth);
    // Leaves room for the banner, the buttons and the action row within the dialog's
    // own height limit.
    view_->setFixedHeight(std::max(160, int(responsiveDialogMaxHeight(context)) - 260));
    body()->addWidget(view_);

    // Close ends the dialog with Closed; only a completed deletion ends it with Deleted.
    close_ = addAction(QStringLiteral("Close"), Closed);
    close_->setObjectName(QStringLiteral("closeButton"));

    // The dialog is the connection's context, so clicks stop reaching these lambdas once it is
    // destroyed. Errors thrown by the coroutine go to store_.detach together with the given
    // message.
    connect(download_, &QPushButton::clicked, this,
        [this] { store_.detach(exportAndCopy(true), kDataToolsSource, QStringLiteral("Student export failed")); });
    connect(copy_, &QPushButton::clicked, this,
        [this] { store_.detach(exportAndCopy(false), kDataToolsSource, QStringLiteral("Student export failed")); });
    connect(task_, &QPushButton::clicked, this,
        [this] { store_.detach(createAnonymisationTask(), kDataToolsSource, QStringLiteral("Anonymisation task failed")); });
    if (incident_) {
        connect(incident_, &QPushButton::clicked, this, [this] {
            store_.detach(logDeletionIncident(), kDataToolsSource, QStringLiteral("Deletion review incident failed"));
        });
        connect(delete_, &QPushButton::clicked, this,
            [this] { store_.detach(deleteStudentRecord(), kDataToolsSource, QStringLiteral("Student deletion failed")); });
    }
    // Focus starts on Close and not on any of the data actions.
    setInitialFocus(close_);

    // Runs before subscribing so the view has text at once. If no record is found at this point,
    // every action starts disabled.
    refresh();
    // When no scope is found for the context, nothing is subscribed and the export stays as this
    // first refresh left it.
    if (VelmoraScope* scope = VelmoraScope::find(context))
        scope->subscribe(this);
}

// Lists the data actions but never Close. incident_ and delete_ are added together, and only when
// incident_ exists.
QList<QPushButton*> StudentDataOperationsDialog::actionButtons() const
{
    QList<QPushButton*> buttons { download_, copy_, task_ };
    if (incident_)
        buttons << incident_ << delete_;
    return buttons;
}

void StudentDataOperationsDialog::refresh()
{
    // The flag latches, so a later store change that makes a record for this address appear again
    // neither refills the view nor re-enables any button. A finished dialog is also left
    // untouched.
    if (recordGone_ || isFinished())
        return;
    const StudentRecord* student = store_.findStudent(email_);
    if (!student) {
        // Deleted here or elsewhere: nothing is left to export, and nothing may bring a
        // record for the address back.
        recordGone_ = true;
        exportText_.clear();
        view_->clear();
        for (QPushButton* button : actionButtons())
            button->setEnabled(false);
        return;
    }
    // The summary is built from the record and the store together, and the text kept here is what
    // the copy and download actions hand out.
    exportText_ = buildStudentDataExportSummary(*student, store_);
    showExport(view_, exportText_);
}

QString StudentDataOperationsDialog::exportFileName() const
{
    // Joins the fixed prefix, the slug of the e-mail, a hyphen, the current clock time passed
    // through shownTime and formatFileDate, and the .json suffix.
    return QStringLiteral("velmora-student-data-") + slugify(email_) + QLatin1Char('-')
        + formatFileDate(shownTime(Clock::current().now()).date()) + QStringLiteral(".json");
}

QString StudentDataOperationsDialog::actorEmail() const
{
    // The signed-in e-mail is trimmed first. A missing or blank one falls back to the deployment's
    // main administrator e-mail.
    const QString signedIn = store_.currentUserEmail.value_or(QString()).trimmed();
    return signedIn.isEmpty() ? DeploymentSettings::current().mainAdminEmail : signedIn;
}

QString StudentDataOperationsDialog::actorName() const
{
    // The fallback name is actorEmail up to its first '@', or the whole string when it has none.
    // The raw, untrimmed current e-mail is what gets looked up.
    return store_.visibleStaffName(
        store_.currentUserEmail.value_or(QString()), actorEmail().section(QLatin1Char('@'), 0, 0));
}

// The same data leaves through the clipboard as through a download, so both leave the
// contact-log entry and the audit entry of a data copy before the text is handed out;
// when either write fails nothing is copied.
QCoro::Task<> StudentDataOperationsDialog::exportAndCopy(bool offerDownload)
{
    // Without export text there is nothing to log or hand out, so the action returns before
    // touching the store.
    if (recordGone_ || exportText_.isEmpty())
        co_return;
    QPushButton* button = offerDownload ? download_ : copy_;
    // Only the pressed button is disabled while this runs; the other actions stay available.
    ActionGuard guard(this, { button });
    // The text and file name are fixed before the first await, so a refresh during the awaits
    // cannot make the text handed out differ from what was logged.
    const QString text = exportText_;
    const QString fileName = exportFileName();
    bool downloaded = false;
    if (offerDownload) {
        // An empty answer ends the action with nothing logged. Otherwise the value says whether
        // the file was actually downloaded; false falls through to the clipboard later on.
        const std::optional<bool> answer = co_await guard.run(downloadTextFile(fileName, text));
        if (!answer)
            co_return;
        downloaded = *answer;
    }
    const QString actor = actorEmail();
    const QString actorLabel = actorName();
    // The contact-log entry comes before the audit entry, and a failure in either returns before
    // the clipboard is touched.
    if (!co_await guard.run(
            store_.addCommunicationLogAndSync(QStringLiteral("Data export"), QStringLiteral("Staff internal"), actor,
                actorLabel, email_, name_, QStringLiteral("Structured student data export package generated."),
                QStringLiteral("Share securely if the request is approved."))))
        co_return;
    const QString detail
        = QStringLiteral("A downloadable student data export package was generated for ") + email_ + QLatin1Char('.');
    if (!co_await guard.run(store_.appendAuditTrailAndSync(
            QStringLiteral("Generated student export package"), detail, name_, QStringLiteral("Student data"))))
        co_return;
    // A completed download skips the clipboard. Both a copy press and a download that was not
    // possible copy the text.
    if (!downloaded) {
        if (!co_await guard.run(copyTextToClipboard(this, text)))
            co_return;
    }
    // The three outcomes are a copy press, a completed download, and a download that fell back to
    // copying. Each has its own notice.
    if (!offerDownload)
        showNotice(this, QStringLiteral("Student data summary copied."));
    else if (downloaded)
        showNotice(this, QStringLiteral("Student export downloaded as ") + fileName + QLatin1Char('.'));
    else
        showNotice(this, QStringLiteral("Direct download is not available here, so the export was copied instead."));
}

// Creates one high-priority open task about this student, created by and assigned to the acting
// staff member.
QCoro::Task<> StudentDataOperationsDialog::createAnonymisationTask()
{
    if (recordGone_)
        co_return;
    ActionGuard guard(this, { task_ });
    const QDateTime now = Clock::current().now();
    StaffTaskEntry task;
    // The id is the prefix, uniqueTimeMillis and a fixed suffix.
    task.id = QStringLiteral("task-") + QString::number(records::uniqueTimeMillis()) + QStringLiteral("-anonymisation");
    task.title = QStringLiteral("Review anonymisation request for ") + name_;
    task.detail = QStringLiteral("Check the student record, exported summary, stored documents, and operational "
                                 "history before any anonymisation or deletion action is taken.");
    task.assignedToEmail = actorEmail();
    task.assignedToName = actorName();
    // The deadline is 48 hours after creation; a task made Monday 09:00 is due Wednesday 09:00.
    task.deadline = now.addSecs(48 * 3600);
    task.status = QStringLiteral("Open");
    task.priority = QStringLiteral("High");
    task.createdByEmail = task.assignedToEmail;
    task.createdByName = task.assignedToName;
    task.createdAt = now;
    task.lastUpdated = now;
    task.studentEmail = email_;
    task.studentName = name_;
    task.automated = false;
    // The notice appears only after the store write succeeds.
    if (!co_await guard.run(store_.upsertStaffTaskAndSync(task)))
        co_return;
    showNotice(this, QStringLiteral("An anonymisation review task has been created."));
}

QCoro::Task<> StudentDataOperationsDialog::logDeletionIncident()
{
    if (recordGone_)
        co_return;
    ActionGuard guard(this, { incident_ });
    const QDateTime now = Clock::current().now();
    IncidentRecord incident;
    incident.id = QStringLiteral("incident-") + QString::number(records::uniqueTimeMillis());
    incident.title = QStringLiteral("Deletion review requested for ") + name_;
    incident.type = QStringLiteral("Privacy");
    incident.status = QStringLiteral("Open");
    incident.targetArea = QStringLiteral("Student record");
    incident.detail = QStringLiteral("Review the student data footprint, communications, documents, and "
                                     "legal/operational retention needs before carrying out any deletion or "
                                     "anonymisation steps.");
    incident.reportedBy = actorName();
    incident.assignedToEmail = actorEmail();
    // The assigned name and reportedBy both come from the same actorName call.
    incident.assignedToName = incident.reportedBy;
    incident.createdAt = now;
    incident.lastUpdated = now;
    if (!co_await guard.run(store_.upsertIncidentAndSync(incident)))
        co_return;
    showNotice(this, QStringLiteral("A deletion review incident has been logged."));
}

// While the deletion runs nothing but Close is offered: an export written meanwhile
// would leave records of a student who no longer exists.
QCoro::Task<> StudentDataOperationsDialog::deleteStudentRecord()
{
    if (recordGone_)
        co_return;
    // The confirmation is awaited in a separate card, and the QPointer shows afterwards whether
    // this dialog still exists.
    QPointer<StudentDataOperationsDialog> self(this);
    const bool confirmed = co_await confirmDeletion(this, name_);
    // Stops when the dialog or its screen is gone, when staff cancelled, or when a refresh during
    // the confirmation found the record missing.
    if (!self || isScreenGone(self) || !confirmed || recordGone_)
        co_return;
    // Every data action is disabled here. incident_ and delete_ are non-null because this
    // coroutine is started only from the delete button, which exists only together with them.
    ActionGuard guard(this, { download_, copy_, task_, incident_, delete_ });
    if (!co_await guard.run(removeStudent(store_, email_)))
        co_return;
    showNotice(this, name_ + QStringLiteral(" was deleted from student records."));
    // Ends the dialog with Deleted, so openDialog in openStudentDataOperationsDialog completes.
    finish(Deleted);
}

// Creates the dialog, awaits openDialog and discards its answer, so the task completes when the
// dialog closes whichever way it ended.
QCoro::Task<> openStudentDataOperationsDialog(
    QWidget* from, VelmoraStore& store, QString studentEmail, QString studentName)
{
    auto* dialog = new StudentDataOperationsDialog(store, std::move(studentEmail), std::move(studentName), from);
    co_await openDialog(from, dialog);
}

} // namespace velmora
