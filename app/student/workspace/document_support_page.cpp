/*
 * Builds the student's document page as one scrolling column: a hero with counts, a file-rules
 * banner, a card of staff-shared documents, a hidden intake card and one tile per required
 * document. The widgets of each required tile are kept in required_, so refresh() rewrites them
 * from the store's student record without rebuilding them. The intake grid and the shared rows are
 * rebuilt only when their fingerprint lists change. Upload buttons start pickDocument, a coroutine
 * that marks the document in running_, picks a file, checks it, uploads it through the store and
 * reports through the window's notices, clearing running_ on each exit after marking.
 */
#include "app/student/workspace/document_support_page.h"

#include "app/shell/machinery/scroll_content.h"

#include "app/records/document_upload.h"
#include "app/records/document_visual.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/adaptive_wrap_grid.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/shared_document_row.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"
#include "platform/core/service_registry.h"
#include "platform/os/file_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {
namespace {

// The parent is optional because most callers hand the label straight to a layout, which reparents
// it.
QLabel* wrappedLabel(const QString& text, theme::TextRole role, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    theme::styleLabel(label, role);
    return label;
}

QLabel* visualSquare(const QString& name, int size)
{
    // Icon, accent and background are all looked up from the document name, so tiles built from
    // one name share one look.
    const DocumentVisualSpec visual = documentVisualForName(name);
    auto* square = new QLabel;
    square->setFixedSize(size, size);
    square->setAlignment(Qt::AlignCenter);
    // The icon is drawn at half the square's side, e.g. 20 px inside a 40 px square, and centred
    // by the alignment above.
    square->setPixmap(iconPixmap(iconFor(visual.icon), size / 2, QColor::fromRgba(visual.accent)));
    square->setStyleSheet(QStringLiteral("background:%1;border-radius:12px;")
                              .arg(QColor::fromRgba(visual.background).name(QColor::HexArgb)));
    return square;
}

QWidget* intakeTile(const QString& documentName, const QString& fileName)
{
    // Only the file name is assessed here, unlike the upload check in pickDocument, which also
    // passes the file bytes.
    const DocumentUploadAssessment assessment = assessDocumentUpload(fileName);
    auto* tile = new QWidget;
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    column->addWidget(visualSquare(documentName, 40));
    column->addWidget(wrappedLabel(documentName, theme::TextRole::TitleMedium));
    column->addWidget(wrappedLabel(assessment.documentKind, theme::TextRole::BodySmall));
    column->addWidget(wrappedLabel(assessment.summary, theme::TextRole::BodyMedium));
    // An empty reviewFields list leaves the caption followed by nothing.
    column->addWidget(wrappedLabel(
        QStringLiteral("Review fields prepared for staff: ") + assessment.reviewFields.join(QStringLiteral(", ")),
        theme::TextRole::BodyMedium));
    column->addWidget(wrappedLabel(QStringLiteral("Uploaded file: ") + fileName, theme::TextRole::BodyMedium));
    column->addStretch();
    // The object name scopes the selector to this tile, so child labels don't take the white
    // rounded background; WA_StyledBackground lets a plain QWidget paint a style-sheet background.
    tile->setObjectName(QStringLiteral("intakeTile"));
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(QStringLiteral("#intakeTile{background:white;border-radius:18px;}"));
    return tile;
}

} // namespace

const QList<StudentDocument>& requiredStudentDocuments()
{
    // Built once on first call; the order is the display order of the required tiles, the size is
    // the hero's Required figure, and the names are the keys looked up in uploadedDocuments.
    static const QList<StudentDocument> documents = {
        { QStringLiteral("Passport copy"), QStringLiteral("Upload a clear scan of the passport photo page.") },
        { QStringLiteral("Academic transcripts"), QStringLiteral("Most recent school or university transcripts.") },
        { QStringLiteral("English language result"), QStringLiteral("IELTS, PTE, MOI, or equivalent if required.") },
        { QStringLiteral("Statement of purpose"),
            QStringLiteral("Personal statement for selected programme choices.") },
        { QStringLiteral("Reference letters"),
            QStringLiteral("Academic or professional references depending on programme.") },
        { QStringLiteral("CV / Resume"),
            QStringLiteral("Recommended for postgraduate and career-focused programmes.") },
        { QStringLiteral("Financial evidence"), QStringLiteral("Required later for visa and credibility support.") },
    };
    return documents;
}

