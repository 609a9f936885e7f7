#pragma once

#include "app/records/student_subcollections.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace velmora {

class ChatBubble;

// The private conversation between the staff and one student, pushed as a full page by
// both workspaces. It shows the student's thread as the store holds it (oldest first,
// the writer's own messages on the right) and sends a typed message, one checked file,
// or both. The page keeps only what is being typed and picked.
class DirectChatPage : public ScreenPage, public StoreView {
    Q_OBJECT

public:
    // studentEmail: whose thread; senderEmail and senderName: who writes on this page;
    // fromStaff: the writer is staff.
    DirectChatPage(
        QString studentEmail, QString senderEmail, QString senderName, bool fromStaff, QWidget* parent = nullptr);

    void refresh() override;

    QLineEdit* messageField() const { return field_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* attachButton() const { return attach_; }
    QWidget* pendingStrip() const { return pending_; }
    // The file waiting to be sent, as picked.
    const std::optional<QString>& pendingAttachmentName() const { return pendingName_; }
    bool sending() const { return sending_; }
    QList<ChatBubble*> bubbles() const { return bubbles_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> sendMessage();
    QCoro::Task<> pickAttachment();
    void clearPending();
    void showComposerState();
    void setSending(bool sending);
    void clearThread();

    QString studentEmail_;
    QString senderEmail_;
    QString senderName_;
    bool fromStaff_;

    std::optional<QByteArray> pendingBytes_;
    std::optional<QString> pendingName_;
    bool sending_ = false;
    bool opened_ = false;

    QScrollArea* scroll_;
    QVBoxLayout* threadColumn_;
    QLabel* empty_;
    QList<ChatBubble*> bubbles_;
    QWidget* pending_;
    QLabel* pendingLabel_;
    QPushButton* removePending_;
    QPushButton* attach_;
    QLineEdit* field_;
    QPushButton* send_;
    QTimer* spinner_;
    int spinnerStep_ = 0;
};

// One message of the thread: the sender's name, the text and the attachment control,
// tinted by who wrote it and standing on the writer's side.
class ChatBubble : public QWidget {
    Q_OBJECT

public:
    ChatBubble(const DirectMessage& message, bool own, QString studentEmail, QWidget* parent = nullptr);

    const DirectMessage& message() const { return message_; }
    bool isOwn() const { return own_; }
    QColor tint() const;
    // The attachment control on show (the download or the unavailable button), or null
    // without an attachment.
    QPushButton* attachmentControl() const;
    // Asks for the attachment's address again; the control keeps the latest answer
    // that arrived, also while a newer question runs.
    void lookUpAttachment(VelmoraStore& store);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> lookUp(VelmoraStore& store);
    void showControl();

    DirectMessage message_;
    bool own_;
    QString studentEmail_;
    std::optional<QString> address_;
    QPushButton* download_ = nullptr;
    QPushButton* unavailable_ = nullptr;
};

} // namespace velmora
