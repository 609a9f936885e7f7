#pragma once

#include "app/records/community_post.h"
#include "app/records/support_case.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class HeroSummary;
class ModerationPostCard;
class SupportInboxCard;

// The staff "Support" tab: the support inbox with its status buttons and private
// chats, and the moderation of the community feed.
//
// Status changes and moderation are guarded: the card's buttons stay disabled while
// its change runs and a refusal or failure shows its text. The community is loaded
// when the tab opens and again only when "Retry" is pressed after a failed load.
class StaffSupportTab : public QWidget, public StoreView {
    Q_OBJECT

public:
    static constexpr int kModeratedPosts = 24;

    StaffSupportTab(VelmoraStore& store, QString staffEmail, QWidget* parent = nullptr);

    void refresh() override;

    // The member's open cases (assigned address trimmed and lower-cased equal to the
    // member's), then the open shared staff-chat requests not among them, then, only
    // while the member has no open case, every other open case; store order, no limit.
    static QList<SupportCase> inbox(const QList<SupportCase>& cases, const QString& staffEmail);
    static int ownOpenCaseCount(const QList<SupportCase>& cases, const QString& staffEmail);
    // Hidden first, then more reports, then pinned, then newest.
    static QList<CommunityPost> moderationOrder(QList<CommunityPost> posts);

    HeroSummary* hero() const { return hero_; }
    QList<SupportInboxCard*> inboxCards() const { return caseOrder_; }
    SupportInboxCard* inboxCard(const QString& caseId) const;
    QLabel* inboxEmpty() const { return inboxEmpty_; }
    QList<ModerationPostCard*> postCards() const { return postOrder_; }
    ModerationPostCard* postCard(const QString& postId) const;
    QLabel* communityLoadingLine() const { return loading_; }
    QLabel* communityEmptyLine() const { return postsEmpty_; }
    QWidget* communityFailure() const { return failure_; }
    QPushButton* retryButton() const { return retry_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshInbox();
    void refreshModeration();
    void openChat(const QString& caseId);
    QCoro::Task<> changeStatus(QString caseId, QString status);
    QCoro::Task<> moderate(QString postId, std::optional<bool> isHidden, std::optional<bool> isPinned);
    QCoro::Task<> retryCommunity();

    VelmoraStore& store_;
    QString staffEmail_;
    HeroSummary* hero_;
    QLabel* inboxEmpty_;
    QVBoxLayout* caseColumn_;
    std::map<QString, SupportInboxCard*> cases_;
    QList<SupportInboxCard*> caseOrder_;
    QSet<QString> busyCases_;
    QLabel* loading_;
    QWidget* failure_;
    QPushButton* retry_;
    QLabel* postsEmpty_;
    QVBoxLayout* postColumn_;
    std::map<QString, ModerationPostCard*> posts_;
    QList<ModerationPostCard*> postOrder_;
    QSet<QString> busyPosts_;
};

} // namespace velmora
