/*
 * Shows one student's direct-message thread as a column of bubbles and sends new messages with an
 * optional file. refresh reads the student from the store, keeps the bubbles when the thread only
 * grew, and appends one ChatBubble per new message on the side given by whether the page's writer
 * sent it. It then asks each bubble to look up its attachment address. sendMessage and
 * pickAttachment run detached in the page's scope, and sending_ locks the composer and runs the
 * spinner while the store syncs. A bubble shows an unavailable button until a non-empty address
 * arrives.
 */
#include "app/shell/shared/direct_chat_page.h"

#include "app/shell/machinery/scroll_content.h"

#include "app/records/document_upload.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/focus_keeper.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/store/velmora_store.h"

#include "platform/core/service_registry.h"
#include "platform/os/file_picker.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace velmora {

namespace {

// Bubble tints follow who wrote the message, whatever side it stands on.
constexpr QRgb kStaffBubbleTint = 0xFFE7EDF3; // pale blue-grey
constexpr QRgb kStudentBubbleTint = 0xFFE5F3E8; // pale green
constexpr QRgb kPendingStripTint = 0xFFEFF5F3;
constexpr int kBubbleRadius = 16;
constexpr int kBubbleMaxWidth = 520;
constexpr int kBubblePadding = 14;
// A gap at the bottom of each bubble widget: the layout adds it to the bottom margin and
// paintEvent leaves it unpainted, so it separates consecutive bubbles.
constexpr int kBubbleSpaceBelow = 10;
constexpr int kThreadPadding = 20;
constexpr int kComposerPadding = 16;
constexpr int kSpinnerSize = 16;

const QString kEmptyThread = QStringLiteral("No direct messages yet. Start the conversation here.");
const QString kAttachmentNotReady = QStringLiteral("This attachment is not ready for direct download yet. Velmora may still be "
                                         "syncing file storage for this conversation.");

const char* const kAttachIcon
    = R"(<path d="M20 11.5l-7.8 7.8a5 5 0 0 1-7.1-7.1l8.5-8.5a3.4 3.4 0 0 1 4.8 4.8l-8.4 8.4a1.7 1.7 0 0 1-2.4-2.4l7.7-7.7"/>)";
const char* const kSendIcon = R"(<path d="M4 12l16-8-6 16-2.5-6.5L4 12z"/><path d="M11.5 13.5L20 4"/>)";
const char* const kCloseIcon = R"(<path d="M6 6l12 12M18 6L6 18"/>)";

// Renders at a fixed ratio of 2 whatever the screen, so the icon holds twice the logical size in
// pixels.
QIcon lineIcon(const char* body, const QColor& color, int size = 20)
{
    return QIcon(renderLineIcon(QString::fromLatin1(body), size, color, 2.0));
}

// A quarter-turn arc for the "Sending..." state of the send button.
QIcon spinnerFrame(int step, const QColor& color)
{
    // A 32 by 32 device-pixel canvas at ratio 2, i.e. 16 by 16 logical units; the 2-unit inset of
    // the arc keeps the 2-wide pen inside it.
    QPixmap pixmap(kSpinnerSize * 2, kSpinnerSize * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree. Each step turns the 270-degree arc's start 30
    // degrees clockwise, so 12 steps make a full turn; step 3 starts at -90 degrees.
    p.drawArc(QRectF(2, 2, kSpinnerSize - 4, kSpinnerSize - 4), -step * 30 * 16, 270 * 16);
    return QIcon(pixmap);
}

QString recordName(const StudentRecord* student)
{
    // Drawing never inserts a record: an unknown address reads as a new student would.
    return student ? student->name : QStringLiteral("New Student");
}

// Compares each bubble with the message at the same index by time, sender, text and attachment
// file. A thread shorter than the bubbles, or any difference, means it was replaced. Extra
// messages at the end are allowed, since they are the growth refresh appends; with no bubbles it
// returns true.
bool sameThread(const QList<DirectMessage>& thread, const QList<ChatBubble*>& bubbles)
{
    if (thread.size() < bubbles.size())
        return false;
    for (qsizetype i = 0; i < bubbles.size(); ++i) {
        const DirectMessage& shown = bubbles[i]->message();
        const DirectMessage& held = thread[i];
        if (shown.createdAt != held.createdAt || shown.senderEmail != held.senderEmail || shown.text != held.text
            || shown.attachmentFileName != held.attachmentFileName)
            return false;
    }
    return true;
}

} // namespace

// ---- Bubble ----------------------------------------------------------------------------

ChatBubble::ChatBubble(const DirectMessage& message, bool own, QString studentEmail, QWidget* parent)
    : QWidget(parent)
    , message_(message)
    , own_(own)
    , studentEmail_(std::move(studentEmail))
{
    setObjectName(QStringLiteral("chatBubble"));
    setMaximumWidth(kBubbleMaxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kBubblePadding, kBubblePadding, kBubblePadding, kBubblePadding + kBubbleSpaceBelow);
    column->setSpacing(0);

    auto* sender = theme::label(message_.senderName, theme::TextRole::LabelLarge, this);
    theme::styleLabel(sender, theme::TextRole::LabelLarge, theme::color(theme::kInk), QFont::Bold);
    sender->setObjectName(QStringLiteral("bubbleSender"));
    column->addWidget(sender);

    // Text that is only whitespace gets no paragraph, so a message with only an attachment shows
    // just the name and the control.
    if (!message_.text.trimmed().isEmpty()) {
        column->addSpacing(4);
        auto* text = theme::paragraph(message_.text, theme::TextRole::BodyMedium, 1.4, this);
        text->setObjectName(QStringLiteral("bubbleText"));
        column->addWidget(text);
    }

    if (!message_.attachmentFileName.trimmed().isEmpty()) {
        column->addSpacing(10);
        // The label prefers the attachment's display name and falls back to its file name.
        const QString label = message_.attachmentName.isEmpty() ? message_.attachmentFileName : message_.attachmentName;
        // Both buttons are built at once and showControl keeps exactly one visible; the download
        // button starts without an address.
        auto* download = new ExternalResourceButton(label, QString(), Icon::File, this, LaunchPurpose::DownloadAddress);
        auto* unavailable = new UnavailableActionButton(label, kAttachmentNotReady, Icon::File, this);
        download->setIcon(lineIcon(kAttachIcon, theme::color(theme::kSeed)));
        unavailable->setIcon(lineIcon(kAttachIcon, theme::color(theme::kMutedInk)));
        download->setObjectName(QStringLiteral("attachmentDownload"));
        unavailable->setObjectName(QStringLiteral("attachmentUnavailable"));
        download_ = download;
        unavailable_ = unavailable;
        column->addWidget(download_, 0, Qt::AlignLeft);
        column->addWidget(unavailable_, 0, Qt::AlignLeft);
        // address_ is still empty here, so the unavailable button shows until lookUp answers.
        showControl();
    }
}

QColor ChatBubble::tint() const
{
    return theme::color(message_.fromStaff ? kStaffBubbleTint : kStudentBubbleTint);
}

QPushButton* ChatBubble::attachmentControl() const
{
    // download_ is set only for a message with an attachment, so null means none.
    if (!download_)
        return nullptr;
    return address_ ? download_ : unavailable_;
}

void ChatBubble::lookUpAttachment(VelmoraStore& store)
{
    if (!download_)
        return;
    // Detached under the store so refresh does not wait; lookups may overlap, and each answer
    // overwrites the one before it.
    store.detach(lookUp(store), QStringLiteral("DirectChatPage"));
}

QCoro::Task<> ChatBubble::lookUp(VelmoraStore& store)
{
    // The bubble may be deleted while the store answers, e.g. by clearThread, so the resumed
    // coroutine checks the guard before touching members.
    QPointer<ChatBubble> self(this);
    const std::optional<QString> address
        = co_await store.directMessageAttachmentDownloadUrl(message_.attachmentFileName, studentEmail_);
    if (!self)
        co_return;
    // An empty address counts as none, which keeps the unavailable button on show.
    address_ = address && !address->isEmpty() ? address : std::nullopt;
    showControl();
}

void ChatBubble::showControl()
{
    // download_ is only ever created as an ExternalResourceButton, in the constructor.
    if (address_)
        static_cast<ExternalResourceButton*>(download_)->setUrl(*address_);
    download_->setVisible(address_.has_value());
    unavailable_->setVisible(!address_.has_value());
}

void ChatBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint());
    // The bottom kBubbleSpaceBelow pixels stay unpainted.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -kBubbleSpaceBelow), kBubbleRadius, kBubbleRadius);
}

