#pragma once

#include "app/records/community_group.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class FlowLayout;
class HeroSummary;
class SectionCard;
class StatusBanner;

// The student's optional, staff-moderated community: what joining means, the groups
// the student would join, the nickname and consent to join; for a member the group
// chips, the chosen group's feed, posting, reporting and leaving. The page has no app
// bar of its own and scrolls by itself.
//
// The posts are loaded when the page opens, and again only when "Retry" is pressed
// after a failed load. The nickname field is filled from the record only while it is
// empty, never with a stored nickname the store would refuse. Every action is
// guarded: its button stays disabled while it runs and a refusal shows its text.
class StudentCommunityPage : public QWidget, public StoreView {
    Q_OBJECT

public:
    explicit StudentCommunityPage(QString email, QWidget* parent = nullptr);

    void refresh() override;

    HeroSummary* hero() const { return hero_; }
    QWidget* memberView() const { return memberView_; }
    QWidget* joinView() const { return joinView_; }
    // Non-member view.
    QStringList suggestionChipLabels() const;
    QLineEdit* nicknameField() const { return nickname_; }
    QCheckBox* consentBox() const { return consent_; }
    QPushButton* joinButton() const { return join_; }
    QPushButton* notNowButton() const { return notNow_; }
    // Member view.
    QLabel* noGroupsText() const { return noGroups_; }
    QList<QPushButton*> groupChips() const { return groupChips_; }
    QString currentGroupId() const { return currentGroup_.id; }
    QPlainTextEdit* postField() const { return postField_; }
    QPushButton* postButton() const { return post_; }
    QPushButton* leaveButton() const { return leave_; }
    StatusBanner* loadingBanner() const { return loading_; }
    QWidget* loadFailure() const { return failure_; }
    QPushButton* retryButton() const { return retry_; }
    SectionCard* feedCard() const { return feed_; }
    // The post ids of the feed, in order.
    QStringList feedPostIds() const { return feedIds_; }
    QPushButton* reportButton(const QString& postId) const;
    QLabel* noPostsText() const { return noPosts_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshJoinView(VelmoraStore& store, const QList<CommunityGroup>& suggestions);
    void refreshMemberView(VelmoraStore& store, const QList<CommunityGroup>& groups);
    void prefillNickname(VelmoraStore& store);
    void updateJoinEnabled();
    VelmoraStore* store() const;
    QCoro::Task<> acceptAndJoin();
    QCoro::Task<> postMessage();
    QCoro::Task<> reportPost(QString postId);
    QCoro::Task<> leaveCommunity();
    QCoro::Task<> retryLoad();

    QString email_;
    bool loadRequested_ = false;
    bool joining_ = false;
    CommunityGroup currentGroup_;
    QString chosenGroupId_;

    HeroSummary* hero_;
    QWidget* joinView_;
    QWidget* suggestionBox_;
    QLabel* suggestionHeading_;
    FlowLayout* suggestionFlow_;
    QStringList suggestionKeys_;
    QStringList suggestionLabels_;
    StatusBanner* noSuggestions_;
    QLineEdit* nickname_;
    QCheckBox* consent_;
    QPushButton* join_;
    QPushButton* notNow_;

    QWidget* memberView_;
    QLabel* noGroups_;
    QWidget* chipBox_;
    FlowLayout* chipFlow_;
    QList<QPushButton*> groupChips_;
    QStringList groupKeys_;
    QWidget* composer_;
    QLabel* groupDescription_;
    QPlainTextEdit* postField_;
    QPushButton* post_;
    QPushButton* leave_;
    StatusBanner* loading_;
    QWidget* failure_;
    QPushButton* retry_;
    SectionCard* feed_;
    QVBoxLayout* feedColumn_;
    QLabel* noPosts_;
    QStringList feedKeys_;
    QStringList feedIds_;
    QList<QPair<QString, QPushButton*>> reportButtons_;
};

} // namespace velmora
