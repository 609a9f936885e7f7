/*
 * Builds a dialog where staff choose one file, title it, and send it to the student whose address
 * the dialog was opened with. The constructor lays out the title field, a row with the chosen-file
 * label and the "Choose File" button, and the Cancel and Upload actions. pickFile() runs when
 * "Choose File" is clicked. It asks the scope's FilePicker for one file, checks it with
 * assessDocumentUpload, and stores the name and bytes. submit() runs when Upload is clicked. It
 * validates those stored fields, hands them to the store and closes the dialog only once the store
 * reports success.
 */
#include "app/staff/workspace/staff_upload_document_dialog.h"

#include "app/records/document_upload.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/store/velmora_store.h"
#include "platform/core/service_registry.h"
#include "platform/os/file_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace velmora {

namespace {

// Serves both as the label's first text and as the text showFileName() falls back to whenever no
// file has been kept.
const QString kNoFile = QStringLiteral("No file selected yet");
// Kept as a constant because submit() has to put this exact text back after it has shown
// "Uploading...".
const QString kUploadLabel = QStringLiteral("Upload");

} // namespace

StaffUploadDocumentDialog::StaffUploadDocumentDialog(VelmoraStore& store, QString studentEmail, QWidget* context)
    : DialogCard(QStringLiteral("Upload document to student"))
    , store_(store)
    , studentEmail_(std::move(studentEmail))
    , title_(new QLineEdit(this))
    , fileLabel_(theme::label(kNoFile, theme::TextRole::BodyMedium, this))
    , choose_(theme::outlinedButton(QStringLiteral("Choose File"), this))
{
    setObjectName(QStringLiteral("staffUploadDocumentDialog"));
    const double maxWidth = 420;
    // The card's content width is the responsive width less 48. fullWidth asks for the same 48
    // inset, so the title field and the file row are as wide as the content area.
    setContentWidth(int(responsiveDialogWidth(context, maxWidth)) - 48);
    const int fullWidth = int(responsiveDialogFullWidth(context, maxWidth, 48));

    title_->setObjectName(QStringLiteral("documentTitle"));
    title_->setFixedWidth(fullWidth);
    title_->addAction(makeIcon(Icon::Badge, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    body()->addWidget(theme::labelledField(QStringLiteral("Document title"), title_, this));

    fileLabel_->setObjectName(QStringLiteral("chosenFile"));
    fileLabel_->setWordWrap(false);
    choose_->setObjectName(QStringLiteral("chooseFile"));
    choose_->setIcon(makeIcon(Icon::Link, theme::color(theme::kSeed)));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(fileLabel_, 1);
    row->addWidget(choose_);
    auto* rowWidget = new QWidget(this);
    rowWidget->setFixedWidth(fullWidth);
    row->setContentsMargins(0, 0, 0, 0);
    rowWidget->setLayout(row);
    body()->addWidget(rowWidget);
    // pickFile() runs as a detached coroutine under the store. The click handler returns at once,
    // and the dialog keeps handling events while the picker is open.
    connect(choose_, &QPushButton::clicked, this,
        [this] { store_.detach(pickFile(), QStringLiteral("StaffUploadDocumentDialog")); });

    cancel_ = addAction(QStringLiteral("Cancel"), Cancel);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    upload_ = addAction(kUploadLabel, Uploaded, true);
    upload_->setObjectName(QStringLiteral("uploadButton"));
    // Drops the handler addAction connected to this dialog, so a click no longer answers Uploaded
    // by itself. The dialog closes only from submit(), through finish(Uploaded), after the store
    // reports success.
    QObject::disconnect(upload_, &QPushButton::clicked, this, nullptr);
    // Unlike the picker, this detach passes a failure text. On a failure the dialog stays open
    // with the title and file still filled in.
    connect(upload_, &QPushButton::clicked, this, [this] {
        store_.detach(submit(), QStringLiteral("StaffUploadDocumentDialog"), QStringLiteral("Upload failed"));
    });
    setInitialFocus(title_);
}

void StaffUploadDocumentDialog::showFileName()
{
    // The tooltip takes the raw fileName_, so it is empty while no file has been chosen, even
    // though the label shows kNoFile.
    const QString name = fileName_.isEmpty() ? kNoFile : fileName_;
    // Elides to the label's current width, but never to less than 80 pixels. A label that has not
    // been laid out yet, say 0 wide, still shows the first part of the name.
    const int room = std::max(80, fileLabel_->width());
    fileLabel_->setText(fileLabel_->fontMetrics().elidedText(name, Qt::ElideRight, room));
    fileLabel_->setToolTip(fileName_);
}

QCoro::Task<> StaffUploadDocumentDialog::pickFile()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    FilePicker* picker = scope ? scope->services().find<FilePicker>() : nullptr;
    // Without a scope or without a registered FilePicker, the click does nothing and shows no
    // notice.
    if (!picker)
        co_return;
    // The dialog can be closed while the picker is open. This guarded pointer lets the code check
    // that before it touches any member after the await.
    QPointer<StaffUploadDocumentDialog> self(this);
    // Disables "Choose File" while the picker is open, so a second picker cannot be started on top
    // of the first.
    ActionGuard guard(this, { choose_ });
    const std::optional<std::optional<PickedFile>> picked = co_await guard.run(picker->pickOne());
    // Both levels of the result are checked. An empty outer value from the guard, or an empty
    // inner value when no file came back, both end here and leave the earlier choice untouched.
    if (!self || !picked || !*picked)
        co_return;
    const PickedFile& file = **picked;
    const DocumentUploadAssessment assessment = assessDocumentUpload(file.name, file.bytes);
    // A refused file shows the assessment's message and returns before fileName_ and bytes_ are
    // overwritten, so a file accepted earlier stays chosen.
    if (!assessment.accepted) {
        showNotice(this, assessment.message);
        co_return;
    }
    fileName_ = file.name;
    bytes_ = file.bytes;
    // Only a blank title (after trimming) takes the file name, so a title the user typed survives
    // picking another file.
    if (title_->text().trimmed().isEmpty())
        title_->setText(file.name);
    showFileName();
}

QCoro::Task<> StaffUploadDocumentDialog::submit()
{
    // Guards against a second submit while one is in flight. It works alongside the ActionGuard,
    // which also disables the button.
    if (uploading_)
        co_return;
    const QString title = title_->text().trimmed();
    // A missing title, a missing name, no bytes, or zero bytes all stop here with one notice.
    // Nothing reaches the store.
    if (title.isEmpty() || fileName_.isEmpty() || !bytes_ || bytes_->isEmpty()) {
        showNotice(this, QStringLiteral("Add a title and choose a file before uploading."));
        co_return;
    }
    // Falls back to "Velmora Staff" when nobody is signed in or the stored address is only
    // whitespace. Otherwise the trimmed address is sent.
    const QString uploadedBy = store_.currentUserEmail.value_or(QString()).trimmed().isEmpty()
        ? QStringLiteral("Velmora Staff")
        : store_.currentUserEmail->trimmed();
    // All three buttons stay disabled for the whole upload, so the file cannot change and the
    // dialog cannot be cancelled halfway.
    ActionGuard guard(this, { upload_, cancel_, choose_ });
    uploading_ = true;
    upload_->setText(QStringLiteral("Uploading..."));
    const bool uploaded
        = co_await guard.run(store_.uploadStaffDocumentAndSync(bytes_, fileName_, studentEmail_, title, uploadedBy));
    // If the dialog was destroyed during the await, its members must not be touched, so the
    // coroutine ends here.
    if (guard.screenGone())
        co_return;
    // The flag and the label are reset before the outcome is checked. After a failure, Upload
    // works again for another try.
    uploading_ = false;
    upload_->setText(kUploadLabel);
    if (!uploaded)
        co_return;
    showNotice(this, QStringLiteral("Document uploaded to the student portal."));
    finish(Uploaded);
}

QCoro::Task<bool> openStaffUploadDocumentDialog(QWidget* from, VelmoraStore& store, QString studentEmail)
{
    auto* dialog = new StaffUploadDocumentDialog(store, std::move(studentEmail), from);
    // Any answer other than Uploaded, including Cancel, comes back as false.
    co_return co_await openDialog(from, dialog) == StaffUploadDocumentDialog::Uploaded;
}

} // namespace velmora