// ---- Page ------------------------------------------------------------------------------

DirectChatPage::DirectChatPage(
    QString studentEmail, QString senderEmail, QString senderName, bool fromStaff, QWidget* parent)
    : ScreenPage(QStringLiteral("Private chat · New Student"), parent)
    , studentEmail_(std::move(studentEmail))
    , senderEmail_(std::move(senderEmail))
    , senderName_(std::move(senderName))
    , fromStaff_(fromStaff)
    , scroll_(new QScrollArea(this))
    , threadColumn_(nullptr)
    , empty_(theme::label(kEmptyThread, theme::TextRole::BodyMedium))
    , pending_(new QWidget(this))
    , pendingLabel_(new QLabel(pending_))
    , removePending_(new QPushButton(pending_))
    , attach_(new QPushButton(this))
    , field_(new QLineEdit(this))
    , send_(theme::filledButton(QStringLiteral("Send"), this))
    , spinner_(new QTimer(this))
{
    // The title shows the new-student form until refresh reads the record.
    setObjectName(QStringLiteral("directChatPage"));

    scroll_->setObjectName(QStringLiteral("chatThread"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // empty_ is the column's first item; clearThread keeps it and removes only what follows.
    auto* content = new ScrollContent;
    threadColumn_ = new QVBoxLayout(content);
    threadColumn_->setContentsMargins(kThreadPadding, kThreadPadding, kThreadPadding, kThreadPadding);
    threadColumn_->setSpacing(0);
    // Top alignment keeps a short thread at the top instead of spreading it over the height.
    threadColumn_->setAlignment(Qt::AlignTop);
    empty_->setObjectName(QStringLiteral("emptyThread"));
    empty_->setWordWrap(true);
    threadColumn_->addWidget(empty_);
    scroll_->setWidget(content);

    // Composer: the pending file's strip over the row of attach, text and send.
    auto* composer = new QWidget(this);
    composer->setObjectName(QStringLiteral("chatComposer"));
    auto* composerColumn = new QVBoxLayout(composer);
    composerColumn->setContentsMargins(kComposerPadding, kComposerPadding, kComposerPadding, kComposerPadding);
    composerColumn->setSpacing(10);

    pending_->setObjectName(QStringLiteral("pendingAttachment"));
    pending_->setAttribute(Qt::WA_StyledBackground);
    pending_->setStyleSheet(QStringLiteral("#pendingAttachment { background: %1; border-radius: 14px; }")
                                .arg(theme::color(kPendingStripTint).name()));
    auto* strip = new QHBoxLayout(pending_);
    strip->setContentsMargins(12, 8, 8, 8);
    strip->setSpacing(10);
    auto* stripIcon = new QLabel(pending_);
    stripIcon->setPixmap(
        renderLineIcon(QString::fromLatin1(kAttachIcon), 20, theme::color(theme::kSeed), devicePixelRatioF()));
    pendingLabel_->setObjectName(QStringLiteral("pendingAttachmentName"));
    theme::styleLabel(pendingLabel_, theme::TextRole::BodyMedium);
    // An Ignored horizontal policy lets a long file name shrink the label; showComposerState
    // elides the text to fit.
    pendingLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    removePending_->setObjectName(QStringLiteral("removeAttachmentButton"));
    removePending_->setProperty("kind", QStringLiteral("text"));
    nameIconButton(removePending_, QStringLiteral("Remove attachment"));
    removePending_->setIcon(lineIcon(kCloseIcon, theme::color(theme::kInk)));
    removePending_->setCursor(Qt::PointingHandCursor);
    strip->addWidget(stripIcon);
    strip->addWidget(pendingLabel_, 1);
    strip->addWidget(removePending_);
    composerColumn->addWidget(pending_);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    attach_->setObjectName(QStringLiteral("attachButton"));
    attach_->setProperty("kind", QStringLiteral("text"));
    nameIconButton(attach_, QStringLiteral("Attach photo or document"));
    attach_->setIcon(lineIcon(kAttachIcon, theme::color(theme::kSeed), 22));
    attach_->setIconSize(QSize(22, 22));
    attach_->setCursor(Qt::PointingHandCursor);
    field_->setObjectName(QStringLiteral("messageField"));
    field_->setPlaceholderText(QStringLiteral("Write a private message"));
    field_->setAccessibleName(QStringLiteral("Write a private message"));
    field_->addAction(makeIcon(Icon::Chat, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    send_->setObjectName(QStringLiteral("sendButton"));
    send_->setIcon(lineIcon(kSendIcon, Qt::white));
    row->addWidget(attach_);
    row->addWidget(field_, 1);
    row->addWidget(send_);
    composerColumn->addLayout(row);

    bodyLayout()->addWidget(scroll_, 1);
    bodyLayout()->addWidget(composer);

    // Only the button sends: pressing Enter in the field does nothing of its own.
    connect(send_, &QPushButton::clicked, this,
        [this] { VelmoraScope::of(this).detach(sendMessage(), QStringLiteral("DirectChatPage")); });
    connect(attach_, &QPushButton::clicked, this,
        [this] { VelmoraScope::of(this).detach(pickAttachment(), QStringLiteral("DirectChatPage")); });
    connect(removePending_, &QPushButton::clicked, this, [this] { clearPending(); });
    // Every 80 ms the spinner steps once, 12 steps a turn, so a full turn takes 960 ms.
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % 12;
        send_->setIcon(spinnerFrame(spinnerStep_, Qt::white));
    });

    // Hides the empty pending strip and sets the controls' enabled state before the first show.
    showComposerState();
}

void DirectChatPage::showEvent(QShowEvent* event)
{
    // The page refreshes with every change of the store from the moment it is shown.
    if (VelmoraScope* scope = VelmoraScope::find(this)) {
        // Subscribing happens on every show, but refresh runs here only when the page was not yet
        // subscribed; later refreshes come from store changes.
        const bool first = !scope->isSubscribed(this);
        scope->subscribe(this);
        if (first)
            refresh();
    }
    // The page opens ready to write. Focused while it is being shown, the field is also
    // the one the page stack hands the focus to, rather than the first control (back).
    if (!std::exchange(opened_, true))
        field_->setFocus(Qt::OtherFocusReason);
    ScreenPage::showEvent(event);
}

void DirectChatPage::refresh()
{
    VelmoraStore& store = VelmoraScope::find(this)->store();
    const StudentRecord* student = store.findStudent(studentEmail_);
    setTitle(QStringLiteral("Private chat · ") + recordName(student));
    // A student missing from the store gives an empty thread, which clears any bubbles and shows
    // the empty note.
    const QList<DirectMessage> thread = student ? student->directMessages : QList<DirectMessage>();

    // A thread that only grew keeps its bubbles and the reader's scroll position; one
    // the store loaded anew is drawn again.
    if (!sameThread(thread, bubbles_))
        clearThread();
    const QString own = senderEmail_.trimmed().toLower();
    // Starts after the kept bubbles, so only new messages are built; after clearThread that is
    // every message.
    for (qsizetype i = bubbles_.size(); i < thread.size(); ++i) {
        const DirectMessage& message = thread[i];
        const bool isOwn = message.senderEmail.trimmed().toLower() == own;
        auto* bubble = new ChatBubble(message, isOwn, studentEmail_);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        // A stretch before the writer's own bubble pushes it right; after anyone else's, it holds
        // the bubble left.
        if (isOwn)
            line->addStretch(1);
        line->addWidget(bubble, 0);
        if (!isOwn)
            line->addStretch(1);
        threadColumn_->addLayout(line);
        bubbles_.append(bubble);
    }
    empty_->setVisible(thread.isEmpty());
    // Every bubble, old ones included, asks for its address again on each refresh.
    for (ChatBubble* bubble : bubbles_)
        bubble->lookUpAttachment(store);
}

void DirectChatPage::clearThread()
{
    // Each item after empty_ is a row layout; its bubble and stretch are deleted with it.
    while (threadColumn_->count() > 1) {
        QLayoutItem* item = threadColumn_->takeAt(1);
        if (QLayout* line = item->layout()) {
            while (QLayoutItem* inner = line->takeAt(0)) {
                // For the stretch item widget() is null, and deleting a null pointer does nothing.
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    bubbles_.clear();
}

void DirectChatPage::showComposerState()
{
    pending_->setVisible(pendingName_.has_value());
    if (pendingName_) {
        const QFontMetrics metrics(pendingLabel_->font());
        // Leaves room for the strip's padding, icon and remove button, never below 120 pixels; a
        // 600-pixel page elides the name at 600 - 32 - 80 = 488.
        const int available = std::max(120, width() - 2 * kComposerPadding - 80);
        pendingLabel_->setText(metrics.elidedText(*pendingName_, Qt::ElideRight, available));
        pendingLabel_->setToolTip(*pendingName_);
    }
    // While sending, every composer control is disabled, so the text and the file cannot change
    // during the send.
    removePending_->setEnabled(!sending_);
    attach_->setEnabled(!sending_);
    field_->setEnabled(!sending_);
    send_->setEnabled(!sending_);
    send_->setText(sending_ ? QStringLiteral("Sending...") : QStringLiteral("Send"));
}

void DirectChatPage::setSending(bool sending)
{
    sending_ = sending;
    if (sending) {
        spinnerStep_ = 0;
        send_->setIcon(spinnerFrame(0, Qt::white));
        // The spinner frame is 16 units, so the icon size is set to match it.
        send_->setIconSize(QSize(kSpinnerSize, kSpinnerSize));
        spinner_->start();
    } else {
        spinner_->stop();
        send_->setIcon(lineIcon(kSendIcon, Qt::white));
    }
    showComposerState();
}

void DirectChatPage::clearPending()
{
    pendingBytes_.reset();
    pendingName_.reset();
    showComposerState();
}

QCoro::Task<> DirectChatPage::sendMessage()
{
    // A send started while one runs is ignored.
    if (sending_)
        co_return;
    const QString text = field_->text().trimmed();
    // A message needs text or a picked file; text that is only whitespace counts as none.
    if (text.isEmpty() && !pendingName_)
        co_return;

    VelmoraStore& store = VelmoraScope::of(this);
    QPointer<DirectChatPage> self(this);
    // A failure that arrives after the page closed is still told, in the window's notice.
    QPointer<QWidget> window(Navigator::find(this));
    // FocusKeeper is given the composer controls that setSending disables; restore at the end
    // chooses where focus goes.
    FocusKeeper focus(this, { send_, field_, attach_, removePending_ });
    setSending(true);
    std::exception_ptr failure;
    // The exception is kept rather than rethrown, so it can be reported after checking whether the
    // page still exists.
    try {
        co_await store.addDirectMessageAndSync(
            pendingBytes_, pendingName_, pendingName_, fromStaff_, senderEmail_, senderName_, studentEmail_, text);
    } catch (...) {
        failure = std::current_exception();
    }
    // A page closed during the send only reports a failure, and only while its window still
    // exists; a success needs nothing more.
    if (isScreenGone(self)) {
        if (failure && window)
            showNotice(window, failureNoticeText(failure));
        co_return;
    }
    if (failure) {
        // The typed text and the file stay, so pressing Send again repeats the send.
        showNotice(this, failureNoticeText(failure));
    } else {
        // Success clears the text and the file together, leaving the composer empty for the next
        // message.
        field_->clear();
        pendingBytes_.reset();
        pendingName_.reset();
    }
    setSending(false);
    // After a send the next message is typed; after a failure Send is pressed again.
    focus.restore(failure ? nullptr : field_);
}

QCoro::Task<> DirectChatPage::pickAttachment()
{
    if (sending_)
        co_return;
    // The guard covers the attach button for as long as the picker runs.
    ActionGuard guard(this, { attach_ });
    FilePicker& picker = VelmoraScope::servicesOf(this).get<FilePicker>();
    const FileFilter anyFile;
    const std::optional<std::optional<PickedFile>> picked = co_await guard.run(picker.pickOne(anyFile));
    // The outer optional comes from guard.run and the inner one from the picker; if either is
    // empty, nothing changes.
    if (!picked || !*picked)
        co_return;
    const PickedFile& file = **picked;
    // A file the upload check rejects is reported and leaves any earlier pending file in place.
    const DocumentUploadAssessment check = assessDocumentUpload(file.name, file.bytes);
    if (!check.accepted) {
        showNotice(this, check.message);
        co_return;
    }
    // A new pick replaces the pending file, so only one file waits at a time.
    pendingBytes_ = file.bytes;
    pendingName_ = file.name;
    showComposerState();
}

} // namespace velmora
