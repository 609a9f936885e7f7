#pragma once

#include "app/records/community_post.h"
#include "app/records/support_case.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

namespace velmora {

class StaffChip;

// One case of the staff support inbox: who and what, the status, the assignee, the
// summary, for a privacy request its target and last-update chips, and the buttons
// that move the case on or open the student's private chat. The card stands for one
// case id; refresh() lays the case's current values over the widgets built once.
class SupportInboxCard : public QFrame {
    Q_OBJECT

public:
    explicit SupportInboxCard(QString caseId, QWidget* parent = nullptr);

    const QString& caseId() const { return caseId_; }
    void refresh(const SupportCase& supportCase, const QString& assigneeName);
    // While a status change of the case runs, none of its buttons can start another.
    void setBusy(bool busy);

    // By object name: "markInReview", "markExportReady", "openChat", "markInProgress",
    // "completeRequest", "resolveCase", "closeCase".
    QPushButton* button(const QString& objectName) const;
    // The visible buttons, in order.
    QList<QPushButton*> shownButtons() const;
    QString heading() const;
    StaffChip* statusChip() const { return status_; }
    StaffChip* targetChip() const { return target_; }
    StaffChip* updatedChip() const { return updated_; }
    QLabel* assigneeLine() const { return assignee_; }

    static bool isPrivacyRequest(const SupportCase& supportCase);
    // The target has passed while the case is still open.
    static bool isPastTarget(const SupportCase& supportCase);

signals:
    void statusRequested(const QString& caseId, const QString& status);
    void chatRequested(const QString& caseId);

private:
    QPushButton* addButton(QPushButton* button, const QString& objectName, const QString& status);

    QString caseId_;
    QLabel* heading_;
    StaffChip* status_;
    QLabel* assignee_;
    QLabel* summary_;
    QWidget* privacyChips_;
    StaffChip* target_;
    StaffChip* updated_;
    QList<QPushButton*> buttons_;
};

// One community post under moderation: group and author, the "Hidden" and "Pinned"
// chips, reports and age, the text, and the hide/restore and pin/unpin buttons.
class ModerationPostCard : public QFrame {
    Q_OBJECT

public:
    explicit ModerationPostCard(QString postId, QWidget* parent = nullptr);

    const QString& postId() const { return postId_; }
    void refresh(const CommunityPost& post);
    void setBusy(bool busy);

    QString heading() const;
    QString reportLine() const;
    bool showsHiddenChip() const;
    bool showsPinnedChip() const;
    QPushButton* visibilityButton() const { return visibility_; }
    QPushButton* pinButton() const { return pin_; }

signals:
    // Exactly one of the two flags is given: the value it should take.
    void moderationRequested(const QString& postId, std::optional<bool> isHidden, std::optional<bool> isPinned);

private:
    QString postId_;
    bool hidden_ = false;
    bool pinned_ = false;
    QLabel* heading_;
    StaffChip* hiddenChip_;
    StaffChip* pinnedChip_;
    QLabel* reports_;
    QLabel* text_;
    QPushButton* visibility_;
    QPushButton* pin_;
};

} // namespace velmora