DocumentSupportPage::DocumentSupportPage(VelmoraStore& store, QString email, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , email_(email.trimmed().toLower())
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // Resizable so the body follows the viewport's width instead of keeping its own size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* body = new ScrollContent;
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    // The hero starts with no figures; refresh() supplies Required, Uploaded and Pending.
    hero_ = new HeroSummary(QStringLiteral("Application documents"),
        QStringLiteral("Students can upload required files and staff can track what is still "
                       "pending before submissions."),
        {});
    column->addWidget(hero_);
    column->addWidget(new StatusBanner(
        QStringLiteral("For safer file handling, Velmora only accepts PDF, PNG, JPG, JPEG, DOC, and DOCX files up to "
                       "12 MB in the student upload flow. Executable or archive formats stay blocked."),
        theme::color(theme::kWarmTint), Icon::InfoOutline));

    auto* shared = new QWidget;
    sharedColumn_ = new QVBoxLayout(shared);
    sharedColumn_->setContentsMargins(0, 0, 0, 0);
    sharedEmpty_ = wrappedLabel(QStringLiteral("When our team uploads offer letters or other documents for you, they "
                                               "will appear here."),
        theme::TextRole::BodyMedium);
    // The placeholder stays the first item of sharedColumn_; refresh() removes only items after
    // it, so it survives every rebuild of the shared rows.
    sharedColumn_->addWidget(sharedEmpty_);
    column->addWidget(new SectionCard(QStringLiteral("Documents from Velmora"), shared));

    // Starts empty and hidden; refresh() fills the grid and shows the section once the student has
    // any stored upload.
    intakeGrid_ = new AdaptiveWrapGrid({}, 280, 258, 12, 12);
    intakeSection_ = new SectionCard(QStringLiteral("Smart document intake"), intakeGrid_);
    intakeSection_->hide();
    column->addWidget(intakeSection_);

    QList<QWidget*> tiles;
    // buildRequiredTile also appends to required_, so required_ follows the same order as the
    // displayed tiles.
    for (const StudentDocument& document : requiredStudentDocuments())
        tiles.append(buildRequiredTile(document));
    column->addWidget(
        new SectionCard(QStringLiteral("Required documents"), new AdaptiveWrapGrid(tiles, 280, 252, 12, 12)));
    column->addStretch();
    // Fills statuses, figures and sections before the first show, so the empty initial labels
    // aren't displayed.
    refresh();
}

QWidget* DocumentSupportPage::buildRequiredTile(const StudentDocument& document)
{
    auto* tile = new QWidget;
    tile->setObjectName(QStringLiteral("requiredTile"));
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(QStringLiteral("#requiredTile{background:white;border-radius:18px;}"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    auto* head = new QHBoxLayout;
    auto* square = visualSquare(document.name, 44);
    // The badge is a child of the square, not of a layout; at (28, 28) its 16 px disc ends exactly
    // at the 44 px square's bottom-right corner. refresh() shows it only for uploaded documents.
    auto* check = new QLabel(square);
    check->setFixedSize(16, 16);
    check->move(28, 28);
    check->setPixmap(iconPixmap(Icon::Check, 12, Qt::white));
    check->setAlignment(Qt::AlignCenter);
    check->setStyleSheet(QStringLiteral("background:#2E7D5B;border-radius:8px;"));
    head->addWidget(square);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->addWidget(wrappedLabel(document.name, theme::TextRole::TitleMedium));
    // Text and pill style are set by refresh().
    auto* status = new QLabel;
    nameColumn->addWidget(status, 0, Qt::AlignLeft);
    head->addLayout(nameColumn, 1);
    column->addLayout(head);
    column->addWidget(wrappedLabel(document.hint, theme::TextRole::BodyMedium));
    // Left empty and is shown only once refresh() finds an uploaded file for this document.
    auto* fileLine = wrappedLabel(QString(), theme::TextRole::BodyMedium);
    column->addWidget(fileLine);
    auto* upload = theme::outlinedButton(QStringLiteral("Upload document"));
    theme::setButtonIcon(upload, Icon::Upload);
    // Seven tiles hold this button: the name says which document it uploads.
    nameForItem(upload, document.name);
    column->addWidget(upload, 0, Qt::AlignLeft);
    column->addStretch();

    // Copied so the click handler captures its own string rather than the document reference.
    const QString name = document.name;
    connect(upload, &QPushButton::clicked, this,
        [this, name] { store_.detach(pickDocument(name), QStringLiteral("document-upload")); });
    // Keeps the widgets that refresh() rewrites, keyed by the document name.
    required_.append({ name, status, check, fileLine, upload });
    return tile;
}

void DocumentSupportPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Subscribes to the nearest scope each time the page is shown, then refreshes so values
    // changed while it was hidden appear.
    if (VelmoraScope* scope = VelmoraScope::find(this))
        scope->subscribe(this);
    refresh();
}

QPushButton* DocumentSupportPage::uploadButton(const QString& documentName) const
{
    // Linear search by exact name; a name outside the required list yields nullptr.
    for (const RequiredTile& tile : required_)
        if (tile.name == documentName)
            return tile.upload;
    return nullptr;
}

QString DocumentSupportPage::statusText(const QString& documentName) const
{
    // Same search as uploadButton; an unknown name yields an empty string.
    for (const RequiredTile& tile : required_)
        if (tile.name == documentName)
            return tile.status->text();
    return {};
}

void DocumentSupportPage::refresh()
{
    // A student missing from the store is treated as having no uploads and no shared documents.
    const StudentRecord* student = store_.findStudent(email_);
    const records::OrderedMap<QString, QString> uploaded
        = student ? student->uploadedDocuments : records::OrderedMap<QString, QString>();

    // The figures count the seven required documents, as the pills do: extra stored
    // entries show in the intake section but never push "Pending" below zero.
    int uploadedRequired = 0;
    for (RequiredTile& tile : required_) {
        // Exact key match, so a stored entry must use the required document's name to count.
        const bool isUploaded = uploaded.contains(tile.name);
        uploadedRequired += isUploaded ? 1 : 0;
        tile.status->setText(isUploaded ? QStringLiteral("Uploaded") : QStringLiteral("Pending"));
        tile.status->setStyleSheet(isUploaded
                ? QStringLiteral("background:#DDF1E6;color:#1F6A48;border-radius:10px;padding:3px 10px;")
                : QStringLiteral("background:#F3E9D7;color:#7A5B2A;border-radius:10px;padding:3px 10px;"));
        tile.check->setVisible(isUploaded);
        tile.fileLine->setVisible(isUploaded);
        if (isUploaded)
            tile.fileLine->setText(QStringLiteral("Uploaded file: ") + uploaded.value(tile.name));
        tile.upload->setVisible(!isUploaded);
        // Disabled while this document's pick or upload runs, so a second click can't start a
        // parallel flow.
        tile.upload->setEnabled(!running_.contains(tile.name));
    }
    const int total = int(requiredStudentDocuments().size());
    hero_->setContent(hero_->title(), hero_->subtitle(),
        { { QStringLiteral("Required"), QString::number(total) },
            { QStringLiteral("Uploaded"), QString::number(uploadedRequired) },
            { QStringLiteral("Pending"), QString::number(qMax(0, total - uploadedRequired)) } });

    QStringList intake;
    // Each entry joins name and file name with a newline; re-uploading under a new file name or a
    // change in key order changes the list and rebuilds the grid.
    for (const QString& name : uploaded.keys())
        intake.append(name + u'\n' + uploaded.value(name));
    if (intake != intakeShown_) {
        intakeShown_ = intake;
        QList<QWidget*> tiles;
        for (const QString& name : uploaded.keys())
            tiles.append(intakeTile(name, uploaded.value(name)));
        intakeGrid_->setTiles(tiles);
    }
    // Shown whenever any stored entry exists, including names outside the required list.
    intakeSection_->setVisible(!intake.isEmpty());

    const QList<SharedDocument> sharedDocuments = student ? student->sharedDocuments : QList<SharedDocument>();
    QStringList sharedIds;
    for (const SharedDocument& document : sharedDocuments)
        sharedIds.append(document.id + u'\n' + document.fileName + u'\n' + document.title);
    if (sharedIds != sharedShown_) {
        sharedShown_ = sharedIds;
        // takeAt only detaches the item, so both the widget and the layout item are deleted here;
        // index 0, the placeholder, is kept.
        while (sharedColumn_->count() > 1) {
            QLayoutItem* item = sharedColumn_->takeAt(1);
            delete item->widget();
            delete item;
        }
        for (const SharedDocument& document : sharedDocuments)
            sharedColumn_->addWidget(new StudentSharedDocumentRow(store_, email_, document));
    }
    // The placeholder shows only when the student has no shared documents.
    sharedEmpty_->setVisible(sharedDocuments.isEmpty());
}

QCoro::Task<> DocumentSupportPage::pickDocument(QString documentName)
{
    // Taken before anything is awaited: the notice belongs to the window and is shown
    // even when the student has left this page meanwhile.
    VelmoraApp* app = VelmoraApp::find(this);
    // The QPointer turns null if the notice host is destroyed during the awaits, and notify then
    // drops the text.
    const QPointer<NoticeHost> notices(app ? &app->notices() : nullptr);
    const auto notify = [notices](const QString& text) {
        if (notices)
            notices->show(text);
    };
    VelmoraScope* scope = VelmoraScope::find(this);
    FilePicker* picker = scope ? scope->services().find<FilePicker>() : nullptr;
    // Without a FilePicker service, or while this document already runs, it returns with no
    // refresh and no notice.
    if (!picker || running_.contains(documentName))
        co_return;
    // Store, email and a guarded self are taken before the first co_await, so later steps don't
    // read members of a page that may be gone.
    VelmoraStore& store = store_;
    const QString email = email_;
    const QPointer<DocumentSupportPage> self(this);
    running_.insert(documentName);
    // Refreshing after marking disables this document's upload button for the whole flow.
    refresh();
    // The one cleanup for every exit after marking: unmark and refresh, skipped when the page no
    // longer exists.
    const auto finish = [self, documentName] {
        if (!self)
            return;
        self->running_.remove(documentName);
        self->refresh();
    };

    std::optional<PickedFile> picked;
    try {
        // A thrown picker error is reported through failureNoticeText after cleanup.
        picked = co_await picker->pickOne();
    } catch (...) {
        finish();
        notify(failureNoticeText(std::current_exception()));
        co_return;
    }
    // An empty result, such as a cancelled pick, only cleans up without any notice.
    if (!picked) {
        finish();
        co_return;
    }
    // Unlike the intake tiles, this check also receives the bytes; a rejected file shows the
    // assessment's message and nothing is uploaded.
    const DocumentUploadAssessment assessment = assessDocumentUpload(picked->name, picked->bytes);
    if (!assessment.accepted) {
        finish();
        notify(assessment.message);
        co_return;
    }
    const QString fileName = picked->name;
    try {
        // The file bytes are uploaded under the required document's name and the student's email.
        co_await store.uploadDocumentAndSync(picked->bytes, documentName, fileName, email);
    } catch (...) {
        finish();
        notify(failureNoticeText(std::current_exception()));
        co_return;
    }
    // Cleanup runs before the success notice, so the refreshed page already shows the upload.
    finish();
    notify(documentName + QStringLiteral(" uploaded as ") + fileName);
}

} // namespace velmora
